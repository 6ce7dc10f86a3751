/*
 * Reads at most a given number of bytes from the start or the end of a file, with both entry
 * points sharing one way of opening and one loop that continues after short or interrupted reads.
 */
#include "instances/log_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

// Reads up to `limit` bytes from the current position; stops at the end or at a read error.
std::string read_up_to(int fd, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t done = 0;
  while (done < limit) {
    ssize_t n = ::read(fd, out.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

int open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    // Non-blocking, so that opening a FIFO with no writer returns instead of hanging.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t limit) {
  int fd = open_for_reading(path);
  if (fd < 0) return std::nullopt;
  // The seek fails when the file is shorter than the limit, as it would land before byte 0, and
  // reading then starts at the beginning. With a limit of 4, a 10-byte file is read from byte 6.
  if (::lseek(fd, -static_cast<off_t>(limit), SEEK_END) < 0) ::lseek(fd, 0, SEEK_SET);
  std::string bytes = read_up_to(fd, limit);
  ::close(fd);
  return bytes;
}

std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit) {
  int fd = open_for_reading(path);
  if (fd < 0) return std::nullopt;
  std::string bytes = read_up_to(fd, limit);
  ::close(fd);
  return bytes;
}

}  // namespace velmora
