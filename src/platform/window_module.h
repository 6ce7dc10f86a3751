#pragma once
// The window part of the launcher (GTK, WebKit and everything that draws) lives in a module next
// to the executable and is loaded only by the starts that open a window. The account bridge never
// loads it, so a bridge call does not pay for the window libraries.

#include <filesystem>

#include "util/result.h"

namespace velmora::platform {

// The entry of the window part: with `account_dir` null the normal start, otherwise the
// sign-in-only mode for that folder. Answers the process exit code.
using WindowMain = int (*)(int argc, char** argv, const char* account_dir);

inline constexpr const char* kWindowModuleName = "velmora-launcher-window.so";
inline constexpr const char* kWindowMainSymbol = "velmora_window_main";

// Hands the module the launcher's own path as the executable read it at its start (see
// launcher_executable_path); loading calls it before the entry runs.
using LauncherPathEntry = void (*)(const char* path);
inline constexpr const char* kLauncherPathSymbol = "velmora_window_launcher_path";

// Loads the window module from the launcher's folder and answers its entry, or one sentence naming
// the module and why it could not be loaded.
Result<WindowMain> load_window_module();

// The same for a module at `path`.
Result<WindowMain> load_window_module(const std::filesystem::path& path);

}  // namespace velmora::platform
