/*
 * Turns a recorded arcade run into a request body in two separate stages. read_arcade_inputs
 * checks only the JSON shape and types of the pairs, and build_arcade_checkpoint then applies the
 * rules on id, counts, keys and tick order. A trace that decodes well can therefore still be
 * refused when the body is built.
 */
#include "community/arcade_checkpoint.h"

#include <algorithm>

#include "util/json_write.h"

namespace velmora {
namespace {

bool is_run_id(std::string_view id) {
  return !id.empty() && id.size() <= kArcadeMaxIdBytes && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool is_arcade_key(std::string_view key) {
  // The size test comes first: it keeps key[0] off an empty key and refuses "fu", whose first
  // letter alone would pass.
  return key.size() == 1 && std::string_view("fudlr").find(key[0]) != std::string_view::npos;
}

bool is_valid_trace(std::uint32_t ticks, const std::vector<ArcadeInput>& inputs) {
  std::uint32_t previous = 0;
  for (const auto& input : inputs) {
    // Equal ticks are allowed, so several keys may share a step. With ticks = 10, inputs at 3, 3,
    // 7 pass, while 3, 2 or a single 11 fails.
    if (input.tick > ticks || !is_arcade_key(input.key) || input.tick < previous) return false;
    previous = input.tick;
  }
  return true;
}

}  // namespace

Result<json::Json> build_arcade_checkpoint(std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs) {
  if (!is_run_id(id) || ticks > kArcadeMaxTicks || inputs.size() > kArcadeMaxInputs || !is_valid_trace(ticks, inputs))
    return error_from_message(kInvalidCheckpointText);
  json::Json pairs = json::Json::array();
  for (auto& input : inputs) pairs.push_back(json::Json::array({input.tick, std::move(input.key)}));
  json::Json body = json::Json::object();
  body["id"] = std::move(id);
  body["inputs"] = std::move(pairs);
  body["ticks"] = ticks;
  if (json::to_compact(body).size() > kArcadeMaxBodyBytes) return error_from_message(kCheckpointTooLargeText);
  return body;
}

Result<std::vector<ArcadeInput>> read_arcade_inputs(const json::Json& value) {
  if (!value.is_array()) return error_from_message(json::invalid_type(json::describe(value), "a sequence"));
  std::vector<ArcadeInput> inputs;
  // The cap bounds only the memory reserved up front; a longer array is still read in full, and
  // its count is refused in build_arcade_checkpoint.
  inputs.reserve(std::min<std::size_t>(value.size(), kArcadeMaxInputs + 1));
  for (const auto& pair : value) {
    constexpr std::string_view kPair = "a tuple of size 2";
    if (!pair.is_array()) return error_from_message(json::invalid_type(json::describe(pair), kPair));
    if (pair.size() < 2) return error_from_message(json::invalid_length(pair.size(), kPair));
    if (pair.size() > 2) return error_from_message(json::invalid_length(pair.size(), json::kFewerElements));
    auto tick = json::read_u32(pair[0]);
    if (!tick) return tick.error();
    auto key = json::read_string(pair[1]);
    if (!key) return key.error();
    inputs.push_back({*tick, std::move(*key)});
  }
  return inputs;
}

}  // namespace velmora
