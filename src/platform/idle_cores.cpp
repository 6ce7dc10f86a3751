/*
 * Turns the growth of the kernel's cumulative CPU counters between two calls into a number of idle
 * cores. Each successful read becomes the baseline for the next call, even when no result is
 * returned, so callers sharing one object shorten each other's intervals.
 */
#include "platform/idle_cores.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace velmora::platform {
namespace {

struct CpuTimes {
  std::uint64_t idle = 0;   // idle and waiting for I/O
  std::uint64_t total = 0;  // every state, stolen time included
};

// The first line of /proc/stat: "cpu  user nice system idle iowait irq softirq steal ...", the
// time of all cores together.
std::optional<CpuTimes> read_cpu_times() {
  const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 512> buffer{};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view text(buffer.data(), length);
  if (!text.starts_with("cpu ")) return std::nullopt;
  CpuTimes times;
  std::string_view line = text.substr(0, text.find('\n'));
  line.remove_prefix(4);
  // Stops after steal, because the guest times that follow are already included in user and nice.
  for (int field = 0; field < 8; ++field) {
    while (line.starts_with(' ')) line.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // A shorter line is accepted once the first four columns, up to idle, are read.
    if (ec != std::errc()) return field >= 4 ? std::optional(times) : std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    times.total += value;
    if (field == 3 || field == 4) times.idle += value;
  }
  return times;
}

}  // namespace

std::optional<double> IdleCores::sample() {
  const auto times = read_cpu_times();
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (!times || cores < 1) return std::nullopt;
  // Compared before the baseline moves; if a counter fell, the unsigned differences below wrap and
  // must not be used.
  const bool counted = started_ && times->idle >= idle_ && times->total > total_;
  const std::uint64_t idle = times->idle - idle_;
  const std::uint64_t total = times->total - total_;
  idle_ = times->idle;
  total_ = times->total;
  started_ = true;
  if (!counted || idle > total) return std::nullopt;
  // If idle grew by 300 and total by 400 on 8 cores, this gives 6.0.
  return static_cast<double>(idle) / static_cast<double>(total) * static_cast<double>(cores);
}

}  // namespace velmora::platform
