#pragma once
// Where a cosmetic package may be downloaded from.

#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora {

// The path with its dot segments resolved, "%2e" counting as ".": "/a/%2E%2e/b" -> "/b".
std::string resolve_dot_segments(std::string_view path);

// The address to download a package from: an https address on the service host or the alternate
// asset host, without user name or password, whose path (dot segments resolved) begins with
// "/cosmetics/"; it is sent to the service host with the same port, resolved path and query.
// Failures: "Invalid asset URL." (no absolute address), "Invalid asset origin.".
Result<std::string> package_download_address(std::string_view url);

}  // namespace velmora
