/*
 * Keeps projects and releases in two lists and answers API requests from them. Adding data also
 * registers its paths on the fake, and nearly every API path leads to answer(), which picks the
 * reply by path while holding mutex_. Two key maps hold pointers into the lists, so a change to a
 * list marks them stale and the next lookup builds them again. Downloads work differently: they
 * are fixed replies on the CDN host and never pass through answer().
 */
#include "support/modrinth_fake.h"

#include <optional>

#include "modrinth/modrinth_hosts.h"
#include "util/hashing.h"
#include "util/json_parse.h"

namespace velmora::test {
namespace {

const std::string kApi(modrinth_hosts::kApiHost);
const std::string kCdn(modrinth_hosts::kCdnHost);

HttpsFakeOptions modrinth_hosts_options() {
  HttpsFakeOptions options;
  options.hosts = {kApi, kCdn};
  return options;
}

FakeReply not_found() {
  return FakeReply::json(R"({"error":"not_found","description":"the requested route does not exist"})", 404);
}

}  // namespace

// Only the parameters vary; the rest is fixed sample data, with null and empty fields that a
// reader has to cope with. The versions list stays empty even after add_version, as releases are
// found through the project's /version path.
json::Json modrinth_project(const std::string& id, const std::string& slug, const std::string& title,
                            const std::string& project_type, std::optional<std::string> icon_url) {
  return json::Json{
      {"client_side", "required"},
      {"server_side", "optional"},
      {"game_versions", {"1.20.1", "1.21.1"}},
      {"id", id},
      {"slug", slug},
      {"project_type", project_type},
      {"team", "4reLOAKe"},
      {"organization", nullptr},
      {"title", title},
      {"description", "A test project."},
      {"body", "# " + title + "\n\nLong description."},
      {"body_url", nullptr},
      {"published", "2021-01-03T00:53:34.185936Z"},
      {"updated", "2025-06-01T12:00:00.000000Z"},
      {"approved", "2021-01-03T00:53:34.185936Z"},
      {"queued", nullptr},
      {"status", "approved"},
      {"requested_status", nullptr},
      {"moderator_message", nullptr},
      {"license", {{"id", "LGPL-3.0-only"}, {"name", "GNU Lesser General Public License v3.0 only"}, {"url", nullptr}}},
      {"downloads", 101829340},
      {"followers", 31542},
      {"categories", {"optimization"}},
      {"additional_categories", json::Json::array()},
      {"loaders", {"fabric", "quilt"}},
      {"versions", json::Json::array()},
      {"icon_url", icon_url ? json::Json(*icon_url) : json::Json(nullptr)},
      {"issues_url", "https://github.com/example/" + slug + "/issues"},
      {"source_url", "https://github.com/example/" + slug},
      {"wiki_url", nullptr},
      {"discord_url", nullptr},
      {"donation_urls", json::Json::array()},
      {"gallery", json::Json::array({{{"url", "https://cdn.modrinth.com/data/" + id + "/images/a.png"},
                                      {"featured", false},
                                      {"title", "Screenshot"},
                                      {"description", nullptr},
                                      {"created", "2023-01-01T00:00:00Z"},
                                      {"ordering", 0}}})},
      {"color", 8703084},
      {"thread_id", "AbCdEfGh"},
      {"monetization_status", "monetized"},
  };
}

json::Json modrinth_version(const std::string& id, const std::string& project_id, const std::string& version_number,
                            const std::string& date_published, const std::vector<std::string>& game_versions,
                            const std::vector<std::string>& loaders, const std::vector<ModrinthFile>& files,
                            json::Json dependencies) {
  // An explicit array, so a release without files has an empty list and not null.
  json::Json file_list = json::Json::array();
  for (const auto& file : files) {
    // Hashes and size come from the body itself, so they agree with what add_release serves.
    // Project AAA, release v1 and a.jar give the path /data/AAA/versions/v1/a.jar on the CDN host.
    file_list.push_back({
        {"hashes", {{"sha1", sha1_hex(file.body)}, {"sha512", digest_hex(DigestKind::sha512, file.body)}}},
        {"url", "https://" + kCdn + "/data/" + project_id + "/versions/" + id + "/" + file.filename},
        {"filename", file.filename},
        {"primary", file.primary},
        {"size", file.body.size()},
        {"file_type", nullptr},
    });
  }
  return json::Json{
      {"game_versions", game_versions},
      {"loaders", loaders},
      {"id", id},
      {"project_id", project_id},
      {"author_id", "DzLrfrbK"},
      {"featured", false},
      {"name", "Release " + version_number},
      {"version_number", version_number},
      {"changelog", nullptr},
      {"changelog_url", nullptr},
      {"date_published", date_published},
      {"downloads", 12345},
      {"version_type", "release"},
      {"status", "listed"},
      {"requested_status", nullptr},
      {"files", std::move(file_list)},
      {"dependencies", std::move(dependencies)},
  };
}

json::Json modrinth_category(const std::string& name, const std::string& project_type, const std::string& header) {
  return json::Json{{"icon", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
                    {"name", name},
                    {"project_type", project_type},
                    {"header", header}};
}

// Copies the shared fields under the names a search hit uses: followers becomes follows, published
// becomes date_created, updated becomes date_modified. The project must have each field read here,
// because a const lookup cannot add a missing one; modrinth_project supplies them all.
json::Json modrinth_search_hit(const json::Json& project) {
  return json::Json{
      {"project_id", project["id"]},
      {"project_type", project["project_type"]},
      {"slug", project["slug"]},
      {"author", "jellysquid3"},
      {"title", project["title"]},
      {"description", project["description"]},
      {"categories", {"fabric", "optimization"}},
      {"display_categories", {"fabric", "optimization"}},
      {"versions", {"1.20.1", "1.21.1"}},
      {"downloads", project["downloads"]},
      {"follows", project["followers"]},
      {"icon_url", project["icon_url"]},
      {"date_created", project["published"]},
      {"date_modified", project["updated"]},
      {"latest_version", "1.21.1"},
      {"license", "LGPL-3.0-only"},
      {"client_side", "required"},
      {"server_side", "optional"},
      {"gallery", json::Json::array()},
      {"featured_gallery", nullptr},
      {"color", project["color"]},
  };
}

ModrinthFake::ModrinthFake() : ModrinthFake(modrinth_hosts_options()) {}

ModrinthFake::ModrinthFake(std::chrono::seconds keep_alive)
    : ModrinthFake(modrinth_hosts_options().kept_open(keep_alive)) {}

// Opens the paths that exist without any data. Those of single projects, releases and files are
// added together with their data.
ModrinthFake::ModrinthFake(HttpsFakeOptions options) : fake_(std::move(options)) {
  route("/v2/search");
  route("/v2/tag/category");
  route("/v2/projects");
  route("/v2/versions");
  // The batch lookup by hash sends its list in a body, so it needs a POST route; route() registers
  // GET only.
  fake_.on("POST", kApi, "/v2/version_files", [this](const FakeRequest& request) { return answer(request); });
}

// The handler does not remember its path, since answer() reads it from the request. Registering a
// path therefore opens it but does not decide the reply.
void ModrinthFake::route(const std::string& path) {
  fake_.on("GET", kApi, path, [this](const FakeRequest& request) { return answer(request); });
}

void ModrinthFake::add_project(json::Json project) {
  // Both keys are read before the project is moved into the list.
  const std::string id = project["id"], slug = project["slug"];
  {
    // The data goes in before its routes open, so the first request finds it. The block releases
    // the lock before route() calls into the fake.
    std::lock_guard lock(mutex_);
    projects_.push_back(std::move(project));
    // Growing the list may move its elements, which would leave the pointers in the key maps
    // dangling.
    keys_stale_ = true;
  }
  // The id and the slug both get paths, as a client may use either one.
  for (const auto& key : {id, slug}) {
    route("/v2/project/" + key);
    route("/v2/project/" + key + "/version");
  }
}

void ModrinthFake::add_version(json::Json version) { add_version(std::move(version), false); }

void ModrinthFake::add_version(json::Json version, bool newest) {
  const std::string id = version["id"];
  {
    std::lock_guard lock(mutex_);
    // The list order is the order of the answers: newest puts the release in front, otherwise it
    // goes last. Inserting in front can shift the other elements, so the key maps must be rebuilt
    // here too.
    versions_.insert(newest ? versions_.begin() : versions_.end(), std::move(version));
    keys_stale_ = true;
  }
  route("/v2/version/" + id);
}

void ModrinthFake::set_categories(json::Json categories) {
  std::lock_guard lock(mutex_);
  categories_ = std::move(categories);
}

// The page is returned for every search as it stands; the query, its offset and its limit are not
// evaluated.
void ModrinthFake::set_search(json::Json page) {
  std::lock_guard lock(mutex_);
  search_ = std::move(page);
}

// The path must begin with a slash, since it is joined directly to the host. fault() does not
// reach these files, because faults are looked up only in answer().
std::string ModrinthFake::serve_file(const std::string& path, std::string body) {
  FakeReply reply = FakeReply::text(std::move(body));
  reply.content_type = "application/java-archive";
  fake_.on("GET", kCdn, path, std::move(reply));
  return "https://" + kCdn + path;
}

// The reply is repeated for each request to the path, whatever its query, until restore() removes
// it.
void ModrinthFake::fault(const std::string& path, FakeReply reply) {
  {
    std::lock_guard lock(mutex_);
    faults_[path] = std::move(reply);
  }
  // The path may belong to nothing added so far, in which case the fault needs a route of its own.
  route(path);
}

// The route stays open, so a path without data then gets the 404 of answer().
void ModrinthFake::restore(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_.erase(path);
}

// Matches host and path only, so requests with different queries or methods are returned together.
// Use the request's params to tell them apart.
std::vector<FakeRequest> ModrinthFake::requests(const std::string& path) const {
  std::vector<FakeRequest> out;
  for (auto& request : fake_.requests())
    if (request.host == kApi && request.path == path) out.push_back(std::move(request));
  return out;
}

std::size_t ModrinthFake::count(const std::string& path) const { return requests(path).size(); }

std::size_t ModrinthFake::api_count() const {
  std::size_t n = 0;
  // The comparison adds 1 or 0, so downloads from the CDN host are left out.
  for (const auto& request : fake_.requests()) n += request.host == kApi;
  return n;
}

// Projects by id and slug, and releases by the SHA-512 of each of their files, the first in list
// order winning, as a real service finds them by key; made again after the lists change.
void ModrinthFake::index_keys() const {
  // The caller must hold mutex_, although this is a const method: it rewrites the maps. Its
  // callers all run below answer(), which has the lock.
  if (!keys_stale_) return;
  project_keys_.clear();
  file_releases_.clear();
  // emplace keeps an entry that is already there, which is what makes the first project win when a
  // slug equals another project's id or slug.
  for (const auto& project : projects_)
    for (const char* key : {"id", "slug"})
      if (auto value = project.find(key); value != project.end() && value->is_string())
        project_keys_.emplace(value->get<std::string>(), &project);
  // A release put in front wins for a file it shares: after A is added and B is published with the
  // same jar, the order is B, A and the hash leads to B.
  for (const auto& version : versions_) {
    auto files = version.find("files");
    // Releases without usable files or hashes are passed over, so a test can add incomplete
    // documents; they just cannot be found by hash.
    if (files == version.end() || !files->is_array()) continue;
    for (const auto& file : *files) {
      auto hashes = file.find("hashes");
      if (hashes == file.end() || !hashes->is_object()) continue;
      if (auto sha = hashes->find("sha512"); sha != hashes->end() && sha->is_string())
        file_releases_.emplace(sha->get<std::string>(), &version);
    }
  }
  // Cleared only once both maps are complete.
  keys_stale_ = false;
}

// The pointer leads into projects_ and holds only until that list changes, so use it while the
// lock is still held.
const json::Json* ModrinthFake::find_project(const std::string& key) const {
  index_keys();
  auto found = project_keys_.find(key);
  return found == project_keys_.end() ? nullptr : found->second;
}

FakeReply ModrinthFake::project_versions(const std::string& project_key, const FakeRequest& request) {
  const json::Json* project = find_project(project_key);
  if (!project) return not_found();
  // No value means no filter. That differs from an empty array in the request, which matches no
  // release and gives an empty list.
  std::optional<json::Json> wanted;
  if (auto filter = request.params.find("game_versions"); filter != request.params.end()) {
    auto parsed = json::parse_value(filter->second);
    if (!parsed || !parsed->is_array())
      return FakeReply::json(R"({"error":"invalid_input","description":"Error while parsing game_versions"})", 400);
    wanted = *parsed;
  }
  json::Json list = json::Json::array();
  for (const auto& version : versions_) {
    // Releases refer to the project's id, so the project is found first and a slug in the path
    // works as well.
    if (version["project_id"] != (*project)["id"]) continue;
    if (wanted) {
      // One common game version is enough: a filter of 1.20.1 and 1.21.1 keeps a release made for
      // 1.21.1 alone. A loaders parameter is not considered.
      bool listed = false;
      for (const auto& v : *wanted)
        for (const auto& g : version["game_versions"]) listed = listed || v == g;
      if (!listed) continue;
    }
    list.push_back(version);
  }
  return FakeReply::json(list.dump());
}

namespace {

// The `ids` JSON array of a batch request (/v2/projects, /v2/versions), if it is one.
std::optional<json::Json> batch_ids(const FakeRequest& request) {
  auto ids = json::parse_value(request.param("ids"));
  // Only the array itself is checked. Elements that are not strings find nothing later on instead
  // of causing a 400.
  if (!ids || !ids->is_array()) return std::nullopt;
  return std::move(*ids);
}

FakeReply bad_ids() { return FakeReply::json(R"({"error":"invalid_input","description":"Error while parsing ids"})", 400); }

}  // namespace

FakeReply ModrinthFake::answer(const FakeRequest& request) {
  // Held until the reply is built, because the helpers below use the lists and the pointers into
  // them. They must not lock mutex_ again.
  std::lock_guard lock(mutex_);
  // Comes first so that a fault hides the real data of its path.
  if (auto fault = faults_.find(request.path); fault != faults_.end()) return fault->second;
  const std::string& path = request.path;
  if (path == "/v2/search")
    return FakeReply::json(
        search_.value_or(json::Json{{"hits", json::Json::array()}, {"offset", 0}, {"limit", 20}, {"total_hits", 0}})
            .dump());
  if (path == "/v2/tag/category") return FakeReply::json(categories_.value_or(json::Json::array()).dump());
  // Answers in the order of the request and leaves unknown keys out. A project asked for by both
  // id and slug appears twice.
  if (path == "/v2/projects") {
    auto ids = batch_ids(request);
    if (!ids) return bad_ids();
    json::Json list = json::Json::array();
    for (const auto& id : *ids)
      if (id.is_string())
        if (const json::Json* project = find_project(id.get<std::string>())) list.push_back(*project);
    return FakeReply::json(list.dump());
  }
  if (path == "/v2/versions") {
    auto ids = batch_ids(request);
    if (!ids) return bad_ids();
    json::Json list = json::Json::array();
    // The stored releases form the outer loop, so the answer follows list order: asking for b, a
    // when a was added first gives a, b.
    for (const auto& version : versions_)
      for (const auto& id : *ids)
        if (version["id"] == id) list.push_back(version);
    return FakeReply::json(list.dump());
  }
  const std::string project_prefix = "/v2/project/";
  if (path.starts_with(project_prefix)) {
    std::string rest = path.substr(project_prefix.size());
    // Must come before the plain lookup, which would take the whole rest as a key. The 8 is the
    // length of "/version": my-mod/version has 14 characters and leaves the 6 of my-mod.
    if (rest.ends_with("/version")) return project_versions(rest.substr(0, rest.size() - 8), request);
    if (const json::Json* project = find_project(rest)) return FakeReply::json(project->dump());
    return not_found();
  }
  // The closing slash keeps /v2/version_file/ and /v2/version_files out of this branch. An unknown
  // id falls through to the 404 at the end.
  const std::string version_prefix = "/v2/version/";
  if (path.starts_with(version_prefix)) {
    const std::string id = path.substr(version_prefix.size());
    for (const auto& version : versions_)
      if (version["id"] == id) return FakeReply::json(version.dump());
  }
  if (path == "/v2/version_files") return releases_by_files(request);
  const std::string file_prefix = "/v2/version_file/";
  // Only sha512 is indexed, so another algorithm ends in the 404 like an unknown hash.
  if (path.starts_with(file_prefix) && request.param("algorithm") == "sha512")
    if (const json::Json* version = release_with_file(path.substr(file_prefix.size()))) return FakeReply::json(version->dump());
  return not_found();
}

// Gives null for an unknown hash. As with find_project, the pointer holds only under the lock and
// until versions_ changes.
const json::Json* ModrinthFake::release_with_file(const std::string& sha512) const {
  index_keys();
  auto found = file_releases_.find(sha512);
  return found == file_releases_.end() ? nullptr : found->second;
}

// {"hashes": [...], "algorithm": "sha512"} -> an object keyed by each hash that a release holds.
FakeReply ModrinthFake::releases_by_files(const FakeRequest& request) const {
  auto body = json::parse_value(request.body);
  // The parsed body is not const, so a missing key reads as null, fails its comparison and leads
  // to the 400 too.
  if (!body || !body->is_object() || !(*body)["hashes"].is_array() || (*body)["algorithm"] != "sha512")
    return FakeReply::json(R"({"error":"invalid_input","description":"Error while parsing the request body"})", 400);
  // Starts as an object, so a request without matches gets {} and not null. Hashes that no release
  // holds are absent from the answer.
  json::Json found = json::Json::object();
  for (const auto& hash : (*body)["hashes"])
    if (hash.is_string())
      if (const json::Json* version = release_with_file(hash.get<std::string>())) found[hash.get<std::string>()] = *version;
  return FakeReply::json(found.dump());
}

void ModrinthFake::add_release(json::Json version, const std::vector<ModrinthFile>& files) {
  add_release(std::move(version), files, false);
}

// Puts the release in front of those already added, as if it had just come out, whereas
// add_release appends.
void ModrinthFake::publish_release(json::Json version, const std::vector<ModrinthFile>& files) {
  add_release(std::move(version), files, true);
}

// Bodies and listed files are paired by file name. A body that the release does not list is
// ignored, and a listed file without a body gets no download route.
void ModrinthFake::add_release(json::Json version, const std::vector<ModrinthFile>& files, bool newest) {
  for (const auto& file : files) {
    for (const auto& listed : version["files"]) {
      if (listed["filename"] != file.filename) continue;
      const std::string url = listed["url"];
      // Cuts the scheme and host off the URL, keeping /data/AAA/versions/v1/a.jar. A listed URL
      // has to contain "/data/"; without it substr throws.
      serve_file(url.substr(url.find("/data/")), file.body);
      // Opens the lookup under the hash that the release lists, the same value that index_keys
      // uses as its key.
      route("/v2/version_file/" + listed["hashes"]["sha512"].get<std::string>());
    }
  }
  // Comes last because it moves the version away, and the loop above still reads its files.
  add_version(std::move(version), newest);
}

}  // namespace velmora::test
