#pragma once
// Metadata documents kept in the runtime cache (a version's minecraft.json, a Java component's
// manifest.json, a Fabric profile): checked before they are stored, read from the cache on later
// preparations, and fetched once again when the stored copy no longer reads or passes its checks.
// And the cache folders' lock files.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct CachedDocument {
  std::filesystem::path file;
  // Nothing, or why the document cannot be used.
  std::function<Status(const json::Json&)> check;
  // The bytes to store, fetched and checked for integrity.
  std::function<Result<std::string>()> fetch;
  std::string unreadable;  // the stored copy exists but cannot be read
  std::string invalid;     // the fetched bytes are not JSON
};

// The stored document when it reads and passes the check; otherwise the fetched one, which is
// stored (through a staging file) only once it has passed the same check.
Result<json::Json> load_cached_document(const CachedDocument& document);

// The lock on a cache folder's lock file, taken without waiting.
Result<platform::FileLock> take_cache_lock(const std::filesystem::path& file, std::string_view unable,
                                           std::string_view busy);

}  // namespace velmora
