// velmora-update-installer <plan path>
//
// Run from the update's stage folder by the launcher, which hands over a descriptor of its own
// process as descriptor 3 and the held install.lock as descriptor 4; started without them (by
// hand), it takes the lock itself and waits for the plan's pid. Waits for the launcher to
// end, checks every staged file, replaces the launcher's files one by one (each old file kept in
// update-archive/<ms>/), then starts the new launcher and waits until it confirms that it came up. Any failure, the new launcher ending or
// staying silent included, puts every old file back, records why in install-error.txt and tells
// the user; no launcher is started after a failure. The journal in the stage folder lets the next
// start of a launcher finish or undo an installation that was stopped part-way, or whose rollback
// could not put every file back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "failure_dialog.h"
#include "platform/detached_start.h"
#include "platform/file_lock.h"
#include "services/install_files.h"
#include "services/install_judge.h"
#include "services/install_steps.h"

extern char** environ;

namespace {

using namespace velmora;
using namespace velmora::installer;

constexpr int kLauncherExitWaitMs = 120'000;
constexpr int kStartConfirmWaitMs = 60'000;

// Tests stop the installer between two of its steps: with VELMORA_INSTALLER_STOP_AT_STEP=<n> it
// ends itself with SIGKILL as it reaches its n-th step, as a kill from outside would.
Step stop_point() {
  const char* value = std::getenv("VELMORA_INSTALLER_STOP_AT_STEP");
  const long stop_at = value ? std::strtol(value, nullptr, 10) : 0;
  if (stop_at <= 0) return {};
  return [stop_at, reached = 0L]() mutable {
    if (++reached == stop_at) ::raise(SIGKILL);
  };
}

// What the starting launcher handed down, taken before this process opens anything, so that none
// of its own files can stand in for them: descriptor 3 when it is a process handle (a pidfd) and
// descriptor 4 when it is open on this stage folder's install.lock and holds its lock. Both are
// moved to numbers of their own, close-on-exec; anything else under those numbers is closed.
struct Handover {
  int launcher = -1;  // the pidfd of the launcher to wait for
  std::optional<platform::FileLock> lock;
};

Handover take_handover(const std::filesystem::path& stage) {
  Handover handed;
  const int pidfd = ::fcntl(platform::kStarterPidfd, F_DUPFD_CLOEXEC, 10);
  const int lock = ::fcntl(platform::kHandedLock, F_DUPFD_CLOEXEC, 10);
  ::close(platform::kStarterPidfd);
  ::close(platform::kHandedLock);
  // Signal 0 through a pidfd tests it: a process that has ended answers ESRCH, any other file EBADF.
  if (pidfd >= 0 && (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == ESRCH)) {
    handed.launcher = pidfd;
  } else if (pidfd >= 0) {
    ::close(pidfd);
  }
  if (lock >= 0) {
    handed.lock = platform::adopt_lock(lock, stage / kLockName);
    if (!handed.lock) ::close(lock);
  }
  // Whatever else this process was given stays out of the programs it starts.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return handed;
}

// Waits for the launcher to end: on its handed-down process handle, else on one of our own for the
// plan's pid (a pid that names no process has ended). True when it has ended.
bool launcher_ended(int pidfd, long pid) {
  if (pidfd < 0 && pid > 0) {
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) return errno == ESRCH;
  }
  if (pidfd < 0) return true;
  pollfd watch{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, kLauncherExitWaitMs);
  } while (ready < 0 && errno == EINTR);
  ::close(pidfd);
  return ready > 0;
}

// Starts the new launcher and waits for its confirmation; the failure text when it does not come.
Status start_new_launcher(const Plan& plan, const std::filesystem::path& stage) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return error_from_message("The updated launcher did not start.");
  const int child_end = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], child_end);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string exe = plan.exe.string(), data = plan.data_directory.string();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--data-dir"),
                             const_cast<char*>(data.c_str()), nullptr};
  ::setenv(platform::kUpdateConfirmVariable, std::to_string(child_end).c_str(), 1);
  ::setenv(platform::kUpdateConfirmRecordVariable, (stage / kConfirmedName).c_str(), 1);
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, exe.c_str(), &actions, &attributes, argv.data(), environ);
  ::unsetenv(platform::kUpdateConfirmVariable);
  ::unsetenv(platform::kUpdateConfirmRecordVariable);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (failed != 0) {
    ::close(pipe_fds[0]);
    return error_from_message("The updated launcher did not start.");
  }
  // A confirmation arrives as bytes; the pipe ends without any when the launcher exits first.
  pollfd watch{pipe_fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartConfirmWaitMs);
  bool confirmed = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // The launcher closes the pipe without a word when it could not record its confirmation.
    char byte;
    confirmed = ::read(pipe_fds[0], &byte, 1) == 1;
    break;
  }
  ::close(pipe_fds[0]);
  if (confirmed) return {};
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return error_from_message("The updated launcher did not start.");
}

