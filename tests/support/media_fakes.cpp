/*
 * Builds the sample catalogue, news, server directory and pictures as JSON or bytes, and registers
 * them as fixed GET replies on a fake HTTPS server. The builders are plain functions without
 * shared state; the serve functions dump what they are given at the time of the call, so a later
 * change to a document needs another call. Documents refer to each other by strings derived from
 * ids or digests, and the serve functions build their routes from the same strings. MediaServices
 * puts the whole sample set in place from its constructor.
 */
#include "support/media_fakes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/png_maker.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "util/hashing.h"

namespace velmora::test {
namespace {

// The result has no leading slash because kServerMediaRoot ends in one. The index and the picture
// map both build their paths here, so an index entry and its PNG keep the same key.
std::string media_path(const std::string& server, const std::string& file) {
  return "minecraft_servers/" + server + "/" + file;
}

// The byte count and dimensions are only what the index claims; nothing here measures the picture
// that is served under the path.
json::Json asset(const std::string& path, std::size_t bytes, int width, int height) {
  return json::Json{{"path", path}, {"bytes", bytes}, {"width", width}, {"height", height}};
}

}  // namespace

// Repeatable filler: the same size and seed give the same bytes, hence the same digest and URL.
// The 32-bit state wraps by design, and the added 1 makes seed 0 start from state 1.
std::string ogg_like_bytes(std::size_t size, unsigned seed) {
  std::string bytes = "OggS";
  std::uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte of the state, since the low bits of such a generator repeat quickly; here
    // the lowest bit merely alternates.
    bytes.push_back(static_cast<char>(state >> 24));
  }
  // Matters only for sizes below 4, where the loop never runs: size 2 gives "Og".
  bytes.resize(size);
  return bytes;
}

// The digest serves as both checksum and file name, so two tracks with equal data share one URL.
// The URL is a path without a host.
json::Json track_json(const FakeTrack& track) {
  const std::string digest = sha256_hex(track.data);
  return json::Json{{"id", track.id},       {"title", track.title},          {"sha256", digest},
                    {"bytes", track.data.size()}, {"duration", track.duration}, {"url", "/v1/music/files/" + digest + ".ogg"}};
}

json::Json music_catalog_json(const std::vector<FakeTrack>& tracks) {
  // Made as an array explicitly, so that no tracks give an empty list rather than null.
  json::Json list = json::Json::array();
  for (const auto& track : tracks) list.push_back(track_json(track));
  return json::Json{{"schema", 1}, {"tracks", list}};
}

void serve_music(HttpsFake& velmora, const std::vector<FakeTrack>& tracks) {
  velmora.on("GET", kVelmoraHost, "/v1/music/catalog", FakeReply::json(music_catalog_json(tracks).dump()));
  for (const auto& track : tracks) {
    FakeReply file;
    file.content_type = "audio/ogg";
    file.body = track.data;
    // Must stay the same path as the url in track_json, or the catalogue would point at a file
    // that has no route.
    velmora.on("GET", kVelmoraHost, "/v1/music/files/" + sha256_hex(track.data) + ".ogg", file);
  }
}

// The id also ends the article link and names the picture: "winter-drop" gives
// /images/news/winter-drop.png. serve_launcher_content adds no route for that picture.
json::Json news_entry(const std::string& id, const std::string& title, const std::string& text) {
  return json::Json{{"id", id},
                    {"title", title},
                    {"date", "2026-12-01"},
                    {"text", text},
                    {"readMoreLink", "https://www.minecraft.net/en-us/article/" + id},
                    {"newsPageImage", {{"url", "/images/news/" + id + ".png"}, {"dimensions", {{"width", 1280}, {"height", 720}}}}},
                    {"category", "Minecraft: Java Edition"},
                    {"tag", "News"}};
}

// The id decides contentPath: "java-1-21-11" gives javaPatchNotes/java-1-21-11.json, which must be
// a key of the documents map for the entry's text to be served.
json::Json patch_entry(const std::string& id, const std::string& title, const std::string& version) {
  return json::Json{{"id", id},
                    {"title", title},
                    {"version", version},
                    {"type", "release"},
                    {"date", "2026-11-20T10:00:00Z"},
                    {"shortText", "A " + version + " release of Minecraft: Java Edition."},
                    {"image", {{"url", "/images/patch/" + id + ".png"}, {"title", title}}},
                    {"contentPath", "javaPatchNotes/" + id + ".json"}};
}

// The entries differ on purpose: a plain one, one whose text has a line break, and one with markup
// in title and text that has to appear literally.
json::Json sample_news() {
  return json::Json{{"version", 1},
                    {"entries",
                     {news_entry("caves-and-cliffs-recap", "Caves and Cliffs: a look back", "Where the mountains came from."),
                      news_entry("winter-drop", "The winter drop is here", "Snow, lanterns and a new mob.\nRead more."),
                      news_entry("markup-title", "<img src=x onerror=alert(1)>",
                                 "<img src=x onerror=alert(2)> is shown as text.")}}};
}

json::Json sample_patch_notes() {
  return json::Json{{"version", 1},
                    {"entries",
                     {patch_entry("java-1-21-11", "Minecraft Java Edition 1.21.11", "1.21.11"),
                      patch_entry("java-1-21-10", "Minecraft Java Edition 1.21.10", "1.21.10")}}};
}

// Each key repeats the contentPath of an entry in sample_patch_notes; change an id there and its
// key here together.
std::map<std::string, json::Json> sample_patch_documents() {
  return {
      {"javaPatchNotes/java-1-21-11.json",
       {{"title", "Minecraft Java Edition 1.21.11"},
        {"body",
         "<p>Fixed bugs and <b>improved</b> performance.</p><script>alert(1)</script><style>p{color:red}</style>"
         "<iframe src=\"https://example.com\"></iframe><form action=\"https://example.com\"><input></form>"
         "<svg onload=\"alert(2)\"></svg><img src=x onerror=\"alert(3)\">"
         "<p><a href=\"javascript:alert(4)\">Read the changes</a></p>"}}},
      {"javaPatchNotes/java-1-21-10.json",
       {{"title", "Minecraft Java Edition 1.21.10"}, {"body", "<h2>Changes</h2><ul><li>Copper golems.</li></ul>"}}},
  };
}

void serve_launcher_content(HttpsFake& content, const json::Json& news, const json::Json& patches,
                            const std::map<std::string, json::Json>& documents) {
  content.on("GET", kContentHost, "/v2/news.json", FakeReply::json(news.dump()));
  content.on("GET", kContentHost, "/v2/javaPatchNotes.json", FakeReply::json(patches.dump()));
  // The keys carry no leading slash: javaPatchNotes/java-1-21-10.json is served at
  // /v2/javaPatchNotes/java-1-21-10.json.
  for (const auto& [path, document] : documents) content.on("GET", kContentHost, "/v2/" + path, FakeReply::json(document.dump()));
}

// The servers cover different inputs: an address with and without a port, a two-line motd, and
// markup in name and motd. MediaServices passes the date as seconds since the Unix epoch.
json::Json sample_discover(std::uint64_t updated) {
  auto server = [](const std::string& id, const std::string& name, const std::string& address, int online, int max,
                   const std::string& motd) {
    return json::Json{{"id", id}, {"name", name}, {"address", address}, {"online", online}, {"max", max}, {"motd", motd}};
  };
  return json::Json{{"updated", updated},
                    {"servers",
                     {server("hypixel", "Hypixel", "mc.hypixel.net", 41230, 200000, "Hypixel Network\nSkyBlock and more"),
                      server("cubecraft", "CubeCraft Games", "play.cubecraft.net", 8120, 50000, "EggWars, SkyWars"),
                      server("wynncraft", "Wynncraft", "play.wynncraft.com:25565", 1520, 10000, "The Minecraft MMORPG"),
                      server("markup", "<img src=x onerror=alert(1)>", "markup.example.net", 3, 20,
                             "<img src=x onerror=alert(2)>")}}};
}

