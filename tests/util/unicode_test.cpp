/*
 * Fixes how the text helpers treat UTF-8, from trimming and counting to lower-casing and
 * comparing. Lengths and cuts go by scalar value, not by byte. Ill-formed input is a recurring
 * case: is_valid_utf8 reports it, the cutting and decoding helpers put U+FFFD in its place, and
 * the others must at least return.
 */
#include "util/unicode.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Unicode, TrimsUnicodeWhitespaceOnly) {
  struct Case { std::string text; std::string trimmed; bool outer; };
  // outer is true exactly where trimming changes the text, so the two functions must agree on what
  // white space is. Text made up of blanks alone trims to nothing.
  const Case cases[] = {
      {"Alpha", "Alpha", false},
      {"  Alpha", "Alpha", true},
      {"Alpha\t", "Alpha", true},
      {"\u00A0Alpha", "Alpha", true},          // no-break space
      {"Alpha\u3000", "Alpha", true},          // ideographic space
      {"\u2028Al pha\u0085", "Al pha", true},  // line separator, next line
      {"Al\u00A0pha", "Al\u00A0pha", false},   // inner blanks stay
      {"\u200BAlpha", "\u200BAlpha", false},   // zero-width space is not white space
      {" \u3000 ", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
    EXPECT_EQ(has_outer_unicode_whitespace(c.text), c.outer) << c.text;
  }
}

TEST(Unicode, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  // Each of these letters takes two bytes in UTF-8, so a byte count would give 6.
  EXPECT_EQ(count_scalar_values("Äöü"), 3u);
  EXPECT_EQ(count_scalar_values("\U0001F600x"), 2u);  // emoji: 4 bytes, 1 value
  EXPECT_EQ(count_scalar_values("e\u0301"), 2u);      // combining accent counts on its own
}

TEST(Unicode, KeepsTheFirstScalarValues) {
  EXPECT_EQ(first_scalar_values("", 3), "");
  EXPECT_EQ(first_scalar_values("abc", 3), "abc");
  EXPECT_EQ(first_scalar_values("abcd", 3), "abc");
  // The two kept values take 4 + 2 = 6 bytes, so the limit says nothing about the size of the
  // result.
  EXPECT_EQ(first_scalar_values("\U0001F600\u00E9xy", 2), "\U0001F600\u00E9");  // never cuts inside a character
  EXPECT_EQ(first_scalar_values("e\u0301x", 1), "e");
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(first_scalar_values("a\xFF" "b", 2), "a\uFFFD");  // an ill-formed byte counts as U+FFFD
  // A limit beyond the end keeps the whole text but still repairs it, so 2 bytes of input become
  // 4.
  EXPECT_EQ(first_scalar_values("a\xFF", 5), "a\uFFFD");
  EXPECT_EQ(first_scalar_values("abc", 0), "");
}

TEST(Unicode, LowerCasesByFullRules) {
  EXPECT_EQ(to_lower_full("ÄBC"), "äbc");
  EXPECT_EQ(to_lower_full("\u1E9E"), "ß");              // capital sharp s
  // The result can be longer than the input: 2 bytes become 3 here, so lowering in place would not
  // work.
  EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");        // dotted capital I lowers to two values
  // The last sigma becomes "ς" because it ends the word. Mapping each character by itself would
  // give "σ".
  EXPECT_EQ(to_lower_full("ΟΔΟΣ"), "οδος");             // final sigma
  EXPECT_EQ(to_lower_full("Mein Velmora"), "mein velmora");
}

TEST(Unicode, ControlCharacters) {
  EXPECT_TRUE(is_control_char(0x00));
  EXPECT_TRUE(is_control_char(0x1F));
  EXPECT_FALSE(is_control_char(0x20));
  EXPECT_FALSE(is_control_char(0x7E));
  EXPECT_TRUE(is_control_char(0x7F));
  EXPECT_TRUE(is_control_char(0x9F));
  EXPECT_FALSE(is_control_char(0xA0));
  // U+0085 is stored as 0xC2 0x85, so the text has to be decoded before the range 0x7F to 0x9F can
  // be tested.
  EXPECT_TRUE(contains_control_char("a\u0085b"));
  EXPECT_TRUE(contains_control_char(std::string("a\0b", 3)));
  EXPECT_FALSE(contains_control_char("a\u00A0b"));
}

TEST(Unicode, SortsIgnoringCaseAndKeepsEqualOrder) {
  std::vector<std::string> names = {"beta", "Alpha", "alpha", "Äpfel", "zebra"};
  // "Alpha" and "alpha" compare as equal, so their order in the result comes from the stable sort
  // alone.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return text_less_ignoring_case(a, b); });
  // "ä" (0xC3 0xA4) sorts after every ASCII letter by its UTF-8 bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "zebra", "Äpfel"}));
  EXPECT_TRUE(text_less_ignoring_case("ab", "ABC"));
  EXPECT_FALSE(text_less_ignoring_case("ABC", "ab"));
  // False in both directions means equal, which a sort needs from its comparison.
  EXPECT_FALSE(text_less_ignoring_case("Ä", "ä"));
  EXPECT_FALSE(text_less_ignoring_case("ä", "Ä"));
}

TEST(Unicode, IllFormedUtf8DoesNotCrash) {
  // In order: a byte that never occurs in UTF-8, a cut two-byte sequence, the surrogate U+D800, an
  // overlong slash, a value above U+10FFFF, and a cut three-byte sequence.
  const std::string bad[] = {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xe2\x82"};
  for (const auto& text : bad) {
    EXPECT_FALSE(is_valid_utf8(text));
    // Only a lower bound is set, so the number of values a bad sequence counts as stays open.
    EXPECT_GE(count_scalar_values(text), 1u);
    (void)to_lower_full(text);
    (void)trim_unicode_whitespace(" " + text + " ");
    (void)contains_control_char(text);
    (void)text_less_ignoring_case(text, "a");
  }
  EXPECT_TRUE(is_valid_utf8(""));
  // The last four bytes are U+10FFFF, the highest valid value, just below the rejected
  // "\xf4\x90\x80\x80".
  EXPECT_TRUE(is_valid_utf8("plain Äö \U0001F600 \xf4\x8f\xbf\xbf"));
}

TEST(Unicode, LossyDecodingReplacesOnlyIllFormedSequences) {
  struct Case { std::string in; std::string out; };
  // The cut sequence "\xe2\x82" becomes one U+FFFD, not one per byte, and a U+FFFD already in the
  // text stays as it is.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd"},
      {"real \xef\xbf\xbd", "real \xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora
