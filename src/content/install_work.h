#pragma once
// The working state of one install or update, shared by its phases: the resolved plan, the files
// that stay in place, the staging folder and a modpack's configuration files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "content/content_index.h"
#include "content/modpack_archive.h"
#include "content/release_plan.h"
#include "core/profile.h"
#include "modrinth/content_manager.h"

namespace velmora {

class Shell;
struct Store;

struct InstallWork {
  Store& store;
  const ContentManager& manager;
  Shell* shell = nullptr;
  std::string instance_id;
  Profile profile;
  std::filesystem::path instance_folder;
  Index index;
  ReleasePlan plan;
  // Project id -> installed file that already is the planned release (not downloaded, not moved).
  std::map<std::string, std::filesystem::path> reuse;
  std::filesystem::path staging;
  std::vector<OverrideFile> new_overrides;
  std::uint8_t concurrent_downloads = 1;  // the setting, read once per install
};

// What a commit changed, so that a failed commit can be undone.
struct CommitLists {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> backups;  // (backup, former place)
  std::vector<std::filesystem::path> installed;
};

// The staged download of a planned project.
inline std::filesystem::path staged_file(const InstallWork& work, const std::string& project_id) {
  return work.staging / project_id;
}

}  // namespace velmora
