/*
 * Refuses while other work is going on, checks the staged update and the launcher folder, then
 * hands the replacement of the files to a separate installer process. start_update_install takes
 * two claims and calls prepare_and_start, which goes from plain refusals to steps that write into
 * the stage folder and starts the installer last. A failure at any step comes back as the status,
 * and the client claim is kept only after a successful start. From then on the launcher is on its
 * way out, through the leave hook of the request.
 */
#include "services/update_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/running_instances.h"
#include "core/store.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "platform/update_platform.h"
#include "services/install_steps.h"
#include "services/update_check.h"
#include "services/update_download.h"
#include "util/json_write.h"

namespace velmora {
namespace {

// The installer copied from beside the launcher, runnable.
Status copy_installer(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto copied = platform::copy_file(from, to); !copied) return copied;
  // The mode is set explicitly so that the copy can be executed whatever mode the copying gave it.
  if (::chmod(to.c_str(), 0755) != 0) return error_from_message("unwritable");
  return {};
}

// A clock set before 1970 gives a negative count, which is answered with 0: cast directly, -5
// would become a number near 2^64.
std::uint64_t unix_millis() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Steps after the client-operation claim; a failure gives the claim back.
Status prepare_and_start(Updater& updater, Store& store, const InstallRequest& request) {
  auto running = running_instance_ids(store);
  if (!running) return running.error();
  if (!running->empty()) return error_from_message("Close client instances before installing an update.");
  if (request.content_running && request.content_running()) {
    return error_from_message("Wait for content downloads to finish before installing an update.");
  }
  // "restarting" passes as well as "ready", so a state already moved on towards the restart does
  // not block the installation.
  const auto status = update_state_snapshot(updater).status;
  if (status != "ready" && status != "restarting") return error_from_message("Download the update first.");
  auto pending = pending_update_copy(updater);
  if (!pending) return pending.error();
  if (!*pending) return error_from_message("Check for updates first.");
  // A copy of its own, so the checks, the plan and the paths below all speak of the same manifest.
  const UpdateManifest manifest = **pending;
  {
    // The block ends the hold on the settings before the slow work of reading back the staged
    // files.
    auto settings = store.settings.lock();
    if (!settings) return error_from_message("Settings busy.");
    if ((*settings)->releaseChannel != manifest.channel) {
      return error_from_message("Update channel changed. Check for updates again.");
    }
  }
  // An unset callback becomes an error with an empty text, which is never shown: the next check
  // replaces any error with its own message.
  auto exe = updater.identity.executable ? updater.identity.executable()
                                         : Result<std::filesystem::path>(error_from_message(""));
  if (!exe) return error_from_message("Launcher path unavailable.");
  auto folder = launcher_folder(exe);
  if (!folder) return folder.error();
  const auto stage = update_stage_folder(updater, manifest);

  // Creating and removing a real file shows that entries of this folder can be changed. The
  // process id in the name keeps two launchers from using the same probe.
  const auto probe = *folder / (".velmora-update-probe-" + std::to_string(::getpid()));
  if (!platform::write_file(probe, "update", false)) {
    return error_from_message("This launcher folder is read-only. Install the latest launcher setup into your user folder.");
  }
  if (::unlink(probe.c_str()) != 0) return error_from_message("Unable to prepare launcher folder for update.");
  // Only the path is made up here, for the backup entries of the plan; the time in it gives each
  // attempt its own folder.
  const auto archive = *folder / "update-archive" / std::to_string(unix_millis());

  // Links are removed file by file, then the files up to the first refusal are read back
  // several at once: the answer is the one a file-by-file pass gives.
  std::size_t unlinked_count = 0;
  Status unlinked;
  for (const auto& file : manifest.files) {
    unlinked = unlink_stage_links(stage, stage / std::filesystem::path(file.path));
    if (!unlinked) break;
    ++unlinked_count;
  }
  // With five files and a refusal at index 3, the count is 3 and files 0 to 2 are verified. A bad
  // file 1 is reported before the refused link, since it comes earlier in the list.
  if (auto verified = verify_update_files(stage, manifest.files, unlinked_count); !verified) return verified;
  if (!unlinked) return unlinked;

  std::vector<json::OrderedJson> entries;
  entries.reserve(manifest.files.size());
  for (const auto& file : manifest.files) {
    const std::filesystem::path relative(file.path);
    json::OrderedJson entry = json::OrderedJson::object();
    // For "bin/a" the source is bin/a in the stage folder, the target bin/a in the launcher folder
    // and the backup bin/a in the archive folder.
    entry["backup"] = (archive / relative).string();
    entry["sha256"] = file.sha256;
    entry["source"] = (stage / relative).string();
    entry["target"] = (*folder / relative).string();
    entries.push_back(std::move(entry));
  }
  const auto plan_path = stage / "install-plan.json";
  const auto plan = install_plan_json(::getpid(), *exe, updater.data_folder, entries);
  if (!write_file_atomically(plan_path, json::to_pretty(plan))) return error_from_message("Unable to prepare update.");
  const auto installer = stage / platform::kStagedInstallerName;
  if (!copy_installer(*folder / platform::kUpdateInstallerName, installer)) {
    return error_from_message("Unable to prepare update.");
  }
  // Held from before the pending marker until the installer has it: a start of another launcher
  // meanwhile finds the installation at work and leaves it alone.
  auto lock = platform::try_lock_file(stage / installer::kLockName);
  // Two cases are refused: the attempt itself failed, or it gave no lock.
  if (!lock || !*lock) return error_from_message("Unable to record update installation.");
  const auto pending_marker = stage / "install-pending.txt";
  if (!platform::write_file(pending_marker, kInstallPendingText, true)) {
    return error_from_message("Unable to record update installation.");
  }
  // A missing starter counts as a failed start. The marker is then removed, so the stage folder
  // does not claim an installation that never began; an error of the removal is ignored in favour
  // of the start failure.
  if (!request.start || !request.start({installer.string(), plan_path.string()}, stage / "install.log", **lock)) {
    std::error_code ec;
    std::filesystem::remove(pending_marker, ec);
    return error_from_message("Unable to start update installation.");
  }
  (**lock).leave_to_others();
  return {};
}

}  // namespace

