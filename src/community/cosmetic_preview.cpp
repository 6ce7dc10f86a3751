#include "community/cosmetic_preview.h"

#include "community/asset_origin.h"
#include "community/cosmetic_catalog.h"
#include "community/cosmetic_package.h"
#include "community/limited_reads.h"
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
    if (id.is_string() && id.get_ref<const std::string&>() == item && !(enabled.is_boolean() && !enabled.get<bool>()))
      return &asset;
  }
  return nullptr;
}

}  // namespace

std::optional<OrderedJson> PreviewCache::take(const std::string& key) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->key != key) continue;
    entries.splice(entries.end(), entries, it);
    return entries.back().preview;
  }
  return std::nullopt;
}

void PreviewCache::store(std::string key, OrderedJson preview, std::uint64_t size) {
  while (!entries.empty() &&
         (entries.size() >= kPreviewCacheMaxEntries || total_bytes() + size > kPreviewCacheMaxBytes))
    entries.pop_front();
  if (size <= kPreviewCacheMaxBytes) entries.push_back({std::move(key), std::move(preview), size});
}

std::uint64_t PreviewCache::total_bytes() const {
  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.size;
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

const net::HttpClient& package_client() {
  static const net::HttpClient client(package_client_options());
  return client;
}

namespace {

// Bytes of a text written as a compact JSON string, quotes included.
std::uint64_t quoted_size(const std::string& text) {
  std::uint64_t size = 2;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Other than ASCII: the writer's own count, which also covers its handling of broken UTF-8.
    if (byte >= 0x80) return json::to_compact(OrderedJson(text)).size();
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 2;
    } else {
      size += byte < 0x20 ? 6 : 1;
    }
  }
  return size;
}

}  // namespace

std::uint64_t compact_json_size(const OrderedJson& value) {
  if (value.is_string()) return quoted_size(value.get_ref<const std::string&>());
  if (value.is_array()) {
    std::uint64_t size = value.empty() ? 2 : 1 + value.size();  // brackets and commas
    for (const auto& element : value) size += compact_json_size(element);
    return size;
  }
  if (value.is_object()) {
    std::uint64_t size = value.empty() ? 2 : 1 + 2 * value.size();  // braces, colons and commas
    for (auto it = value.begin(); it != value.end(); ++it) size += quoted_size(it.key()) + compact_json_size(*it);
    return size;
  }
  return json::to_compact(value).size();
}

Result<OrderedJson> preview_from_catalog(const OrderedJson& catalog, std::string_view item,
                                         const net::HttpClient& client, PreviewCache& cache) {
  const OrderedJson* asset = find_asset(catalog, item);
  if (!asset) return error_from_message("Cosmetic unavailable.");
  const OrderedJson& hash = json::member_or_null(*asset, "hash");
  if (!hash.is_string()) return error_from_message("Missing asset hash.");
  std::string key = std::string(item) + ":" + hash.get<std::string>();

  std::lock_guard held(cache.lock);
  if (auto cached = cache.take(key)) return std::move(*cached);
  const OrderedJson& url = json::member_or_null(*asset, "url");
  if (!url.is_string()) return error_from_message("Missing cosmetic.");
  auto address = package_download_address(url.get_ref<const std::string&>());
  if (!address) return address.error();
  auto file = download_limited(client, get_request(std::move(*address)), kPackageDownloadMaxBytes,
                               "Cosmetic download failed.");
  if (!file) return file.error();
  auto preview = parse_cosmetic_package(*file, *asset);
  if (!preview) return preview.error();
  const std::uint64_t size = compact_json_size(*preview);
  cache.store(std::move(key), *preview, size);
  return preview;
}

Result<OrderedJson> cosmetic_preview(Auth& auth, std::string_view item) {
  auto catalog = fetch_cosmetic_catalog(auth);
  if (!catalog) return catalog.error();
  return preview_from_catalog(*catalog, item, package_client(), preview_cache());
}

}  // namespace velmora
