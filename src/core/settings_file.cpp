#include "core/settings_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/settings_validation.h"
#include "platform/file_read.h"
#include "util/json_parse.h"
#include "util/unicode.h"

namespace velmora {
namespace {

Error os_error(int code) { return error_from_message(std::error_code(code, std::generic_category()).message()); }

Status close_fd(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

// Plain create-or-truncate write, no staging file.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return os_error(code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return close_fd(fd);
}

// Changes made after reading that reach the file only with the next save.
void adjust_in_memory(Settings& settings) {
  if (settings.concurrentDownloads == 0) settings.concurrentDownloads = 1;
  if (settings.concurrentDownloads > 16) settings.concurrentDownloads = 16;
  for (auto& profile : settings.profiles) {
    if (profile.name == "Mein Velmora") profile.name = "Velmora " + profile.version;
  }
}

}  // namespace

Result<Settings> load_settings_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    Settings defaults = default_settings();
    if (auto st = write_whole_file(path, serialize_settings(defaults, json::Layout::pretty)); !st) return st.error();
    return defaults;
  }
  // Any other failure to examine the file (permission denied, I/O error) must not lead to the
  // defaults being written over settings that may well exist.
  if (ec) return error_from_message(ec.message());

  auto text = read_whole_file(path);
  if (!text) return os_error(text.error().os_error);
  if (!is_valid_utf8(*text)) return error_from_message("stream did not contain valid UTF-8");
  auto value = json::parse_value(*text);
  if (!value) return value.error();
  auto settings = settings_from_json(*value);
  if (!settings) return settings.error();

  adjust_in_memory(*settings);
  if (auto st = validate_settings(*settings); !st) return st.error();
  return std::move(*settings);
}

}  // namespace velmora
