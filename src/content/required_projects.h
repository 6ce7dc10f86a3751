#pragma once
// The Modrinth projects the launcher's own Fabric mod requires, each at an exact version number:
// recognised in the instance's content index when installed, enabled, protected and unchanged,
// otherwise looked up, installed, enabled and protected during the launch of a "fabric"
// instance. Also the launch-content service that loader launches use.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_index.h"
#include "core/launch_content.h"
#include "core/profile.h"
#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "util/result.h"

namespace velmora {

class Shell;
struct Store;

// The first release in list order whose version_number is exactly `version_number` and which
// suits the instance; nothing when none does.
std::optional<Version> select_required_release(const std::vector<Version>& releases, std::string_view version_number,
                                               const Project& project, const Profile& instance);

// A file renamed from its disabled name to its enabled name.
struct RenamedFile {
  std::filesystem::path enabled;
  std::filesystem::path disabled;
};

// Walks from `installed_project_id` through dependsOn (each id once, depth first), enabling
// (recorded in `undo`) and protecting every entry; the root entry gets `bundle_project_id` as its
// sourceId. Saves the index at the end. "A bundled dependency was not installed.",
// "An unmanaged file blocks a required dependency.", "Unable to enable a required dependency.",
// or the texts of the checks and of the index.
Status enable_bundled_dependency(Index& index, const std::filesystem::path& instance_folder,
                                 std::vector<RenamedFile>& undo, std::string_view bundle_project_id,
                                 std::string_view installed_project_id);

// Makes sure the instance holds the required project at its version number, installing it from
// Modrinth when it does not. A failure leaves the projects installed before it in place.
Status ensure_required_project(Store& store, ContentManager& manager, Shell* shell, std::string_view instance_id,
                               const RequiredProject& required);

// The checks and installation of the instance's content that loader launches run; the required
// projects are installed through the application's registered Store and ContentManager.
LaunchContent installed_launch_content();

}  // namespace velmora
