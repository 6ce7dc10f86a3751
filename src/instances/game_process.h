#pragma once
// What every game start shares: the console log, the ready marker the instance guard creates once
// the new game holds the instance lock, and the wait for it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/running_client.h"
#include "platform/process.h"
#include "util/result.h"

namespace velmora {

// How long a start waits for the ready marker: `rounds` checks, `interval` apart.
struct ReadyWait {
  int rounds = 150;
  std::chrono::milliseconds interval{100};
};

// The answers of the wait when the marker does not come.
struct ReadyTexts {
  std::string_view unchecked;    // the process could not be asked whether it ended
  std::string_view ended;        // it ended before the marker appeared
  std::string_view unconfirmed;  // no marker after every round; the process was ended
};

// Creates launcher.log empty; a link planted in its place is refused rather than followed.
// The operating-system error text on failure.
Status truncate_console_log(const std::filesystem::path& log);

// .launch-<our process id>-<nanoseconds since 1970>.ready in the instance folder.
std::filesystem::path ready_marker_path(const std::filesystem::path& instance_folder);

// Checks for the marker before asking whether the process ended, every round. The marker is
// deleted once seen; the game then belongs to the answer, which ends through handle_client_end.
Result<RunningClient> await_ready_marker(std::shared_ptr<platform::ChildProcess> process,
                                         const std::filesystem::path& marker, const std::string& instance_id,
                                         const std::string& access_token, ReadyWait wait, const ReadyTexts& texts);

}  // namespace velmora
