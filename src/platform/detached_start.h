#pragma once
// Starting a program that outlives this process: a session of its own (setsid), standard input
// from /dev/null, standard output and error appended to a log file, a descriptor that lets it
// wait on this very process (a pidfd, never a number that could be reused) as descriptor 3, and
// a held lock handed down as descriptor 4, so that the lock stays held from here into the program.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora::platform {

// The descriptor number the started program finds the pidfd of its starter under.
inline constexpr int kStarterPidfd = 3;
// The descriptor number the started program finds the handed-down lock under (adopt_lock).
inline constexpr int kHandedLock = 4;

// Starts argv[0] (a path) detached; the child is never waited for. A held `lock` is shared with
// it: the lock then lasts until both have let go of it, also when this process ends first.
Status start_detached_with_pidfd(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                                 const FileLock& lock);

}  // namespace velmora::platform

namespace velmora::platform {

// The variable through which an installer asks the launcher it started to confirm that it came up:
// the number of a pipe descriptor to write to.
inline constexpr const char* kUpdateConfirmVariable = "VELMORA_UPDATE_CONFIRM_FD";
// The file in which the launcher records its confirmation before it answers, so that the
// installation counts as confirmed even when the installer is stopped before it writes so.
inline constexpr const char* kUpdateConfirmRecordVariable = "VELMORA_UPDATE_CONFIRM_RECORD";

// Called once the window is up: records the confirmation (whole and flushed) where the installer
// asked, then tells the waiting installer that this launcher started, then forgets the pipe.
// Without a record the installer is not told (it closes the pipe unanswered, and the installer
// rolls back). Does nothing when no installer waits; an installer gone meanwhile is no harm.
void confirm_start_to_installer();

}  // namespace velmora::platform
