#pragma once
// Runtime kinds of an instance ("native", "fabric", ...): which ones exist and how they map to
// Modrinth loader names.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// "forge", "native", "fabric", "vanilla", "neoforge" or "fabric-standalone", case-sensitive.
bool is_known_runtime(std::string_view runtime);

// "forge" -> "forge", "neoforge" -> "neoforge", "fabric" and "fabric-standalone" -> "fabric";
// every other text (including "native" and "vanilla") has no loader.
std::optional<std::string> modrinth_loader_of_runtime(std::string_view runtime);

}  // namespace velmora
