/*
 * Answers the server directory as JSON text, from the cache file while it is fresh and otherwise
 * from the service. A refresh fetches the media index in a spawned task while the directory itself
 * is fetched on the calling thread; both are joined by build_server_directory, which refuses the
 * whole document at the first bad entry. Pictures missing from the new directory are then filled
 * from the cached one, and the same text is written to the cache and returned. One lock covers the
 * whole course, so cache reads and writes made through server_directory do not overlap.
 */
#include "services/server_directory.h"

#include <future>
#include <mutex>

#include "core/app_config.h"
#include "core/async_runtime.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "services/limited_fetch.h"
#include "services/remote_pictures.h"
#include "services/server_media.h"
#include "services/strict_json.h"
#include "util/json_parse.h"
#include "util/json_tree.h"
#include "util/unicode.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostServers = 500;
constexpr std::uint64_t kFutureTolerance = 60;
// Ages are whole seconds and compared with <=, so 299 is the last fresh age and a copy 300 seconds
// old is fetched again.
constexpr std::uint64_t kFreshSeconds = 299;
constexpr std::int64_t kMostPlayers = 2'147'483'647;

const json::Record<DirectoryServer>& server_record() {
  static const json::Record<DirectoryServer> record("Server", {
      json::field("id", &DirectoryServer::id),
      json::field("name", &DirectoryServer::name),
      json::field("address", &DirectoryServer::address),
      json::field("online", &DirectoryServer::online),
      json::field("maximum", &DirectoryServer::maximum),
      json::field("description", &DirectoryServer::description),
      json::field("icon", &DirectoryServer::icon),
      json::field("banner", &DirectoryServer::banner),
  });
  return record;
}

// Allocated once and never deleted, so a call still running while the program's statics are
// destroyed does not meet a dead mutex.
std::mutex& directory_lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Null stands both for a missing key and for a parent that is not an object, so callers need only
// test the type of the result.
json::Json member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? json::Json(nullptr) : *it;
}

// A missing or non-text value becomes the empty text, which the caller refuses for an id or
// address but accepts for a name or description.
std::string cleaned(const json::Json& object, std::string_view key, std::size_t limit) {
  json::Json value = member(object, key);
  return value.is_string() ? clean_text(value.get_ref<const std::string&>(), limit) : std::string();
}

// A JSON integer without fraction or exponent in [0, high].
std::optional<std::uint64_t> whole_number(const json::Json& value, std::uint64_t high) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= high) return n;
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is tested before the cast, since -1 would turn into a huge unsigned number.
    if (n >= 0 && static_cast<std::uint64_t>(n) <= high) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

bool only_bytes(std::string_view text, std::string_view extra) {
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  // Empty text has no wrong byte but is refused too; this is how a missing id or address is
  // caught.
  return !text.empty();
}

bool picture_ok(const std::string& address) { return address.empty() || is_server_picture_address(address); }

std::optional<Directory> load_cached(const fs::path& path) {
  auto bytes = read_whole_file(path, kDirectoryLimit);
  if (!bytes) return std::nullopt;
  return read_cached_directory(*bytes);
}

// Fills empty fields only: a server with a new icon and no banner keeps that icon and takes the
// old banner. An unavailable index and an index that names no picture for the server are treated
// alike.
void carry_over_pictures(Directory& fresh, const Directory& cached) {
  for (DirectoryServer& server : fresh.servers) {
    for (const DirectoryServer& old : cached.servers) {
      if (old.id != server.id) continue;
      if (server.icon.empty()) server.icon = old.icon;
      if (server.banner.empty()) server.banner = old.banner;
      break;
    }
  }
}

}  // namespace

const json::Record<Directory>& directory_record() {
  static const json::Record<Directory> record("Directory", {
      json::field("updated", &Directory::updated),
      json::field("fetchedAt", &Directory::fetchedAt),
      json::field("stale", &Directory::stale),
      json::field("servers", &Directory::servers, server_record()),
  });
  return record;
}

std::string write_directory(const Directory& directory) { return directory_record().write(directory).dump(); }

Result<json::Json> fetch_directory_json(const net::HttpClient& client, const std::string& url) {
  auto answer = fetch_limited(client, url);
  // An HTTP error is judged before the size and interruption outcomes, so a 503 with an oversized
  // body still reads as unavailable.
  if (answer.outcome == FetchOutcome::no_answer || (answer.status >= 400 && answer.status <= 599)) {
    return error_from_message("Server directory is unavailable.");
  }
  if (answer.outcome == FetchOutcome::declared_large || answer.outcome == FetchOutcome::too_large) {
    return error_from_message("Directory exceeds the size limit.");
  }
  if (answer.outcome == FetchOutcome::interrupted) return error_from_message("Directory download interrupted.");
  auto document = json::parse_value(answer.body);
  if (!document) return error_from_message("Directory format unavailable.");
  return std::move(*document);
}

Result<json::Json> fetch_server_media_index(const net::HttpClient& client) {
  return fetch_directory_json(client, std::string(kServerMediaBase) + "index.json");
}

