/*
 * Keeps a catalogue of music tracks and their Ogg files in a cache folder and hands tracks out as
 * base64 data addresses. music_catalog refreshes the cached catalogue when it is due or forced,
 * then either downloads the offered tracks in the background or prunes old files. music_track
 * looks an id up in the cached catalogue alone, so a catalogue must have been stored before a
 * track can be had. Files are named by their SHA-256 digest, and bytes are checked against the
 * catalogue entry before they are handed out. Both entry points and the background download take
 * the same permit, which keeps their network and cache work apart.
 */
#include "services/music.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/app_config.h"
#include "core/async_runtime.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/large_pages.h"
#include "services/limited_fetch.h"
#include "services/strict_json.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_tree.h"
#include "util/parallel_work.h"
#include "util/unicode.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMusicFilesPath = "/v1/music/files/";
constexpr std::string_view kMusicAddressHead = "data:audio/ogg;base64,";
// 256 MiB for the sum of the sizes a catalogue declares, a bound on what offline mode can download
// from one catalogue.
constexpr std::uint64_t kCatalogBytesLimit = 268'435'456;
// Six hours; at exactly this age the last check no longer counts as fresh.
constexpr std::int64_t kCheckedFreshSeconds = 21'600;
// Seven days; a file of exactly this age is still kept.
constexpr std::int64_t kPruneAfterSeconds = 604'800;

// The build's refused digests (64 lowercase hexadecimal digits each): none are known to this build.
constexpr std::array<std::string_view, 0> kRefusedMusicDigests{};

bool valid_track_id(std::string_view id) {
  if (id.empty() || id.size() > 48) return false;
  if (id == "auto_update" || id == "offline" || id == "volume") return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Uppercase digits are refused because digests are compared as plain text. The digest also becomes
// a cache file name, and this alphabet keeps separators and dots out of it.
bool lowercase_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Seconds since the file's modification time; nothing when it cannot be read or lies ahead.
std::optional<std::int64_t> age_seconds(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto now = std::chrono::system_clock::now();
  const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec)) +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  // With the clock set back, a file can seem to come from the future. Answering nothing makes
  // music_catalog treat its last check as stale and prune_music_cache keep the file.
  if (modified > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
}

bool is_refused(const Track& track, std::span<const std::string_view> refused) {
  for (std::string_view digest : refused) {
    // An empty entry in the refused list matches no track.
    if (!digest.empty() && digest == track.sha256) return true;
  }
  return false;
}

// The catalogue's bytes from the service, or nothing (every failure is silent here).
std::optional<std::pair<std::string, MusicCatalog>> download_catalog() {
  auto client = music_http_client(kMusicCatalogLimit);
  if (!client) return std::nullopt;
  auto answer = fetch_limited(**client, std::string(kVelmoraServiceBase) + "/v1/music/catalog");
  // The client follows no redirects, so a redirect answer ends here as a failure too.
  if (answer.outcome != FetchOutcome::ok || !is_success_status(answer.status)) return std::nullopt;
  auto catalog = read_music_catalog_text(answer.body);
  if (!catalog || !validate_music_catalog(*catalog)) return std::nullopt;
  // The bytes go along with the parsed catalogue so that the cache stores exactly the text that
  // passed validation.
  return std::pair{std::move(answer.body), std::move(*catalog)};
}

// Takes its arguments by value because it runs as a background task after music_catalog has
// returned. A track that fails is skipped and the next one is tried.
void download_for_offline(std::vector<Track> tracks, fs::path folder) {
  for (const Track& track : tracks) {
    // Taken anew for each track, so a music_track call waiting meanwhile can get its turn between
    // two downloads instead of after the whole list.
    auto permit = music_download_permit().acquire();
    (void)fetch_music_track(folder, track);
  }
}

