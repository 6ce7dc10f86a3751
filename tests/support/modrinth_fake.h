#pragma once
// A loopback fake of the Modrinth API (api.modrinth.com/v2) and its download host
// (cdn.modrinth.com), answering documents shaped like the real service's: search pages,
// categories, projects by id or slug, project batches, releases by id (one or a batch), a project's releases
// filtered by game_versions, and releases by a file's SHA-512, one (GET /v2/version_file/{hash})
// or several at once (POST /v2/version_files). Release files are served on the CDN with their real
// SHA-1 and SHA-512. Any path can be switched to a fault reply (429, 5xx, slow, cut short,
// oversized, not JSON) and back.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/https_fake.h"
#include "util/json_values.h"

namespace velmora::test {

// A project document with the keys the service sends (slug, team, description, body, versions,
// gallery, license, ...). `icon_url` null when not given.
json::Json modrinth_project(const std::string& id, const std::string& slug, const std::string& title,
                            const std::string& project_type, std::optional<std::string> icon_url = std::nullopt);

// A file of a release as the service describes it, for a body served on the CDN.
struct ModrinthFile {
  std::string filename;
  std::string body;
  bool primary = true;
};

// A release document (with featured, status, version_type, downloads, changelog, ... besides
// the fields the launcher reads). `files` get CDN addresses and their real digests.
json::Json modrinth_version(const std::string& id, const std::string& project_id, const std::string& version_number,
                            const std::string& date_published, const std::vector<std::string>& game_versions,
                            const std::vector<std::string>& loaders, const std::vector<ModrinthFile>& files = {},
                            json::Json dependencies = json::Json::array());

// One entry of /tag/category.
json::Json modrinth_category(const std::string& name, const std::string& project_type, const std::string& header);

// One search hit built from a project document (author, downloads, follows, versions, ...).
json::Json modrinth_search_hit(const json::Json& project);

class ModrinthFake {
 public:
  ModrinthFake();
  // Connections kept open for `keep_alive` and reused for many requests, as the real service does.
  explicit ModrinthFake(std::chrono::seconds keep_alive);

  HttpsFake& https() { return fake_; }

  // Served at /v2/project/{id} and /v2/project/{slug}, its releases at .../version.
  void add_project(json::Json project);
  // Served at /v2/version/{id} and listed under its project_id, in the order added.
  void add_version(json::Json version);
  // The same, its files (named as in the document) served on the CDN at their addresses and
  // found by /v2/version_file/{sha512}?algorithm=sha512.
  void add_release(json::Json version, const std::vector<ModrinthFile>& files);
  // The same, listed before the project's earlier releases, as the service lists a new release.
  void publish_release(json::Json version, const std::vector<ModrinthFile>& files);
  void set_categories(json::Json categories);
  // The answer of every /v2/search request.
  void set_search(json::Json page);
  // Serves `body` on the CDN at `path`; answers the file's address.
  std::string serve_file(const std::string& path, std::string body);

  // Answers every request to the API path (e.g. "/v2/tag/category") with `reply` until restored.
  void fault(const std::string& path, FakeReply reply);
  void restore(const std::string& path);

  // Requests to one API path (any method), or all requests to the API host.
  std::vector<FakeRequest> requests(const std::string& path) const;
  std::size_t count(const std::string& path) const;
  std::size_t api_count() const;

 private:
  explicit ModrinthFake(HttpsFakeOptions options);
  void route(const std::string& path);
  void add_version(json::Json version, bool newest);
  void add_release(json::Json version, const std::vector<ModrinthFile>& files, bool newest);
  FakeReply answer(const FakeRequest& request);
  FakeReply project_versions(const std::string& project_key, const FakeRequest& request);
  void index_keys() const;
  const json::Json* find_project(const std::string& key) const;
  const json::Json* release_with_file(const std::string& sha512) const;
  FakeReply releases_by_files(const FakeRequest& request) const;

  HttpsFake fake_;
  mutable std::mutex mutex_;
  std::vector<json::Json> projects_;
  std::vector<json::Json> versions_;
  mutable std::map<std::string, const json::Json*> project_keys_;   // see index_keys
  mutable std::map<std::string, const json::Json*> file_releases_;  // see index_keys
  mutable bool keys_stale_ = true;
  std::optional<json::Json> categories_;
  std::optional<json::Json> search_;
  std::map<std::string, FakeReply> faults_;
};

}  // namespace velmora::test
