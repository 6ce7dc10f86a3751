#pragma once
// Parsing JSON text into a value, with the decoder's wording for syntax errors.

#include <string_view>

#include "util/json_values.h"

namespace velmora::json {

// Parses a whole JSON document into a value. A key repeated inside one object keeps its last
// value. Syntax errors read like "EOF while parsing a value at line 1 column 5" or
// "expected `,` or `}` at line 3 column 7"; trailing non-blank text is "trailing characters".
Result<Json> parse_value(std::string_view text);

}  // namespace velmora::json
