#pragma once
// Turns the parser's report of a syntax error into the decoder's wording:
// "expected `,` or `}` at line 3 column 7".

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json_values.h"

namespace velmora::json {

// Containers nested deeper than this fail with "recursion limit exceeded".
inline constexpr std::size_t kMaxNesting = 127;

// `position` and `last_token` are what the parser reports: the number of bytes it read (one more
// than the text's size when it ran into the end) and the token it was reading.
std::string syntax_error_text(std::string_view text, std::size_t position, const std::string& last_token,
                              const Json::exception& error);

// The text for a document whose containers nest deeper than kMaxNesting.
std::string nesting_error_text(std::string_view text);

// "<what> at line L column C" where `end` is the number of bytes read up to and including the
// offending one (its 1-based offset; the text's size at its end). Lines count from 1; the column
// is the offending byte's 1-based position in its line, 0 at an end right after a line feed.
std::string at_position(std::string_view what, std::string_view text, std::size_t end);

}  // namespace velmora::json
