#pragma once
// The loader catalogue (loader-catalog.json in the cache folder): for each Minecraft version, the
// Forge, NeoForge and plain Fabric release the launcher installs; and the rules that pick and
// match loader releases.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velmora {

// Minecraft version -> runtime kind -> loader version.
using LoaderCatalog = std::map<std::string, std::map<std::string, std::string>>;

// Empty when the file is missing, unreadable or not an object of objects of texts.
LoaderCatalog read_loader_catalog(const std::filesystem::path& cache);

// The texts of every <version> element that pass is_safe_name, in document order.
// "Invalid loader catalog." for a text over 8 MiB or without "<metadata".
Result<std::vector<std::string>> parse_maven_metadata(std::string_view text);

// "1.20.1" -> "20.1.", "1.21" -> "21.0.", "26.1" -> "26.1.0.", "26.1.2" -> "26.1.2.".
std::string neoforge_version_prefix(std::string_view minecraft);

// The newest release of the version (stable ones first), compared by their digit runs.
std::optional<std::string> select_loader_version(const std::vector<std::string>& versions, std::string_view kind,
                                                 std::string_view minecraft);

bool loader_version_matches(std::string_view kind, std::string_view minecraft, std::string_view loader);
// The full loader version to install for a version as a pack or instance names it.
std::string resolve_loader_version(std::string_view kind, std::string_view minecraft, std::string_view loader);
// "forge", "neoforge", "fabric" (also for "fabric-standalone"), or none.
std::optional<std::string> canonical_loader_kind(std::string_view runtime);

}  // namespace velmora
