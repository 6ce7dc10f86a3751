#pragma once
// Which outside pictures the launcher hands to its pages: news pictures from the launcher-content
// service and server icons and banners from the server-media repository. The pages apply the same
// rules before they show a picture (tests/data/remote-pictures.json holds the cases both share).

#include <string>
#include <string_view>

namespace velmora {

// A path inside the server-media repository that may name a picture: "minecraft_servers/" first,
// ".png" last, no ".." or "//", only ASCII letters, digits and "-./@_".
bool is_server_media_path(std::string_view path);

// An https address on the launcher-content host, without user name, password or written port.
bool is_news_picture_address(std::string_view url);

// The server-media base address followed by a path that is_server_media_path accepts.
bool is_server_picture_address(std::string_view url);

// The picture of a news or patch-notes entry as given by the service: "/x" becomes an address on
// the launcher-content host; the result is empty unless is_news_picture_address accepts it.
std::string news_picture(std::string_view raw);

}  // namespace velmora
