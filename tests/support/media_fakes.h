#pragma once
// Loopback fakes of the services behind the launcher's menu music, news page and server page:
// the Velmora service's music and discover routes (added to a fake of api.velmora.eu), the
// Minecraft launcher-content service (news, patch notes and patch-note documents) and the public
// raw-file host of the server-media repository (index.json and PNG pictures made at test time).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/https_fake.h"
#include "util/json_values.h"

namespace velmora::test {

inline constexpr const char* kContentHost = "launchercontent.mojang.com";
inline constexpr const char* kRawHost = "raw.githubusercontent.com";
// The server-media base address's path on the raw-file host.
inline constexpr const char* kServerMediaRoot = "/velmora-launcher/server-media/main/";

struct FakeTrack {
  std::string id;
  std::string title;
  std::string data;  // the Ogg file
  double duration = 30;
};

// `size` bytes that begin with "OggS", different for each seed (not playable audio).
std::string ogg_like_bytes(std::size_t size, unsigned seed);
json::Json track_json(const FakeTrack& track);
json::Json music_catalog_json(const std::vector<FakeTrack>& tracks);
// GET /v1/music/catalog answers the tracks' catalogue; each track's file is served at its url.
void serve_music(HttpsFake& velmora, const std::vector<FakeTrack>& tracks);

// A news entry as the launcher-content service writes it (readMoreLink on minecraft.net, picture
// path on the content host), and a patch-notes entry with its document path.
json::Json news_entry(const std::string& id, const std::string& title, const std::string& text);
json::Json patch_entry(const std::string& id, const std::string& title, const std::string& version);
// The news document with a few articles, one of whose title and text are markup.
json::Json sample_news();
// The patch-notes document; its entries' documents are in sample_patch_documents.
json::Json sample_patch_notes();
// contentPath -> document {"body": ...}; one body carries script, style, iframe, form, svg, an img
// with onerror and a javascript: link.
std::map<std::string, json::Json> sample_patch_documents();
void serve_launcher_content(HttpsFake& content, const json::Json& news, const json::Json& patches,
                            const std::map<std::string, json::Json>& documents);

// The Velmora directory document dated `updated`: a few servers, one with a markup name and motd.
json::Json sample_discover(std::uint64_t updated);
// The media index for sample_discover's servers, and the PNG of each of its paths.
json::Json sample_media_index();
std::map<std::string, std::string> sample_media_pictures();
void serve_discover(HttpsFake& velmora, const json::Json& document);
void serve_server_media(HttpsFake& raw, const json::Json& index, const std::map<std::string, std::string>& pictures);

// A real Ogg file for the catalogue's track: the first ".ogg" file (in path order) below
// `web_out`, the built front end's folder; ogg_like_bytes when there is none.
std::string playable_catalogue_track(const std::string& web_out);

// All of the above with the sample data, for the window test's services process: music and
// discover on `velmora`, the content and raw-file hosts on a fake of its own.
class MediaServices {
 public:
  // `catalogue_track` is the Ogg file of the catalogue's playable track (ogg_like_bytes when empty).
  MediaServices(HttpsFake& velmora, std::string catalogue_track);

 private:
  HttpsFake content_;
};

}  // namespace velmora::test