int fail(const Plan& plan, const std::filesystem::path& stage, const std::string& text,
         const std::optional<Journal>& journal, const Step& step) {
  std::string notes = text;
  bool restored = true;
  // A launcher that recorded its confirmation and was not heard in time does not make this an
  // installation to finish.
  if (auto cleared = remove_synced(stage / kConfirmedName); !cleared && journal) {
    notes += std::string(kRollbackNote) + cleared.error().message;
    restored = false;
  } else if (journal) {
    // The journal keeps the failure's text too, for when no marker can be written.
    Journal undoing = *journal;
    undoing.state = "rolling back";
    undoing.error = text;
    (void)write_journal(stage, undoing);
    step();
    const std::string rollback_notes = roll_back(plan, stage, undoing, 20, step);
    restored = rollback_notes.empty();
    notes += rollback_notes;
    if (restored) remove_new_folders(undoing);
  }
  const auto error_file = stage / "install-error.txt";
  const Status marked = record_failure(stage, notes);
  step();
  // Every file seen back in place and the marker saying so: only then does the journal go.
  if (journal && restored && marked) {
    if (auto removed = remove_journal(stage); !removed) std::fprintf(stderr, "%s\n", removed.error().message.c_str());
  }
  std::fprintf(stderr, "%s\n", notes.c_str());
  if (plan.notify) {
    std::string message =
        std::string("Velmora could not install the update. ") +
        (restored ? "Your previous launcher was preserved. "
                  : "Your previous launcher could not be fully restored, so it may need its setup again. ") +
        "Please install the latest launcher setup. Details: " + (marked ? error_file.string() : notes);
    message += marked ? "\n\n" + notes
                      : "\n\nThese details could not be saved in " + error_file.string() + ": " + marked.error().message;
    std::fprintf(stderr, "%s\n", message.c_str());
    show_failure_dialog(message, "Velmora update failed");
  }
  return 1;
}

// The new launcher has confirmed its start: from here on the new files stay, also when this
// process is stopped (the confirmation is recorded in the stage folder). Success is recorded once
// every target was seen holding the update's file; anything that cannot be checked or written
// keeps the journal for the next start, which finishes the installation.
int finish(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const Step& step) {
  journal.state = "finishing";
  if (auto written = write_journal(stage, journal); !written) std::fprintf(stderr, "%s\n", written.error().message.c_str());
  step();
  Status done = check_installed(plan, journal);
  if (done) done = record_success(stage);
  step();
  if (done) done = remove_journal(stage);
  if (!done) {
    std::fprintf(stderr, "The update is installed; a later start of the launcher completes its records: %s\n",
                 done.error().message.c_str());
    return 1;
  }
  std::fprintf(stderr, "Verified installed files.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora-update-installer <install-plan.json>\n");
    return 2;
  }
  const std::filesystem::path plan_path = argv[1];
  Handover handed = take_handover(plan_path.parent_path());
  auto plan = read_plan(plan_path);
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().message.c_str());
    return 2;
  }
  const auto stage = plan_path.parent_path();
  Step step = stop_point();
  if (!step) step = [] {};
  // Held until this process ends: a launcher starting meanwhile leaves this installation alone.
  // The launcher hands it down held, so it never lapses between its pending marker and this
  // process; started without it (by hand), the installer waits for the lock itself.
  std::optional<platform::FileLock> lock = std::move(handed.lock);
  if (!lock) {
    auto taken = platform::lock_file(stage / kLockName);
    if (!taken) {
      std::fprintf(stderr, "%s\n", taken.error().message.c_str());
      return 2;
    }
    lock = std::move(*taken);
  }
  step();
  std::optional<Journal> journal;
  if (!launcher_ended(handed.launcher, plan->pid)) return fail(*plan, stage, "Launcher did not exit.", journal, step);
  step();
  if (auto checked = check_sources(*plan); !checked) return fail(*plan, stage, checked.error().message, journal, step);
  auto begun = begin_replacing(*plan, stage, step);
  if (!begun) {
    // The journal may have been written before the failure; undoing with it is always safe.
    if (auto written = read_journal(stage); written && *written) journal = **written;
    return fail(*plan, stage, begun.error().message, journal, step);
  }
  journal = *begun;
  if (auto replaced = replace_files(*plan, stage, *journal, step); !replaced) {
    return fail(*plan, stage, replaced.error().message, journal, step);
  }
  if (auto started = start_new_launcher(*plan, stage); !started) {
    return fail(*plan, stage, started.error().message, journal, step);
  }
  step();
  return finish(*plan, stage, *journal, step);
}
