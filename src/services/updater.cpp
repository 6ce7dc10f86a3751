/*
 * Keeps the launcher's update state and reports its changes. Each setter hands change_and_emit a
 * small function that edits the fields it cares about. change_and_emit runs it under state_mutex,
 * numbers the result and passes a copy to the emitter once the lock is gone. The busy flag and the
 * pending manifest are guarded apart from that mutex, so a setter neither checks nor changes them.
 * An operation is expected to hold the claim from claim_update_busy while it moves the state
 * along.
 */
#include "services/updater.h"

#include <limits>

#include "core/app_config.h"
#include "core/events.h"
#include "platform/known_folders.h"

namespace velmora {
namespace {

constexpr auto kProgressHoldBack = std::chrono::milliseconds(200);

net::ClientOptions update_client_options() {
  net::ClientOptions options;
  options.timeout = kUpdateRequestLimit;
  options.connect_timeout = kUpdateConnectLimit;
  options.follow_redirects = false;
  options.max_body_bytes = std::nullopt;  // each use sets its own limit
  return options;
}

// Gives `now` the old byte count and revision and compares the rest through UpdateState's
// defaulted ==, so a field added to the struct counts as more than progress without a change here.
bool progress_only(const UpdateState& now, const UpdateState& old) {
  UpdateState same = now;
  same.downloaded = old.downloaded;
  same.revision = old.revision;
  return same == old;
}

// `change` runs with state_mutex held and the mutex is not recursive, so it must not call another
// setter or update_state_snapshot. The emitter runs after the unlock and may do both. Two threads
// can therefore reach the emitter in either order; the higher revision marks the newer state.
template <class Change>
void change_and_emit(Updater& updater, Change change) {
  std::optional<UpdateState> payload;
  {
    std::lock_guard lock(updater.state_mutex);
    const auto now = updater.clock.monotonic_now();
    const UpdateState old = updater.state;
    change(updater.state);
    // Puts the revision back before comparing, so a change that leaves the other fields as they
    // were neither counts nor emits.
    updater.state.revision = old.revision;
    if (updater.state == old) return;
    // At its highest value the revision stays put instead of wrapping to 0 and looking older.
    if (old.revision != std::numeric_limits<std::uint64_t>::max()) updater.state.revision = old.revision + 1;
    // The last progress step goes out at once, even 5 ms after the one before. A total of 0 never
    // counts as finished.
    const bool finished = updater.state.total > 0 && updater.state.downloaded >= updater.state.total;
    // After an emit at 0 ms, progress at 150 ms is stored but not sent, and progress at 200 ms is
    // sent with the whole sum. No timer sends a held-back step; it travels with the next emitted
    // change. A new status or message is never held back.
    const bool held_back = progress_only(updater.state, old) && !finished && updater.last_emitted &&
                           now - *updater.last_emitted < kProgressHoldBack;
    if (!held_back) {
      updater.last_emitted = now;
      payload = updater.state;
    }
  }
  if (payload && updater.emitter) updater.emitter(*payload);
}

void set_status(Updater& updater, std::string_view status, std::string_view message) {
  change_and_emit(updater, [&](UpdateState& state) {
    state.status = std::string(status);
    state.message = std::string(message);
  });
}

}  // namespace

json::OrderedJson update_state_json(const UpdateState& state) {
  json::OrderedJson object = json::OrderedJson::object();
  object["revision"] = state.revision;
  object["configured"] = state.configured;
  object["status"] = state.status;
  object["message"] = state.message;
  object["version"] = state.version ? json::OrderedJson(*state.version) : json::OrderedJson(nullptr);
  object["channel"] = state.channel;
  object["downloaded"] = state.downloaded;
  object["total"] = state.total;
  return object;
}

namespace {
// A static inside a function is set up on first use, whatever the order in which other globals are
// built. The reference is writable and has no lock, so writing must be over before other threads
// read.
std::pair<std::string, std::uint64_t>& reported_version() {
  static std::pair<std::string, std::uint64_t> version{std::string(kAppVersion), kAppBuild};
  return version;
}
}  // namespace

void set_running_launcher_version(std::string version, std::uint64_t build) {
  reported_version() = {std::move(version), build};
}

// Version and build are copied at the call, so a later set_running_launcher_version does not reach
// an existing identity. The path is looked up each time `executable` is called.
LauncherIdentity running_launcher_identity() {
  const auto& [version, build] = reported_version();
  return LauncherIdentity{version, build, [] { return platform::launcher_executable_path(); }};
}

// `clock` is kept as a reference and must outlive the Updater.
Updater::Updater(std::filesystem::path data_folder, UpdateEmitter emitter, LauncherIdentity identity,
                 const platform::Clock& clock)
    : data_folder(std::move(data_folder)),
      client(update_client_options()),
      emitter(std::move(emitter)),
      identity(std::move(identity)),
      clock(clock) {}

// The emitter holds `shell` as a bare pointer, which does not prolong the shell's life.
std::shared_ptr<Updater> new_updater(const std::filesystem::path& data_folder, Shell* shell) {
  return std::make_shared<Updater>(
      data_folder, [shell](const UpdateState& state) { emit_update_state(shell, update_state_json(state)); },
      running_launcher_identity());
}

Result<UpdateBusyClaim> claim_update_busy(Updater& updater) {
  // exchange reads and sets the flag in one step, so of two callers at once only one sees false.
  // The loser gets no claim object, whose destructor would clear the winner's flag.
  if (updater.busy.exchange(true)) return error_from_message(kUpdateAlreadyRunning);
  return UpdateBusyClaim(updater.busy);
}

// The copy includes progress that was stored but held back from the emitter.
UpdateState update_state_snapshot(Updater& updater) {
  std::lock_guard lock(updater.state_mutex);
  return updater.state;
}

// A check's start (or its finding that the channel has no address): the offer is forgotten.
static void set_channel_status(Updater& updater, const std::string& channel, bool configured, std::string_view status,
                        std::string_view message) {
  // One change covers all the fields, so no reader sees the new channel beside the old version.
  // The manifest in pending_update is not touched.
  change_and_emit(updater, [&](UpdateState& state) {
    state.status = std::string(status);
    state.message = std::string(message);
    state.configured = configured;
    state.version.reset();
    state.channel = channel;
    state.downloaded = 0;
    state.total = 0;
  });
}

void set_update_unconfigured(Updater& updater, const std::string& channel) {
  set_channel_status(updater, channel, false, "unconfigured", "Update service is not configured.");
}

void set_update_checking(Updater& updater, const std::string& channel) {
  set_channel_status(updater, channel, true, "checking", "Checking for updates\u2026");
}

void set_update_current(Updater& updater) { set_status(updater, "current", "Launcher is up to date."); }

// Leaves `downloaded`, `channel` and `configured` as set_update_checking set them.
void set_update_available(Updater& updater, const std::string& version, std::uint64_t total) {
  change_and_emit(updater, [&](UpdateState& state) {
    state.status = "available";
    state.message = "An update is available.";
    state.version = version;
    state.total = total;
  });
}

// Counting restarts at 0 so that a repeated download does not add to the earlier one; `total`
// stays from the offer.
void set_update_downloading(Updater& updater) {
  change_and_emit(updater, [&](UpdateState& state) {
    state.status = "downloading";
    state.message = "Downloading update\u2026";
    state.downloaded = 0;
  });
}

// `bytes` is the amount newly arrived, not the sum so far. Zero bytes change nothing and emit
// nothing.
void add_update_progress(Updater& updater, std::uint64_t bytes) {
  change_and_emit(updater, [&](UpdateState& state) {
    // The sum stops at the maximum instead of wrapping: with 10 left and 25 arriving, 10 are
    // added.
    const auto room = std::numeric_limits<std::uint64_t>::max() - state.downloaded;
    state.downloaded += bytes > room ? room : bytes;
  });
}

void set_update_ready(Updater& updater) { set_status(updater, "ready", "Update ready. Restart to install."); }

// Shares the status "ready" with set_update_ready, so only the message tells the two apart.
void set_update_waiting(Updater& updater) {
  set_status(updater, "ready", "Update downloaded. Waiting for Minecraft to close and file operations to finish.");
}

// Sets the text only; the 10 seconds are not timed here, so the wording must follow the code that
// does the waiting.
void set_update_restarting(Updater& updater) {
  set_status(updater, "restarting",
             "Update ready. Installing and restarting the launcher in 10 seconds. Disable Automatic updates in "
             "Settings to cancel.");
}

void set_update_restart_disabled(Updater& updater) {
  set_status(updater, "ready", "Update ready. Automatic restart disabled.");
}

void set_update_installing(Updater& updater) {
  set_status(updater, "installing", "Installing update and restarting launcher\u2026");
}

// Version, channel and byte counts stay, so the state still shows which update failed.
void set_update_error(Updater& updater, const std::string& message) { set_status(updater, "error", message); }

void set_update_channel_error(Updater& updater, const std::string& channel, const std::string& message) {
  change_and_emit(updater, [&](UpdateState& state) {
    state.status = "error";
    state.message = message;
    state.channel = channel;
  });
}

// Waits while another holder has the manifest; the error comes only when a holder failed with an
// exception. Success with an empty optional means that nothing is pending. The lock ends with the
// return, so the caller works on its own copy.
Result<std::optional<UpdateManifest>> pending_update_copy(Updater& updater) {
  auto pending = updater.pending_update.lock();
  if (!pending) return error_from_message(kUpdaterBusy);
  return **pending;
}

}  // namespace velmora
