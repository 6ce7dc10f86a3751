/*
 * Starts a child with posix_spawn and manages it until it is reaped. start_process() queues the
 * child's descriptor and signal setup, spawns, and returns a ChildProcess that owns the pid and
 * our end of the input socket. From then on reaped_, guarded by the mutex, decides whether the pid
 * may still be used: waiting, detaching and moving away all set it, and kill() does nothing
 * afterwards.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace velmora::platform {
namespace {

Error spawn_error(const std::string& program, int err) {
  return error_from_message("Cannot start " + program + ": " + std::strerror(err));
}

ExitStatus status_of(int raw) {
  // waitpid is called without WUNTRACED, so a raw status is either an exit or a signal: exit code
  // 3 gives {false, 3}, SIGKILL gives {true, 9}.
  if (WIFSIGNALED(raw)) return ExitStatus{true, WTERMSIG(raw)};
  return ExitStatus{false, WEXITSTATUS(raw)};
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      // The '=' must follow the name directly: an extra PATH drops "PATH=/bin" but keeps
      // "PATHEXT=x", whose fifth character is 'E'.
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used; the
// closing nullptr ends the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<ChildProcess> start_process(const ProcessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return error_from_message("No program to start.");
  const std::string& program = options.argv[0];

  SpawnSetup setup;
  int rc = 0;
  // Signal dispositions and mask start fresh in the child, whatever this process ignores or blocks.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  rc |= posix_spawnattr_setsigdefault(&setup.attr, &all);
  rc |= posix_spawnattr_setsigmask(&setup.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill() address
    // it as -pid_.
    rc |= posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  rc |= posix_spawnattr_setflags(&setup.attr, flags);

  // Standard input: our socket end stays with us (send() with MSG_NOSIGNAL never raises SIGPIPE).
  int sockets[2] = {-1, -1};
  if (options.input_pipe) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return spawn_error(program, errno);
    ::shutdown(sockets[0], SHUT_RD);
    // The copy made by dup2 does not inherit close-on-exec, so descriptor 0 survives into the
    // program while the original socket end does not.
    rc |= posix_spawn_file_actions_adddup2(&setup.actions, sockets[1], 0);
  } else {
    rc |= posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.output_file.empty()) {
    rc |= posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    // A link planted in place of the log is refused, never followed out of its folder.
    rc |= posix_spawn_file_actions_addopen(&setup.actions, 1, options.output_file.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  }
  // File actions run in the order they are added, so descriptor 1 is already open here. Both
  // outputs then share one open file.
  rc |= posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  // Comes after the output file is opened, so a relative output_file is resolved against our
  // working folder, not the child's.
  if (!options.working_folder.empty())
    rc |= posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_folder.c_str());
  // Must stay last: run earlier, it would close the socket end before it is copied to descriptor
  // 0.
  rc |= posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  auto close_sockets = [&] {
    for (int fd : sockets)
      if (fd >= 0) ::close(fd);
  };
  // The codes were combined with |=, so rc tells only that some step failed, not which errno it
  // was.
  if (rc != 0) {
    close_sockets();
    return error_from_message("Cannot prepare the start of " + program + ".");
  }

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options.extra_env);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  pid_t pid = -1;
  int err = program.find('/') == std::string::npos
                ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data())
                : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  // Our copy of the child's end has to go; otherwise writes to a child that has ended would fill
  // the buffer and block instead of failing.
  if (sockets[1] >= 0) ::close(sockets[1]);
  if (err != 0) {
    if (sockets[0] >= 0) ::close(sockets[0]);
    return spawn_error(program, err);
  }
  return ChildProcess(pid, sockets[0], options.own_process_group);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  // Only `other` needs locking, since no other thread can know the new object yet. `other` is left
  // with no pid, no descriptor and reaped_ set, so its destructor does nothing.
  std::lock_guard lock(other.mutex_);
  pid_ = std::exchange(other.pid_, -1);
  input_fd_ = std::exchange(other.input_fd_, -1);
  group_ = other.group_;
  reaped_ = std::exchange(other.reaped_, true);
  status_ = other.status_;
}

ChildProcess::~ChildProcess() {
  // Input is closed first, so a child reading until end of file can finish on its own.
  close_input();
  detach();
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  std::lock_guard lock(mutex_);
  // A second waitpid on the same child would fail, so the stored status is repeated. After
  // detach() it is empty, and the answer stays "nothing" even once the child has ended.
  if (reaped_) return status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return error_from_message(std::string("Cannot check the child process: ") + std::strerror(errno));
  if (r == 0) return std::optional<ExitStatus>();
  reaped_ = true;
  status_ = status_of(raw);
  return status_;
}

Result<ExitStatus> ChildProcess::wait() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) {
      if (status_) return *status_;
      return error_from_message("The child process is gone.");
    }
  }
  // Wait without the lock, so kill() stays possible meanwhile; WNOWAIT leaves the child a zombie
  // (its pid cannot be reused) until it is reaped under the lock below.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return error_from_message(std::string("Cannot wait for the child process: ") + std::strerror(errno));
  }
  Result<std::optional<ExitStatus>> done = try_wait();
  if (!done) return done.error();
  // An empty status here means that detach() took the child over between the two waits.
  if (!*done) return error_from_message("The child process did not end.");
  return **done;
}

Status ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_ || pid_ <= 0) return {};
  // ESRCH means there is nothing left to end, which counts as success.
  if (::kill(group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH)
    return error_from_message(std::string("Cannot end the child process: ") + std::strerror(errno));
  return {};
}

Status ChildProcess::write_input(std::string_view bytes) {
  // The mutex does not cover input_fd_, so write_input() and close_input() must not run at the
  // same time.
  if (input_fd_ < 0) return error_from_message("The child process has no input pipe.");
  while (!bytes.empty()) {
    ssize_t n = ::send(input_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return error_from_message(std::string("Cannot write to the child process: ") + std::strerror(errno));
    // send may take only part: if 4 of 10 bytes went out, the next round sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void ChildProcess::close_input() {
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
}

void ChildProcess::detach() {
  std::lock_guard lock(mutex_);
  if (reaped_ || pid_ <= 0) return;
  // Set before the thread starts, because the reaper may free the pid at any moment and kill()
  // must no longer use it.
  reaped_ = true;
  pid_t pid = pid_;
  // Captures the pid by value, since this object may be destroyed long before the child ends.
  std::thread([pid] {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace velmora::platform
