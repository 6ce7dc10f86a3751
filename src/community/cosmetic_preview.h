#pragma once
// Previews of catalogue cosmetics: the package is found in the catalogue, downloaded from the
// service host, verified and unpacked, and the preview kept as its compact JSON text in a
// process-wide cache of at most 64 entries and 96,000,000 bytes, oldest dropped first. The text is
// written once and shared by the cache and every answer made from it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "net/http_client.h"
#include "util/json_answer.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kPreviewCacheMaxEntries = 64;
inline constexpr std::uint64_t kPreviewCacheMaxBytes = 96'000'000;
inline constexpr std::uint64_t kPackageDownloadMaxBytes = 134'217'728;

struct PreviewCacheEntry {
  std::string key;  // item, ":", the catalogue hash
  json::SharedText preview;  // compact JSON
};

// The ordered list behind the preview lock, oldest first. Its users hold `lock` across lookup,
// download, unpacking and store, so one preview is made at a time and the others wait.
struct PreviewCache {
  std::mutex lock;
  std::list<PreviewCacheEntry> entries;

  // The entry's preview (null when there is none), the entry becoming the newest; caller holds
  // `lock`.
  json::SharedText take(const std::string& key);
  // Drops the oldest entries until the new one fits, then appends it unless it alone is over the
  // byte limit; caller holds `lock`.
  void store(std::string key, json::SharedText preview);
  std::uint64_t total_bytes() const;
};

// The process-wide cache.
PreviewCache& preview_cache();

// The options packages are downloaded under: no limit on the whole transfer, which only fails when
// no byte arrives for `stall_limit`; no redirects, no user agent, at most 128 MiB.
net::ClientOptions package_client_options(std::chrono::seconds stall_limit = std::chrono::seconds(30));

// The preview of `item` from this catalogue, its package downloaded on `client`'s connections
// under `download` (package_client_options). Failures: "Cosmetic unavailable.", "Missing asset
// hash.", "Missing cosmetic.", "Invalid asset URL.", "Invalid asset origin.", "Cosmetic download
// failed.", the download's and write_cosmetic_preview's texts. The preview comes as its written
// text.
Result<json::AnswerJson> preview_from_catalog(const json::OrderedJson& catalog, std::string_view item,
                                               const net::HttpClient& client, PreviewCache& cache,
                                               const net::ClientOptions& download);

// The preview of catalogue item `item`: the catalogue first (fetch_cosmetic_catalog, whose texts
// pass on), then preview_from_catalog on the same client (Auth's web client) under the package
// options, with the process-wide cache.
Result<json::AnswerJson> cosmetic_preview(Auth& auth, std::string_view item);

}  // namespace velmora
