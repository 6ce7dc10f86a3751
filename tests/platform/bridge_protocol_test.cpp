#include "platform/bridge_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>

#include "util/json_write.h"

namespace velmora {
namespace {

TEST(BridgeMessage, ReadsIdCommandAndArguments) {
  auto call = parse_bridge_message(R"({"id":12,"cmd":"window_action","args":{"action":"drag"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 12u);
  EXPECT_EQ(call->command, "window_action");
  EXPECT_EQ(call->args, (json::Json{{"action", "drag"}}));

  for (const char* text : {R"({"id":0,"cmd":"get_state"})", R"({"id":0,"cmd":"get_state","args":null})"}) {
    auto empty = parse_bridge_message(text);
    ASSERT_TRUE(empty) << text;
    EXPECT_EQ(empty->args, json::Json::object()) << text;
  }
  auto largest = parse_bridge_message(R"({"id":9007199254740991,"cmd":"x"})");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->id, 9007199254740991u);
}

TEST(BridgeMessage, WithoutAUsableIdNobodyCanBeAnswered) {
  for (const char* text : {"", "not json", "[1,2]", "{}", R"({"cmd":"get_state"})", R"({"id":"1","cmd":"x"})",
                           R"({"id":-1,"cmd":"x"})", R"({"id":1.5,"cmd":"x"})", R"({"id":null,"cmd":"x"})",
                           R"({"id":9007199254740992,"cmd":"x"})", R"({"id":-1,"cmd":"x","args":{"a":"\ud800"}})",
                           "{\"cmd\":\"x\",\"args\":{\"a\":\"\xED\xA0\x80\"}}"}) {
    auto call = parse_bridge_message(text);
    ASSERT_FALSE(call) << text;
    EXPECT_FALSE(call.error().id.has_value()) << text;
  }
}

TEST(BridgeMessage, ABadCallWithAnIdIsRejected) {
  for (const char* text : {R"({"id":4})", R"({"id":4,"cmd":5})", R"({"id":4,"cmd":"x","args":[1]})",
                           R"({"id":4,"cmd":"x","args":"a"})"}) {
    auto call = parse_bridge_message(text);
    ASSERT_FALSE(call) << text;
    EXPECT_EQ(call.error().id, std::optional<std::uint64_t>(4)) << text;
    EXPECT_EQ(call.error().message, "Invalid command call.") << text;
  }
}

// A message with an id that does not decode (a lone UTF-16 surrogate escaped or in the text, bytes
// that are not UTF-8, broken JSON) is still answered for that id: with the command layer's text
// when the break lies in an argument, else with the bridge's own.
TEST(BridgeMessage, AnUndecodableMessageWithAnIdIsAnswered) {
  struct Case {
    std::string text;
    std::string answer;  // the whole text, or its beginning when it ends with ": "
  };
  const std::vector<Case> cases = {
      {R"({"id":7,"cmd":"get_state","args":{"x":"\ud800"}})", "invalid args `x` for command `get_state`: "},
      {R"({"id":7,"cmd":"get_state","args":{"x":"\udc00"}})", "invalid args `x` for command `get_state`: "},
      {R"({"id":7,"cmd":"get_state","args":{"x":"\ud800\u0041"}})", "invalid args `x` for command `get_state`: "},
      {"{\"id\":7,\"cmd\":\"skin_save\",\"args\":{\"png\":\"\",\"name\":\"a\xED\xA0\x80\"}}",
       "invalid args `name` for command `skin_save`: "},
      {"{\"id\":7,\"cmd\":\"skin_save\",\"args\":{\"name\":\"\xFF\"}}", "invalid args `name` for command `skin_save`: "},
      {R"({"id":7,"cmd":"get_state","args":{"ok":1,"x":{"y":["\ud800"]}}})", "invalid args `x` for command `get_state`: "},
      // Members after the break are read too.
      {R"({"args":{"x":"\ud800"},"cmd":"get_state","id":7})", "invalid args `x` for command `get_state`: "},
      {R"({"cmd":"get\ud800","id":7})", "Invalid command call."},
      // The argument named is the one that broke, not the last one read whole before it; a key
      // that does not decode is named as far as it can be read.
      {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"\xFF\":1}}", "invalid args `\uFFFD` for command `x`: "},
      {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"ok\":1,\"\xFF\":1}}", "invalid args `\uFFFD` for command `x`: "},
      {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"ok\":1,\"a\xFF" "b\":{\"c\":2}}}", "invalid args `a\uFFFDb` for command `x`: "},
      {R"({"id":7,"cmd":"x","args":{"ok":{"a":[1]},"\ud800":1}})", "invalid args `\uFFFD` for command `x`: "},
      {R"({"id":7,"cmd":"x","args":{"ok":[{"a":1}],"b":"\ud800"}})", "invalid args `b` for command `x`: "},
      {"{\"id\":7,\"args\":{\"ok\":\"\",\"\xFF\":1},\"cmd\":\"x\"}", "invalid args `\uFFFD` for command `x`: "},
      // A break between arguments lies in none of them.
      {R"({"id":7,"cmd":"x","args":{"ok":1,)", "Invalid command call."},
      {R"({"id":7,"cmd":"x","args":{"ok":{"a":1} "b":2}})", "Invalid command call."},
      {R"({"id":7,"cmd":"x","args":{"ok":1,}})", "Invalid command call."},
      {R"({"id":7,"cmd":"get_state","args":{)", "Invalid command call."},
      {R"({"id":7,"cmd":"get_state","args":{"x":1}} trailing)", "Invalid command call."},
      {R"({"id":7,"cmd":"get_state","args":{"x":1},"extra":"\ud800"})", "Invalid command call."},
  };
  for (const auto& c : cases) {
    auto call = parse_bridge_message(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id, std::optional<std::uint64_t>(7)) << c.text;
    if (c.answer.ends_with(": ")) {
      EXPECT_TRUE(call.error().message.starts_with(c.answer)) << c.text << " -> " << call.error().message;
      EXPECT_GT(call.error().message.size(), c.answer.size()) << "the reason follows";
    } else {
      EXPECT_EQ(call.error().message, c.answer) << c.text;
    }
  }
  // Surrogates in a pair, and a backslash written out before "ud800", are text like any other.
  auto paired = parse_bridge_message(R"({"id":7,"cmd":"x","args":{"s":"\ud83d\ude00","t":"\\ud800"}})");
  ASSERT_TRUE(paired) << paired.error().message;
  EXPECT_EQ(paired->args["s"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(paired->args["t"], "\\ud800");
}

TEST(BridgeScripts, AnswersAndEventsCallThePageBridge) {
  EXPECT_EQ(resolve_script(3, true, json::Json{{"dataPath", "/d"}}),
            R"(window.__velmora&&window.__velmora.resolve(3,true,{"dataPath":"/d"}))");
  EXPECT_EQ(resolve_script(4, false, "Instance not found."),
            R"(window.__velmora&&window.__velmora.resolve(4,false,"Instance not found."))");
  EXPECT_EQ(resolve_script(5, true, nullptr), "window.__velmora&&window.__velmora.resolve(5,true,null)");
  EXPECT_EQ(emit_script("running-instances", json::Json::array({"a", "b"})),
            R"(window.__velmora&&window.__velmora.emit("running-instances",["a","b"]))");
}

TEST(BridgeScripts, AWrittenAnswerGoesInAsItIs) {
  auto text = std::make_shared<const json::WrittenText>(R"({"z":1,"a":[1.0,"x"]})");
  const auto answer = json::AnswerJson::written(text);
  EXPECT_EQ(resolve_script(6, true, answer), R"(window.__velmora&&window.__velmora.resolve(6,true,{"z":1,"a":[1.0,"x"]}))");
  EXPECT_EQ(json::to_compact(answer), text->text());
  // A value keeps being written as one.
  EXPECT_EQ(json::to_compact(json::AnswerJson(json::OrderedJson{{"z", 1}, {"a", 2}})), R"({"z":1,"a":2})");
}

// A text written with room around it is wrapped where it lies for the first script only; the
// text itself stays as written for everyone sharing it, and every later script is a copy.
TEST(BridgeScripts, AWrittenAnswersRoomIsUsedOnce) {
  const std::string text = R"({"image":"data:image/png;base64,AAAA"})";
  const std::string buffer = std::string(json::kWrapRoomBefore, '#') + text + std::string(json::kWrapRoomAfter, '#');
  auto shared = std::make_shared<const json::WrittenText>(buffer, json::kWrapRoomBefore, text.size());
  const auto answer = json::AnswerJson::written(shared);
  const std::string expected = "window.__velmora&&window.__velmora.resolve(9007199254740991,true," + text + ")";

  const PageScript first = resolve_script(9007199254740991, true, answer);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(first.text().data() + first.text().size() - 1, shared->text().data() + text.size()) << "not in place";
  const PageScript second = resolve_script(9007199254740991, true, answer);
  EXPECT_EQ(second, expected);
  EXPECT_NE(second.text().data(), first.text().data());
  EXPECT_EQ(shared->text(), text);
  // Copied and moved scripts keep their text, whether it lies in the answer's buffer or their own.
  PageScript moved = PageScript(first);
  EXPECT_EQ(PageScript(std::move(moved)), expected);
  EXPECT_EQ(PageScript(resolve_script(1, true, nullptr)), "window.__velmora&&window.__velmora.resolve(1,true,null)");

  // Room too small on either side: copied, the buffer untouched.
  for (auto [before, after] : {std::pair<std::size_t, std::size_t>{10, 8}, {96, 0}}) {
    const std::string tight = std::string(before, '#') + text + std::string(after, '#');
    auto small = std::make_shared<const json::WrittenText>(tight, before, text.size());
    EXPECT_EQ(resolve_script(9007199254740991, true, json::AnswerJson::written(small)), expected);
    EXPECT_EQ(small->text(), text);
    EXPECT_EQ(small->wrap("", ""), std::optional<std::string_view>(text)) << "the room is still unused";
  }
}

TEST(BridgeScripts, TextsCannotBreakOutOfTheScript) {
  const PageScript script = resolve_script(1, false, "quote \" backslash \\ </script> \n end");
  EXPECT_EQ(script, R"(window.__velmora&&window.__velmora.resolve(1,false,"quote \" backslash \\ </script> \n end"))");
  // A file name that is not UTF-8 must not abort the answer.
  std::string bad = script_json(std::string("caf\xe9.txt"));
  EXPECT_EQ(bad, "\"caf\xef\xbf\xbd.txt\"");
  EXPECT_NO_THROW(emit_script("x\xff", json::Json{{"k", "\xc3"}}));
}

TEST(AnswerPieces, CutsAtPieceSizeWithoutSplittingACharacter) {
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", note = "\xf0\x9d\x84\x9e";
  struct Case {
    std::string text;
    std::size_t piece;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"", 4, {""}},
      {"abcd", 4, {"abcd"}},
      {"abcdefghi", 4, {"abcd", "efgh", "i"}},
      {"abcdefgh", 2, {"abcd", "efgh"}},  // pieces are never below four bytes
      {"abc" + e_acute + "x", 4, {"abc", e_acute + "x"}},
      {"ab" + euro + "cd", 4, {"ab", euro + "c", "d"}},
      {"a" + note + note, 4, {"a", note, note}},
      {note + note, 5, {note, note}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view piece : answer_pieces(c.text, c.piece)) got.emplace_back(piece);
    EXPECT_EQ(got, c.expected) << c.text << " in pieces of " << c.piece;
  }
}

TEST(AnswerPieces, TextThatIsNotUtf8IsStillCutWhole) {
  // Continuation bytes alone: no character start to step back to, so the piece ends at its size.
  std::string text(10, '\x80');
  std::string joined;
  std::size_t count = 0;
  for (std::string_view piece : answer_pieces(text, 4)) {
    EXPECT_LE(piece.size(), 4u);
    joined += piece;
    ++count;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(count, 3u);
}

using Calls = std::vector<std::vector<std::size_t>>;

// What the window sent: the pieces each call carried, and how many calls were still waiting in the
// page when it went.
struct Sent {
  Calls calls;
  std::vector<std::size_t> waiting;
  std::vector<bool> last;
};

// Runs a schedule as the window does: make every call it allows, then the oldest call runs, taking
// the page `page_ms` (the next value each time; the final value repeats; none: the page does not
// say), or fails when it carries piece `fail_at`.
Sent run_schedule(PieceSchedule& schedule, std::vector<double> page_ms, std::size_t fail_at = SIZE_MAX) {
  Sent sent;
  std::deque<PieceSchedule::Call> waiting;
  std::size_t ran = 0;
  for (;;) {
    while (auto call = schedule.take()) {
      std::vector<std::size_t> pieces(call->count);
      std::iota(pieces.begin(), pieces.end(), call->first);
      sent.calls.push_back(pieces);
      sent.waiting.push_back(waiting.size());
      sent.last.push_back(call->last);
      waiting.push_back(*call);
    }
    if (waiting.empty()) return sent;
    const PieceSchedule::Call call = waiting.front();
    waiting.pop_front();
    const bool failed = fail_at >= call.first && fail_at < call.first + call.count;
    std::optional<double> took;
    if (!page_ms.empty()) took = page_ms[std::min(ran++, page_ms.size() - 1)];
    schedule.ran(!failed, took);
  }
}

TEST(PieceSchedule, KeepsCallsQueuedAndResolvesOnlyAfterEveryPartRan) {
  struct Case {
    std::size_t pieces, in_flight;
    std::vector<std::size_t> waiting;  // calls waiting in the page as each call is made
  };
  const std::vector<Case> cases = {
      {1, 3, {0}},
      {2, 3, {0, 0}},           // the last call waits for the first to run
      {5, 3, {0, 1, 2, 2, 0}},  // three queued, then one more per call run; the last alone
      {4, 1, {0, 0, 0, 0}},     // one at a time
      {3, 0, {0, 0, 0}},        // at least one in flight
  };
  for (const Case& c : cases) {
    // The page does not say how long it took: one piece per call.
    PieceSchedule schedule(c.pieces, {.in_flight = c.in_flight});
    const Sent sent = run_schedule(schedule, {});
    Calls calls;
    std::vector<bool> last(c.pieces, false);
    last.back() = true;
    for (std::size_t i = 0; i < c.pieces; ++i) calls.push_back({i});
    EXPECT_EQ(sent.calls, calls) << c.pieces << " pieces, " << c.in_flight << " in flight";
    EXPECT_EQ(sent.waiting, c.waiting) << c.pieces << " pieces, " << c.in_flight << " in flight";
    EXPECT_EQ(sent.last, last) << c.pieces << " pieces, " << c.in_flight << " in flight";
    EXPECT_FALSE(schedule.take());
  }
}

TEST(PieceSchedule, CarriesMorePiecesWhileThePageKeepsUp) {
  const PiecePace pace{.in_flight = 1, .most_pieces = 4, .quick_ms = 16, .slow_ms = 50};
  struct Case {
    const char* what;
    std::size_t pieces;
    std::vector<double> page_ms;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"quick: doubles up to the most", 12, {5}, {{0}, {1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10}, {11}}},
      {"between quick and slow: stays", 4, {30}, {{0}, {1}, {2}, {3}}},
      {"slow after quick: halves", 10, {5, 5, 80, 80}, {{0}, {1, 2}, {3, 4, 5, 6}, {7, 8}, {9}}},
      {"never below one piece", 3, {500}, {{0}, {1}, {2}}},
      {"the last call carries what is left", 5, {1}, {{0}, {1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    PieceSchedule schedule(c.pieces, pace);
    const Sent sent = run_schedule(schedule, c.page_ms);
    EXPECT_EQ(sent.calls, c.calls) << c.what;
    EXPECT_TRUE(sent.last.back()) << c.what;
  }
}

TEST(PieceSchedule, AFailedCallStopsTheAnswer) {
  PieceSchedule schedule(6, {.in_flight = 3});
  const Sent sent = run_schedule(schedule, {30}, 1);
  // Pieces 0 to 3 were already on their way when piece 1 failed; nothing after, and never the last.
  EXPECT_EQ(sent.calls, (Calls{{0}, {1}, {2}, {3}}));
  EXPECT_TRUE(schedule.failed());
  EXPECT_FALSE(schedule.take());
}

}  // namespace
}  // namespace velmora
