#pragma once
// The strict read form shared by the music catalogue and the directory cache: one object whose
// list under `list_key`, when it is a list, holds only objects (the record readers would also take
// arrays in their place).

#include <optional>
#include <string_view>

#include "util/json_tree.h"

namespace velmora {

std::optional<json::Node> parse_object_with_object_list(std::string_view text, std::string_view list_key);

}  // namespace velmora
