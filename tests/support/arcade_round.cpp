/*
 * Advances a round tick by tick: step() filters the keys, records the accepted ones with their
 * tick, applies them and then moves one of the two games. replay() feeds such a recording back
 * through step(), so both paths share the same rules. All chance comes from seed_, which makes the
 * number and order of random() calls part of the result.
 */
#include "support/arcade_round.h"

#include <algorithm>
#include <cmath>

namespace velmora::test {
namespace {

constexpr int kColumns = 18;
constexpr int kRows = 20;

std::optional<ArcadeRound::Cell> heading(const std::string& key) {
  if (key == "u") return ArcadeRound::Cell{0, -1};
  if (key == "d") return ArcadeRound::Cell{0, 1};
  if (key == "l") return ArcadeRound::Cell{-1, 0};
  if (key == "r") return ArcadeRound::Cell{1, 0};
  return std::nullopt;
}

}  // namespace

// The first fruit is drawn for both games, so a flappy round has also used one number before its
// first pipe.
ArcadeRound::ArcadeRound(std::string game, std::uint64_t seed)
    : game_(std::move(game)), seed_(static_cast<std::uint32_t>(seed)) {
  place_food();
}

// A 32-bit xorshift whose state is also its output. Seed 1 becomes 8193, then 270369, which
// returns about 0.000063; a zero state stays zero.
double ArcadeRound::random() {
  std::uint32_t x = seed_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  seed_ = x;
  return static_cast<double>(x) / 4294967296.0;
}

void ArcadeRound::place_food() {
  std::vector<Cell> free;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      if (std::find(snake_.begin(), snake_.end(), Cell{column, row}) == snake_.end()) free.push_back({column, row});
  if (free.empty()) {
    fruit_.reset();
    return;
  }
  fruit_ = free[static_cast<std::size_t>(std::floor(random() * static_cast<double>(free.size())))];
}

void ArcadeRound::apply(const std::string& key) {
  if (key == "f") {
    velocity_ = -245;
    return;
  }
  // step() has already checked the key, so the heading is present here.
  const Cell h = *heading(key);
  // Turns are checked against the last queued one, not the current direction: moving right, "u"
  // then "l" both queue, while "l" alone is refused as a reversal.
  const Cell last = turns_.empty() ? direction_ : turns_.back();
  const Cell reverse{-last.first, -last.second};
  if (turns_.size() < 2 && h != last && h != reverse) turns_.push_back(h);
}

void ArcadeRound::step(const std::vector<std::string>& keys) {
  if (dead_) return;
  for (std::size_t i = 0; i < keys.size() && i < kMaxKeysPerStep; ++i) {
    if (trace_.size() >= kMaxTrace) break;
    const std::string& key = keys[i];
    const bool flap = key == "f";
    if (!flap && !heading(key)) continue;
    if (flap != (game_ == "flappy")) continue;
    // The key is recorded even if apply() then drops the turn, under the tick before the
    // increment, which is what replay() matches.
    trace_.push_back({ticks_, key});
    apply(key);
  }
  const double t = 1.0 / 60.0;
  if (game_ == "flappy") {
    step_flappy(t);
  } else {
    step_snake(t);
  }
  ++ticks_;
}

void ArcadeRound::step_flappy(double t) {
  velocity_ = velocity_ + 610 * t;
  y_ = y_ + velocity_ * t;
  spawn_ = spawn_ - t;
  if (spawn_ <= 0) {
    pipes_.push_back({390, 65 + random() * 145, false});
    spawn_ = 1.95;
  }
  const double speed = 109 + static_cast<double>(std::min<std::int64_t>(score_, 15)) * 1.2;
  for (auto& pipe : pipes_) {
    pipe.x = pipe.x - speed * t;
    // A pipe is 48 wide, so it scores once, when its x falls below 32.
    if (!pipe.passed && pipe.x + 48 < 80) {
      pipe.passed = true;
      ++score_;
    }
    if (92 > pipe.x && 68 < pipe.x + 48 && (y_ - 14 < pipe.gap_top || y_ + 14 > pipe.gap_top + 132)) {
      dead_ = true;
      break;
    }
  }
  std::erase_if(pipes_, [](const Pipe& pipe) { return !(pipe.x > -60); });
  if (y_ < 15 || y_ > 369) dead_ = true;
}

void ArcadeRound::step_snake(double t) {
  clock_ = clock_ + t;
  const double interval = std::max(0.085, 0.155 - static_cast<double>(score_) * 0.002);
  if (clock_ < interval) return;
  // The remainder is kept so that moves keep their average pace although the interval is no
  // multiple of a step.
  clock_ = clock_ - interval;
  if (!turns_.empty()) {
    direction_ = turns_.front();
    turns_.pop_front();
  }
  const Cell head{snake_.front().first + direction_.first, snake_.front().second + direction_.second};
  const bool eats = fruit_ && *fruit_ == head;
  const bool outside = head.first < 0 || head.first >= kColumns || head.second < 0 || head.second >= kRows;
  // Unless the snake eats, its tail leaves this move, so the head may enter the tail's cell.
  const auto body_end = eats ? snake_.end() : std::prev(snake_.end());
  if (outside || std::find(snake_.begin(), body_end, head) != body_end) {
    dead_ = true;
    return;
  }
  snake_.push_front(head);
  if (eats) {
    ++score_;
    place_food();
    if (!fruit_) dead_ = true;
  } else {
    snake_.pop_back();
  }
}

// The trace must be in tick order, because `next` only moves forward.
void ArcadeRound::replay(const std::vector<Input>& trace, std::uint32_t ticks) {
  std::size_t next = 0;
  while (!dead_ && ticks_ < ticks) {
    while (next < trace.size() && trace[next].tick < ticks_) ++next;
    std::vector<std::string> keys;
    while (next < trace.size() && trace[next].tick == ticks_) keys.push_back(trace[next++].key);
    step(keys);
  }
}

}  // namespace velmora::test
