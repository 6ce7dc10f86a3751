/*
 * Pins the base64 writer, the strict reader and the data-address builder to exact texts. Round
 * trips cover arbitrary bytes, and a table of near misses shows what the reader refuses.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Base64, EncodesWithPaddingAndReadsItBack) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xff\xfe\xfd"), "//79");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Steps of 37 leave remainders 0, 1 and 2 modulo 3 in turn, so each padding form is met between
  // lengths 0 and 222.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    auto round = base64_decode_strict(base64_encode(all.substr(0, n)));
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, all.substr(0, n));
  }
  EXPECT_EQ(png_data_url("fo"), "data:image/png;base64,Zm8=");
}

// A buffer handed in lends its room only: its old text never shows in the address.
TEST(Base64, DataAddressesIgnoreTheTextOfABufferHandedIn) {
  std::string roomy = "stale text";
  roomy.reserve(1000);
  const std::string head = "data:audio/ogg;base64,";
  for (std::string buffer : {std::string(), std::string("longer stale text than the answer"), roomy}) {
    EXPECT_EQ(base64_data_url(head, "foob", buffer), "data:audio/ogg;base64,Zm9vYg==");
  }
  EXPECT_EQ(base64_data_url(head, "", "old"), head);
  EXPECT_EQ(base64_size(0), 0u);
  EXPECT_EQ(base64_size(4), 8u);
  // 16777216 bytes make 5592406 groups of three, the last one partial, at four characters each.
  EXPECT_EQ(base64_size(16 << 20), 22369624u);
}

TEST(Base64, TheStrictReaderRefusesEverythingButPaddedStandardText) {
  // "Zh==" and "Zm9=" have correct padding but leave nonzero bits after the last whole byte;
  // accepting them would give one content several spellings.
  for (const char* text : {"Zg", "Zg=", "Zm8", "Zg==Zg==", "Z===", "Zg=a", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", " Zm9v",
                           "Zm9v\t", "Zm-_", "data:image/png;base64,Zm9v", "Zm9v=", "====", "Zm\xC3\xA9" "9"}) {
    EXPECT_FALSE(base64_decode_strict(text)) << text;
  }
  EXPECT_EQ(base64_decode_strict("").value(), "");
  EXPECT_EQ(base64_decode_strict("Zm9vYg==").value(), "foob");
}

}  // namespace
}  // namespace velmora
