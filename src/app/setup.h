#pragma once
// The set-up step of the normal start: data folder, runtime cache, settings, the main window,
// start with the session, the account-bridge discovery file, the managed states and the tray.

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/start_modes.h"
#include "core/settings.h"
#include "core/settings_file.h"
#include "platform/shell.h"
#include "util/result.h"

namespace velmora {


// Writes <roaming app data>/Velmora/account-bridge.json: {"directory":...,"executable":...}.
Status write_account_bridge_file(const std::filesystem::path& roaming, const std::filesystem::path& data_folder,
                                 const std::filesystem::path& executable);

// What to do about a settings file that stopped the start, naming the file and its folder: only
// a file whose content is no valid settings is worth fixing or removing.
std::string settings_file_advice(const std::filesystem::path& settings_path, SettingsFault fault);

struct PreparedStart {
  DataFolder data;
  std::filesystem::path settings_path;
  Settings settings;
  // The runtime cache being prepared; empty when it is ready already.
  std::future<Status> runtime_cache;
};

// The first steps, which need no window system: the data folder (new folders private to the
// user), the runtime cache, the settings (loaded, migrated in memory and validated) and what an
// import killed part-way left among the instances (removed unless the settings list it). A
// settings failure answers its text, a line break and settings_file_advice. The runtime cache's
// files are written on a thread of their own while the settings load and the window opens (they
// do not need it): its error, when it has one, comes before a settings failure, and finish_setup
// waits for it before anything reads it.
Result<PreparedStart> prepare_start(const std::vector<std::string>& args);

// The remaining steps: the main window, the end of the runtime cache's preparation, start with
// the session, the discovery file, the managed states, the tray (when `with_tray`) and the
// running-game watcher (always).
Status finish_setup(Shell& shell, PreparedStart prepared, const std::vector<std::string>& args, bool with_tray);

}  // namespace velmora