// The cached file of the track when it has the track's size, not yet checked.
std::optional<std::string> read_cached_music_track(const fs::path& folder, const Track& track) {
  const fs::path path = folder / (track.sha256 + ".ogg");
  std::error_code ec;
  // The size comes from the file system first, so a missing, cut short or outdated file is turned
  // down without reading it.
  if (const auto size = fs::file_size(path, ec); ec || size != track.bytes) return std::nullopt;
  auto cached = read_whole_file(path, kMusicTrackLimit);
  if (!cached) return std::nullopt;
  return std::move(*cached);
}

// Downloads the track, checks it and replaces its cached file with it in one rename.
Result<std::string> download_music_track(const fs::path& folder, const Track& track) {
  const fs::path path = folder / (track.sha256 + ".ogg");
  auto client = music_http_client(kMusicTrackLimit);
  if (!client) return client.error();
  auto answer = fetch_limited(**client, std::string(kVelmoraServiceBase) + track.url);
  if (answer.outcome == FetchOutcome::no_answer) return error_from_message("Music download unavailable.");
  // Judged before the size outcomes, so an error page that is too long is reported as an
  // unavailable service and not as an oversized track.
  if (!is_success_status(answer.status)) return error_from_message("Music service unavailable.");
  if (answer.outcome == FetchOutcome::declared_large || answer.outcome == FetchOutcome::too_large) {
    return error_from_message("Music response exceeds size limit.");
  }
  if (answer.outcome != FetchOutcome::ok) return error_from_message("Music download interrupted.");
  if (!verify_music_file(track, answer.body)) return error_from_message("Music download failed verification.");
  if (!platform::create_directories(folder)) return error_from_message("Music cache unavailable.");
  // The staging file lies in the cache folder itself, so the rename stays within one file system.
  // Its name is fixed per digest: a leftover of a stopped download is written over by the next
  // one, and two downloads of one track must not overlap, which the callers' permit sees to.
  const fs::path staging = folder / (track.sha256 + ".part");
  if (!platform::write_file(staging, answer.body, false)) return error_from_message("Could not cache music.");
  // One rename replaces a refused or outdated copy, so a failure never leaves the track missing.
  if (!platform::rename_replace(staging, path)) return error_from_message("Could not finish caching music.");
  return std::move(answer.body);
}

}  // namespace

const json::Record<MusicCatalog>& music_catalog_record() {
  static const json::Record<MusicCatalog> record("MusicCatalog", {
      json::field("schema", &MusicCatalog::schema),
      json::field("tracks", &MusicCatalog::tracks, track_record()),
  });
  return record;
}

// Checks the shape of the text only; callers must pass the result to validate_music_catalog before
// using its values.
std::optional<MusicCatalog> read_music_catalog_text(std::string_view text) {
  auto tree = parse_object_with_object_list(text, "tracks");
  if (!tree) return std::nullopt;
  auto catalog = music_catalog_record().read(*tree);
  if (!catalog) return std::nullopt;
  return std::move(*catalog);
}

// All or nothing: one bad entry refuses the whole catalogue. Ids must be unique, but two ids may
// share a digest and then share one cached file.
bool validate_music_catalog(const MusicCatalog& catalog) {
  if (catalog.schema != 1 || catalog.tracks.size() > 48) return false;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < catalog.tracks.size(); ++i) {
    const Track& track = catalog.tracks[i];
    if (!valid_track_id(track.id)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (catalog.tracks[j].id == track.id) return false;
    }
    if (track.title.empty() || count_scalar_values(track.title) > 80 || contains_control_char(track.title)) return false;
    if (!lowercase_digest(track.sha256)) return false;
    if (track.bytes < 4 || track.bytes > kMusicTrackLimit) return false;
    if (!(track.duration >= 1 && track.duration <= 900)) return false;
    // The address must be exactly the one derived from the digest. download_music_track appends it
    // to the service's base address, so a catalogue cannot point a download at another host or
    // path.
    if (track.url != std::string(kMusicFilesPath) + track.sha256 + ".ogg") return false;
    total += track.bytes;
  }
  return total <= kCatalogBytesLimit;
}

