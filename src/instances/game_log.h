#pragma once
// The game log page: which instances have a running game, and the next piece of an instance's
// launcher.log from a byte offset the caller keeps. Answers are short texts without a final period.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::uint64_t kGameLogChunk = 131072;

struct InstanceLogEntry {
  std::string id;
  std::string name;
  bool running = true;
};

struct GameLogChunk {
  std::string text;          // UTF-8, ill-formed sequences replaced
  std::uint64_t offset = 0;  // just after the bytes returned
  bool reset = false;        // the requested offset lay beyond the end: the log was started anew
};

json::OrderedJson instance_log_entry_to_json(const InstanceLogEntry& entry);
json::OrderedJson game_log_chunk_to_json(const GameLogChunk& chunk);

// The running instances that have a profile, in profile order.
Result<std::vector<InstanceLogEntry>> game_log_instances(Store& store);

// Checks the id and the profile, then reads on the blocking pool.
Result<GameLogChunk> read_game_log(Store& store, std::string_view instance_id, std::uint64_t offset);

// At most 128 KiB of <instances>/<id>/launcher.log from `offset`; offset 0 or one past the end
// starts at the last 128 KiB. A log that resolves outside the instance folder is refused.
Result<GameLogChunk> read_game_log_chunk(const std::filesystem::path& instances, std::string_view instance_id,
                                         std::uint64_t offset);

}  // namespace velmora
