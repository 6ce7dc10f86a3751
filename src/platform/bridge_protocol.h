#pragma once
// The text that crosses the page bridge: the page posts {"id", "cmd", "args"} as JSON text;
// the core answers with a script calling window.__velmora.resolve(id, ok, payload) and pushes
// events with window.__velmora.emit(name, payload).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_answer.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct BridgeCall {
  std::uint64_t id = 0;
  std::string command;
  json::Json args = json::Json::object();
};

// Why a message cannot be run. Without an id nobody can be answered and the message is dropped;
// with one, the page's call is rejected with `message`.
struct BridgeMessageError {
  std::optional<std::uint64_t> id;
  std::string message;
};

// Reads one posted message. `args` may be absent or null (an empty object); otherwise it must be
// an object. The id must be a whole number from 0 to 2^53 - 1 (exact in a page's number).
Result<BridgeCall, BridgeMessageError> parse_bridge_message(std::string_view text);

// JSON text safe to place in a script: invalid UTF-8 is replaced instead of failing.
std::string script_json(const json::OrderedJson& value);

// window.__velmora.resolve(<id>,<true|false>,<payload>); a failure's payload is its sentence. A
// written answer's text goes in as it is.
std::string resolve_script(std::uint64_t id, bool ok, const json::AnswerJson& payload);

// Calls the page's listeners of `event` with `payload`, when the page's bridge is loaded.
std::string emit_script(std::string_view event, const json::OrderedJson& payload);

// `text` cut into pieces of at most `piece` bytes (at least 4), never inside a UTF-8 sequence, for
// a large answer handed to the page one piece per turn. Empty text is one empty piece.
std::vector<std::string_view> answer_pieces(std::string_view text, std::size_t piece);

}  // namespace velmora
