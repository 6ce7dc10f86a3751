/*
 * Checks percent decoding against fixed cases, then against the encoder by a round trip. Broken
 * escapes pass through unchanged instead of failing the whole text.
 */
#include "util/form_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(FormEncoding, PercentDecodingKeepsBrokenEscapes) {
  struct Case {
    std::string text;
    bool plus_is_blank;
    std::string decoded;
  };
  // In "%zz%41" the broken escape stays and the next one is still decoded. The zero-byte case
  // needs an explicit length, or its expected text would end at once.
  const Case cases[] = {
      {"a%20b", false, "a b"},      {"%41%62", false, "Ab"},     {"%4", false, "%4"},
      {"%", false, "%"},            {"%zz%41", false, "%zzA"},   {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},     {"%e2%82%AC", false, "\xE2\x82\xAC"},
      {std::string("%00x", 4), false, std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text, c.plus_is_blank), c.decoded) << c.text;
}

TEST(FormEncoding, EncodedTextDecodesBack) {
  for (std::string text : {"plain", "with space", "a&b=c", "ümlaut/€", "100% sure+"})
    EXPECT_EQ(percent_decode(form_urlencode(text), true), text);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
}

}  // namespace
}  // namespace velmora
