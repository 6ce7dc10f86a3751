#pragma once
// When the web process behind a launcher window ends under it (a crash, or too little memory),
// the page is loaded again, but never in a loop: after kMaxPageReloads reloads within
// kPageReloadPeriod the next end gives up, and the window stays given up.

#include <chrono>
#include <cstddef>
#include <deque>

namespace velmora {

inline constexpr std::size_t kMaxPageReloads = 3;
inline constexpr std::chrono::seconds kPageReloadPeriod{60};

enum class PageEndAction { reload, give_up };

class PageReloadGuard {
 public:
  // Called once per end of the page's process, with the monotonic time it was seen.
  PageEndAction on_page_ended(std::chrono::steady_clock::time_point now);
  // Reloads within the period before the last end, that one's included.
  std::size_t recent_reloads() const { return reloads_.size(); }

 private:
  std::deque<std::chrono::steady_clock::time_point> reloads_;
  bool given_up_ = false;
};

}  // namespace velmora
