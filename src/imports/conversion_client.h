#pragma once
// The HTTP client of the CurseForge conversion, the mod matching search and the export, apart
// from the catalogue's, and the two Modrinth release lookups the conversion and the search share.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kConversionUserAgent = "VelmoraLauncher/Preview (Modpack conversion)";
inline constexpr std::chrono::seconds kConversionTimeout{25};
// At most this many suitable releases are kept from one version list.
inline constexpr std::size_t kMatchingVersionLimit = 500;

// The settings of that client: its own user agent, 25 s per request, no redirects, no
// client-side body limit (each reader applies its own).
net::ClientOptions conversion_client_options();

// A new client for one run (a conversion, a search, an export); "Import failed: ..." when the
// HTTP library cannot be loaded.
Result<net::HttpClient> conversion_http_client();

// The release's game_versions holds `minecraft` and its loaders hold `loader` (exact texts).
bool version_value_matches(const json::Json& release, std::string_view minecraft, std::string_view loader);

// The project's releases that suit the version and loader, in the service's order, at most 500.
Result<std::vector<json::Json>> fetch_matching_versions(const net::HttpClient& client, std::string_view project_id,
                                                        std::string_view minecraft, std::string_view loader);

}  // namespace velmora
