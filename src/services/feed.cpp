/*
 * Serves article lists from a disk cache backed by a download, and patch-notes text by download
 * alone. A list request holds its kind's lock throughout, then tries a fresh saved copy, the
 * network, and last the old copy marked stale. The download's error reaches the caller only when
 * no saved copy is usable. Saved bytes are validated on each load, and a copy that fails counts as
 * absent until the next successful download replaces it.
 */
#include "services/feed.h"

#include <sys/stat.h>

#include <mutex>

#include "core/app_config.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "services/feed_articles.h"
#include "services/limited_fetch.h"
#include "util/json_parse.h"
#include "util/json_tree.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The largest saved copy accepted is 2,097,151 bytes, one below the document limit.
constexpr std::size_t kCacheFileLimit = kFeedDocumentLimit - 1;
constexpr std::size_t kPatchNotesBodyLimit = 524'288;
constexpr std::uint64_t kFreshSeconds = 3600;
constexpr std::uint64_t kFutureTolerance = 60;

struct FeedKind {
  std::string_view name;
  std::string_view remote_path;
  FeedVariant variant;
};

// The position in this table also selects the lock in kind_lock, and the name becomes the cache
// file's name, so a new name must be usable as one.
constexpr FeedKind kFeedKinds[] = {
    {"news", "/v2/news.json", FeedVariant::news},
    {"patches", "/v2/javaPatchNotes.json", FeedVariant::patch_notes},
};

std::mutex& kind_lock(std::size_t index) {
  // Allocated once and never freed, so the locks stay valid for a thread still working while
  // static objects are destroyed at exit.
  static std::mutex* locks = new std::mutex[std::size(kFeedKinds)];
  return locks[index];
}

Result<json::Json> fetch_feed_json(const net::HttpClient& client, const std::string& url) {
  auto answer = fetch_limited(client, url);
  switch (answer.outcome) {
    case FetchOutcome::no_answer:
      return error_from_message("Feed is unavailable. Try again later.");
    case FetchOutcome::declared_large:
      return error_from_message("Feed response unavailable.");
    default:
      break;
  }
  // The status is judged before the state of the body: a 404 whose page is cut off reports an
  // unavailable response, not an interrupted download.
  if (!is_success_status(answer.status)) return error_from_message("Feed response unavailable.");
  if (answer.outcome == FetchOutcome::too_large) return error_from_message("Feed exceeds the size limit.");
  if (answer.outcome == FetchOutcome::interrupted) return error_from_message("Feed download interrupted.");
  auto document = json::parse_value(answer.body);
  if (!document) return error_from_message("Feed format unavailable.");
  return std::move(*document);
}

std::optional<Feed> load_saved_copy(const fs::path& path) {
  struct stat info {};
  // lstat does not follow links, so a link in the copy's place counts as no copy.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > kCacheFileLimit) return std::nullopt;
  // The limit is passed again because the file can grow between the size test and the read.
  auto bytes = read_whole_file(path, kCacheFileLimit);
  if (!bytes) return std::nullopt;
  return read_cached_feed(*bytes);
}

// Saving is best effort: on a failure the caller still answers the fresh feed, and the next
// request downloads again. The staging file lies in the same folder so that the rename stays
// within one file system.
void save_copy(const fs::path& folder, std::string_view kind, const Feed& feed) {
  if (!platform::create_directories(folder)) return;
  const fs::path staging = folder / (std::string(kind) + ".part");
  if (!platform::write_file(staging, serialize_feed(feed), false)) return;
  // One rename replaces the saved copy: a failure in between never loses it.
  (void)platform::rename_replace(staging, folder / (std::string(kind) + ".json"));
}