Result<Directory> build_server_directory(const json::Json& document, const json::Json& media_index) {
  const std::uint64_t now = unix_time_secs();
  // With the clock at 1000, a date of 1060 passes and 1061 is refused.
  auto updated = whole_number(member(document, "updated"), now + kFutureTolerance);
  if (!updated) return error_from_message("Invalid directory date.");
  json::Json servers = member(document, "servers");
  if (!servers.is_array()) return error_from_message("Server directory unavailable.");
  if (servers.size() > kMostServers) return error_from_message("Server directory exceeds the limit.");
  // The table points into media_index, which must therefore stay alive and unchanged until the
  // loop ends.
  const ServerMediaTable pictures = server_media_table(media_index);
  Directory directory;
  directory.updated = *updated;
  for (const json::Json& element : servers) {
    DirectoryServer server;
    server.id = cleaned(element, "id", 80);
    server.address = cleaned(element, "address", 300);
    if (!element.is_object() || !only_bytes(server.id, "_-")) return error_from_message("Invalid directory entry.");
    // Ids are compared after cleaning, so two that differ only in what clean_text removes count as
    // duplicates. The limit on servers keeps this nested scan small.
    for (const DirectoryServer& earlier : directory.servers) {
      if (earlier.id == server.id) return error_from_message("Invalid directory entry.");
    }
    if (!only_bytes(server.address, ".:-")) return error_from_message("Invalid directory entry.");
    server.name = cleaned(element, "name", 160);
    auto online = whole_number(member(element, "online"), kMostPlayers);
    if (!online) return error_from_message("Invalid player count.");
    auto maximum = whole_number(member(element, "max"), kMostPlayers);
    if (!maximum) return error_from_message("Invalid player limit.");
    server.online = *online;
    server.maximum = *maximum;
    auto chosen = server_pictures(pictures, server.id);
    server.icon = std::move(chosen.icon);
    server.banner = std::move(chosen.banner);
    server.description = cleaned(element, "motd", 2048);
    directory.servers.push_back(std::move(server));
  }
  // Stamped when the directory is complete; the cache's age is counted from this moment, not from
  // the service's own "updated".
  directory.fetchedAt = unix_time_secs();
  return directory;
}

std::optional<Directory> read_cached_directory(std::string_view bytes) {
  auto tree = parse_object_with_object_list(bytes, "servers");
  if (!tree) return std::nullopt;
  auto directory = directory_record().read(*tree);
  if (!directory) return std::nullopt;
  // After the clock is set back by more than the tolerance, the file's dates lie ahead and the
  // copy is dropped; otherwise it would count as fresh until the clock caught up.
  const std::uint64_t latest = unix_time_secs() + kFutureTolerance;
  if (directory->fetchedAt > latest || directory->updated > latest || directory->servers.size() > kMostServers) {
    return std::nullopt;
  }
  for (const DirectoryServer& server : directory->servers) {
    if (!picture_ok(server.icon) || !picture_ok(server.banner)) return std::nullopt;
  }
  return std::move(*directory);
}

Result<std::string> server_directory(Store& store) {
  // Held through the download as well: a second caller waits and then usually finds the cache just
  // written instead of fetching again.
  std::lock_guard hold(directory_lock());
  auto data_folder = store.data_folder();
  if (!data_folder) return error_from_message("Launcher data folder unavailable.");
  const fs::path folder = *data_folder / "cache" / "library";
  const fs::path cache = folder / "servers.json";
  std::optional<Directory> cached = load_cached(cache);
  if (cached) {
    const std::uint64_t now = unix_time_secs();
    // A copy dated slightly ahead counts as age 0. Without that case, now 100 and fetchedAt 130
    // would wrap to an enormous unsigned age.
    if ((cached->fetchedAt > now ? 0 : now - cached->fetchedAt) <= kFreshSeconds) return write_directory(*cached);
  }

  std::shared_ptr<net::HttpClient> client =
      make_limited_client(std::chrono::seconds(5), std::chrono::seconds(15), "Velmora-Launcher/1 (Discover)", kDirectoryLimit);
  if (!client) return error_from_message("Directory connection unavailable.");
  // The task and this function share the promise and the client, so neither can vanish while the
  // other still uses it.
  auto media = std::make_shared<std::promise<json::Json>>();
  std::future<json::Json> media_index = media->get_future();
  const bool started = spawn([client, media] {
    try {
      auto index = fetch_server_media_index(*client);
      media->set_value(index ? std::move(*index) : json::Json(nullptr));
    } catch (...) {
      media->set_value(nullptr);
    }
  });
  // The promise needs a value on every path, or get() below would wait forever; a task that was
  // not started cannot give one. Null means that no index is available.
  if (!started) media->set_value(nullptr);
  auto document = fetch_directory_json(*client, std::string(kVelmoraServiceBase) + "/v1/discover");
  const json::Json index = media_index.get();

  Result<Directory> built = document ? build_server_directory(*document, index) : Result<Directory>(document.error());
  if (!built) {
    if (!cached) return built.error();
    // Only the answer is marked: the file keeps its old fetchedAt and stale flag, so the next call
    // tries the service again.
    cached->stale = true;
    return write_directory(*cached);
  }
  // Done before the text is written, so the carried pictures reach the cache too and outlast
  // several refreshes without an index.
  if (cached) carry_over_pictures(*built, *cached);
  const std::string text = write_directory(*built);
  // A failed write is ignored, because the answer is already complete; the cost is another fetch
  // next time.
  if (platform::create_directories(folder)) (void)write_file_atomically(cache, text);
  return text;
}

}  // namespace velmora
