#pragma once
// The core's managed state: the settings and where they live, the games this launcher started,
// the progress of the launch now running, and two flags shared with the window code.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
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

// Held while a launch, an instance removal or a name change runs; gives the claim back when it
// ends, on every way out.
class ClientOperationClaim {
 public:
  explicit ClientOperationClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  ClientOperationClaim(ClientOperationClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ClientOperationClaim& operator=(ClientOperationClaim&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ~ClientOperationClaim() { release(); }
  // Leaves the flag set for good (the process is about to end).
  void keep() { flag_ = nullptr; }

 private:
  void release() {
    if (flag_) flag_->store(false);
    flag_ = nullptr;
  }

  std::atomic<bool>* flag_;
};

// Changes a copy of the settings; an error leaves everything as it was.
using SettingsChange = std::function<Status(Settings& draft)>;
// Puts the changed record on disk; write_settings_file unless the caller has more to do.
using SettingsCommit = std::function<Status(const Settings& updated)>;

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
  // Set while a launch, an instance removal or a name change runs; taken through
  // claim_client_operation (tests set it to stand for another operation).
  std::atomic<bool> client_operation{false};
  // Set when a launch hid the window for a running game; the watcher shows it again.
  std::atomic<bool> restore_after_game{false};

  // The data folder, or "Data folder is missing." when the settings path has no parent.
  Result<std::filesystem::path> data_folder() const;
  // A copy of the settings, or "Settings are busy.".
  Result<Settings> settings_copy();

  // The one client operation: none while another launch, removal or name change runs.
  std::optional<ClientOperationClaim> claim_client_operation();

  // A copy of the instance with this id; none when there is no such instance. "Settings are busy.".
  Result<std::optional<Profile>> find_profile(std::string_view id);

  // Under the settings lock: runs `change` on a copy of the settings, then `commit` (by default
  // the settings file written under launcher-settings.lock, staged and renamed over the file,
  // with `flush` the data synced first), and only when both succeed replaces the settings with
  // the copy. "Settings are busy." when the settings lock cannot be taken.
  Status update_settings(const SettingsChange& change, const SettingsCommit& commit = {}, bool flush = true);
};

// The instance with this id in `profiles`, or null.
const Profile* find_profile(const std::vector<Profile>& profiles, std::string_view id);
Profile* find_profile(std::vector<Profile>& profiles, std::string_view id);

}  // namespace velmora
