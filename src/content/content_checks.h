#pragma once
// The checks that installing content and starting a game run against an instance's installed
// content: required projects must be present and enabled, and every enabled mod must find its
// required projects installed and enabled.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

// Fails when the project was recorded as removed by the user ("<title> was removed from this
// instance. ...", looked at first, by project or source id) or is installed but disabled
// ("<title> is disabled. ..."); passes when neither list mentions it.
Status check_required_content_present(const std::vector<Installed>& entries,
                                      const std::vector<RemovedDependency>& removed, std::string_view project_id);

// Every enabled mod's `dependsOn` must name an enabled entry by its project id; otherwise
// "<title of the mod> has a missing or disabled dependency. Restore it in Mods & more before starting.".
Status check_enabled_mod_dependencies(const std::vector<Installed>& entries);

// Under the instance's content lock (released before answering): the index loads and each
// project passes check_required_content_present, in order. Runs also for an empty list, so the
// lock's and the index's texts apply to every caller.
Status check_required_projects(const std::filesystem::path& instance_folder, const std::vector<std::string>& project_ids);

// The same checks, then check_enabled_mod_dependencies; on success answers the content lock,
// still held, for the caller to keep until the game start has ended.
Result<platform::FileLock> check_launch_content(const std::filesystem::path& instance_folder,
                                                const std::vector<std::string>& project_ids);

}  // namespace velmora
