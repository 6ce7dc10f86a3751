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

// The running executable (/proc/self/exe).
Result<std::filesystem::path> current_executable_path();

}  // namespace velmora::platform
