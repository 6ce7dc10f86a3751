#include "core/launch_content.h"

namespace velmora {

Result<platform::FileLock> lock_instance_content(const std::filesystem::path& instance_folder) {
  auto lock = platform::try_lock_file(instance_folder / kContentLockName);
  if (!lock) return error_from_message("Unable to lock content management.");
  if (!*lock) return error_from_message("Another launcher is changing this instance's content.");
  return std::move(**lock);
}

LaunchContent basic_launch_content() {
  LaunchContent content;
  content.checkRequired = [](const std::filesystem::path& folder, const std::vector<std::string>&) -> Status {
    auto lock = lock_instance_content(folder);
    if (!lock) return lock.error();
    return {};
  };
  content.checkLaunch = [](const std::filesystem::path& folder, const std::vector<std::string>&) {
    return lock_instance_content(folder);
  };
  content.ensureRequired = [](std::string_view, const std::vector<RequiredProject>& projects) -> Status {
    if (projects.empty()) return {};
    return error_from_message("Installing the Velmora Mod's required projects is not available in this build yet.");
  };
  return content;
}

}  // namespace velmora
