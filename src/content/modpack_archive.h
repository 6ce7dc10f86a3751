#pragma once
// Modrinth modpack archives (.mrpack): the index document checked against an instance, the
// configuration files a pack carries (overrides/, client-overrides/), where each of them goes in
// the instance, and the guard that a pack only replaces configuration it placed itself.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "core/profile.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct OverrideFile {
  std::string path;    // relative to the instance, as stored in the archive
  std::string sha512;  // lower-case hex of `data`
  std::string data;
};

struct ModpackContents {
  json::Json index;                     // modrinth.index.json
  std::vector<OverrideFile> overrides;  // sorted by path
};

// "neoforge", "forge", else "fabric-loader": the key a pack names its loader under.
std::string modrinth_loader_key(std::string_view runtime);

// True when `dependencies` holds a key other than "minecraft" and the runtime's loader key.
bool check_modpack_loaders(std::string_view runtime, const json::Json& dependencies);

Result<ModpackContents> read_mrpack(const std::filesystem::path& archive, const Profile& profile);

// The file an override path names inside the instance, its parent folders created.
Result<std::filesystem::path> override_target_path(const std::filesystem::path& instance_folder, std::string_view path);

// Refuses new files over configuration nobody recorded, and any recorded file edited since.
Status check_override_targets(const std::filesystem::path& instance_folder, const std::vector<OverrideFile>& files,
                              const std::vector<PackOverride>& previous);

}  // namespace velmora
