#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/atomic_file.h"

namespace velmora::platform {
namespace {

constexpr const char* kEntryName = "velmora-launcher.desktop";
constexpr const char* kFolderText = "Unable to update Windows startup settings.";

// One argument of an Exec key, quoted as the Desktop Entry rules ask. Two layers apply: inside the
// double quotes '"', '`', '$' and '\' get a backslash and '%' is doubled (the Exec field codes);
// then the whole value is escaped as a string value, where a backslash is written "\\" and line
// breaks and tabs as \n, \r, \t. So a literal backslash in the path ends up as four backslashes and
// a quote as \\", and no character of the path can end the line or start a field code.
std::string quoted_exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\r': value += "\\r"; break;
      case '\t': value += "\\t"; break;
      default: value += c;
    }
  }
  return value;
}

}  // namespace

Result<AutostartPaths> default_autostart_paths() {
  Result<std::filesystem::path> config = config_home_folder();
  if (!config) return error_from_message(kFolderText);
  return AutostartPaths{*config / "autostart", launcher_executable_path};
}

std::string autostart_entry_text(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velmora Launcher\n"
         "Exec=" + quoted_exec_argument(executable.string()) + " --autostart\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status set_autostart(bool enable, const AutostartPaths& paths) {
  if (paths.folder.empty()) return error_from_message(kFolderText);
  const std::filesystem::path entry = paths.folder / kEntryName;
  if (!enable) {
    struct stat st {};
    if (::stat(paths.folder.c_str(), &st) != 0) {
      // No autostart folder means no entry to remove.
      if (errno == ENOENT) return {};
      return error_from_message(kFolderText);
    }
    if (!S_ISDIR(st.st_mode)) return error_from_message(kFolderText);
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return error_from_message("Unable to disable Windows startup.");
    return {};
  }

  if (!platform::create_directories(paths.folder)) return error_from_message(kFolderText);
  Result<std::filesystem::path> exe = paths.executable ? paths.executable() : launcher_executable_path();
  if (!exe || exe->empty()) return error_from_message("Launcher path is unavailable.");
  if (!write_file_atomically(entry, autostart_entry_text(*exe))) return error_from_message("Unable to enable Windows startup.");
  return {};
}

Status set_autostart(bool enable) {
  Result<AutostartPaths> paths = default_autostart_paths();
  if (!paths) return paths.error();
  return set_autostart(enable, *paths);
}

}  // namespace velmora::platform
