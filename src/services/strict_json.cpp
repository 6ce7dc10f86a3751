/*
 * Parses the text, then walks keys and items by one shared index without stopping at the first
 * match, so every list kept under the key is checked.
 */
#include "services/strict_json.h"

namespace velmora {

std::optional<json::Node> parse_object_with_object_list(std::string_view text, std::string_view list_key) {
  auto tree = json::parse_tree(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  for (std::size_t i = 0; i < tree->keys.size(); ++i) {
    if (tree->keys[i] != list_key || !tree->items[i].is_array()) continue;
    for (const auto& item : tree->items[i].items) {
      if (!item.is_object()) return std::nullopt;
    }
  }
  return std::move(*tree);
}

}  // namespace velmora
