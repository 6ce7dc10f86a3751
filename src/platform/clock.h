#pragma once
// Wall-clock and monotonic time behind one interface, so that tests can move time by hand.

#include <chrono>
#include <mutex>

namespace velmora::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time; may jump when the user or NTP sets the clock.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Time that only moves forward; for timeouts and intervals.
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

// The system's clocks.
class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override;
  std::chrono::steady_clock::time_point monotonic_now() const override;
};

// The process-wide real clock.
const Clock& real_clock();

// A clock that moves only when told; safe to read and move from several threads.
class ManualClock final : public Clock {
 public:
  ManualClock();  // starts at the real wall time and the real monotonic time of the moment
  ManualClock(std::chrono::system_clock::time_point wall, std::chrono::steady_clock::time_point monotonic);

  std::chrono::system_clock::time_point wall_now() const override;
  std::chrono::steady_clock::time_point monotonic_now() const override;

  // Moves both clocks forward by `step`.
  void advance(std::chrono::nanoseconds step);
  // Sets the wall clock alone (as when the user changes the system time).
  void set_wall(std::chrono::system_clock::time_point wall);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point monotonic_;
};

}  // namespace velmora::platform
