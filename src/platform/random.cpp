/*
 * Fills buffers from getrandom, looping until every byte is there or the call fails.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace velmora::platform {

Status fill_random(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return error_from_message(std::string("The system random source failed: ") + std::strerror(errno));
    }
    // A call may deliver less than asked: after 256 of 300 bytes, the next one fetches the last
    // 44.
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> random_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  // On failure the partly filled string is dropped and only the error returned.
  if (Status st = fill_random(bytes.data(), n); !st) return st.error();
  return bytes;
}

}  // namespace velmora::platform
