#pragma once
// The core's managed state: the settings and where they live, the games this launcher started,
// the progress of the launch now running, and two flags shared with the window code.

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/settings.h"
#include "core/launch_progress.h"
#include "core/running_client.h"
#include "util/guarded.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kSettingsBusy = "Settings are busy.";
inline constexpr std::string_view kInstanceBusy = "Instance is busy.";
inline constexpr std::string_view kDataFolderMissing = "Data folder is missing.";

struct Store {
  Store(std::filesystem::path settings_path, Settings settings)
      : settings_path(std::move(settings_path)),
        settings(std::move(settings)),
        hardware_acceleration_at_start((**this->settings.lock()).hardwareAcceleration) {}

  // <data folder>/launcher-settings.json; its parent is the data folder.
  const std::filesystem::path settings_path;
  Guarded<Settings> settings;
  Guarded<std::vector<RunningClient>> running_clients;
  Guarded<std::optional<LaunchProgress>> launch_progress;
  // What the main window was created with; never changes while the process runs.
  const bool hardware_acceleration_at_start;
  // Set while a launch, an instance removal or a name change runs (claimed by compare-exchange).
  std::atomic<bool> client_operation{false};
  // Set when a launch hid the window for a running game; the watcher shows it again.
  std::atomic<bool> restore_after_game{false};

  // The data folder, or "Data folder is missing." when the settings path has no parent.
  Result<std::filesystem::path> data_folder() const;
  // A copy of the settings, or "Settings are busy.".
  Result<Settings> settings_copy();
};

}  // namespace velmora
