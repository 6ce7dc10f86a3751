/*
 * Keeps a sliding window of reload times: after reloads at 0, 20 and 40 s, an end at 59 s gives up
 * for good, while a first one at 60 s would still reload.
 */
#include "platform/page_reload_guard.h"

namespace velmora {

PageEndAction PageReloadGuard::on_page_ended(std::chrono::steady_clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kPageReloadPeriod) reloads_.pop_front();
  if (given_up_ || reloads_.size() >= kMaxPageReloads) {
    given_up_ = true;
    return PageEndAction::give_up;
  }
  reloads_.push_back(now);
  return PageEndAction::reload;
}

}  // namespace velmora
