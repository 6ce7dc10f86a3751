/*
 * Turns the media index into a lookup by server id and picks checked picture addresses from it.
 * server_media_table keeps only pointers to the entries; server_pictures later follows them, and
 * server_media_url judges an asset at that time. A bad asset thus costs one picture, not the whole
 * entry or index.
 */
#include "services/server_media.h"

#include "core/app_config.h"
#include "services/remote_pictures.h"

namespace velmora {
namespace {

constexpr std::size_t kIndexEntriesExamined = 5000;

// A JSON integer written without fraction or exponent, within [low, high].
bool integer_between(const json::Json& object, std::string_view key, std::int64_t low, std::int64_t high) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // Unsigned values are compared as unsigned, so one beyond the signed range cannot turn negative
  // and slip under the upper limit; `high` must not be negative.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() >= static_cast<std::uint64_t>(std::max<std::int64_t>(low, 0)) &&
                                       it->get<std::uint64_t>() <= static_cast<std::uint64_t>(high);
  if (it->is_number_integer()) return it->get<std::int64_t>() >= low && it->get<std::int64_t>() <= high;
  return false;
}

}  // namespace

ServerMediaTable server_media_table(const json::Json& index) {
  ServerMediaTable table;
  if (!index.is_object()) return table;
  auto servers = index.find("servers");
  if (servers == index.end() || !servers->is_array()) return table;
  std::size_t examined = 0;
  for (const json::Json& entry : *servers) {
    // Skipped elements count too, so the limit bounds the work done and not the size of the table.
    if (examined++ == kIndexEntriesExamined) break;
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    // The pointer is valid only while `index` lives and is not changed.
    table[id->get<std::string>()] = &entry;
  }
  return table;
}

std::string server_media_url(const json::Json& entry, std::string_view key) {
  auto asset = entry.find(key);
  if (asset == entry.end() || !asset->is_object()) return {};
  auto path = asset->find("path");
  if (path == asset->end() || !path->is_string()) return {};
  const std::string& text = path->get_ref<const std::string&>();
  if (!is_server_media_path(text)) return {};
  if (!integer_between(*asset, "bytes", 0, 16'777'216)) return {};
  if (!integer_between(*asset, "width", 1, 4096) || !integer_between(*asset, "height", 1, 4096)) return {};
  return std::string(kServerMediaBase) + text;
}

ServerPictures server_pictures(const ServerMediaTable& table, const std::string& id) {
  auto it = table.find(id);
  if (it == table.end()) return {};
  ServerPictures pictures;
  pictures.icon = server_media_url(*it->second, "icon");
  pictures.banner = server_media_url(*it->second, "background");
  // The fallback depends on the checked address, not on the key: a "background" 5000 pixels wide
  // yields empty text, and "banner" is tried.
  if (pictures.banner.empty()) pictures.banner = server_media_url(*it->second, "banner");
  return pictures;
}

}  // namespace velmora
