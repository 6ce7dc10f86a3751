#pragma once
// Turning a requested Modrinth project into the exact releases, files and future index entries of
// it and of every project it requires, tested against the instance, its index and the limits of
// one install. Only reads: Modrinth requests, the profile and the loaded index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_index.h"
#include "core/profile.h"
#include "modrinth/batch_lookups.h"
#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kMaxPlannedProjects = 64;
inline constexpr std::uint64_t kMaxContentFileSize = 268'435'456;
inline constexpr std::uint64_t kMaxInstallBytes = 1'073'741'824;

struct PlannedPack {
  Installed entry;  // what the index will hold for the project
  RemoteFile file;  // what to download
};
using ReleasePlan = std::vector<PlannedPack>;

// The one way a protected entry may change its release: the launch installing the launcher's
// own Fabric mod's dependencies with a chosen release.
struct LaunchPin {
  std::string project_id;
  std::string version_id;
};

struct ReleaseRequest {
  std::string project_id;                 // id or slug, as the caller gave it
  std::optional<std::string> version_id;  // none: the first compatible release
  std::optional<LaunchPin> launch_pin;
  bool packs_only = false;                // the game runs: only shader and resource packs
};

// Element 0 is the requested project; the others follow depth first, the dependency listed last
// in a release first. At most 64 elements, each file 1 B to 256 MiB, 1 GiB in all. Projects and
// releases in `known` (fetched ahead in batches) are taken from there instead of fetched again.
Result<ReleasePlan> resolve_release(const ContentManager& manager, const Profile& profile, const Index& index,
                                    const ReleaseRequest& request, const KnownRecords* known = nullptr);

// The project id of a release; the fetch's errors unchanged.
Result<std::string> fetch_dependency_version(const ContentManager& manager, std::string_view release_id);

// The first release of the list, in the service's order, that suits the instance.
Result<std::optional<Version>> first_compatible_release(const ContentManager& manager, const Project& project,
                                                       const Profile& profile);

}  // namespace velmora
