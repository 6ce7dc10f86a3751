#pragma once
// Starting a program that outlives this process: a session of its own (setsid), standard input
// from /dev/null, standard output and error appended to a log file, and a descriptor that lets it
// wait on this very process (a pidfd, never a number that could be reused) as descriptor 3.

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace velmora::platform {

// The descriptor number the started program finds the pidfd of its starter under.
inline constexpr int kStarterPidfd = 3;

// Starts argv[0] (a path) detached; the child is never waited for.
Status start_detached_with_pidfd(const std::vector<std::string>& argv, const std::filesystem::path& log_file);

}  // namespace velmora::platform

namespace velmora::platform {

// The variable through which an installer asks the launcher it started to confirm that it came up:
// the number of a pipe descriptor to write to.
inline constexpr const char* kUpdateConfirmVariable = "VELMORA_UPDATE_CONFIRM_FD";

// Called once the window is up: tells a waiting installer that this launcher started, then
// forgets the pipe. Does nothing when no installer waits.
void confirm_start_to_installer();

}  // namespace velmora::platform
