#pragma once
// Finding other launchers' instances on this computer: their installation folders below the
// user's home and application-data folders (and sandboxed applications' folders), the instance
// folders below those, and one record per instance with its name, version and runtime.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/discovered_instance.h"
#include "util/result.h"

namespace velmora {

// "laby", "dawn", "lunar", "norisk", "modrinth", "oneclient", "minecraft" or "curseforge".
bool is_import_source_id(std::string_view id);

// The launcher's display name ("LabyMod", ...); "Minecraft" for any other text.
std::string launcher_display_name(std::string_view id);

// Real folders where the launcher may be installed, in search order, without case-insensitive repeats.
std::vector<std::filesystem::path> launcher_base_folder(std::string_view id);

// Instance folders of the launcher below the given folders (two listing levels), at most 256.
std::vector<std::filesystem::path> find_instance_folders(std::string_view id, const std::vector<std::filesystem::path>& folders);

// A real folder holding options.txt or one of the game's content folders.
bool is_game_folder(const std::filesystem::path& folder);

// At most 256 real sub-folders, sorted by name byte by byte.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);

// The instances of the launcher, found automatically or below `path`, sorted by name ignoring case.
Result<std::vector<DiscoveredInstance>> discover_imports(std::string_view client, const std::optional<std::string>& path);

}  // namespace velmora
