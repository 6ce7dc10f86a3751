/*
 * Finds a command's row by binary search in the caller's table, which must already be in byte
 * order, and answers a pointer into that table.
 */
#include "core/command_spec.h"

#include <algorithm>

namespace velmora {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace velmora
