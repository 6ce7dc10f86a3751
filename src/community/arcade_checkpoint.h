#pragma once
// The run trace of an arcade game as the front end records it, checked and turned into the body
// of a checkpoint or finish request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// One recorded key press: the game step that applied it and the key.
struct ArcadeInput {
  std::uint32_t tick = 0;
  std::string key;
};

inline constexpr std::uint32_t kArcadeMaxTicks = 108'000;
inline constexpr std::size_t kArcadeMaxInputs = 6'000;
inline constexpr std::size_t kArcadeMaxIdBytes = 128;
inline constexpr std::size_t kArcadeMaxBodyBytes = 131'072;

inline constexpr std::string_view kInvalidCheckpointText = "Invalid game checkpoint.";
inline constexpr std::string_view kCheckpointTooLargeText = "Game checkpoint is too large.";

// {"id", "inputs": [[tick, key], ...], "ticks"}, or "Invalid game checkpoint." unless: the id has
// 1 to 128 bytes of ASCII letters, digits, '_' and '-'; ticks is at most 108,000; there are at
// most 6,000 inputs, each with a tick of at most `ticks` and one of the keys "f", "u", "d", "l",
// "r"; the ticks never decrease. A body longer than 131,072 bytes as compact JSON is "Game
// checkpoint is too large.".
Result<json::Json> build_arcade_checkpoint(std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs);

// The `inputs` argument: an array of [tick, key] pairs, worded like every argument decoder.
Result<std::vector<ArcadeInput>> read_arcade_inputs(const json::Json& value);

}  // namespace velmora
