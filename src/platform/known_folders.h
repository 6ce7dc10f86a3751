#pragma once
// Per-user folders. On Linux the Windows variables still win when set (tests and wrappers use
// them); otherwise the XDG base folders apply. Relative or empty values are ignored, as the XDG
// rules ask.

#include <filesystem>

#include "util/result.h"

namespace velmora::platform {

// The user's home: USERPROFILE, else HOME.
Result<std::filesystem::path> home_folder();

// XDG_CONFIG_HOME, else <home>/.config.
Result<std::filesystem::path> config_home_folder();

// Roaming application data: APPDATA, else the XDG config folder.
Result<std::filesystem::path> roaming_app_data_folder();

// Local application data: LOCALAPPDATA, else XDG_DATA_HOME, else <home>/.local/share.
Result<std::filesystem::path> local_app_data_folder();

// The launcher's own executable, taken once: the first call reads /proc/self/exe and every later
// call answers the same path. An update, or its rollback at start-up, renames another file over the
// running one, and from then on /proc/self/exe names a file that is gone ("<path> (deleted)"), so
// the start calls this before anything can replace the file. A running file found replaced already
// is named by the path it was started from.
Result<std::filesystem::path> launcher_executable_path();

// For the window module, which holds a copy of this code of its own: takes the path the executable
// read at its start, so that both name the same file.
void adopt_launcher_executable_path(const std::filesystem::path& path);

}  // namespace velmora::platform
