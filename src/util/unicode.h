#pragma once
// Unicode rules for user-visible texts (instance names, sorting by name). Texts are UTF-8;
// an ill-formed byte sequence never crashes these helpers: it counts as one U+FFFD character.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at its start and end.
std::string trim_unicode_whitespace(std::string_view text);
bool has_outer_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values (characters, not bytes).
std::size_t count_scalar_values(std::string_view text);

// The first `limit` characters of a text (all of it when it is shorter), an ill-formed sequence
// counting as one U+FFFD.
std::string first_scalar_values(std::string_view text, std::size_t limit);

// Full Unicode lower-casing (language-independent rules, "ẞ" -> "ß", "İ" -> "i̇").
std::string to_lower_full(std::string_view text);

// C0 and C1 control characters: U+0000 to U+001F and U+007F to U+009F.
bool is_control_char(char32_t c);
bool contains_control_char(std::string_view text);
// A text from outside made safe to keep: every control character but the line feed removed, then
// cut to its first `limit` characters. Blanks are kept. An ill-formed sequence becomes U+FFFD.
std::string clean_text(std::string_view text, std::size_t limit);

// Sort test for names shown to the user: both texts lower-cased by the full Unicode rules,
// then compared byte by byte; a prefix sorts first.
bool text_less_ignoring_case(std::string_view a, std::string_view b);

}  // namespace velmora
