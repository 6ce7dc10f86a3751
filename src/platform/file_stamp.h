#pragma once
// A file's identity and last-change times as the file system reports them. Two equal stamps of a
// file mean it was not written, truncated or replaced in between, provided its previous change lay
// well before the first stamp: the kernel may give two changes within one clock tick the same
// times, so a file changed just before it was stamped proves nothing (the same rule git applies to
// "racily clean" index entries).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora::platform {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamps of one read: taken from the open descriptor before the first byte and after the last.
struct ReadStamps {
  FileStamp before;
  FileStamp after;
};

FileStamp stamp_of(const struct stat& info);

// The stamp of the file itself at `path` (a link is not followed); none when it cannot be examined.
std::optional<FileStamp> stamp_at(const std::filesystem::path& path);

// The real-time clock in nanoseconds since 1970, on the scale of the file times.
std::int64_t file_clock_now_ns();

// True when a read that began at `began_ns` saw the file unchanged throughout and its last change
// lay far enough before that (more than the coarsest time stamp step of common file systems) that
// any later change must give it other times.
bool read_was_settled(const ReadStamps& stamps, std::int64_t began_ns);

}  // namespace velmora::platform
