#pragma once
// The Updater: the one record of where the launcher stands with its own update, changed only
// through the setters below, each of which sends the changed record to the page as
// "update-state" (progress alone at most every 200 ms), plus the manifest last offered and the
// flag that lets one check, download or installation run at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/clock.h"
#include "services/update_manifest.h"
#include "util/guarded.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

class Shell;

inline constexpr std::string_view kUpdateAlreadyRunning = "An update operation is already running.";
inline constexpr std::string_view kUpdaterBusy = "Updater busy.";
// The Updater's client: 15 s to connect, 600 s for a whole request with its body.
inline constexpr std::chrono::seconds kUpdateConnectLimit{15};
inline constexpr std::chrono::seconds kUpdateRequestLimit{600};
// Beside the whole-request limit, an update file fails early once nothing has arrived for this
// long.
inline constexpr std::chrono::seconds kUpdateStallLimit{30};

struct UpdateState {
  std::uint64_t revision = 0;
  bool configured = false;
  std::string status = "unconfigured";
  std::string message = "Update service is not configured.";
  std::optional<std::string> version;
  std::string channel = "stable";
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool operator==(const UpdateState&) const = default;
};

// The eight keys in their fixed order; `version` null when absent.
json::OrderedJson update_state_json(const UpdateState& state);

using UpdateEmitter = std::function<void(const UpdateState&)>;

// Who the running launcher is; tests and the test-only launcher give another identity.
struct LauncherIdentity {
  std::string version;
  std::uint64_t build = 0;
  std::function<Result<std::filesystem::path>()> executable;  // the launcher's own path
};
LauncherIdentity running_launcher_identity();
// Makes running_launcher_identity report another version and build (the test-only launcher that
// stands for a newer release); call before set-up.
void set_running_launcher_version(std::string version, std::uint64_t build);

struct Updater {
  Updater(std::filesystem::path data_folder, UpdateEmitter emitter, LauncherIdentity identity,
          const platform::Clock& clock = platform::real_clock());

  const std::filesystem::path data_folder;
  const net::HttpClient client;
  const UpdateEmitter emitter;
  LauncherIdentity identity;  // set before first use
  const platform::Clock& clock;
  std::chrono::seconds stall_limit = kUpdateStallLimit;           // tests wait less
  std::chrono::milliseconds request_limit = kUpdateRequestLimit;  // per update file; tests wait less

  std::mutex state_mutex;
  UpdateState state;
  std::optional<std::chrono::steady_clock::time_point> last_emitted;

  Guarded<std::optional<UpdateManifest>> pending_update;
  // True while content work holds the content-operation lock; set by set-up.
  std::function<bool()> content_operation_running;
  std::atomic<bool> busy{false};
};

// The Updater of this process, emitting through the shell.
std::shared_ptr<Updater> new_updater(const std::filesystem::path& data_folder, Shell* shell);

// The busy flag claimed by one operation and given back on every way out.
class UpdateBusyClaim {
 public:
  explicit UpdateBusyClaim(std::atomic<bool>& flag) : flag_(&flag) {}
  UpdateBusyClaim(UpdateBusyClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  UpdateBusyClaim& operator=(UpdateBusyClaim&&) = delete;
  ~UpdateBusyClaim() {
    if (flag_) flag_->store(false);
  }

 private:
  std::atomic<bool>* flag_;
};
// The claim, or "An update operation is already running.".
Result<UpdateBusyClaim> claim_update_busy(Updater& updater);

UpdateState update_state_snapshot(Updater& updater);

void set_update_unconfigured(Updater& updater, const std::string& channel);
void set_update_checking(Updater& updater, const std::string& channel);
void set_update_current(Updater& updater);
void set_update_available(Updater& updater, const std::string& version, std::uint64_t total);
void set_update_downloading(Updater& updater);
void add_update_progress(Updater& updater, std::uint64_t bytes);
void set_update_ready(Updater& updater);
void set_update_waiting(Updater& updater);
void set_update_restarting(Updater& updater);
void set_update_restart_disabled(Updater& updater);
void set_update_installing(Updater& updater);
void set_update_error(Updater& updater, const std::string& message);
// The error of a check whose channel settings could not be read; the state names that channel.
void set_update_channel_error(Updater& updater, const std::string& channel, const std::string& message);

// A copy of the pending manifest, or "Updater busy.".
Result<std::optional<UpdateManifest>> pending_update_copy(Updater& updater);

}  // namespace velmora
