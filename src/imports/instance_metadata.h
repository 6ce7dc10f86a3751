#pragma once
// Facts about an instance of another launcher (name, Minecraft version, mod loader) gathered from
// that launcher's own files into one Modrinth-like metadata object: `dependencies` with
// `minecraft` and a loader key, `name`, and `_client` naming the launcher whose record supplied
// them. Nothing here writes or fails: unreadable or malformed pieces are passed over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_values.h"

namespace velmora {

// A JSON document of at most 16 MiB in a plain file (no link, no folder, no pipe), any type.
std::optional<json::Json> read_json_file(const std::filesystem::path& path);

// "neoforge", "fabric-standalone", "forge" or "vanilla" for a loader text, tested in that order.
std::optional<std::string> runtime_of_loader_text(std::string_view loader);

// Sets the loader's key ("fabric-loader", "forge", "neoforge") inside `dependencies` to the
// version, or "*" without one; unknown loaders and vanilla change nothing.
void set_loader_dependency(json::Json& metadata, std::string_view loader, const std::optional<std::string>& version);

// The metadata object of a game folder, starting from the manifest found in it (or null).
json::Json detect_instance_metadata(const std::filesystem::path& game_folder, const json::Json& manifest);

// The runtime kind the metadata object names, if any.
std::optional<std::string> detect_runtime(const json::Json& metadata);

// A NoRisk profile's `path` below `<list folder>/data/profiles` is the game folder.
bool profile_matches_folder(const json::Json& profile, const std::filesystem::path& list_folder,
                            const std::filesystem::path& game_folder);

}  // namespace velmora
