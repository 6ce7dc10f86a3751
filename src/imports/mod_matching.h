#pragma once
// Proposing Modrinth releases for one entry of a CurseForge pack's mod list: a Modrinth search by
// the entry's name among mods for the pack's Minecraft version and loader, and for each of at
// most three hits its most suitable release. Changes nothing on disk.

#include <string>
#include <vector>

#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kMatchHitLimit = 3;

struct ModMatch {
  std::string projectId;
  std::string title;      // at most 160 characters, shown as text
  std::string versionId;  // "" when the release has no id text
  std::string version;    // at most 80 characters
};

// Keys "projectId", "title", "versionId", "version".
const json::Record<ModMatch>& mod_match_record();

// The matches for a mod-list entry `name` (1 to 160 characters) with its CurseForge `slug`, for
// the pack's `minecraft` version and `runtime` kind, in the order of the search hits.
Result<std::vector<ModMatch>> curse_modrinth_matches(const std::string& name, const std::string& slug,
                                                     const std::string& minecraft, const std::string& runtime);

}  // namespace velmora
