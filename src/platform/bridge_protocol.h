#pragma once
// The text that crosses the page bridge: the page posts {"id", "cmd", "args"} as JSON text;
// the core answers with a script calling window.__velmora.resolve(id, ok, payload) and pushes
// events with window.__velmora.emit(name, payload).

#include <cstdint>
#include <optional>
#include <ostream>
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
// an object. The id must be a whole number from 0 to 2^53 - 1 (exact in a page's number). A
// message that does not decode (a lone UTF-16 surrogate, bytes that are not UTF-8, broken JSON)
// keeps the id read before or after the break: it is rejected with "invalid args `KEY` for
// command `NAME`: REASON" when the break lies in an argument, its key or its value (a key that does
// not decode is named with its broken text replaced by U+FFFD), else with "Invalid command call.".
Result<BridgeCall, BridgeMessageError> parse_bridge_message(std::string_view text);

// JSON text safe to place in a script: invalid UTF-8 is replaced instead of failing.
std::string script_json(const json::OrderedJson& value);

// A script for the page: text of its own, or a written answer's text wrapped where it lies, which
// the script keeps alive.
class PageScript {
 public:
  PageScript(std::string text) : owned_(std::move(text)), text_(owned_) {}
  PageScript(json::SharedText kept, std::string_view text) : kept_(std::move(kept)), text_(text) {}
  PageScript(const PageScript& other) : owned_(other.owned_), kept_(other.kept_), text_(kept_ ? other.text_ : owned_) {}
  PageScript(PageScript&& other) noexcept
      : owned_(std::move(other.owned_)), kept_(std::move(other.kept_)), text_(kept_ ? other.text_ : owned_) {}
  PageScript& operator=(const PageScript&) = delete;

  std::string_view text() const { return text_; }
  friend bool operator==(const PageScript& script, std::string_view text) { return script.text_ == text; }
  friend std::ostream& operator<<(std::ostream& out, const PageScript& script) { return out << script.text_; }

 private:
  std::string owned_;
  json::SharedText kept_;
  std::string_view text_;
};

// window.__velmora.resolve(<id>,<true|false>,<payload>); a failure's payload is its sentence. A
// written answer's text goes in as it is, wrapped in its own room when it has some not yet used
// rather than copied.
PageScript resolve_script(std::uint64_t id, bool ok, const json::AnswerJson& payload);

// Calls the page's listeners of `event` with `payload`, when the page's bridge is loaded.
std::string emit_script(std::string_view event, const json::OrderedJson& payload);

// `text` cut into pieces of at most `piece` bytes (at least 4), never inside a UTF-8 sequence, for
// a large answer handed to the page one piece per turn. Empty text is one empty piece.
std::vector<std::string_view> answer_pieces(std::string_view text, std::size_t piece);

// How a large answer is paced to the page: how many calls may wait in its queue, and how many
// pieces one call may carry while the page keeps up (runs a call within `quick_ms`); a call that
// took the page more than `slow_ms` halves that again.
struct PiecePace {
  std::size_t in_flight = 3;
  std::size_t most_pieces = 2;
  double quick_ms = 16;
  double slow_ms = 50;
};

// Which pieces of a large answer go to the page next. Up to `in_flight` calls wait in the page's
// queue at once, so the page takes the next while the one it ran is acknowledged; each call
// carries one piece or, while the page keeps up, a few neighbouring ones as one text. The call
// that carries the last piece resolves the page's call: it goes only once every call before it
// has run. After a call failed (the page went away or threw) nothing more is sent and the page's
// call stays unanswered.
class PieceSchedule {
 public:
  struct Call {
    std::size_t first = 0;  // index of its first piece
    std::size_t count = 0;  // pieces it carries
    bool last = false;      // carries the last piece
  };

  PieceSchedule(std::size_t pieces, PiecePace pace = {});
  // The next call to make now, or nothing until a call made has run.
  std::optional<Call> take();
  // A call ran (`ok`), taking the page `page_ms` when it said, or failed.
  void ran(bool ok, std::optional<double> page_ms = std::nullopt);
  bool failed() const { return failed_; }

 private:
  std::size_t pieces_;
  PiecePace pace_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t per_call_ = 1;
  bool failed_ = false;
};

}  // namespace velmora
