/*
 * Checks run_until_first_failure with real threads, and the index order that largest_first
 * returns. The runner answers the lowest index whose step returned false, or the step count if
 * none did. Thread timing varies, so the steps themselves wait on atomics to bring about the
 * overlap a case needs.
 */
#include "util/parallel_work.h"

#include <gtest/gtest.h>

#include "platform/child_wait.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace velmora {
namespace {

TEST(RunUntilFirstFailure, AnswersTheLowestFailingIndexAndStartsNothingAfterIt) {
  struct Case {
    std::size_t count;
    unsigned threads;
    std::set<std::size_t> failing;
    std::size_t answer;
  };
  // Zero steps answer 0, a thread count of 0 still runs the one step, and 16 threads for 3 steps
  // is allowed.
  const std::vector<Case> cases = {
      {0, 4, {}, 0},        {1, 0, {}, 1},          {50, 1, {}, 50},        {50, 8, {}, 50},
      {50, 1, {7}, 7},      {50, 8, {7}, 7},        {50, 8, {31, 7, 40}, 7}, {50, 3, {0}, 0},
      {50, 16, {49}, 49},   {3, 16, {1, 2}, 1},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    // Steps write these counts under the mutex, but the checks below read them without it. They
    // rely on no step still running once the runner has returned.
    std::vector<int> runs(c.count, 0);
    // With several threads and several failing steps, the lowest failing step finishes only after a
    // higher one has failed: it must still be the answer.
    const bool late_lowest = c.threads > 1 && c.failing.size() > 1;
    std::atomic<bool> higher_failed{false};
    const std::size_t answer = run_until_first_failure(c.count, c.threads, [&](std::size_t at) {
      const bool fails = c.failing.count(at) > 0;
      // For {31, 7, 40}, step 7 waits here until 31 or 40 has failed. The wait comes before the
      // lock is taken, otherwise it would keep the other steps from counting their runs.
      if (late_lowest && fails && at == *c.failing.begin()) test::wait_until([&] { return higher_failed.load(); });
      {
        std::lock_guard lock(mutex);
        ++runs[at];
      }
      if (fails && at != *c.failing.begin()) higher_failed = true;
      return !fails;
    });
    if (late_lowest) {
      EXPECT_TRUE(higher_failed.load()) << "a higher failing step ran while the lowest waited";
    }
    EXPECT_EQ(answer, c.answer) << c.count << " steps on " << c.threads << " threads";
    for (std::size_t at = 0; at < c.count; ++at) {
      if (at <= answer) {
        EXPECT_EQ(runs[at], 1) << "step " << at << " runs exactly once";
      } else {
        // A higher step may already have started when the failure came, so both 0 and 1 runs are
        // right.
        EXPECT_LE(runs[at], 1) << "step " << at;
      }
    }
    if (c.threads <= 1) {
      for (std::size_t at = answer + 1; at < c.count; ++at) EXPECT_EQ(runs[at], 0) << "one thread stops at the failure";
    }
  }
}

TEST(RunUntilFirstFailure, RunsStepsAtOnceUpToTheThreadCount) {
  std::atomic<int> running{0}, peak{0};
  // Once one step has waited in vain the later ones skip the wait, so a runner without overlap
  // costs one timeout and not forty.
  std::atomic<bool> gave_up{false};
  const std::size_t answer = run_until_first_failure(40, 4, [&](std::size_t) {
    const int now = ++running;
    int seen = peak.load();
    // A failed exchange reloads seen, so the loop ends when this step has raised the peak or
    // another has set it at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Each step stays until two have run at once; a runner that never overlaps steps ends the wait
    // only at its bound, and the peak below shows it.
    if (!gave_up && !test::wait_until([&] { return peak.load() >= 2; })) gave_up = true;
    --running;
    return true;
  });
  EXPECT_EQ(answer, 40u);
  EXPECT_LE(peak.load(), 4);
  EXPECT_GE(peak.load(), 2);
}

TEST(LargestFirst, OrdersBySizeKeepingEqualSizesInListOrder) {
  // The results are positions, not sizes: {2, 2, 1, 2} gives 0, 1, 3 for the equal twos, then 2
  // for the one.
  const std::vector<std::pair<std::vector<std::uint64_t>, std::vector<std::size_t>>> cases = {
      {{}, {}},
      {{5}, {0}},
      {{1, 3, 2}, {1, 2, 0}},
      {{2, 2, 1, 2}, {0, 1, 3, 2}},
      {{0, 56'000'000, 800'000, 56'000'000}, {1, 3, 2, 0}},
  };
  for (const auto& [sizes, order] : cases) EXPECT_EQ(largest_first(sizes), order) << sizes.size() << " sizes";
}

}  // namespace
}  // namespace velmora
