/*
 * Loads a regular file into a string through one descriptor, first filling a buffer of the size
 * fstat reported and then reading chunks until end of file, so that a file growing meanwhile is
 * still held to the limit.
 */
#include "auth/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps a named pipe in the place of the file from stalling the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? FileReadError::missing : FileReadError::unreadable;
  struct stat st {};
  // Asking the open descriptor rather than the path ties the type and size to the very file that
  // is read below.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileReadError::unreadable;
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return FileReadError::too_large;

  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileReadError::unreadable;
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  // A file that grew meanwhile: read on, within the limit.
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileReadError::unreadable;
    if (n == 0) break;
    // The string never exceeds limit here, so the subtraction cannot wrap. With limit 5000 and
    // 4990 bytes held, 10 more are appended and 11 are refused.
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return FileReadError::too_large;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace velmora
