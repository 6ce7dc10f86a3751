#pragma once
// The server directory published by the Velmora service, joined with the pictures of the
// server-media index and cached five minutes in cache/library/servers.json; a failed refresh
// answers the cached copy of any age, marked stale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"
#include "net/http_client.h"
#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kDirectoryLimit = 4'194'304;

struct DirectoryServer {
  std::string id;
  std::string name;
  std::string address;
  std::uint64_t online = 0;
  std::uint64_t maximum = 0;
  std::string description;
  std::string icon;
  std::string banner;

  bool operator==(const DirectoryServer&) const = default;
};

struct Directory {
  std::uint64_t updated = 0;
  std::uint64_t fetchedAt = 0;
  bool stale = false;
  std::vector<DirectoryServer> servers;

  bool operator==(const Directory&) const = default;
};

const json::Record<Directory>& directory_record();
std::string write_directory(const Directory& directory);

// A GET of `url` read as one JSON value: "Server directory is unavailable.", "Directory exceeds
// the size limit.", "Directory download interrupted.", "Directory format unavailable.".
Result<json::Json> fetch_directory_json(const net::HttpClient& client, const std::string& url);
// The index at the server-media base address, or its fetch's error text.
Result<json::Json> fetch_server_media_index(const net::HttpClient& client);

// Checks every element of the document; the media index is null when unavailable.
Result<Directory> build_server_directory(const json::Json& document, const json::Json& media_index);
// Nothing unless the bytes are a well-formed directory whose dates are at most 60 s ahead, with at
// most 500 servers and only pictures the media index could have named.
std::optional<Directory> read_cached_directory(std::string_view bytes);

// server_directory's work.
Result<std::string> server_directory(Store& store);

}  // namespace velmora
