/*
 * Empties a new game's console log, names its ready marker and waits for that marker. A start
 * chooses the marker path, empties the log, starts the process and then hands it to
 * await_ready_marker, which answers with a running client or with one of the caller's texts.
 */
#include "instances/game_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "instances/crash_analysis.h"
#include "platform/file_read.h"

namespace velmora {
namespace {

std::uint64_t nanoseconds_since_1970() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace

Status truncate_console_log(const std::filesystem::path& log) {
  int fd;
  do {
    // O_NOFOLLOW makes a link at the last part of the path fail with ELOOP, and O_NONBLOCK keeps a
    // named pipe without a reader from blocking the launcher here.
    fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error_from_message(io_error_text(errno));
  ::close(fd);
  return {};
}

std::filesystem::path ready_marker_path(const std::filesystem::path& instance_folder) {
  return instance_folder /
         (".launch-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds_since_1970()) + ".ready");
}

Result<RunningClient> await_ready_marker(std::shared_ptr<platform::ChildProcess> process,
                                         const std::filesystem::path& marker, const std::string& instance_id,
                                         const std::string& access_token, ReadyWait wait, const ReadyTexts& texts) {
  std::error_code ec;
  // With the defaults, 150 rounds with 100 ms of sleep each give the game about 15 seconds.
  for (int round = 0; round < wait.rounds; ++round) {
    if (std::filesystem::exists(marker, ec)) {
      std::filesystem::remove(marker, ec);
      return RunningClient{instance_id, std::move(process), access_token, &handle_client_end};
    }
    auto status = process->try_wait();
    if (!status) return error_from_message(texts.unchecked);
    if (status->has_value()) return error_from_message(texts.ended);
    std::this_thread::sleep_for(wait.interval);
  }
  (void)process->kill();
  (void)process->wait();
  // Deleted only after the kill and the wait, because the process could have created the marker
  // after the last round looked for it.
  std::filesystem::remove(marker, ec);
  return error_from_message(texts.unconfirmed);
}

}  // namespace velmora
