#pragma once
// The launcher's half of an update installation: refuse while anything else runs, re-verify the
// staged files, prove the launcher folder writable, write the plan, copy the installed installer
// beside it (as install-runner, a name no update file takes, so an update may replace the installer),
// take install.lock, mark the installation started, start the installer detached with the lock
// handed down and leave shortly afterwards. The installer program (velmora-update-installer) waits
// for this process to end and does the rest.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "services/updater.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

class Shell;
struct Store;

inline constexpr std::string_view kInstallPendingText = "Update installation started";

// Starts the installer: argv[0] its path in the stage folder, argv[1] the plan's path; output
// to the log file. The launcher's pidfd goes along, and so does the held install.lock, which the
// installer keeps for its whole run.
using InstallerStarter = std::function<Status(const std::vector<std::string>& argv,
                                              const std::filesystem::path& log_file, const platform::FileLock& lock)>;

struct InstallRequest {
  Shell* shell = nullptr;                  // asked to exit once the installer runs
  std::function<bool()> content_running;   // true while content work holds its lock
  InstallerStarter start;                  // platform::start_detached_with_pidfd in the launcher
  std::function<void(Shell*)> leave;       // schedule_launcher_exit in the launcher
};

// The plan as written to install-plan.json (keys in byte order, pretty-printed).
json::OrderedJson install_plan_json(long pid, const std::filesystem::path& exe, const std::filesystem::path& data,
                                    const std::vector<json::OrderedJson>& entries);

Status start_update_install(Updater& updater, Store& store, const InstallRequest& request);

// Asks the shell to exit with 0 after 350 ms, and ends the process after 10.35 s in any case.
void schedule_launcher_exit(Shell* shell);

}  // namespace velmora