std::string write_music_catalog(const MusicCatalog& catalog) { return music_catalog_record().write(catalog).dump(); }

std::span<const std::string_view> refused_music_digests() { return kRefusedMusicDigests; }

MusicCatalog offered_music(MusicCatalog catalog, std::span<const std::string_view> refused) {
  std::erase_if(catalog.tracks, [&](const Track& track) { return is_refused(track, refused); });
  return catalog;
}

// The two switches are a snapshot of the settings; a change made while a call is running takes
// effect at the next call.
Result<MusicFolder> music_cache_folder(Store& store) {
  auto settings = store.settings_copy();
  if (!settings) return error_from_message("Settings busy.");
  auto data = store.data_folder();
  if (!data) return error_from_message("Launcher folder unavailable.");
  return MusicFolder{*data / "cache" / "music", settings->musicAutoUpdate, settings->musicOffline};
}

// A missing, unreadable or invalid file gives an empty catalogue and no error, so music_catalog
// can go on to a download and music_track finds no track.
MusicCatalog read_cached_music_catalog(const fs::path& folder) {
  auto bytes = read_whole_file(folder / "catalog.json", kMusicCatalogLimit);
  if (!bytes) return {};
  auto catalog = read_music_catalog_text(*bytes);
  if (!catalog || !validate_music_catalog(*catalog)) return {};
  return std::move(*catalog);
}

Result<std::unique_ptr<net::HttpClient>> music_http_client(std::size_t limit) {
  auto client = make_limited_client(std::chrono::seconds(8), std::chrono::seconds(45), "Velmora-Music/1", limit);
  if (!client) return error_from_message("Music connection unavailable.");
  return client;
}

// Allocated once and never destroyed, so a background download still running while the process
// exits does not meet a destroyed permit.
FifoPermit& music_download_permit() {
  static FifoPermit* permit = new FifoPermit();
  return *permit;
}

// The cheap checks of size and Ogg signature come first, so the hash is computed only for bytes
// that could match.
bool verify_music_file(const Track& track, std::string_view bytes) {
  if (bytes.size() < 4 || bytes.size() != track.bytes) return false;
  if (bytes.substr(0, 4) != "OggS") return false;
  return sha256_hex(bytes) == track.sha256;
}

// Checks and encodes at the same time, so the address is thrown away when the check fails; nothing
// is answered then.
std::optional<std::string> checked_music_address(const Track& track, std::string_view bytes) {
  const std::string_view head = kMusicAddressHead;
  // About 22 MB for a 16 MiB track, written into large pages where the system has them.
  std::string address;
  // The new bytes hold no defined content until the steps below fill them. The string must keep
  // its size from here on, because the threads write into its buffer directly.
  grow_unwritten(address, head.size() + base64_size(bytes.size()));
  std::memcpy(address.data(), head.data(), head.size());
  // Step 0 checks the bytes; the others each write the base64 of one slice (a multiple of three
  // bytes, so every slice's text is whole) at its place.
  constexpr std::size_t kSlice = std::size_t{3} << 20;
  const std::size_t slices = (bytes.size() + kSlice - 1) / kSlice;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  const std::size_t failed = run_until_first_failure(slices + 1, threads, [&](std::size_t step) {
    if (step == 0) return verify_music_file(track, bytes);
    // For a 7 MiB track there are 3 slices and 4 steps. Step 2 starts at byte 3,145,728 and writes
    // 4,194,304 characters after the 22 of the head; step 3 takes the last 1 MiB, and only that
    // slice may end in padding.
    const std::size_t at = (step - 1) * kSlice;
    base64_write(address.data() + head.size() + at / 3 * 4, bytes.substr(at, kSlice));
    return true;
  });
  // Step 0 is the only one that can fail, so any other result means the whole address was written
  // and the bytes were good.
  if (failed == 0) return std::nullopt;
  return address;
}

