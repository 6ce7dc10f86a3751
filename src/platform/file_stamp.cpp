/*
 * Flattens stat results into comparable stamps with both file times in nanoseconds, and judges
 * from one read's two stamps and its starting time whether the stamp can vouch for the bytes read.
 */
#include "platform/file_stamp.h"

#include <time.h>

#include <algorithm>

namespace velmora::platform {
namespace {

// FAT keeps modification times in steps of two seconds; every other common file system is finer.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(at.tv_nsec);
}

}  // namespace

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> stamp_at(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::int64_t file_clock_now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool read_was_settled(const ReadStamps& stamps, std::int64_t began_ns) {
  if (!(stamps.before == stamps.after)) return false;
  // The later time decides, because setting a modification time back still moves the change time
  // forward.
  const std::int64_t last_change = std::max(stamps.before.modified_ns, stamps.before.changed_ns);
  // Strictly less: for a read begun at 10 s, a last change at 7.9 s counts as settled, one at
  // exactly 8 s does not.
  return last_change < began_ns - kSettledNs;
}

}  // namespace velmora::platform
