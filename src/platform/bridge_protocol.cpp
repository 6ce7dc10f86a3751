#include "platform/bridge_protocol.h"

#include <algorithm>

#include "platform/large_pages.h"
#include "util/json_parse.h"
#include "util/json_write.h"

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

}  // namespace

Result<BridgeCall, BridgeMessageError> parse_bridge_message(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) return BridgeMessageError{std::nullopt, "Invalid bridge message: " + parsed.error().message};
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
