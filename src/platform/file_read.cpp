#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

Result<std::string, FileReadFailure> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps a named pipe in the place of the file from stalling the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return FileReadFailure{errno == ENOENT ? FileReadError::missing : FileReadError::unreadable, errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return FileReadFailure{FileReadError::unreadable, errno};
  if (!S_ISREG(st.st_mode)) return FileReadFailure{FileReadError::unreadable, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return FileReadFailure{FileReadError::too_large, EFBIG};

  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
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
  return bytes;
}

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace velmora
