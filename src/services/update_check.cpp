/*
 * Runs one update check and publishes its outcome in the Updater's state. check_for_update takes
 * the busy claim, clears the old offer and resolves channel and address; fetch_and_judge then
 * collects the manifest in memory and tests it in steps, each of which may end the check with a
 * message. Only a newer version without a failed earlier installation is stored as the pending
 * manifest. The offer is cleared before any request, so a failed check leaves no older one behind.
 */
#include "services/update_check.h"

#include <string>
#include <system_error>

#include "core/store.h"
#include "platform/presence.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// The channel is copied out, so the settings lock is not held during the request.
Result<std::string> settings_channel(Store& store) {
  auto settings = store.settings.lock();
  if (!settings) return error_from_message(kSettingsBusy);
  return (*settings)->releaseChannel;
}

// Steps after the channel is resolved and "checking" is shown; every failure becomes "error".
Status fetch_and_judge(Updater& updater, Store& store, const std::string& channel, const std::string& address) {
  net::Request request;
  request.url = address;
  std::string body;
  bool too_large = false;
  auto answer = updater.client.send(request, [&](std::string_view chunk) {
    // The body never exceeds the limit, so the subtraction cannot wrap. With 1,999,000 bytes held,
    // a chunk of 2,000 is over the remaining 1,000 and is dropped whole.
    if (chunk.size() > kMaxManifestBytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // Tested before the answer, because a transfer stopped by the callback could otherwise be
  // reported as interrupted.
  if (too_large) return error_from_message("Update manifest is too large.");
  if (!answer) {
    // Status 0 means that no HTTP status arrived; an error with a 2xx status is an answer that
    // began well and broke off.
    if (answer.error().status == 0) return error_from_message("Update service is unavailable.");
    if (answer.error().status < 200 || answer.error().status > 299) {
      return error_from_message("Update service returned HTTP " + std::to_string(answer.error().status) + ".");
    }
    return error_from_message("Update check interrupted.");
  }
  if (answer->status < 200 || answer->status > 299) {
    return error_from_message("Update service returned HTTP " + std::to_string(answer->status) + ".");
  }
  auto manifest = read_update_manifest(body);
  if (!manifest) return error_from_message("Invalid update manifest.");

  // The setting may have changed during the request, and a manifest of the former channel must not
  // be offered.
  auto now_channel = settings_channel(store);
  if (!now_channel) return now_channel.error();
  if (*now_channel != channel) return error_from_message("The update channel changed. Check for updates again.");

  auto name = launcher_file_name(updater);
  if (!name) return name.error();
  if (auto assigned = assign_launcher_file_role(*manifest, *name); !assigned) return assigned;
  auto total = validate_update_manifest(*manifest, channel, *name);
  if (!total) return total.error();
  auto newer = compare_update_version(manifest->version, manifest->build, updater.identity.version,
                                      updater.identity.build);
  if (!newer) return newer.error();
  if (!*newer) {
    set_update_current(updater);
    return {};
  }
  // The folder name holds channel, version and build, so a failed installation blocks only that
  // same build and a later one is still offered.
  auto failed_before = previous_install_failed(update_stage_folder(updater, *manifest));
  if (!failed_before) return failed_before.error();
  if (*failed_before) return error_from_message(kPreviousInstallFailed);
  set_update_available(updater, manifest->version, *total);
  // The state already says available here; if the lock cannot be had, the caller replaces it with
  // the error.
  auto pending = updater.pending_update.lock();
  if (!pending) return error_from_message(kUpdaterBusy);
  **pending = std::move(*manifest);
  return {};
}

}  // namespace

std::filesystem::path update_stage_folder(const Updater& updater, const UpdateManifest& manifest) {
  return updater.data_folder / "updates" /
         (manifest.channel + "-" + manifest.version + "-" + std::to_string(manifest.build));
}

Result<bool> previous_install_failed(const std::filesystem::path& stage_folder) {
  for (const char* marker : {"install-error.txt", "install-pending.txt"}) {
    // A marker that cannot be looked at is not taken for none: the same update is not offered again.
    auto there = platform::is_there(stage_folder / marker);
    if (!there) return there.error();
    if (*there) return true;
  }
  return false;
}

Result<std::string> launcher_file_name(const Updater& updater) {
  // An unset callable is turned into an error here instead of being called.
  auto path = updater.identity.executable ? updater.identity.executable()
                                          : Result<std::filesystem::path>(error_from_message(""));
  if (!path) return error_from_message("Launcher path unavailable.");
  const std::string name = path->filename().string();
  if (name.empty() || !is_valid_utf8(name)) return error_from_message("Launcher filename unavailable.");
  return name;
}

Result<UpdateState> check_for_update(Updater& updater, Store& store) {
  auto claim = claim_update_busy(updater);
  if (!claim) return claim.error();
  auto channel = settings_channel(store);
  if (!channel) return channel.error();
  {
    // The inner block releases this lock before the request; fetch_and_judge takes it again to
    // store the new manifest.
    auto pending = updater.pending_update.lock();
    if (!pending) return error_from_message(kUpdaterBusy);
    (*pending)->reset();
  }
  // For failures after "checking" is shown. Those above, such as busy settings, return without
  // touching the shown state.
  auto fail = [&](const Error& error) -> Result<UpdateState> {
    set_update_error(updater, error.message);
    return error;
  };
  auto executable = updater.identity.executable ? updater.identity.executable()
                                                : Result<std::filesystem::path>(error_from_message(""));
  auto address = read_update_settings(launcher_folder(executable), *channel);
  if (!address) {
    // The failed check still belongs to this channel, so the automatic task waits its pause.
    set_update_channel_error(updater, *channel, address.error().message);
    return address.error();
  }
  // No address is not a failure: the channel is shown as unconfigured and the caller gets a normal
  // state.
  if (!*address) {
    set_update_unconfigured(updater, *channel);
    return update_state_snapshot(updater);
  }
  set_update_checking(updater, *channel);
  if (auto judged = fetch_and_judge(updater, store, *channel, **address); !judged) return fail(judged.error());
  return update_state_snapshot(updater);
}

}  // namespace velmora
