#pragma once
// Parsing JSON text into a value, with the decoder's wording for syntax errors.

#include <string_view>

#include "util/json_values.h"

namespace velmora::json {

// Parses a whole JSON document into a value. A key repeated inside one object keeps its last
// value. Syntax errors read like "EOF while parsing a value at line 1 column 5" or
// "expected `,` or `}` at line 3 column 7"; trailing non-blank text is "trailing characters".
Result<Json> parse_value(std::string_view text);

// As parse_value, keeping object members in text order (a repeated key keeps its first place and
// its last value), for documents relayed as they came.
Result<OrderedJson> parse_ordered_value(std::string_view text);

// Equality of two JSON values that, unlike the library's ==, tells an integer from a floating-point
// number of the same value (1 differs from 1.0); integers compare by value whatever their sign
// kind, objects by their members regardless of order.
bool same_json(const Json& a, const Json& b);

// What a reader that needs no tree of the document is handed, in text order: each scalar (null, a
// boolean, a number or a text), each object key before its value, and each container as it opens
// and closes. A step answering false stops the parse.
class Events {
 public:
  virtual ~Events() = default;
  virtual bool scalar(Json value) = 0;
  virtual bool key(std::string& key) = 0;
  virtual bool open(bool object) = 0;
  virtual bool close() = 0;
};

// Parses a whole JSON document, handing its events to `events`, with the syntax and nesting
// errors of parse_value. A parse stopped by a step answers an error with an empty message.
Status parse_events(std::string_view text, Events& events);

}  // namespace velmora::json
