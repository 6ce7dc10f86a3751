#include "platform/idle_cores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// The first sample only starts the count. With a busy thread on every core in between, the next
// one finds most of the machine busy (other programs only take more), and never more cores than
// it has. Not "less than one core": a scheduler that takes a few milliseconds to spread the
// threads leaves a share of every core idle, more cores idle the larger the machine.
TEST(IdleCores, CoresKeptBusyAreNotCountedIdle) {
  IdleCores idle;
  EXPECT_FALSE(idle.sample());
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  for (long i = 0; i < cores; ++i)
    spinners.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  idle.sample();  // from here on every core spins
  while (std::chrono::steady_clock::now() < until) {
  }
  const auto busy = idle.sample();
  stop = true;
  for (auto& t : spinners) t.join();
  ASSERT_TRUE(busy);
  EXPECT_GE(*busy, 0.0);
  EXPECT_LT(*busy, 0.5 * static_cast<double>(cores));

  const auto after = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < after) {
  }
  const auto later = idle.sample();
  ASSERT_TRUE(later);
  EXPECT_LE(*later, static_cast<double>(cores) + 1e-9);
}

}  // namespace
}  // namespace velmora::platform
