/*
 * Finds per-user folders by trying environment variables in a fixed order and, failing those,
 * building the path from the home folder. A failed home lookup comes back as an error worded for
 * the folder that was asked for. The path of the running executable works differently: it is read
 * from /proc or handed in once, then kept behind a mutex. No function here creates a folder or
 * checks that it exists.
 */
#include "platform/known_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmora::platform {
namespace {

// Unset, empty and relative values all give nullopt, so callers simply fall through to their next
// source.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// /proc/self/exe names the running file by the path it has now. Once that file was unlinked (another
// file renamed over it) the kernel adds " (deleted)" to the path; a file whose name really ends so is
// still the running file itself, and keeps its whole name.
Result<std::filesystem::path> read_running_executable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return error_from_message("The executable's path is unknown.");
  constexpr std::string_view kUnlinked = " (deleted)";
  const std::string& text = exe.native();
  struct stat running {}, named {};
  // Both stats follow links, so equal device and inode numbers mean the name still leads to the
  // running file. After "/opt/app" is replaced, the link reads "/opt/app (deleted)", the second
  // stat normally finds nothing, and cutting the 10-character suffix gives "/opt/app" again.
  const bool itself = ::stat("/proc/self/exe", &running) == 0 && ::stat(exe.c_str(), &named) == 0 &&
                      running.st_dev == named.st_dev && running.st_ino == named.st_ino;
  if (!itself && text.ends_with(kUnlinked)) return std::filesystem::path(text.substr(0, text.size() - kUnlinked.size()));
  return exe;
}

struct OwnExecutable {
  std::mutex mutex;
  std::optional<Result<std::filesystem::path>> path;
};

OwnExecutable& own_executable() {
  static OwnExecutable own;
  return own;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (auto p = absolute_env("USERPROFILE")) return *p;
  if (auto p = absolute_env("HOME")) return *p;
  return error_from_message("The home folder is unknown.");
}

Result<std::filesystem::path> config_home_folder() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  // With XDG_CONFIG_HOME=conf (relative, so ignored) and HOME=/home/u, the answer is
  // /home/u/.config.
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

Result<std::filesystem::path> launcher_executable_path() {
  OwnExecutable& own = own_executable();
  std::lock_guard hold(own.mutex);
  // A failed read is stored too: later calls return the same error instead of trying again, until
  // a path is adopted.
  if (!own.path) own.path = read_running_executable();
  return *own.path;
}

void adopt_launcher_executable_path(const std::filesystem::path& path) {
  OwnExecutable& own = own_executable();
  std::lock_guard hold(own.mutex);
  // Overwrites whatever was held, a stored error included, and takes the path unchecked.
  own.path = Result<std::filesystem::path>(path);
}

}  // namespace velmora::platform
