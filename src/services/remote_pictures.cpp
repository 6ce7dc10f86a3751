/*
 * Judges picture addresses by their text alone; no request is made. A news address is split into
 * parts and each part is tested, while a server picture must start with the exact base text and
 * leave a remainder that passes the path rule. news_picture builds its candidate first and then
 * sends it through the same news check.
 */
#include "services/remote_pictures.h"

#include "core/app_config.h"
#include "net/url_parts.h"

namespace velmora {
namespace {

constexpr std::string_view kServerMediaPrefix = "minecraft_servers/";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_media_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '@' || c == '_';
}

}  // namespace

bool is_server_media_path(std::string_view path) {
  if (path.size() < kServerMediaPrefix.size() || !path.starts_with(kServerMediaPrefix)) return false;
  if (!path.ends_with(".png")) return false;
  // The byte rule below allows dots and slashes, so "minecraft_servers/../x.png" would pass all
  // the other tests and is stopped only here.
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  for (char c : path) {
    if (!is_media_path_byte(c)) return false;
  }
  return true;
}

bool is_news_picture_address(std::string_view url) {
  auto parts = net::parse_url_parts(url);
  if (!parts) return false;
  // Only the address side is lowered, so the host constant must itself be lower case to match.
  return ascii_lower(parts->scheme) == "https" && ascii_lower(parts->host) == kLauncherContentHost &&
         !parts->has_credentials && !parts->explicit_port;
}

bool is_server_picture_address(std::string_view url) {
  return url.starts_with(kServerMediaBase) && is_server_media_path(url.substr(kServerMediaBase.size()));
}

std::string news_picture(std::string_view raw) {
  if (raw.empty()) return {};
  std::string candidate;
  // "//host/x.png" names a host of its own, so it is not prefixed and then fails for want of a
  // scheme.
  if (raw.starts_with("/") && !raw.starts_with("//")) {
    candidate = "https://" + std::string(kLauncherContentHost) + std::string(raw);
  } else {
    candidate = std::string(raw);
  }
  return is_news_picture_address(candidate) ? candidate : std::string();
}

}  // namespace velmora
