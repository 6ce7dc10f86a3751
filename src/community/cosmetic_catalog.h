#pragma once
// The Velmora service's cosmetic catalogue (GET /v1/assets?features=custom-aura, no session), kept
// for 120 seconds in one process-wide cache. Callers wait for a fetch in progress and share it.
// The catalogue carries every package's key: it is never logged.

#include <chrono>
#include <mutex>
#include <optional>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::chrono::seconds kCatalogLifetime{120};

struct CatalogCache {
  std::mutex lock;  // held across the fetch
  std::optional<std::chrono::steady_clock::time_point> fetched;
  json::OrderedJson catalog;
};

// The process-wide cache.
CatalogCache& catalog_cache();

// A copy of the catalogue, fetched again once the cached one is 120 seconds old. A failure leaves
// the cache as it was and is answered even when an older catalogue is held. Failures:
// "Cosmetics unavailable." (no answer) and the texts of read_service_response.
Result<json::OrderedJson> fetch_cosmetic_catalog(Auth& auth, CatalogCache& cache = catalog_cache());

}  // namespace velmora
