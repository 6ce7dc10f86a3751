#pragma once
// Choosing, for every release of a project, a Minecraft version and runtime kind the launcher can
// run and the release supports, and the profile a new instance made from it would get.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "runtime/runtime_status.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kPlannedReleases = 500;
inline constexpr std::string_view kNoPlanText = "No compatible release for a new instance. Choose another Minecraft version or loader.";

struct PlanRequest {
  std::string projectId;
  std::optional<std::string> projectType;  // only "datapack" changes anything
  std::optional<std::string> gameVersion;  // empty = none
  std::optional<std::string> loader;       // empty or "instance" = none
};

// The project's title cut to its first 24 characters that are not control characters, then
// trimmed of white space.
std::string new_instance_name(std::string_view title);

// The runtime kinds of one Minecraft version whose Modrinth loader is `loader`, in order.
std::vector<LoaderAvailability> keep_versions_for_loader(const std::vector<LoaderAvailability>& runtimes,
                                                         std::string_view loader);

// One NewInstancePlan object per release, in release order. `status` is sorted newest Minecraft
// version first.
std::vector<json::OrderedJson> plan_new_instance(const std::vector<Version>& releases, const Project& project,
                                                 const std::vector<VersionAvailability>& status);

// The plan of the newest 500 releases of the project against the runtime status of `runtimes`,
// as a JSON array; the lookup's texts or "Invalid Modrinth versions.".
Result<json::OrderedJson> fetch_new_instance_versions(const ContentManager& manager,
                                                      const std::filesystem::path& runtimes,
                                                      const PlanRequest& request);

// The first compatible entry (of `versionId` when given, on `gameVersion` when not empty), or
// "No compatible release for a new instance. Choose another Minecraft version or loader.".
Result<json::OrderedJson> modrinth_new_instance_plan(const ContentManager& manager,
                                                     const std::filesystem::path& runtimes,
                                                     const PlanRequest& request,
                                                     const std::optional<std::string>& versionId);

}  // namespace velmora
