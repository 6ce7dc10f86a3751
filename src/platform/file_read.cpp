#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/large_pages.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

fs::file_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISBLK(mode)) return fs::file_type::block;
  return fs::file_type::unknown;
}

FileReadFailure not_regular(mode_t mode) {
  return FileReadFailure{FileReadError::unreadable, S_ISDIR(mode) ? EISDIR : S_ISLNK(mode) ? ELOOP : EINVAL,
                         type_of(mode)};
}

}  // namespace

Result<int, FileReadFailure> open_state_file(const fs::path& path, StateFileAccess access) {
  // Look first, so that a pipe or a device is never opened at all; the checks after the open
  // catch anything put in its place meanwhile.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) return not_regular(seen.st_mode);

  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  if (access == StateFileAccess::read) flags |= O_RDONLY;
  if (access == StateFileAccess::write) flags |= O_WRONLY | O_CREAT;
  if (access == StateFileAccess::lock) flags |= O_RDWR | O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) return not_regular(seen.st_mode);
    return FileReadFailure{err == ENOENT ? FileReadError::missing : FileReadError::unreadable, err};
  }
  Descriptor owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileReadFailure{FileReadError::unreadable, errno};
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  if (access == StateFileAccess::write) {
    // Only a file with content is truncated: on ext4 truncating even an empty file makes its
    // close start writing the file back at once, so every new file would cost a disk write (and
    // the next flush of any file would wait for all of them) instead of the usual late writeback.
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) return FileReadFailure{FileReadError::unreadable, errno};
    // A staging file left by an older version may be readable by others; the new content is not.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
      return FileReadFailure{FileReadError::unreadable, errno};
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    return FileReadFailure{FileReadError::unreadable, errno};
  return owned.release();
}

namespace {

// An open descriptor of the regular file at `path` and its size, tested against `limit` before
// anything is read; `stamps->before` is the file's stamp then.
Result<std::pair<int, std::uint64_t>, FileReadFailure> open_within(const fs::path& path, std::size_t limit,
                                                                   platform::ReadStamps* stamps) {
  auto opened = open_state_file(path, StateFileAccess::read);
  if (!opened) return opened.error();
  Descriptor fd(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return FileReadFailure{FileReadError::unreadable, errno};
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return FileReadFailure{FileReadError::too_large, EFBIG};
  if (stamps != nullptr) stamps->before = platform::stamp_of(st);
  return std::pair{fd.release(), static_cast<std::uint64_t>(st.st_size)};
}

// Fills `stamps->after` once the last byte is read.
std::optional<FileReadFailure> stamp_after(int fd, platform::ReadStamps* stamps) {
  if (stamps == nullptr) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileReadFailure{FileReadError::unreadable, errno};
  stamps->after = platform::stamp_of(st);
  return std::nullopt;
}

}  // namespace

Result<std::string, FileReadFailure> read_whole_file(const fs::path& path, std::size_t limit,
                                                     platform::ReadStamps* stamps) {
  auto opened = open_within(path, limit, stamps);
  if (!opened) return opened.error();
  Descriptor fd(opened->first);
  // A large file is read into large pages where the system has them: far fewer page faults. The
  // bytes are not zero-filled first: the reads write them, and what they did not reach is cut off.
  std::string bytes;
  grow_unwritten(bytes, static_cast<std::size_t>(opened->second));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileReadFailure{FileReadError::unreadable, errno};
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  // A file that grew meanwhile: read on, within the limit.
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileReadFailure{FileReadError::unreadable, errno};
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return FileReadFailure{FileReadError::too_large, EFBIG};
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (auto failed = stamp_after(fd.get(), stamps)) return *failed;
  return bytes;
}

Result<std::uint64_t, FileReadFailure> read_file_chunks(const fs::path& path, std::size_t limit,
                                                        const std::function<void(std::string_view)>& chunk,
                                                        platform::ReadStamps* stamps) {
  constexpr std::size_t kChunk = 256u << 10;
  auto opened = open_within(path, limit, stamps);
  if (!opened) return opened.error();
  Descriptor fd(opened->first);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileReadFailure{FileReadError::unreadable, errno};
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > limit - done) return FileReadFailure{FileReadError::too_large, EFBIG};
    done += static_cast<std::uint64_t>(n);
    chunk(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  if (auto failed = stamp_after(fd.get(), stamps)) return *failed;
  return done;
}

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string file_failure_text(const fs::path& path, const FileReadFailure& failure) {
  const std::string name = path.string();
  switch (failure.found) {
    case fs::file_type::symlink: return name + " is a symbolic link; links are not followed.";
    case fs::file_type::directory: return name + " is a folder, not a file.";
    case fs::file_type::fifo: return name + " is a named pipe, not a regular file.";
    case fs::file_type::socket: return name + " is a socket, not a regular file.";
    case fs::file_type::character:
    case fs::file_type::block: return name + " is a device, not a regular file.";
    default: break;
  }
  if (failure.kind == FileReadError::too_large) return name + " is too large.";
  return name + " cannot be opened: " + io_error_text(failure.os_error) + ".";
}

}  // namespace velmora
