/*
 * Turns a catalogue item into the text of its preview. cosmetic_preview fetches the catalogue and
 * passes it to preview_from_catalog, which finds the item's record, asks the cache and otherwise
 * downloads the package into a PackageStream that works on the bytes as they arrive. The cache
 * lock is taken once the key is known and held until the preview is stored, so a second request
 * for the same item waits and then finds the text. Errors return before the store, so a failed
 * attempt leaves no entry behind.
 */
#include "community/cosmetic_preview.h"

#include <algorithm>
#include <thread>

#include "community/asset_origin.h"
#include "community/cosmetic_catalog.h"
#include "community/cosmetic_package.h"
#include "community/limited_reads.h"
#include "community/package_stream.h"
#include "util/json_equal.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using json::OrderedJson;

// The first enabled asset with this id.
const OrderedJson* find_asset(const OrderedJson& catalog, std::string_view item) {
  const OrderedJson& assets = json::member_or_null(catalog, "assets");
  if (!assets.is_array()) return nullptr;
  for (const auto& asset : assets) {
    const OrderedJson& id = json::member_or_null(asset, "id");
    const OrderedJson& enabled = json::member_or_null(asset, "enabled");
    // An asset counts as enabled unless `enabled` is the boolean false; a missing member, 0 or the
    // text "false" leaves it enabled. An id that is not a string matches nothing.
    if (id.is_string() && id.get_ref<const std::string&>() == item && !(enabled.is_boolean() && !enabled.get<bool>()))
      return &asset;
  }
  return nullptr;
}

// Threads that read a package's entries while it downloads, besides the downloading one: a few,
// fewer on a machine with few cores.
unsigned preview_workers() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1; }

}  // namespace

json::SharedText PreviewCache::take(const std::string& key) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->key != key) continue;
    // Splicing relinks the node without copying the text. The move to the back makes the front the
    // least recently used entry, which is the one store() drops first.
    entries.splice(entries.end(), entries, it);
    return entries.back().preview;
  }
  return nullptr;
}

void PreviewCache::store(std::string key, json::SharedText preview) {
  const std::uint64_t size = preview->size();
  // With texts of 50,000,000 and 40,000,000 bytes held, a new one of 20,000,000 would make
  // 110,000,000, so the older goes and 60,000,000 remain. A text over the limit by itself empties
  // the list and is then not kept. Duplicate keys are not looked for: the caller stores only after
  // take() missed under the same lock.
  while (!entries.empty() &&
         (entries.size() >= kPreviewCacheMaxEntries || total_bytes() + size > kPreviewCacheMaxBytes))
    entries.pop_front();
  if (size <= kPreviewCacheMaxBytes) entries.push_back({std::move(key), std::move(preview)});
}

std::uint64_t PreviewCache::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.preview->size();
  return total;
}

PreviewCache& preview_cache() {
  static PreviewCache cache;
  return cache;
}

net::ClientOptions package_client_options(std::chrono::seconds stall_limit) {
  net::ClientOptions options;
  options.timeout = std::chrono::milliseconds(0);
  options.connect_timeout = std::chrono::seconds(25);
  options.stall_limit = stall_limit;
  options.max_body_bytes = kPackageDownloadMaxBytes;
  return options;
}

Result<json::AnswerJson> preview_from_catalog(const OrderedJson& catalog, std::string_view item,
                                              const net::HttpClient& client, PreviewCache& cache,
                                              const net::ClientOptions& download) {
  const OrderedJson* asset = find_asset(catalog, item);
  if (!asset) return error_from_message("Cosmetic unavailable.");
  const OrderedJson& hash = json::member_or_null(*asset, "hash");
  if (!hash.is_string()) return error_from_message("Missing asset hash.");
  // With the hash in the key, a package whose catalogue hash changes misses its old entry, which
  // stays until it is pushed out.
  std::string key = std::string(item) + ":" + hash.get<std::string>();

  std::lock_guard held(cache.lock);
  // A hit returns before the address is looked at, so a cached preview is answered even when the
  // record's `url` is missing or unusable.
  if (auto cached = cache.take(key)) return json::AnswerJson::written(std::move(cached));
  const OrderedJson& url = json::member_or_null(*asset, "url");
  if (!url.is_string()) return error_from_message("Missing cosmetic.");
  auto address = package_download_address(url.get_ref<const std::string&>());
  if (!address) return address.error();
  // The stream keeps a reference to the record, which lives in `catalog` and so outlasts it.
  PackageStream stream(*asset, kPackageDownloadMaxBytes, preview_workers());
  auto downloaded = download_streamed(client, download, get_request(std::move(*address)), "Cosmetic download failed.",
                                      [&](std::string_view piece) { return stream.take(piece); });
  // Leaving here destroys the stream unfinished; its destructor stops and joins the threads it
  // started.
  if (!downloaded) return downloaded.error();
  auto preview = stream.finish();
  if (!preview) return preview.error();
  auto text = std::make_shared<const json::WrittenText>(std::move(*preview));
  // The pointer is copied into the cache and then moved into the answer, so both share one text.
  cache.store(std::move(key), text);
  return json::AnswerJson::written(std::move(text));
}

Result<json::AnswerJson> cosmetic_preview(Auth& auth, std::string_view item) {
  auto catalog = fetch_cosmetic_catalog(auth);
  if (!catalog) return catalog.error();
  // The package comes over the connection the catalogue just came over: same host, no second
  // handshake.
  static const net::ClientOptions download = package_client_options();
  return preview_from_catalog(*catalog, item, auth.web_client(), preview_cache(), download);
}

}  // namespace velmora
