// The service fake's replay of arcade rounds against the rules' own worked examples, so that the
// fake judges a run the way the arcade page plays it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "community/arcade_checkpoint.h"
#include "support/arcade_round.h"
#include "support/temp_dir.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora::test {
namespace {

TEST(ArcadeRound, SeedOneGivesTheFirstNumberAndTheFirstFood) {
  ArcadeRound generator("snake", 1);
  // Dividing by 4294967296, which is 2^32, puts the number in the range from 0 up to but not
  // including 1.
  EXPECT_EQ(generator.random(), 67634689.0 / 4294967296.0);  // the second number; the food took the first
  ArcadeRound snake("snake", 1);
  // The state follows xorshift32 with shifts 13, 17 and 5: from 1 it goes to 8193, stays there,
  // and ends at 270369. Building a snake round draws once, for the food.
  EXPECT_EQ(snake.seed(), 270369u);
  EXPECT_EQ(snake.fruit(), ArcadeRound::Cell(0, 0));
  // 4294967297 is 2^32 + 1. Only the low 32 bits count, so it starts like seed 1.
  ArcadeRound wrapped("snake", 4294967297ull);
  EXPECT_EQ(wrapped.seed(), 270369u);
}

TEST(ArcadeRound, FlappyWithoutInputGetsItsFirstPipeAndFalls) {
  ArcadeRound round("flappy", 1);
  // After 65 steps there is still no pipe; the 66th brings the first. This pins the spawn to one
  // exact step.
  for (int i = 0; i < 65; ++i) round.step({});
  EXPECT_TRUE(round.pipes().empty());
  round.step({});
  EXPECT_EQ(round.pipes().size(), 1u);
  while (!round.dead()) round.step({});
  EXPECT_EQ(round.ticks(), 78u);
  EXPECT_NEAR(round.y(), 375.56, 0.01);
  EXPECT_EQ(round.score(), 0);
}

// The head starts at (7,10) moving right and stays in a cell for several steps, so turns pressed
// in between have to wait in a queue.
TEST(ArcadeRound, TurnsQueueOnlyWhenTheyChangeTheHeading) {
  ArcadeRound round("snake", 1);
  round.step({"l"});  // the reverse of moving right: recorded, not queued
  round.step({"d", "l", "f"});
  // The trace holds l from step 0, then d and l from step 1; f is no snake key and is dropped. The
  // second l is accepted because it is judged against the queued d, not against the heading the
  // snake still has.
  ASSERT_EQ(round.trace().size(), 3u);
  EXPECT_EQ(round.trace()[2], (ArcadeRound::Input{1, "l"}));
  while (round.snake().front() == ArcadeRound::Cell(7, 10)) round.step({});
  EXPECT_EQ(round.snake().front(), ArcadeRound::Cell(7, 11));  // down first
  const auto after_down = round.snake().front();
  while (round.snake().front() == after_down) round.step({});
  EXPECT_EQ(round.snake().front(), ArcadeRound::Cell(6, 11));  // then left
}

TEST(ArcadeRound, AtMostFourKeysAStepAndSixThousandInAll) {
  ArcadeRound round("flappy", 7);
  // Five presses in one step leave four in the trace.
  round.step({"f", "f", "f", "f", "f"});
  EXPECT_EQ(round.trace().size(), 4u);
  ArcadeRound snake("snake", 7);
  // Up to 8000 presses are offered, but the round may end sooner, so the check below is an upper
  // bound and does not show that the limit was reached.
  for (int i = 0; i < 2000 && !snake.dead(); ++i) snake.step({"u", "d", "u", "d"});
  EXPECT_LE(snake.trace().size(), ArcadeRound::kMaxTrace);
}

TEST(ArcadeRound, ReplayingATraceGivesTheSameRound) {
  ArcadeRound played("flappy", 99);
  // A press every 23 steps. The bound of 5000 keeps the loop finite, and the round must die within
  // it because the replay is expected to be dead.
  for (std::uint32_t i = 0; !played.dead() && i < 5000; ++i) played.step(i % 23 == 0 ? std::vector<std::string>{"f"} : std::vector<std::string>{});
  ArcadeRound replayed("flappy", 99);
  // The trace holds only steps with presses, so the tick count is needed to replay the quiet steps
  // after the last one.
  replayed.replay(played.trace(), played.ticks());
  EXPECT_TRUE(replayed.dead());
  EXPECT_EQ(replayed.ticks(), played.ticks());
  EXPECT_EQ(replayed.score(), played.score());
  EXPECT_EQ(replayed.trace(), played.trace());
}

// The rounds of the shared table, which the arcade page plays too: the same presses give the same
// round, and every trace a round records, whole or cut at a checkpoint, is one the launcher sends.
TEST(ArcadeRound, PlaysTheSharedRoundsExactly) {
  auto table = json::parse_value(read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/arcade-traces.json"));
  ASSERT_TRUE(table);
  ASSERT_GE((*table)["rounds"].size(), 6u);
  for (const auto& r : (*table)["rounds"]) {
    SCOPED_TRACE(r["name"].get<std::string>());
    ArcadeRound round(r["game"], r["seed"].get<std::uint64_t>());
    std::map<std::uint32_t, std::vector<std::string>> presses;
    // Each entry is a step number and the keys pressed in it. If a step is listed twice, the later
    // entry replaces the earlier.
    for (const auto& p : r["presses"]) presses[p[0].get<std::uint32_t>()] = p[1].get<std::vector<std::string>>();
    const auto max_steps = r["maxSteps"].get<std::uint32_t>();
    while (!round.dead() && round.ticks() < max_steps) {
      // The tick count is read before the step, so presses listed under 0 go into the very first
      // step.
      auto it = presses.find(round.ticks());
      round.step(it == presses.end() ? std::vector<std::string>{} : it->second);
    }
    const auto& expect = r["expect"];
    EXPECT_EQ(round.ticks(), expect["ticks"].get<std::uint32_t>());
    EXPECT_EQ(round.dead(), expect["dead"].get<bool>());
    EXPECT_EQ(round.score(), expect["score"].get<std::int64_t>());
    // An equal final seed shows that the round drew as many random numbers as the table expects,
    // even where a surplus draw changed nothing visible.
    EXPECT_EQ(round.seed(), expect["seedAfter"].get<std::uint32_t>());
    json::Json trace = json::Json::array();
    for (const auto& input : round.trace()) trace.push_back({input.tick, input.key});
    EXPECT_EQ(trace, expect["trace"]);
    if (round.game() == "snake") {
      json::Json cells = json::Json::array();
      for (const auto& [column, row] : round.snake()) cells.push_back({column, row});
      EXPECT_EQ(cells, expect["snake"]);
      // With no food on the board this is null, which the table must then hold as well.
      const json::Json fruit = round.fruit() ? json::Json{round.fruit()->first, round.fruit()->second} : json::Json();
      EXPECT_EQ(fruit, expect["fruit"]);
    } else {
      // Compared exactly, without a tolerance: the page and this replay must do the same
      // floating-point operations in the same order.
      EXPECT_EQ(round.y(), expect["y"].get<double>());
      json::Json pipes = json::Json::array();
      for (const auto& pipe : round.pipes()) pipes.push_back({pipe.x, pipe.gap_top, pipe.passed});
      EXPECT_EQ(pipes, expect["pipes"]);
    }
    // Cuts the round every 240 ticks; one of 500 ticks is tried at 240 and 480. An input with tick
    // 240 belongs to the step after the first cut, so only smaller ticks are sent.
    for (std::uint32_t at = 240; at <= round.ticks(); at += 240) {
      std::vector<ArcadeInput> sent;
      for (const auto& input : round.trace())
        if (input.tick < at) sent.push_back({input.tick, input.key});
      EXPECT_TRUE(build_arcade_checkpoint("run-1", at, std::move(sent))) << at;
    }
    // The whole trace is tried at the final tick as well, since a round seldom ends on a multiple
    // of 240.
    std::vector<ArcadeInput> whole;
    for (const auto& input : round.trace()) whole.push_back({input.tick, input.key});
    EXPECT_TRUE(build_arcade_checkpoint("run-1", round.ticks(), std::move(whole)));
  }
}

}  // namespace
}  // namespace velmora::test
