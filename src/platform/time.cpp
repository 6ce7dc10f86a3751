/*
 * Floors wall time to whole seconds and clamps negatives: -0.5 s floors to -1, answered as 0.
 */
#include "platform/time.h"

#include <chrono>

namespace velmora {

std::uint64_t unix_time_secs(const platform::Clock& clock) {
  auto secs = std::chrono::floor<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace velmora
