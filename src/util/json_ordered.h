#pragma once
// Parsing outside JSON documents that are handed on as they came: object members keep the order
// of the text.

#include <string_view>

#include "util/json_values.h"

namespace velmora::json {

// Parses a whole JSON document with the syntax and nesting errors of parse_value; members keep
// their text order, and a key repeated inside one object keeps its first place and last value.
Result<OrderedJson> parse_ordered(std::string_view text);

// An ordered value from a parsed tree (members in text order).
OrderedJson ordered_from_json(const Json& value);

}  // namespace velmora::json
