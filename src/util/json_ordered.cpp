/*
 * Builds ordered values from a Node tree by one recursive walk, which both the text parser and the
 * converter from Json end in.
 */
#include "util/json_ordered.h"

#include "util/json_tree.h"

namespace velmora::json {
namespace {

OrderedJson ordered_from_node(Node& node) {
  if (node.is_object()) {
    OrderedJson object = OrderedJson::object();
    // Assigning through the key lets a repeated one overwrite in place: {"a":1,"b":2,"a":3}
    // becomes {"a":3,"b":2}.
    for (std::size_t i = 0; i < node.items.size(); ++i) object[node.keys[i]] = ordered_from_node(node.items[i]);
    return object;
  }
  if (node.is_array()) {
    OrderedJson array = OrderedJson::array();
    for (auto& item : node.items) array.push_back(ordered_from_node(item));
    return array;
  }
  return OrderedJson(std::move(node.value));
}

}  // namespace

Result<OrderedJson> parse_ordered(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return tree.error();
  return ordered_from_node(*tree);
}

OrderedJson ordered_from_json(const Json& value) {
  Node node = node_from_json(value);
  return ordered_from_node(node);
}

}  // namespace velmora::json
