#pragma once
// How many cores sat idle lately, from the kernel's CPU time counters (/proc/stat).

#include <cstdint>
#include <optional>

namespace velmora::platform {

class IdleCores {
 public:
  // The number of cores (fractional) that were idle since the previous sample; nothing for the
  // first sample, when no time passed or when the counters cannot be read.
  std::optional<double> sample();

 private:
  std::uint64_t idle_ = 0;
  std::uint64_t total_ = 0;
  bool started_ = false;
};

}  // namespace velmora::platform
