#pragma once
// The Minecraft news and Java Edition patch-notes feed: article lists cached an hour in
// cache/library/<kind>.json, with the saved copy answered (marked stale) when a refresh fails, and
// patch-notes documents fetched on demand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kFeedDocumentLimit = 2'097'152;

struct Feed {
  std::uint64_t fetchedAt = 0;
  bool stale = false;
  json::OrderedJson data;  // {"entries": [FeedArticle...]}
};

// Nothing unless the bytes hold all three keys once each, 1 to 120 entries that carry the seven
// text keys the page reads, and a fetchedAt at most 60 s ahead of the clock.
std::optional<Feed> read_cached_feed(std::string_view bytes);
// Compact JSON, keys fetchedAt, stale, data.
std::string serialize_feed(const Feed& feed);

// library_feed's work for "news" or "patches".
Result<std::string> library_feed(Store& store, std::string_view kind);
// The "body" text (not JSON-quoted) of the patch-notes document at `path` below the service's "/v2/".
Result<std::string> library_patch_notes(std::string_view path);

}  // namespace velmora
