/*
 * Wraps stat and lstat so that absence is an ordinary answer and any other failure an error.
 * is_there() reduces look_at() to a yes or no and passes its errors on.
 */
#include "platform/presence.h"

#include <cerrno>
#include <cstring>

namespace velmora::platform {

bool means_absent(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

std::string path_error_text(const std::string& what, const std::filesystem::path& path, int error_number) {
  return what + " " + path.string() + ": " + std::strerror(error_number) + ".";
}

Result<std::optional<struct stat>> look_at(const std::filesystem::path& path, Links links) {
  struct stat info {};
  const int answer = links == Links::followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (answer == 0) return std::optional<struct stat>(info);
  // Saved at once, because later library calls may change errno.
  const int error_number = errno;
  // A successful Result holding an empty optional: callers test the Result first, then the
  // optional.
  if (means_absent(error_number)) return std::optional<struct stat>();
  return error_from_message(path_error_text("Unable to look at", path, error_number));
}

Result<bool> is_there(const std::filesystem::path& path, Links links) {
  auto looked = look_at(path, links);
  if (!looked) return looked.error();
  return looked->has_value();
}

}  // namespace velmora::platform
