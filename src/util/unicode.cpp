/*
 * Splits UTF-8 text into code points with their byte ranges, then trims, counts, cuts or filters
 * by code point and copies the matching bytes. decode is the shared first step of most functions
 * here, and an ill-formed sequence passes through it as U+FFFD instead of stopping the work.
 * Lowercasing goes through ICU's UnicodeString instead.
 */
#include "util/unicode.h"

#include <cstdint>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

struct Char {
  UChar32 code;       // U+FFFD for an ill-formed sequence
  std::size_t begin;  // byte offsets in the text
  std::size_t end;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> chars;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t begin = i;
    UChar32 c;
    // Moves i past one character or ill-formed sequence and sets c negative for the latter;
    // `begin` therefore has to be saved first.
    U8_NEXT(s, i, length, c);
    chars.push_back({c < 0 ? 0xFFFD : c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
  }
  return chars;
}

bool is_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
  auto chars = decode(text);
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && is_space(chars[first].code)) ++first;
  while (last > first && is_space(chars[last - 1].code)) --last;
  // Blank or empty text leaves no character, and chars[first] would lie past the end.
  if (first == last) return {};
  return std::string(text.substr(chars[first].begin, chars[last - 1].end - chars[first].begin));
}

bool has_outer_unicode_whitespace(std::string_view text) {
  auto chars = decode(text);
  // The emptiness test guards front() and back().
  return !chars.empty() && (is_space(chars.front().code) || is_space(chars.back().code));
}

std::size_t count_scalar_values(std::string_view text) { return decode(text).size(); }

std::string first_scalar_values(std::string_view text, std::size_t limit) {
  // Repairing comes first because the offsets below must refer to `valid`: a single bad byte grows
  // to three.
  const std::string valid = decode_utf8_lossy(text);
  const auto chars = decode(valid);
  if (chars.size() <= limit) return valid;
  // The cut falls where the first surplus character begins. "aéb" with limit 2 is cut at byte 3,
  // after the two-byte é.
  return valid.substr(0, chars[limit].begin);
}

std::string to_lower_full(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would lower
  // "I" to a dotless i.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// U+0000 to U+001F, then DEL and U+0080 to U+009F. Tabs and line feeds count as well.
bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool contains_control_char(std::string_view text) {
  for (const auto& c : decode(text)) {
    if (is_control_char(static_cast<char32_t>(c.code))) return true;
  }
  return false;
}

bool text_less_ignoring_case(std::string_view a, std::string_view b) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  return to_lower_full(a) < to_lower_full(b);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // An ill-formed sequence decodes as U+FFFD, whose UTF-8 bytes are the same as a real one's.
  for (const Char& c : decode(bytes)) {
    if (c.code == 0xFFFD) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(c.begin, c.end - c.begin));
  }
  return out;
}

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  for (const Char& c : decode(text)) {
    // `limit` counts kept characters, not bytes, and dropped ones are free: "a\tb\nc" with limit 3
    // gives "a", "b" and the line feed.
    if (kept == limit) break;
    if (c.code != U'\n' && is_control_char(static_cast<char32_t>(c.code))) continue;
    // Each ill-formed sequence becomes one U+FFFD and counts as one character; a genuine U+FFFD is
    // copied as it stands.
    if (c.code == 0xFFFD && text.substr(c.begin, c.end - c.begin) != "\xEF\xBF\xBD") out += "\xEF\xBF\xBD";
    else out.append(text.substr(c.begin, c.end - c.begin));
    ++kept;
  }
  return out;
}

}  // namespace velmora
