// The host rule, the path rule, the staging name and the metadata fetch of runtime downloads.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/curl_library.h"
#include "platform/url_parser.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::string_view kInvalidUrl = "Invalid runtime URL.";
constexpr std::string_view kNotAllowed = "Runtime downloads must use official Minecraft or loader HTTPS servers.";
constexpr std::string_view kInvalidPath = "Invalid runtime file path.";

using platform::curl;
using platform::url_part;


// C0 and C1 controls (C1 as UTF-8: C2 80 to C2 9F) and the characters Windows refuses in names.
bool has_forbidden_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed every UTF-8 byte from 0x80 up would be negative and
    // count as a control below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C2 85 is refused and C2 A0 passes; the bounds test keeps a C2 at the very end from reading
    // past the text.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    // The slash is absent because whole paths are tested here, with "/" as their separator.
    if (std::string_view(":*?\"<>|\\").find(static_cast<char>(c)) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Result<RuntimeUrl> is_allowed_runtime_url(std::string_view text) {
  // The length 4 is needed because the literal contains a NUL; without it the set would end after
  // "\r\n".
  if (text.find_first_of(std::string_view("\r\n\0 ", 4)) != std::string_view::npos)
    return error_from_message(std::string(kInvalidUrl));
  auto url = platform::parse_url(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return error_from_message(std::string(kInvalidUrl));
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  // Without the flag a URL that names no port would have no port part and be refused; with it
  // https yields "443", and an explicit ":8443" still fails.
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) return error_from_message(std::string(kInvalidUrl));
  const std::string host_name = ascii_lower(*host);
  // The whole name must match, so a subdomain of an allowed host is refused.
  const bool allowed_host = std::find(runtime_hosts::kAllowed.begin(), runtime_hosts::kAllowed.end(), host_name) !=
                            runtime_hosts::kAllowed.end();
  const bool credentials = url_part(url.get(), CURLUPART_USER).has_value() ||
                           url_part(url.get(), CURLUPART_PASSWORD).has_value() ||
                           url_part(url.get(), CURLUPART_OPTIONS).has_value();
  if (ascii_lower(*scheme) != "https" || !allowed_host || !port || *port != "443" || credentials)
    return error_from_message(std::string(kNotAllowed));
  curl().url_set(url.get(), CURLUPART_HOST, host_name.c_str(), 0);
  auto normalised = url_part(url.get(), CURLUPART_URL);
  if (!normalised) return error_from_message(std::string(kInvalidUrl));
  return RuntimeUrl{*normalised, host_name};
}

Result<std::filesystem::path> validate_runtime_path(std::string_view text) {
  auto refuse = [] { return error_from_message(std::string(kInvalidPath)); };
  if (text.empty() || text.size() > 240 || has_forbidden_character(text)) return refuse();
  // Joining an absolute path to a folder with operator/ would discard the folder.
  if (text.front() == '/') return refuse();
  size_t start = 0;
  // For "a/b" the segments start at 0 and 2, then start becomes 4 and the loop ends. Empty
  // segments are skipped, as back() on an empty view is undefined.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view segment = text.substr(start, end - start);
    // Also refuses "." and ".." wherever they stand.
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) return refuse();
    start = end + 1;
  }
  return std::filesystem::path(std::string(text));
}

Result<std::filesystem::path> runtime_file_name(const std::filesystem::path& target) {
  auto staging = net::staging_path(target, ".download");
  if (!staging) return error_from_message("Invalid runtime filename.");
  return std::move(*staging);
}

std::string display_path(const std::filesystem::path& path) {
  std::string text = path.string();
  // The longer prefix goes first, since the shorter one matches it too: "\\?\UNC\srv\x" becomes
  // "\\srv\x", and "\\?\C:\x" becomes "C:\x".
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
  return text;
}

Result<std::string> fetch_runtime_json(const net::HttpClient& client, std::string_view url, std::uint64_t limit) {
  auto allowed = is_allowed_runtime_url(url);
  if (!allowed) return allowed.error();
  std::string body;
  bool too_large = false;
  net::Request request;
  request.url = allowed->url;
  auto answer = client.send(request, [&](std::string_view chunk) {
    // Tested before appending, so the body never grows past the limit; a body of exactly `limit`
    // bytes is accepted.
    if (body.size() + chunk.size() > limit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  const long status = answer ? answer->status : answer.error().status;
  // The order of these tests picks the message: no status at all means the service was not
  // reached, and a status outside 200 to 299 is named before any size problem, so a huge 404 page
  // reads as HTTP 404.
  if (!answer && status == 0 && !too_large && answer.error().kind != net::FailureKind::TooLarge)
    return error_from_message("Minecraft runtime service is unavailable.");
  if (status < 200 || status > 299) return error_from_message("Runtime download failed (HTTP " + std::to_string(status) + ").");
  if (too_large || (!answer && answer.error().kind == net::FailureKind::TooLarge))
    return error_from_message("Runtime response is too large.");
  // Left for last: a 2xx status arrived, but the transfer did not complete.
  if (!answer) return error_from_message("Runtime download interrupted.");
  return body;
}

Result<json::Json> fetch_runtime_manifest(const net::HttpClient& client, std::string_view url) {
  auto body = fetch_runtime_json(client, url, kRuntimeMetadataLimit);
  if (!body) return body.error();
  auto value = json::parse_value(*body);  // also refuses documents nested too deeply
  if (!value) return error_from_message("Invalid runtime manifest.");
  return std::move(*value);
}

Result<std::string> sha1_file_hex(const std::filesystem::path& path) {
  // Opening a folder read-only succeeds on Linux and only the read fails. O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_message("Missing runtime file.");
  Sha1State digest;
  std::string block(65'536, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A signal can interrupt a read before it delivers data; that is retried and not taken as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    // The hash state is tested along with the read, so a digest that cannot be used ends the loop
    // here, with the file closed first.
    if (n < 0 || !digest) {
      ::close(fd);
      return error_from_message("Unable to read runtime file.");
    }
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  std::string hex = digest.hex();
  // An empty text is how a digest that could not be finished shows itself.
  if (hex.empty()) return error_from_message("Unable to read runtime file.");
  return hex;
}

}  // namespace velmora
