#include "platform/detached_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/fs.h"

extern char** environ;

namespace velmora::platform {

Status start_detached_with_pidfd(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                                 const FileLock& lock) {
  if (argv.empty()) return error_from_message("No program to start.");
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (pidfd < 0) return error_from_message("This system cannot hand over a process descriptor.");
  // The lock goes down through a copy above the numbers the child gets: a lock open as 3 or 4
  // here can then neither be overwritten by the pidfd nor be left close-on-exec by a dup2 onto
  // itself. Only the child's copy (dup2 clears close-on-exec) outlives the exec.
  const int lock_copy = lock.held() ? ::fcntl(lock.descriptor(), F_DUPFD_CLOEXEC, 10) : -1;
  if (lock.held() && lock_copy < 0) {
    ::close(pidfd);
    return error_from_message("The program could not be started.");
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // dup2 clears close-on-exec on the copies, so the child keeps exactly these extra descriptors.
  posix_spawn_file_actions_adddup2(&actions, pidfd, kStarterPidfd);
  if (lock_copy >= 0) posix_spawn_file_actions_adddup2(&actions, lock_copy, kHandedLock);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pidfd);
  if (lock_copy >= 0) ::close(lock_copy);
  if (failed != 0) return error_from_message("The program could not be started.");
  return {};
}

}  // namespace velmora::platform

namespace velmora::platform {

namespace {

// Writes to a pipe whose reader may be gone without ending this process with SIGPIPE.
void write_without_sigpipe(int fd, std::string_view text) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  if (::write(fd, text.data(), text.size()) < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void confirm_start_to_installer() {
  const char* value = std::getenv(kUpdateConfirmVariable);
  const char* record_value = std::getenv(kUpdateConfirmRecordVariable);
  const std::string record = record_value ? record_value : "";
  ::unsetenv(kUpdateConfirmRecordVariable);
  if (!value) return;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  ::unsetenv(kUpdateConfirmVariable);
  if (end == value || *end != '\0' || fd < 3 || fd > 1'000'000) return;
  const int descriptor = static_cast<int>(fd);
  // Only a pipe is written to: a stale number may since name any other file of ours.
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  const bool recorded = record.empty() || (write_file_atomically(record, "confirmed\n") &&
                                           sync_folder(std::filesystem::path(record).parent_path()));
  if (recorded) write_without_sigpipe(descriptor, "started\n");
  ::close(descriptor);
}

}  // namespace velmora::platform
