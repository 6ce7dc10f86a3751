/*
 * Checks a package URL and rebuilds it as an https address on the service host. The path is
 * resolved before it is tested, and the same resolved text goes into the result, so the path that
 * was checked is the path that is requested.
 */
#include "community/asset_origin.h"

#include <vector>

#include "core/app_config.h"
#include "net/url_parts.h"

namespace velmora {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_single_dot(std::string_view segment) { return segment == "." || same_text_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || same_text_ignoring_case(segment, ".%2e") || same_text_ignoring_case(segment, "%2e.") ||
         same_text_ignoring_case(segment, "%2e%2e");
}

}  // namespace

std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t from = path.starts_with('/') ? 1 : 0;
  // The <= lets a path ending in a slash yield one last empty segment, so "/a/" stays "/a/"
  // instead of becoming "/a".
  while (from <= path.size()) {
    std::size_t end = path.find('/', from);
    const bool last = end == std::string_view::npos;
    if (last) end = path.size();
    const std::string_view segment = path.substr(from, end - from);
    if (is_double_dot(segment)) {
      // A double dot at the root has nothing to remove and is dropped: "/../x" gives "/x".
      if (!kept.empty()) kept.pop_back();
      // A final dot segment names a folder, so an empty segment keeps the closing slash: "/a/b/.."
      // gives "/a/".
      if (last) kept.push_back("");
    } else if (is_single_dot(segment)) {
      if (last) kept.push_back("");
    } else {
      kept.push_back(segment);
    }
    from = end + 1;
  }
  std::string out;
  for (std::string_view segment : kept) {
    out += '/';
    out.append(segment);
  }
  return out.empty() ? "/" : out;
}

Result<std::string> package_download_address(std::string_view url) {
  auto parts = net::parse_url_parts(url);
  if (!parts) return error_from_message("Invalid asset URL.");
  const bool known_host = same_text_ignoring_case(parts->host, kVelmoraServiceHost) ||
                          same_text_ignoring_case(parts->host, kVelmoraAssetAltHost);
  // A backslash is a separator to some servers and not to others: no package address needs one.
  const bool plain_path = parts->path.find('\\') == std::string::npos;
  const std::string path = resolve_dot_segments(parts->path);
  // The prefix is tested on the resolved path: "/cosmetics/%2e%2e/x" has become "/x" here and is
  // refused.
  if (parts->scheme != "https" || !known_host || parts->has_credentials || !plain_path ||
      !path.starts_with("/cosmetics/"))
    return error_from_message("Invalid asset origin.");
  // The alternate host is accepted as input, but the result names the main service host; a port is
  // carried over only when the URL spelled one out.
  std::string address = "https://" + std::string(kVelmoraServiceHost);
  if (parts->explicit_port) address += ":" + parts->port;
  address += path;
  if (parts->query) address += "?" + *parts->query;
  return address;
}

}  // namespace velmora
