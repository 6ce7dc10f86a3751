/*
 * Matches runtime names by exact text in two separate lists, so a new kind with a loader has to be
 * added to both.
 */
#include "core/runtime_kind.h"

#include <array>

namespace velmora {

bool is_known_runtime(std::string_view runtime) {
  static constexpr std::array<std::string_view, 6> kKinds = {"forge",   "native",   "fabric",
                                                             "vanilla", "neoforge", "fabric-standalone"};
  for (auto kind : kKinds) {
    if (runtime == kind) return true;
  }
  return false;
}

std::optional<std::string> modrinth_loader_of_runtime(std::string_view runtime) {
  if (runtime == "forge") return "forge";
  if (runtime == "neoforge") return "neoforge";
  // Two kinds share one loader, so the kind cannot be recovered from the loader name.
  if (runtime == "fabric" || runtime == "fabric-standalone") return "fabric";
  return std::nullopt;
}

}  // namespace velmora
