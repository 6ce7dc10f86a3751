#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace velmora {

// Whole seconds since 1970-01-01 UTC by `clock`'s wall time; 0 when the clock lies before 1970.
std::uint64_t unix_time_secs(const platform::Clock& clock = platform::real_clock());

}  // namespace velmora
