/*
 * Decides whether a target may be handed to the desktop's opener and, if so, starts that program
 * with it. Every start goes through the check first, and a refusal is returned before any process
 * exists.
 */
#include "platform/open_external.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/process.h"
#include "platform/url_parser.h"

namespace velmora::platform {
namespace {

bool is_web_address(std::string_view target) {
  auto url = parse_url(target, CURLU_ALLOW_SPACE);
  if (!url) return false;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  return scheme == "https" && host && !host->empty() && !url_part(url.get(), CURLUPART_USER) &&
         !url_part(url.get(), CURLUPART_PASSWORD);
}

}  // namespace

Status check_open_target(std::string_view target) {
  const bool control = std::any_of(target.begin(), target.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters, refusing UTF-8 folder names.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!control && target.starts_with("/")) {
    struct stat st {};
    // stat follows links, so a link to a folder is accepted.
    if (::stat(std::string(target).c_str(), &st) != 0) return error_from_message(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return error_from_message(std::strerror(ENOTDIR));
    return {};
  }
  if (!control && target.starts_with("https://") && is_web_address(target)) return {};
  return error_from_message("Only web pages and folders can be opened.");
}

Status open_external(std::string_view target, const std::string& opener) {
  if (Status allowed = check_open_target(target); !allowed) return allowed;
  ProcessOptions options;
  options.argv = {opener, std::string(target)};
  Result<ChildProcess> child = start_process(options);
  if (!child) return child.error();
  child->detach();
  return {};
}

}  // namespace velmora::platform