// Coverage is uneven by design: hypixel has a background but no banner, cubecraft a banner but no
// background, markup no icon, and wynncraft is in the directory but not in this index.
json::Json sample_media_index() {
  return json::Json{
      {"servers",
       {{{"id", "hypixel"},
         {"icon", asset(media_path("hypixel", "icon.png"), 600, 64, 64)},
         {"background", asset(media_path("hypixel", "background.png"), 4000, 960, 240)}},
        {{"id", "cubecraft"},
         {"icon", asset(media_path("cubecraft", "icon.png"), 600, 64, 64)},
         {"banner", asset(media_path("cubecraft", "banner.png"), 4000, 960, 240)}},
        // Declares a size the launcher accepts; the file itself is 20,000 x 20,000 pixels.
        {{"id", "markup"}, {"banner", asset(media_path("markup", "banner.png"), 4000, 960, 240)}}}}};
}

// Holds one PNG for each path in sample_media_index. The dimensions agree with the index except
// for the markup banner, declared as 960 x 240 but holding 400 million pixels.
std::map<std::string, std::string> sample_media_pictures() {
  return {
      {media_path("hypixel", "icon.png"), solid_png(64, 64, 0xE0A030FF)},
      {media_path("hypixel", "background.png"), solid_png(960, 240, 0x30407AFF)},
      {media_path("cubecraft", "icon.png"), solid_png(64, 64, 0x40B0E0FF)},
      {media_path("cubecraft", "banner.png"), solid_png(960, 240, 0x2A6A3AFF)},
      {media_path("markup", "banner.png"), black_and_white_png(20000, 20000)},
  };
}

void serve_discover(HttpsFake& velmora, const json::Json& document) {
  velmora.on("GET", kVelmoraHost, "/v1/discover", FakeReply::json(document.dump()));
}

void serve_server_media(HttpsFake& raw, const json::Json& index, const std::map<std::string, std::string>& pictures) {
  raw.on("GET", kRawHost, std::string(kServerMediaRoot) + "index.json", FakeReply::json(index.dump()));
  for (const auto& [path, png] : pictures) {
    FakeReply picture;
    picture.content_type = "image/png";
    picture.body = png;
    raw.on("GET", kRawHost, std::string(kServerMediaRoot) + path, picture);
  }
}

std::string playable_catalogue_track(const std::string& web_out) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // Errors go to ec instead of being thrown, so a folder that does not exist skips the loop and
  // leads to the filler bytes. An error during the walk ends it but keeps the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(web_out, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".ogg") found.push_back(it->path());
  }
  if (found.empty()) return ogg_like_bytes(4096, 7);
  // Directory iteration has no defined order; sorting makes each run pick the same file.
  std::sort(found.begin(), found.end());
  return read_file(found.front());
}

// The reference to velmora is not kept: it only receives the music and discover routes, while the
// other two hosts live on the fake this object owns and end with it.
MediaServices::MediaServices(HttpsFake& velmora, std::string catalogue_track)
    : content_([] {
        // A lambda called on the spot, because the member needs its finished options before the
        // constructor body runs.
        HttpsFakeOptions options;
        options.hosts = {kContentHost, kRawHost};
        return options.kept_open(std::chrono::seconds(60));
      }()) {
  if (catalogue_track.empty()) catalogue_track = ogg_like_bytes(4096, 7);
  serve_music(velmora, {FakeTrack{"velmora_nights", "Velmora Nights", std::move(catalogue_track), 60}});
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Dates the directory one hour before the real clock, so it stays recent whenever the test runs:
  // at 1,800,000,000 it says 1,799,996,400.
  serve_discover(velmora, sample_discover(static_cast<std::uint64_t>(now.count()) - 3600));
  serve_launcher_content(content_, sample_news(), sample_patch_notes(), sample_patch_documents());
  // Shares one server with the launcher content; the routes stay apart because each is registered
  // with its host.
  serve_server_media(content_, sample_media_index(), sample_media_pictures());
}

}  // namespace velmora::test
