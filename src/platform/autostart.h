#pragma once
// Starting the launcher with the user's session: an XDG autostart desktop entry takes the place of
// the Windows Run key value. Enabling writes <autostart folder>/velmora-launcher.desktop whose Exec
// line runs the executable with --autostart; disabling removes that file.

#include <filesystem>
#include <functional>
#include <string>

#include "util/result.h"

namespace velmora::platform {

struct AutostartPaths {
  // The folder read by the session, normally <XDG config folder>/autostart.
  std::filesystem::path folder;
  // Where the running launcher lives.
  std::function<Result<std::filesystem::path>()> executable;
};

// <XDG_CONFIG_HOME or ~/.config>/autostart and the launcher's own executable; the error is
// "Unable to update Windows startup settings." when no configuration folder is known.
Result<AutostartPaths> default_autostart_paths();

// The complete desktop entry for `executable`.
std::string autostart_entry_text(const std::filesystem::path& executable);

// Writes or removes the entry. Failures, exactly: "Unable to update Windows startup settings."
// (the folder cannot be used), "Launcher path is unavailable.", "Unable to enable Windows startup.",
// "Unable to disable Windows startup.". Removing an entry that does not exist succeeds.
Status set_autostart(bool enable, const AutostartPaths& paths);

// The same with the default paths.
Status set_autostart(bool enable);

}  // namespace velmora::platform
