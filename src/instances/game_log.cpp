/*
 * Lists the running games and serves an instance's console log in pieces, so that a caller can
 * follow a growing file. read_game_log checks the instance against the settings and moves the work
 * to a blocking task; read_game_log_chunk resolves the path and reads. No position is kept here:
 * the caller passes the last returned offset back in, and reset tells it that its position no
 * longer fits the file.
 */
#include "instances/game_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "core/async_runtime.h"
#include "core/store.h"
#include "core/instance_folders.h"
#include "instances/log_text.h"
#include "core/running_instances.h"
#include "util/json_record.h"
#include "util/names.h"

namespace velmora {

json::OrderedJson instance_log_entry_to_json(const InstanceLogEntry& entry) {
  static const json::Record<InstanceLogEntry> record("InstanceLogEntry", {
      json::field("id", &InstanceLogEntry::id),
      json::field("name", &InstanceLogEntry::name),
      json::field("running", &InstanceLogEntry::running),
  });
  return record.write(entry);
}

json::OrderedJson game_log_chunk_to_json(const GameLogChunk& chunk) {
  static const json::Record<GameLogChunk> record("GameLogChunk", {
      json::field("text", &GameLogChunk::text),
      json::field("offset", &GameLogChunk::offset),
      json::field("reset", &GameLogChunk::reset),
  });
  return record.write(chunk);
}

Result<std::vector<InstanceLogEntry>> game_log_instances(Store& store) {
  auto running = running_instance_ids(store);
  if (!running) return running.error();
  const std::set<std::string> ids(running->begin(), running->end());
  auto settings = store.settings.lock();
  if (!settings) return error_from_message("Settings busy");
  std::vector<InstanceLogEntry> entries;
  for (const Profile& profile : (**settings).profiles) {
    // The list follows the order of the profiles; a running id without a profile is left out.
    if (ids.count(profile.id)) entries.push_back({profile.id, profile.name, true});
  }
  return entries;
}

Result<GameLogChunk> read_game_log(Store& store, std::string_view instance_id, std::uint64_t offset) {
  // The id becomes a folder name below, so it is checked before any lookup.
  if (!is_safe_name(instance_id)) return error_from_message("Invalid instance");
  auto profile = store.find_profile(instance_id);
  if (!profile) return error_from_message("Settings busy");
  if (!*profile) return error_from_message("Unknown instance");
  auto data = store.data_folder();
  if (!data) return error_from_message("Data folder unavailable");

  auto chunk = run_blocking([instances = *data / "instances", id = std::string(instance_id), offset] {
    return read_game_log_chunk(instances, id, offset);
  });
  if (!chunk) return error_from_message("Log reader stopped");
  return std::move(*chunk);
}

Result<GameLogChunk> read_game_log_chunk(const std::filesystem::path& instances_folder, std::string_view instance_id,
                                         std::uint64_t offset) {
  std::error_code ec;
  const auto instances = std::filesystem::canonical(instances_folder, ec);
  if (ec) return error_from_message("No instance logs yet");
  const auto instance = instances / std::string(instance_id);
  const auto log = instance / "launcher.log";
  struct stat info {};
  // A log that is not there is no error: the answer is empty text, with reset set only if the
  // caller had already read something.
  if (::stat(log.c_str(), &info) != 0) return GameLogChunk{"", 0, offset != 0};
  const auto resolved = std::filesystem::canonical(log, ec);
  if (ec) return error_from_message("Log unavailable");
  // resolved has its links followed, so a launcher.log that leads out of the instance folder is
  // refused.
  if (!path_within(resolved, instance)) return error_from_message("Log outside instance");

  int fd;
  do {
    fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error_from_message("Cannot read game log");
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  if (::fstat(fd, &info) != 0) return error_from_message("Cannot read log size");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t start = offset;
  // Offset 0 or one past the end starts with the last chunk of the file; any other offset is
  // continued. With size 100 and offset 40, a chunk that has room takes the next 60 bytes and
  // returns 100 as the new offset.
  if (offset == 0 || offset > size) start = size > kGameLogChunk ? size - kGameLogChunk : 0;
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) return error_from_message("Cannot seek game log");

  std::string bytes(kGameLogChunk, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_from_message("Cannot read game log");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  // The new offset counts raw bytes, not decoded text, whose length can differ. It uses done
  // rather than size because the game may have written more since fstat.
  return GameLogChunk{decode_utf8_lossy(bytes), start + done, size < offset};
}

}  // namespace velmora
