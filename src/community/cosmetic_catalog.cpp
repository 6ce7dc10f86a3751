/*
 * Answers from the cached catalogue while it is fresh, holding the lock from the age check to the
 * store so that waiting callers find the new copy.
 */
#include "community/cosmetic_catalog.h"

#include "community/limited_reads.h"
#include "community/service_request.h"
#include "core/app_config.h"

namespace velmora {

CatalogCache& catalog_cache() {
  static CatalogCache cache;
  return cache;
}

Result<json::OrderedJson> fetch_cosmetic_catalog(Auth& auth, CatalogCache& cache) {
  std::lock_guard held(cache.lock);
  const auto now = auth.clock().monotonic_now();
  if (cache.fetched && now - *cache.fetched < kCatalogLifetime) return cache.catalog;
  auto answer = read_service_response(
      auth.web_client(), get_request(std::string(kVelmoraServiceBase) + "/v1/assets?features=custom-aura"),
      "Cosmetics unavailable.");
  if (!answer) return answer.error();
  // Read again so the lifetime starts when the answer arrived, not before a slow request.
  cache.fetched = auth.clock().monotonic_now();
  cache.catalog = *answer;
  return answer;
}

}  // namespace velmora
