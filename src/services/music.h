#pragma once
// Menu music from the Velmora service: the catalogue of tracks, kept in cache/music with the
// verified track files, and the fetch of one track. Every music operation that touches the cache
// folder holds the one music download permit; waiters are served in the order they asked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"
#include "net/http_client.h"
#include "services/track.h"
#include "util/fifo_permit.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kMusicCatalogLimit = 131'072;
inline constexpr std::size_t kMusicTrackLimit = 16'777'216;

struct MusicCatalog {
  std::uint8_t schema = 1;
  std::vector<Track> tracks;

  bool operator==(const MusicCatalog&) const = default;
};

// Keys "schema", "tracks".
const json::Record<MusicCatalog>& music_catalog_record();

// The read form: one object with both keys, every track an object with all six keys; the rules
// are not applied. Nothing for anything else.
std::optional<MusicCatalog> read_music_catalog_text(std::string_view text);
bool validate_music_catalog(const MusicCatalog& catalog);
// Compact JSON, keys in record order.
std::string write_music_catalog(const MusicCatalog& catalog);

// Digests of tracks that are never offered, whatever the service lists; the build's own list.
std::span<const std::string_view> refused_music_digests();
// The catalogue without the tracks whose digest is in `refused`.
MusicCatalog offered_music(MusicCatalog catalog, std::span<const std::string_view> refused);

struct MusicFolder {
  std::filesystem::path folder;  // <data folder>/cache/music, not created here
  bool auto_update = true;
  bool offline = true;
};
// "Settings busy.", "Launcher folder unavailable.".
Result<MusicFolder> music_cache_folder(Store& store);

// The cached catalogue, or the empty one when catalog.json is missing, too large or refused.
MusicCatalog read_cached_music_catalog(const std::filesystem::path& folder);

// "Music connection unavailable." when the client cannot be made.
Result<std::unique_ptr<net::HttpClient>> music_http_client(std::size_t limit);

FifoPermit& music_download_permit();

bool verify_music_file(const Track& track, std::string_view bytes);
// The track's "data:audio/ogg;base64," address, written by a few threads while another checks the
// bytes (verify_music_file); nothing when the check fails.
std::optional<std::string> checked_music_address(const Track& track, std::string_view bytes);
// The verified bytes of the track, from the cache or downloaded, checked and cached first.
Result<std::string> fetch_music_track(const std::filesystem::path& folder, const Track& track);
// Deletes ".ogg" files older than seven days; failures are ignored.
void prune_music_cache(const std::filesystem::path& folder);

// The commands' work; `refused` as refused_music_digests().
Result<std::string> music_catalog(Store& store, bool force, std::span<const std::string_view> refused);
Result<std::string> music_track(Store& store, std::string_view id, std::span<const std::string_view> refused);

}  // namespace velmora
