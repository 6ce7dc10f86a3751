#pragma once
// Bytes from the operating system's cryptographic random source.

#include <cstddef>
#include <string>

#include "util/result.h"

namespace velmora::platform {

// Fills `size` bytes at `out` from getrandom(2).
Status fill_random(void* out, std::size_t size);

// `n` random bytes.
Result<std::string> random_bytes(std::size_t n);

}  // namespace velmora::platform