// The byte order of the keys comes from the order of these assignments, so a new key belongs at
// its sorted place.
json::OrderedJson install_plan_json(long pid, const std::filesystem::path& exe, const std::filesystem::path& data,
                                    const std::vector<json::OrderedJson>& entries) {
  json::OrderedJson plan = json::OrderedJson::object();
  plan["dataDirectory"] = data.string();
  plan["entries"] = entries;
  plan["exe"] = exe.string();
  plan["notify"] = true;
  plan["pid"] = pid;
  return plan;
}

// Both claims are taken before anything is examined, so the answers of the checks still hold when
// the installer starts. The busy claim is a local and lasts until the return, past the change of
// state to installing.
Status start_update_install(Updater& updater, Store& store, const InstallRequest& request) {
  auto busy = claim_update_busy(updater);
  if (!busy) return busy.error();
  auto claim = store.claim_client_operation();
  if (!claim) return error_from_message("Wait for the client operation to finish before installing an update.");
  if (auto started = prepare_and_start(updater, store, request); !started) return started;
  // Kept until the process ends: no launch, removal or name change may begin now.
  claim->keep();
  set_update_installing(updater);
  // The hook is optional; without it the status is still success and the process is not asked to
  // end here.
  if (request.leave) request.leave(request.shell);
  return {};
}

// Returns at once; both waits run in detached threads. The shell must stay alive for the first 350
// ms, as the thread holds a bare pointer; with a null shell only the second thread ends the
// process.
void schedule_launcher_exit(Shell* shell) {
  std::thread([shell] {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    if (shell) shell->exit(0);
  }).detach();
  std::thread([] {
    // Ten seconds after the polite request. std::_Exit runs no destructors or exit handlers, so a
    // shutdown that hangs in one of them cannot hold the process back.
    std::this_thread::sleep_for(std::chrono::milliseconds(10'350));
    std::_Exit(0);
  }).detach();
}

}  // namespace velmora
