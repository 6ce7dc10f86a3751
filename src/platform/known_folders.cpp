#include "platform/known_folders.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace velmora::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (auto p = absolute_env("USERPROFILE")) return *p;
  if (auto p = absolute_env("HOME")) return *p;
  return error_from_message("The home folder is unknown.");
}

Result<std::filesystem::path> config_home_folder() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  Result<std::filesystem::path> home = home_folder();
  if (!home) return error_from_message("The configuration folder is unknown.");
  return *home / ".config";
}

Result<std::filesystem::path> roaming_app_data_folder() {
  if (auto p = absolute_env("APPDATA")) return *p;
  Result<std::filesystem::path> config = config_home_folder();
  if (!config) return error_from_message("The application data folder is unknown.");
  return config;
}

Result<std::filesystem::path> local_app_data_folder() {
  if (auto p = absolute_env("LOCALAPPDATA")) return *p;
  if (auto p = absolute_env("XDG_DATA_HOME")) return *p;
  Result<std::filesystem::path> home = home_folder();
  if (!home) return error_from_message("The local application data folder is unknown.");
  return *home / ".local" / "share";
}

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return error_from_message("The executable's path is unknown.");
  return exe;
}

}  // namespace velmora::platform
