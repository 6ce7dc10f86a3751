// velmora-update-installer <plan path>
//
// Run from the update's stage folder by the launcher, which hands over a descriptor of its own
// process as descriptor 3. Waits for the launcher to end, checks every staged file, replaces the
// launcher's files one by one (each old file kept in update-archive/<ms>/), then starts the new
// launcher and waits until it confirms that it came up. Any failure, the new launcher ending or
// staying silent included, puts every old file back, records why in install-error.txt and tells
// the user; no launcher is started after a failure.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "failure_dialog.h"
#include "install_steps.h"
#include "platform/detached_start.h"

extern char** environ;

namespace {

using namespace velmora;
using namespace velmora::installer;

constexpr int kLauncherExitWaitMs = 120'000;
constexpr int kStartConfirmWaitMs = 60'000;

void write_marker(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::fsync(fd);
  ::close(fd);
}

// Waits for the handed-over launcher process to end; true when it has (or none was handed over).
bool launcher_ended() {
  struct stat info {};
  if (::fstat(platform::kStarterPidfd, &info) != 0) return true;
  pollfd watch{platform::kStarterPidfd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, kLauncherExitWaitMs);
  } while (ready < 0 && errno == EINTR);
  ::close(platform::kStarterPidfd);
  return ready > 0;
}

// Starts the new launcher and waits for its confirmation; the failure text when it does not come.
Status start_new_launcher(const Plan& plan) {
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
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, exe.c_str(), &actions, &attributes, argv.data(), environ);
  ::unsetenv(platform::kUpdateConfirmVariable);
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
         const std::vector<Applied>& applied) {
  const std::string notes = text + roll_back(applied);
  const auto error_file = stage / "install-error.txt";
  write_marker(error_file, notes);
  std::fprintf(stderr, "%s\n", notes.c_str());
  if (plan.notify) {
    show_failure_dialog("Velmora could not install the update. Your previous launcher was preserved. Please install "
                        "the latest launcher setup. Details: " + error_file.string(),
                        "Velmora update failed");
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora-update-installer <install-plan.json>\n");
    return 2;
  }
  const std::filesystem::path plan_path = argv[1];
  auto plan = read_plan(plan_path);
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().message.c_str());
    return 2;
  }
  const auto stage = plan_path.parent_path();
  std::vector<Applied> applied;
  if (!launcher_ended()) return fail(*plan, stage, "Launcher did not exit.", applied);
  if (auto checked = check_and_prepare(*plan); !checked) return fail(*plan, stage, checked.error().message, applied);
  if (auto replaced = replace_files(*plan, applied); !replaced) {
    return fail(*plan, stage, replaced.error().message, applied);
  }
  if (auto started = start_new_launcher(*plan); !started) return fail(*plan, stage, started.error().message, applied);
  write_marker(stage / "install-success.txt", "Verified installed files.\n");
  std::error_code ec;
  std::filesystem::remove(stage / "install-error.txt", ec);
  std::filesystem::remove(stage / "install-pending.txt", ec);
  std::fprintf(stderr, "Verified installed files.\n");
  return 0;
}
