#include "platform/bridge_protocol.h"

#include <algorithm>

#include "platform/large_pages.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {

namespace {

constexpr std::uint64_t kLargestExactId = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> read_id(const json::Json& value) {
  if (value.is_number_unsigned()) {
    auto id = value.get<std::uint64_t>();
    if (id <= kLargestExactId) return id;
  } else if (value.is_number_integer()) {
    auto id = value.get<std::int64_t>();
    if (id >= 0) return static_cast<std::uint64_t>(id);
  }
  return std::nullopt;
}

// What can still be read of a message that does not decode: its id, its command, and the
// argument at which it broke (the member of `args` whose key or value was being read then).
struct Salvage : json::Events {
  std::optional<std::uint64_t> id;
  std::optional<std::string> command;
  std::optional<std::string> argument;  // the key of the argument whose value is being read
  std::vector<std::string> argument_keys;  // every key of `args` read, in order
  int depth = 0;
  std::string top_key;  // the member of the message being read
  bool in_arguments = false;  // inside the object of `args`, between its members

  bool scalar(json::Json value) override {
    if (depth == 1) {
      if (top_key == "id" && !id) id = read_id(value);
      if (top_key == "cmd" && !command && value.is_string()) command = value.get<std::string>();
    }
    if (depth == 2 && in_arguments) argument.reset();
    return true;
  }
  bool key(std::string& key) override {
    if (depth == 1) top_key = key;
    if (depth == 2 && in_arguments) {
      argument = key;
      argument_keys.push_back(key);
    }
    return true;
  }
  bool open(bool object) override {
    ++depth;
    if (depth == 2) in_arguments = object && top_key == "args";
    return true;
  }
  bool close() override {
    if (depth == 2) in_arguments = false;
    if (depth == 3 && in_arguments) argument.reset();
    --depth;
    return true;
  }

  // The argument a parse stopped in, named by what `whole` (the same message with its broken text
  // replaced) read at the same place: the one whose value was being read, or the one whose key
  // could not be read.
  std::optional<std::string> broken_argument(const Salvage& whole) const {
    if (argument) return argument;
    if (depth == 2 && in_arguments && whole.argument_keys.size() > argument_keys.size())
      return whole.argument_keys[argument_keys.size()];
    return std::nullopt;
  }
};

// The text with every escaped UTF-16 surrogate written as U+FFFD and every ill-formed UTF-8
// sequence replaced, so that members after the break can be read too.
std::string without_broken_text(std::string_view text) {
  const std::string valid = decode_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    if (valid[at] != '\\' || at + 1 >= valid.size()) {
      out += valid[at];
      continue;
    }
    const std::string_view escape = std::string_view(valid).substr(at, 6);
    if (escape.size() == 6 && escape[1] == 'u' && (escape[2] == 'd' || escape[2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(escape[3]) != std::string_view::npos) {
      out += "\\ufffd";
      at += 5;
    } else {
      out += valid.substr(at, 2);
      ++at;
    }
  }
  return out;
}

// The page's call is rejected with the command layer's text for an argument that does not decode,
// or with the bridge's own when the break is elsewhere; without an id nobody can be answered.
BridgeMessageError undecodable(std::string_view text, const std::string& reason) {
  Salvage before_break;
  (void)json::parse_events(text, before_break);
  Salvage whole;
  (void)json::parse_events(without_broken_text(text), whole);
  const auto id = before_break.id ? before_break.id : whole.id;
  const auto command = before_break.command ? before_break.command : whole.command;
  if (!id) return BridgeMessageError{std::nullopt, "Invalid bridge message: " + reason};
  const auto argument = before_break.broken_argument(whole);
  if (command && argument)
    return BridgeMessageError{id, "invalid args `" + *argument + "` for command `" + *command + "`: " + reason};
  return BridgeMessageError{id, "Invalid command call."};
}

}  // namespace

Result<BridgeCall, BridgeMessageError> parse_bridge_message(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) return undecodable(text, parsed.error().message);
  const json::Json& message = *parsed;
  if (!message.is_object()) return BridgeMessageError{std::nullopt, "Invalid bridge message: not an object"};
  auto id_field = message.find("id");
  std::optional<std::uint64_t> id = id_field == message.end() ? std::nullopt : read_id(*id_field);
  if (!id) return BridgeMessageError{std::nullopt, "Invalid bridge message: missing or invalid id"};

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return BridgeMessageError{id, "Invalid command call."};
  BridgeCall call;
  call.id = *id;
  call.command = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return BridgeMessageError{id, "Invalid command call."};
    call.args = *args;
  }
  return call;
}

std::string script_json(const json::OrderedJson& value) { return json::to_compact(value); }

PageScript resolve_script(std::uint64_t id, bool ok, const json::AnswerJson& payload) {
  std::string script = "window.__velmora&&window.__velmora.resolve(" + std::to_string(id) + "," +
                       (ok ? "true" : "false") + ",";
  if (const json::SharedText& text = payload.text()) {
    if (auto wrapped = text->wrap(script, ")")) return PageScript(text, *wrapped);
  }
  // Written into one buffer of its final size: an answer can carry tens of megabytes of pictures.
  const std::uint64_t size = payload.text() ? payload.text()->size() : json::compact_size(payload);
  reserve_large(script, script.size() + size + 1);
  json::append_compact(script, payload);
  script += ')';
  return PageScript(std::move(script));
}

std::string emit_script(std::string_view event, const json::OrderedJson& payload) {
  std::string script = "window.__velmora&&window.__velmora.emit(" + script_json(json::Json(std::string(event))) + ",";
  json::append_compact(script, payload);
  script += ')';
  return script;
}

std::vector<std::string_view> answer_pieces(std::string_view text, std::size_t piece) {
  piece = std::max<std::size_t>(piece, 4);
  std::vector<std::string_view> pieces;
  do {
    std::size_t size = std::min(piece, text.size());
    // Step back over continuation bytes so a character stays whole.
    if (size < text.size())
      while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    if (size == 0) size = std::min(piece, text.size());  // not UTF-8: cut where the piece ends
    pieces.push_back(text.substr(0, size));
    text.remove_prefix(size);
  } while (!text.empty());
  return pieces;
}

PieceSchedule::PieceSchedule(std::size_t pieces, PiecePace pace) : pieces_(pieces), pace_(pace) {
  pace_.in_flight = std::max<std::size_t>(pace_.in_flight, 1);
  pace_.most_pieces = std::max<std::size_t>(pace_.most_pieces, 1);
}

std::optional<PieceSchedule::Call> PieceSchedule::take() {
  if (failed_ || next_ >= pieces_ || running_ >= pace_.in_flight) return std::nullopt;
  Call call{next_, std::min(per_call_, pieces_ - next_), false};
  call.last = call.first + call.count == pieces_;
  if (call.last && running_ > 0) return std::nullopt;
  ++running_;
  next_ += call.count;
  return call;
}

void PieceSchedule::ran(bool ok, std::optional<double> page_ms) {
  if (running_ > 0) --running_;
  if (!ok) failed_ = true;
  if (!page_ms) return;
  if (*page_ms < pace_.quick_ms) per_call_ = std::min(per_call_ * 2, pace_.most_pieces);
  else if (*page_ms > pace_.slow_ms) per_call_ = std::max<std::size_t>(per_call_ / 2, 1);
}

}  // namespace velmora
