#pragma once
// What preparing a launch needs of an instance's installed content: the checks before and after
// the download, the content lock the started game's plan keeps, and the installation of the
// projects the launcher's Fabric mod requires. The installed-content subsystem, which sits above
// the launch, makes them (installed_launch_content); set-up registers them as a managed state,
// and the launch command hands that state to every launch it starts.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kContentLockName = ".velmora-content.lock";
inline constexpr std::string_view kContentLockUnavailable = "Unable to lock content management.";
inline constexpr std::string_view kContentLockBusy = "Another launcher is changing this instance's content.";

// A project the launcher's mod requires, at exactly this version number.
struct RequiredProject {
  std::string projectId;
  std::string versionNumber;
};

struct LaunchContent {
  // Under the content lock, that none of the projects was removed or disabled by the user.
  std::function<Status(const std::filesystem::path& instance_folder, const std::vector<std::string>& project_ids)>
      checkRequired;
  // The same, and that every enabled mod's dependencies are enabled; answers the held content lock.
  std::function<Result<platform::FileLock>(const std::filesystem::path& instance_folder,
                                           const std::vector<std::string>& project_ids)>
      checkLaunch;
  // Installs, enables and protects each required project that is not present yet.
  std::function<Status(std::string_view instance_id, const std::vector<RequiredProject>& projects)> ensureRequired;
};

// The instance's content lock (.velmora-content.lock), taken without waiting.
// "Unable to lock content management." / "Another launcher is changing this instance's content."
Result<platform::FileLock> lock_instance_content(const std::filesystem::path& instance_folder);

}  // namespace velmora
