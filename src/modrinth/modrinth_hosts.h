#pragma once
// Where the Modrinth API, its download host and its website are. Tests reach the same names
// through the transport override; nothing here changes for them.

#include <string_view>

namespace velmora::modrinth_hosts {

inline constexpr std::string_view kApiHost = "api.modrinth.com";
// API paths ("/search", "/project/x", ...) are appended to this directly.
inline constexpr std::string_view kApiBase = "https://api.modrinth.com/v2";
// The only host release files and project icons are taken from (https, port 443).
inline constexpr std::string_view kCdnHost = "cdn.modrinth.com";
// Project pages are kWebsite + "/project/" + id.
inline constexpr std::string_view kWebsite = "https://modrinth.com";

inline constexpr std::string_view kUserAgent = "VelmoraLauncher/Preview (Modrinth integration)";

}  // namespace velmora::modrinth_hosts
