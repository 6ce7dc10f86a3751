#pragma once
// The arcade's two games as the service replays them: a fixed-step simulation of 60 steps a
// second driven by a seed and the recorded inputs. The same seed and inputs always give the same
// round, so the service fake judges a run from its trace alone.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

class ArcadeRound {
 public:
  using Cell = std::pair<int, int>;  // column, row
  struct Pipe {
    double x = 0;
    double gap_top = 0;
    bool passed = false;
  };
  struct Input {
    std::uint32_t tick = 0;
    std::string key;
    bool operator==(const Input&) const = default;
  };

  static constexpr std::size_t kMaxTrace = 6000;
  static constexpr std::size_t kMaxKeysPerStep = 4;

  // "flappy" or "snake"; the seed is taken modulo 2^32.
  ArcadeRound(std::string game, std::uint64_t seed);

  // One step of 1/60 s with the keys pressed since the last one.
  void step(const std::vector<std::string>& keys);
  // The next number of the generator, in [0, 1).
  double random();

  // Steps the round from where it is up to `ticks` steps, each with the inputs of `trace` recorded
  // at it; stops early when the round ends.
  void replay(const std::vector<Input>& trace, std::uint32_t ticks);

  const std::string& game() const { return game_; }
  bool dead() const { return dead_; }
  std::uint32_t ticks() const { return ticks_; }
  std::int64_t score() const { return score_; }
  double y() const { return y_; }
  const std::vector<Pipe>& pipes() const { return pipes_; }
  const std::deque<Cell>& snake() const { return snake_; }
  const std::optional<Cell>& fruit() const { return fruit_; }
  const std::vector<Input>& trace() const { return trace_; }
  std::uint32_t seed() const { return seed_; }

 private:
  void place_food();
  void apply(const std::string& key);
  void step_flappy(double t);
  void step_snake(double t);

  std::string game_;
  std::uint32_t seed_;
  std::deque<Cell> snake_{{7, 10}, {6, 10}, {5, 10}};
  std::optional<Cell> fruit_;
  Cell direction_{1, 0};
  std::deque<Cell> turns_;
  std::vector<Pipe> pipes_;
  double y_ = 172;
  double velocity_ = -245;
  double spawn_ = 1.1;
  double clock_ = 0;
  std::int64_t score_ = 0;
  std::uint32_t ticks_ = 0;
  bool dead_ = false;
  std::vector<Input> trace_;
};

}  // namespace velmora::test
