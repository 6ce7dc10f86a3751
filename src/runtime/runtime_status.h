#pragma once
// What each Minecraft version of the client catalogue can run, as the launcher state lists it,
// and the check that an instance's runtime kind is offered for its version.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "runtime/runtime_cache.h"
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

// The six kinds of one version, in the order "native", "fabric", "fabric-standalone", "forge",
// "neoforge", "vanilla".
std::vector<LoaderAvailability> loader_options(const std::filesystem::path& runtimes, std::string_view version);

// One entry per Minecraft version of the client catalogue; empty when the catalogue cannot be read.
std::vector<VersionAvailability> runtime_status_list(const std::filesystem::path& runtimes);

// "Velmora Client" for "native", "Fabric + Velmora Mod" for "fabric", ... "Minecraft" otherwise.
std::string runtime_display_name(std::string_view runtime);

// Accepts when the profile's runtime kind is ready for its version; otherwise
// "<display name> is unavailable for Minecraft <version>. Refresh the runtime list.".
Status check_runtime_offered(const std::filesystem::path& runtimes, const Profile& profile);

}  // namespace velmora
