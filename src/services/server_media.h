#pragma once
// The server-media repository's index.json: which icon and banner each directory server has.

#include <string>
#include <string_view>
#include <unordered_map>

#include "util/json_values.h"

namespace velmora {

// Entries of the first 5,000 elements of the index's "servers" by their exact "id" (a later one
// replaces an earlier); empty for an index of another shape or null.
using ServerMediaTable = std::unordered_map<std::string, const json::Json*>;
ServerMediaTable server_media_table(const json::Json& index);

// The address of the picture asset under `key` of `entry`, or the empty text when it is missing
// or fails a rule of path, size or dimensions.
std::string server_media_url(const json::Json& entry, std::string_view key);

struct ServerPictures {
  std::string icon;
  std::string banner;  // "background" first, else "banner"
};
ServerPictures server_pictures(const ServerMediaTable& table, const std::string& id);

}  // namespace velmora
