/*
 * Feeds the reload guard a series of page ends at made-up times and checks what it decides for
 * each. No test waits: the guard takes the time as an argument, so a minute or an hour passes by
 * addition alone.
 */
#include "platform/page_reload_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct Case {
  std::string name;
  std::vector<std::chrono::milliseconds> ends;  // when each end is seen, from the start
  std::vector<PageEndAction> expected;
};

TEST(PageReloadGuard, ReloadsAtMostThreeTimesWithinAMinuteThenStaysGivenUp) {
  constexpr auto R = PageEndAction::reload;
  constexpr auto G = PageEndAction::give_up;
  // The limit is exact: with reloads at 0, 1 and 2 s, an end at 59.999 s is given up, while at 60
  // s the first reload no longer counts and a fourth is allowed.
  const std::vector<Case> cases = {
      {"one end", {0ms}, {R}},
      {"four quick ends", {0ms, 10ms, 20ms, 30ms}, {R, R, R, G}},
      {"the fourth just inside the minute", {0ms, 1s, 2s, 59'999ms}, {R, R, R, G}},
      {"the first reload a full minute old no longer counts", {0ms, 1s, 2s, 60s}, {R, R, R, R}},
      {"ends spread over minutes", {0ms, 40s, 80s, 120s, 160s, 200s}, {R, R, R, R, R, R}},
      {"a window slides: three in the last minute", {0ms, 30s, 61s, 62s, 63s}, {R, R, R, R, G}},
      {"given up stays given up after a quiet hour", {0ms, 1ms, 2ms, 3ms, 3600s}, {R, R, R, G, G}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new guard for each case, since giving up is permanent.
    PageReloadGuard guard;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    std::vector<PageEndAction> actions;
    for (auto at : c.ends) actions.push_back(guard.on_page_ended(start + at));
    EXPECT_EQ(actions, c.expected);
  }
}

TEST(PageReloadGuard, CountsOnlyTheReloadsOfTheLastMinute) {
  PageReloadGuard guard;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  guard.on_page_ended(start);
  guard.on_page_ended(start + 30s);
  EXPECT_EQ(guard.recent_reloads(), 2u);
  // At 75 s the first reload is 75 s old and gone, the second is 45 s old, and this one makes two
  // again.
  guard.on_page_ended(start + 75s);
  EXPECT_EQ(guard.recent_reloads(), 2u);  // the first has left the minute
}

}  // namespace
}  // namespace velmora
