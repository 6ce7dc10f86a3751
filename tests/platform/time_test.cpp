/*
 * Checks the conversion to whole Unix seconds and the hand-moved clock that stands in for real
 * time. Its wall and monotonic times advance together, but setting the wall time moves that one
 * alone.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(Time, UnixSecondsAreWholeAndNeverBefore1970) {
  const system_clock::time_point epoch{};
  platform::ManualClock clock(epoch + milliseconds(1'700'000'000'999), std::chrono::steady_clock::time_point{});
  // The 999 ms are cut off, not rounded up.
  EXPECT_EQ(unix_time_secs(clock), 1'700'000'000u);
  clock.set_wall(epoch - milliseconds(500));
  // The result is unsigned, so a time before 1970 must become 0 instead of wrapping to a huge
  // number.
  EXPECT_EQ(unix_time_secs(clock), 0u);
  clock.set_wall(epoch - seconds(86400));
  EXPECT_EQ(unix_time_secs(clock), 0u);

  const auto real = unix_time_secs();
  EXPECT_GT(real, 1'600'000'000u);
}

TEST(Time, ManualClockMovesOnlyWhenTold) {
  platform::ManualClock clock;
  const auto wall = clock.wall_now();
  const auto mono = clock.monotonic_now();
  // Reads run alongside the 1000 steps of 1 ms; a lost step would leave the sum short of one
  // second.
  std::thread mover([&] {
    for (int i = 0; i < 1000; ++i) clock.advance(milliseconds(1));
  });
  for (int i = 0; i < 1000; ++i) (void)clock.monotonic_now();
  mover.join();
  EXPECT_EQ(clock.wall_now() - wall, seconds(1));
  EXPECT_EQ(clock.monotonic_now() - mono, seconds(1));
  clock.set_wall(wall);
  EXPECT_EQ(clock.wall_now(), wall);
  EXPECT_EQ(clock.monotonic_now() - mono, seconds(1)) << "setting the wall time leaves the monotonic time";
}

}  // namespace
}  // namespace velmora
