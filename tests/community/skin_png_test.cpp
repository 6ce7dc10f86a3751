/*
 * Runs PNGs built in memory, sound ones and deliberately damaged ones, through validate_skin_png
 * and compares the answer as text. The outcome helper folds success and failure into one string,
 * so accepted layouts, refusals and oversized input share one kind of comparison. Many refusals
 * start from the same good picture, so the answer can be traced to the one change made to it. The
 * bare signature check is tested separately at the end.
 */
#include "community/skin_png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/png_maker.h"

namespace velmora {
namespace {

using test::make_png;
using test::PngShape;

constexpr std::string_view kInvalid = "Invalid PNG skin.";
constexpr std::string_view kNotPng = "Choose a PNG skin under 2 MB.";
constexpr std::string_view kSize = "Skin size must be 64 × 64 or 64 × 32 pixels.";

std::string outcome(std::string_view bytes, std::string_view variant = "classic") {
  auto result = validate_skin_png(bytes, variant);
  return result ? "ok" : result.error().message;
}

// XOR with a non-zero value changes the byte whatever it held. The PNG is taken by value, so the
// caller's copy stays whole; at must lie inside it.
std::string with_byte_changed(std::string png, std::size_t at) {
  png[at] = static_cast<char>(png[at] ^ 0x5a);
  return png;
}

TEST(SkinPng, AcceptsEveryPngLayoutOfTheTwoSkinSizes) {
  EXPECT_EQ(outcome(make_png()), "ok");
  EXPECT_EQ(outcome(make_png(), "slim"), "ok");
  EXPECT_EQ(outcome(make_png({.height = 32})), "ok");
  EXPECT_EQ(outcome(make_png({.color_type = 3})), "ok");                  // palette
  EXPECT_EQ(outcome(make_png({.bit_depth = 16})), "ok");                  // 16-bit RGBA
  EXPECT_EQ(outcome(make_png({.color_type = 2, .bit_depth = 16})), "ok"); // 16-bit RGB
  EXPECT_EQ(outcome(make_png({.interlaced = true})), "ok");               // Adam7
  EXPECT_EQ(outcome(make_png({.color_type = 0, .bit_depth = 1})), "ok");  // 1-bit grey
}

TEST(SkinPng, RefusesWithTheTextOfTheFirstBrokenRule) {
  const std::string png = make_png();
  const std::size_t idat = test::find_chunk(png, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string oversized = png;
  // The limit is 2 × 1024 × 1024 = 2,097,152 bytes, so this copy is one byte over it and the next
  // one exactly on it.
  oversized.resize(2'097'153, '\0');
  std::string largest = png;
  largest.resize(2'097'152, '\0');  // trailing bytes after IEND are ignored by the decoder
  // Offset 8 + 8 + 13 = 29 skips the signature, the length and type of IHDR and its 13 data bytes,
  // and lands on the first byte of its CRC. Cutting 12 bytes removes IEND, which is only length,
  // type and CRC. The 64 × 48 header sits over a 64 × 64 picture, so the size text shows that the
  // size is judged before the picture data.
  const struct {
    const char* what;
    std::string bytes;
    std::string variant;
    std::string_view expected;
  } cases[] = {
      {"variant in capitals", png, "Classic", "Choose Classic or Slim."},
      {"empty variant", png, "", "Choose Classic or Slim."},
      {"seven bytes", png.substr(0, 7), "classic", kNotPng},
      {"2,097,153 bytes", oversized, "classic", kNotPng},
      {"a JPEG named .png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00", 16), "classic", kNotPng},
      {"only the signature", png.substr(0, 8), "classic", kInvalid},
      {"64 x 48", test::with_header_size(png, 64, 48), "classic", kSize},
      {"65535 x 65535", test::with_header_size(png, 65535, 65535), "classic", kSize},
      {"128 x 128", make_png({.width = 128, .height = 128}), "classic", kSize},
      {"64 x 32 with slim arms", make_png({.height = 32}), "slim", "A 64 × 32 skin requires Classic arms."},
      {"header CRC broken", with_byte_changed(png, 8 + 8 + 13), "classic", kInvalid},
      {"picture CRC broken", with_byte_changed(png, idat + 8 + 4), "classic", kInvalid},
      {"picture cut short", png.substr(0, idat + 8 + 20), "classic", kInvalid},
      {"IEND missing", png.substr(0, png.size() - 12), "classic", kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes, c.variant), c.expected) << c.what;
  EXPECT_EQ(outcome(largest), "ok");
}

// A picture whose compressed data would inflate to far more than 64 × 64 pixels, and a text chunk
// that inflates to 64 MiB: both are answered at once, within the decoder's 4 MiB.
TEST(SkinPng, DecompressionBombsStayWithinTheDecoderBudget) {
  const std::string tall = make_png({.height = 200'000, .seed = 0});
  // Both bombs must fit the upload limit, or the size rule would refuse them before anything is
  // inflated.
  ASSERT_LT(tall.size(), 2'097'152u);
  const std::string bomb = test::with_header_size(tall, 64, 64);
  const std::string text_bomb = make_png({.ztxt_bytes = 64u << 20});
  ASSERT_LT(text_bomb.size(), 2'097'152u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(bomb), kInvalid);
  const std::string text_outcome = outcome(text_bomb);
  // Skipping the text chunk and refusing it both pass.
  EXPECT_TRUE(text_outcome == "ok" || text_outcome == kInvalid) << text_outcome;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(SkinPng, SignatureTest) {
  EXPECT_TRUE(has_png_signature(make_png()));
  EXPECT_TRUE(has_png_signature(std::string("\x89PNG\r\n\x1a\n", 8)));
  EXPECT_FALSE(has_png_signature(std::string("\x89PNG\r\n\x1a", 7)));
  // Eight characters long, so the length alone cannot refuse it.
  EXPECT_FALSE(has_png_signature("GIF89a.."));
}

}  // namespace
}  // namespace velmora
