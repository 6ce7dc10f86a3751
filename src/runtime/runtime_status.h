#pragma once
// What each Minecraft version can run, as the launcher state lists it, and the check that a new
// instance's runtime kind is offered. Until the client catalogue is in place the list is empty,
// so no runtime kind is offered yet.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instances/profile.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct LoaderAvailability {
  std::string runtime;
  bool ready = false;
  std::string reason;
  std::optional<std::string> loaderVersion;
};

struct VersionAvailability {
  std::string version;
  bool ready = false;
  std::string reason;
  bool fabricReady = false;
  std::string fabricReason;
  std::vector<LoaderAvailability> runtimes;
};

json::OrderedJson version_availability_to_json(const VersionAvailability& v);

// Prepares <data folder>/runtimes and fixes it as the runtimes folder.
Status init_runtime_cache(const std::filesystem::path& data_folder);
// The runtimes folder fixed at start-up.
std::filesystem::path runtimes_dir();

// One entry per Minecraft version of the client catalogue; never fails.
std::vector<VersionAvailability> runtime_status_list(const std::filesystem::path& runtimes);

// "Velmora Client" for "native", "Fabric + Velmora Mod" for "fabric", ... "Minecraft" otherwise.
std::string runtime_display_name(std::string_view runtime);

// Accepts when the status of the profile's version offers its runtime kind as ready; otherwise
// "<display name> is unavailable for Minecraft <version>. Refresh the runtime list.".
Status check_runtime_offered(const std::filesystem::path& runtimes, const Profile& profile);

}  // namespace velmora
