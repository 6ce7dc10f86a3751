#pragma once
// Starting programs without a shell: the program gets exactly the argument vector given, so no
// character of an argument can change what runs. Only the child's standard descriptors are set up;
// every descriptor this code base opens is O_CLOEXEC and, as a second guard, all descriptors from 3
// up are closed in the child before the program starts, so no lock file, socket or pipe of ours
// reaches a child.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace velmora::platform {

struct ProcessOptions {
  // argv[0] is the program: a path, or a name looked up in our own PATH (not in `extra_env`).
  std::vector<std::string> argv;
  // The child's working folder; empty keeps ours.
  std::filesystem::path working_folder;
  // Variables added to (or replacing those of) our environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // Standard output and standard error are appended to this file (created when missing; a
  // symbolic link there fails the start); empty sends them to /dev/null.
  std::filesystem::path output_file;
  // Standard input: a pipe we write through ChildProcess::write_input when true, else /dev/null.
  bool input_pipe = false;
  // The child leads a process group of its own; kill() then ends the whole group, so programs it
  // started end with it.
  bool own_process_group = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  bool signaled = false;
  int code = 0;  // the exit code, or the signal number when `signaled`
  bool success() const { return !signaled && code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child not waited for is handed to a background reaper; the destructor never blocks.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The exit status when the child has ended, nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits for the child to end.
  Result<ExitStatus> wait();
  // Ends the child (its process group, when it leads one) with SIGKILL; does nothing once it has
  // been waited for.
  Status kill();

  // Writes to the child's standard input (only with `input_pipe`).
  Status write_input(std::string_view bytes);
  // Closes our end of the input pipe, so the child reads end of file.
  void close_input();

  // Lets go of the child without waiting; a background thread reaps it when it ends.
  void detach();

 private:
  friend Result<ChildProcess> start_process(const ProcessOptions& options);
  ChildProcess(pid_t pid, int input_fd, bool group) : pid_(pid), input_fd_(input_fd), group_(group) {}

  std::mutex mutex_;  // guards reaped_, so kill() never hits a reused pid
  pid_t pid_ = -1;
  int input_fd_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
};

// Starts a program (posix_spawn). Fails when the program cannot be started at all.
Result<ChildProcess> start_process(const ProcessOptions& options);

}  // namespace velmora::platform
