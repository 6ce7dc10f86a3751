/*
 * Answers the time either straight from the system or from two stored points that change only
 * through explicit calls. One mutex guards both points, so each read gives a whole value, but a
 * wall read followed by a monotonic one may straddle a change.
 */
#include "platform/clock.h"

namespace velmora::platform {

std::chrono::system_clock::time_point RealClock::wall_now() const { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point RealClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

const Clock& real_clock() {
  static const RealClock clock;
  return clock;
}

ManualClock::ManualClock() : ManualClock(std::chrono::system_clock::now(), std::chrono::steady_clock::now()) {}

ManualClock::ManualClock(std::chrono::system_clock::time_point wall, std::chrono::steady_clock::time_point monotonic)
    : wall_(wall), monotonic_(monotonic) {}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualClock::advance(std::chrono::nanoseconds step) {
  std::lock_guard lock(mutex_);
  // A clock's tick may be coarser than a nanosecond, and the cast cuts towards zero: with
  // microsecond ticks, 1,500 ns moves it by 1.
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
  monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
}

void ManualClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

}  // namespace velmora::platform