// A cached file that fails its check is downloaded again and replaced. Callers should hold the
// music permit, as download_for_offline does.
Result<std::string> fetch_music_track(const fs::path& folder, const Track& track) {
  if (auto cached = read_cached_music_track(folder, track); cached && verify_music_file(track, *cached))
    return std::move(*cached);
  return download_music_track(folder, track);
}

// Age counts from the file's last write, so a track in regular use is removed as well and
// downloaded again when next asked for.
void prune_music_cache(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    if (path.extension() != ".ogg") continue;
    auto age = age_seconds(path);
    // A file whose age is unknown stays, and one that cannot be removed does not end the pass.
    if (!age || *age <= kPruneAfterSeconds) continue;
    fs::remove(path, ec);
    ec.clear();
  }
}

Result<std::string> music_catalog(Store& store, bool force, std::span<const std::string_view> refused) {
  auto place = music_cache_folder(store);
  if (!place) return place.error();
  const fs::path& folder = place->folder;
  auto permit = music_download_permit().acquire();
  MusicCatalog catalog = read_cached_music_catalog(folder);
  bool updated = false;
  // The age of this marker file is the time since the last attempt, not the last success. It is
  // written before the download, so after a failure the automatic check also rests for six hours;
  // a forced one ignores it.
  const auto checked_age = age_seconds(folder / "checked");
  const bool fresh = checked_age && *checked_age < kCheckedFreshSeconds;
  if (force || (place->auto_update && !fresh)) {
    if (!platform::create_directories(folder)) return error_from_message("Music cache unavailable.");
    (void)platform::write_file(folder / "checked", "1", false);
    if (auto downloaded = download_catalog()) {
      // The catalogue is stored with its refused tracks still in it. They are filtered out at each
      // use, so a changed refused list acts on a cached catalogue as well.
      if (!platform::write_file(folder / "catalog.part", downloaded->first, false) ||
          !platform::rename_replace(folder / "catalog.part", folder / "catalog.json")) {
        return error_from_message("Could not cache music catalog.");
      }
      catalog = std::move(downloaded->second);
      updated = true;
    }
  }
  // A failed automatic refresh falls through to the cached catalogue, while a forced one reports
  // the failure.
  if (force && !updated) return error_from_message("Music service unavailable. Cached songs remain available.");
  catalog = offered_music(std::move(catalog), refused);
  if (place->offline) {
    std::vector<Track> tracks = catalog.tracks;
    // The task gets its own copies, and its track list is already free of refused ones. It waits
    // for the permit this call still holds, so its downloads start after the answer is ready.
    spawn([tracks = std::move(tracks), folder]() mutable { download_for_offline(std::move(tracks), folder); });
  } else {
    prune_music_cache(folder);
  }
  return write_music_catalog(catalog);
}

Result<std::string> music_track(Store& store, std::string_view id, std::span<const std::string_view> refused) {
  auto place = music_cache_folder(store);
  if (!place) return place.error();
  auto permit = music_download_permit().acquire();
  const MusicCatalog catalog = read_cached_music_catalog(place->folder);
  const Track* found = nullptr;
  for (const Track& track : catalog.tracks) {
    if (track.id == id) {
      found = &track;
      break;
    }
  }
  // The cached catalogue may still list refused tracks, so the id alone is not enough.
  if (!found || is_refused(*found, refused)) return error_from_message("Music track unavailable.");
  // A cached track is checked while its address is written; one missing or failing the check is
  // downloaded again.
  if (auto cached = read_cached_music_track(place->folder, *found)) {
    if (auto address = checked_music_address(*found, *cached)) return std::move(*address);
  }
  // These bytes were verified before they were cached, so the address below is written without a
  // second check.
  auto bytes = download_music_track(place->folder, *found);
  if (!bytes) return bytes.error();
  std::string address;
  reserve_large(address, kMusicAddressHead.size() + base64_size(bytes->size()));
  return base64_data_url(kMusicAddressHead, *bytes, std::move(address));
}

}  // namespace velmora
