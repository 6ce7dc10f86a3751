#pragma once
// A parsed JSON document that keeps every object member in text order, a repeated key included,
// so that the strict record readers can refuse a key given twice.

#include <string>
#include <string_view>
#include <vector>

#include "util/json_values.h"

namespace velmora::json {

struct Node {
  // The value itself for null, booleans, numbers and texts. For a container it is an empty
  // array or object that only marks the kind, so describe(node.value) names every node.
  Json value;
  std::vector<std::string> keys;  // objects: the key of each item, in text order
  std::vector<Node> items;        // array elements, or the values of the object's members

  bool is_array() const { return value.is_array(); }
  bool is_object() const { return value.is_object(); }
};

// Parses a whole JSON document, with the same syntax errors as parse_value.
Result<Node> parse_tree(std::string_view text);

// Conversions between the two forms; a key repeated in a node keeps its last value.
Node node_from_json(const Json& value);
Json json_from_node(const Node& node);

}  // namespace velmora::json
