#pragma once
// A project's releases with their verdict for the target instance, newest first, as the release
// chooser lists them; answers for real instances stay a minute in the manager's cache.

#include <filesystem>
#include <optional>
#include <string>

#include "core/store.h"
#include "modrinth/content_manager.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::int64_t kVersionCacheSeconds = 60;
inline constexpr std::size_t kVersionCacheCapacity = 128;

struct VersionsRequest {
  std::string projectId;
  std::string instanceId;                  // an instance id, or "new"
  std::optional<std::string> projectType;  // only "datapack" changes the verdict
};

// The VersionChoice array (for "new": the new-instance plan list, never cached). Errors are the
// instance lookup's, the lookups' and the request's texts.
Result<json::OrderedJson> modrinth_versions(ContentManager& manager, Store& store,
                                            const std::filesystem::path& runtimes, const VersionsRequest& request);

}  // namespace velmora
