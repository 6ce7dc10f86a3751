/*
 * Lists a project's releases with a compatibility verdict for one instance, and keeps finished
 * answers in the manager's version cache. A request for "new" leaves before the lock and the
 * cache. Otherwise the instance gives the cache key, and a miss fetches the project, then its
 * releases, and judges each one. Errors return before the store at the end, so they are never
 * cached.
 */
#include "modrinth/release_listing.h"

#include <algorithm>

#include "core/instance_folders.h"
#include "modrinth/compatibility.h"
#include "modrinth/lookups.h"
#include "modrinth/new_instance_plan.h"

namespace velmora {

Result<json::OrderedJson> modrinth_versions(ContentManager& manager, Store& store,
                                            const std::filesystem::path& runtimes, const VersionsRequest& request) {
  if (request.instanceId == "new") {
    return fetch_new_instance_versions(manager, runtimes,
                                       PlanRequest{request.projectId, request.projectType, std::nullopt, std::nullopt});
  }
  auto instance = find_instance_profile(store, request.instanceId);
  if (!instance) return instance.error();
  // The instance id is not part of the key: two instances with the same version and runtime share
  // an answer.
  const std::string key = instance->version + ":" + instance->runtime + ":" + request.projectId + ":" +
                          request.projectType.value_or("");

  // Held until return, fetches included, so a second caller with the same key waits and then hits
  // the cache; callers with other keys wait as well.
  std::lock_guard lock(manager.version_mutex);
  auto& cache = manager.version_cache;
  // Expired entries go first, so the search below cannot return one: an age of 59 seconds stays,
  // 60 goes.
  std::erase_if(cache, [&](const auto& item) {
    return whole_seconds_since(manager, item.second.stored_at) >= kVersionCacheSeconds;
  });
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second.answer;

  auto project = fetch_modrinth_project(manager, request.projectId);
  if (!project) return project.error();
  if (request.projectType == "datapack") project->project_type = "datapack";
  auto releases = fetch_modrinth_versions(manager, project->id, instance->version);
  if (!releases) return releases.error();

  json::OrderedJson answer = json::OrderedJson::array();
  for (const auto& release : *releases)
    answer.push_back(release_choice(release, check_release_compatibility(*project, release, *instance)));

  // The key is known to be new here, so making room at 128 entries keeps the cache at 128 after
  // the insert.
  if (cache.size() >= kVersionCacheCapacity) {
    auto oldest = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
      return a.second.stored_at < b.second.stored_at;
    });
    cache.erase(oldest);
  }
  cache[key] = VersionCacheEntry{manager.clock.monotonic_now(), answer};
  return answer;
}

}  // namespace velmora
