#pragma once
// The managed state behind the catalogue and installed-content commands: one HTTP client for the
// Modrinth API and the caches and locks those commands share.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modrinth/category.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "util/fifo_permit.h"
#include "util/guarded.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::uint64_t kModrinthBodyLimit = 8 * 1024 * 1024;
inline constexpr std::chrono::seconds kModrinthTimeout{90};
// The answer when a request cannot be sent or no answer arrives.
inline constexpr std::string_view kModrinthUnavailableText = "Modrinth is unavailable. Try again.";


struct CategoryCacheEntry {
  std::chrono::steady_clock::time_point fetched_at;
  std::vector<Category> category_list;
};

struct VersionCacheEntry {
  std::chrono::steady_clock::time_point stored_at;
  json::OrderedJson answer;
};

// The settings every Modrinth API request runs with: the user agent, 90 s for the whole
// request, no redirects, no client-side body limit (modrinth_get counts the body itself).
net::ClientOptions modrinth_client_options();

struct ContentManager {
  explicit ContentManager(const platform::Clock& clock = platform::real_clock(),
                          net::ClientOptions options = modrinth_client_options());

  // Every Modrinth API request goes through this one client.
  net::HttpClient api_client;
  // At most one content change at a time in this process.
  FifoPermit content_operation_lock;
  // Held across the category request, so that one request serves every waiting caller.
  std::mutex category_mutex;
  std::optional<CategoryCacheEntry> category_cache;
  // Project id -> icon address ("" = no usable icon); entries are only added or replaced.
  Guarded<std::map<std::string, std::string>> project_icons;
  // Held around one icon look-up, from consulting project_icons until it has been updated.
  FifoPermit icon_lookup_lock;
  // When the last icon look-up failed.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> icon_failure_at;
  // Held across the requests of a release listing; key -> answer.
  std::mutex version_mutex;
  std::map<std::string, VersionCacheEntry> version_cache;

  const platform::Clock& clock;
};

std::shared_ptr<ContentManager> content_manager_new(const platform::Clock& clock = platform::real_clock());

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The API base address followed by `path` (already made safe by the caller) and the pairs,
// form-encoded, after a "?" (none without pairs).
std::string modrinth_url(std::string_view path, const QueryPairs& query);

// One GET of an API path: the parsed document of the answer, whatever its JSON type, or one of
// "Modrinth is unavailable. Try again.", "Modrinth rate limit reached. Try again shortly.",
// "Modrinth request failed (HTTP <status>).", "Modrinth response is too large.",
// "Modrinth response interrupted.", "Invalid Modrinth response.". Nothing is retried.
// The request goes through the given client with its own settings (user agent, time-out,
// redirects); the manager's forms use the catalogue's client.
Result<json::Json> modrinth_get(const net::HttpClient& client, std::string_view path, const QueryPairs& query = {});
Result<json::Json> modrinth_get(const ContentManager& manager, std::string_view path, const QueryPairs& query = {});

// One POST of a JSON body to an API path; the answer and its failures as for modrinth_get.
Result<json::Json> modrinth_post(const net::HttpClient& client, std::string_view path, const json::Json& body);
Result<json::Json> modrinth_post(const ContentManager& manager, std::string_view path, const json::Json& body);

// Whole seconds from `since` to the manager clock's now (0 when the clock went backwards).
std::int64_t whole_seconds_since(const ContentManager& manager, std::chrono::steady_clock::time_point since);

}  // namespace velmora
