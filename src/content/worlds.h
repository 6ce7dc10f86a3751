#pragma once
// The worlds of an instance (saves/<name> with a level.dat) and each world's record of the
// datapacks the launcher placed there (datapacks/.velmora-datapacks.json).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/world_pack.h"
#include "util/json_tree.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kWorldIndexFile = ".velmora-datapacks.json";

// Folder names of the instance's worlds, at most the first 1000 listing entries examined, sorted
// by their full Unicode lower case (ties keep the listing order). No `saves` folder: none; one
// that cannot be looked at: the look's error.
Result<std::vector<std::string>> list_worlds(const std::filesystem::path& instance_folder);

// The canonical folder of a world named by the front end; a look that fails is its error, not
// "no such world".
Result<std::filesystem::path> validate_world_selection(const std::filesystem::path& instance_folder, std::string_view world);

// The records whose file has not gone; an absent index is empty. An index that cannot be looked
// at or read is an error naming the reason, and a record whose file cannot be looked at is kept.
Result<std::vector<WorldPack>> load_world_datapack_index(const std::filesystem::path& datapacks_folder);

// The index file's text for these records, as save_world_datapack_index writes it.
std::string world_datapack_index_text(const std::vector<WorldPack>& packs);

Status save_world_datapack_index(const std::filesystem::path& datapacks_folder, const std::vector<WorldPack>& packs);

enum class WorldPackState { installed, to_install };

// Whether a release's file (name and lower-case SHA-512) is already in place, must be installed,
// or may not be installed (another recorded release, an edited file, an unrecorded same-named file).
Result<WorldPackState> find_world_pack(const std::vector<WorldPack>& index, const std::filesystem::path& datapacks_folder,
                                       std::string_view project_id, std::string_view project_title,
                                       std::string_view filename, std::string_view sha512);

// Levels of arrays and objects nested in a parsed document (a plain value: 0).
std::size_t json_nesting_depth(const json::Node& node);

// A folder examined without following links, and not a link; an error when the look failed.
Result<bool> is_real_directory(const std::filesystem::path& path);

}  // namespace velmora