// The path goes into the service URL unescaped, so only characters without a special meaning there
// pass, which keeps out "?", "#" and "%". Refusing ".." keeps it below the folder:
// "javaPatchNotes/../x.json" fails although each of its characters is allowed. The prefix alone
// has 15 characters, so with ".json" the shortest path accepted has 20.
bool valid_patch_notes_path(std::string_view path) {
  if (path.size() < 15 || path.size() > 180) return false;
  if (!path.starts_with("javaPatchNotes/") || !path.ends_with(".json")) return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (char c : path) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '/' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::optional<Feed> read_cached_feed(std::string_view bytes) {
  auto tree = json::parse_tree(bytes);
  if (!tree || !tree->is_object()) return std::nullopt;
  const json::Node* fetched = nullptr;
  const json::Node* stale = nullptr;
  const json::Node* data = nullptr;
  // Walks the raw keys so that duplicates show: a second "stale" finds its slot filled and rejects
  // the copy. Unknown keys are skipped.
  for (std::size_t i = 0; i < tree->keys.size(); ++i) {
    const json::Node** slot = tree->keys[i] == "fetchedAt" ? &fetched
                              : tree->keys[i] == "stale"   ? &stale
                              : tree->keys[i] == "data"    ? &data
                                                           : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;
    *slot = &tree->items[i];
  }
  if (!fetched || !stale || !data) return std::nullopt;
  auto fetched_at = json::read_u64(fetched->value);
  if (!fetched_at || !stale->value.is_boolean() || !data->is_object()) return std::nullopt;
  // At clock time 1,000 a fetchedAt of 1,060 passes and 1,061 does not; otherwise a copy dated far
  // ahead would count as fresh until the clock caught up.
  if (*fetched_at > unix_time_secs() + kFutureTolerance) return std::nullopt;
  json::Json document = json::json_from_node(*data);
  auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array() || entries->empty() || entries->size() > 120) return std::nullopt;
  for (const json::Json& entry : *entries) {
    if (!entry.is_object()) return std::nullopt;
    // The records also carry "version" and "type", but a copy without those two still loads.
    for (const char* key : {"id", "title", "date", "summary", "image", "url", "contentPath"}) {
      auto it = entry.find(key);
      if (it == entry.end() || !it->is_string()) return std::nullopt;
    }
  }
  return Feed{*fetched_at, stale->value.get<bool>(), json::OrderedJson::parse(document.dump())};
}

std::string serialize_feed(const Feed& feed) {
  json::OrderedJson out = json::OrderedJson::object();
  out["fetchedAt"] = feed.fetchedAt;
  out["stale"] = feed.stale;
  out["data"] = feed.data;
  return out.dump();
}

Result<std::string> library_feed(Store& store, std::string_view kind) {
  std::size_t index = 0;
  while (index < std::size(kFeedKinds) && kFeedKinds[index].name != kind) ++index;
  if (index == std::size(kFeedKinds)) return error_from_message("Unknown library feed.");
  const FeedKind& feed_kind = kFeedKinds[index];
  // Held through the download, so a second caller for the same kind waits and then normally finds
  // the copy just saved. It also keeps two threads from writing one staging file.
  std::lock_guard hold(kind_lock(index));

  auto data_folder = store.data_folder();
  if (!data_folder) return error_from_message("Launcher folder unavailable.");
  const fs::path folder = *data_folder / "cache" / "library";
  std::optional<Feed> saved = load_saved_copy(folder / (std::string(kind) + ".json"));
  if (saved) {
    const std::uint64_t now = unix_time_secs();
    // A fetchedAt slightly ahead of the clock gives age 0; the unsigned subtraction would wrap to
    // a huge age. A copy fetched at 10,000 is served until 13,599 and refreshed from 13,600 on.
    const std::uint64_t age = saved->fetchedAt > now ? 0 : now - saved->fetchedAt;
    if (age < kFreshSeconds) return serialize_feed(*saved);
  }

  auto client =
      make_limited_client(std::chrono::seconds(6), std::chrono::seconds(18), "Velmora-Launcher/1 (Minecraft news)", kFeedDocumentLimit);
  if (!client) return error_from_message("Feed connection unavailable.");
  auto document = fetch_feed_json(*client, std::string(kLauncherContentBase) + std::string(feed_kind.remote_path));
  // A failed fetch and a document without usable articles end in the same error path, so both fall
  // back to the saved copy.
  Result<json::OrderedJson> normalized = document ? normalize_news_feed(*document, feed_kind.variant)
                                            : Result<json::OrderedJson>(document.error());
  if (!normalized) {
    if (!saved) return normalized.error();
    // Only the answer is marked. The file keeps its old fetchedAt, so the next request tries the
    // network again.
    saved->stale = true;
    return serialize_feed(*saved);
  }
  Feed fresh{unix_time_secs(), false, std::move(*normalized)};
  save_copy(folder, kind, fresh);
  return serialize_feed(fresh);
}

Result<std::string> library_patch_notes(std::string_view path) {
  if (!valid_patch_notes_path(path)) return error_from_message("Invalid Minecraft patch notes.");
  auto client = make_limited_client(std::chrono::milliseconds(0), std::chrono::seconds(18), "Velmora-Launcher/1", kFeedDocumentLimit);
  if (!client) return error_from_message("Connection unavailable.");
  auto document = fetch_feed_json(*client, std::string(kLauncherContentBase) + "/v2/" + std::string(path));
  if (!document) return document.error();
  if (!document->is_object()) return error_from_message("Minecraft patch notes unavailable.");
  auto body = document->find("body");
  // A body of exactly 524,288 bytes is still accepted; the limit counts bytes, not characters.
  if (body == document->end() || !body->is_string() || body->get_ref<const std::string&>().size() > kPatchNotesBodyLimit) {
    return error_from_message("Minecraft patch notes unavailable.");
  }
  return body->get<std::string>();
}

}  // namespace velmora
