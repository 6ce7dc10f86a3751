/*
 * Builds a small fixed catalogue in memory, serves it through ModrinthFake and answers searches
 * itself. The constructor adds the projects, then the categories and the search route. Each
 * project goes both to the fake and into projects_, which search() reads. add() also notes in
 * listings_ how a first release was made, and publish(), reached through control(), builds later
 * releases from that note.
 */
#include "catalogue_fake.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "modrinth/modrinth_hosts.h"
#include "support/modrinth_pack.h"
#include "support/velmora_packages.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora::test {

namespace {

constexpr const char* kModpackId = "skypack001";

// An archive holding nothing but the mod's metadata. add_modpack() calls it again with the
// arguments add() used and relies on getting the same bytes, since pack files are matched by hash.
std::string jar(const std::string& mod_id, const std::string& version = "1.0.0") {
  return zip_archive(
      {{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + mod_id + R"(","version":")" + version + R"("})"}});
}

// One to 16 digits and dots: "1.1.0" passes, "1.1-beta" does not. This keeps the release id and
// file name built from it free of spaces and slashes.
bool plain_version(const std::string& text) {
  return !text.empty() && text.size() <= 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The first release's file name with its number replaced, or the number added before the extension.
std::string file_for(const std::string& first_file, const std::string& version) {
  if (auto at = first_file.find("1.0.0"); at != std::string::npos)
    return first_file.substr(0, at) + version + first_file.substr(at + 5);
  // Names without "1.0.0" end up here: "filler-01.jar" and "1.1.0" give "filler-01-1.1.0.jar".
  const auto dot = first_file.rfind('.');
  return first_file.substr(0, dot) + "-" + version + first_file.substr(dot);
}

// The null version_id leaves the version open, so any release of the project meets the
// requirement.
json::Json requires_project(const std::string& project) {
  return json::Json{{"version_id", nullptr}, {"project_id", project}, {"file_name", nullptr}, {"dependency_type", "required"}};
}

}  // namespace

CatalogueFake::CatalogueFake() {
  add("sodium0001", "sodium", "Sodium", "sodium-fabric-1.0.0.jar");
  add("fabricapi1", "fabric-api", "Fabric API", "fabric-api-1.0.0.jar");
  add("modmenu001", "modmenu", "Mod Menu", "modmenu-1.0.0.jar", json::Json::array({requires_project("fabricapi1")}));
  // Were this title inserted as HTML, its failing image would set window.hacked, which a page test
  // can look for.
  add("hostile001", "hostile", "<img src=x onerror=window.hacked=2>", "hostile-1.0.0.jar", json::Json::array(),
      "http://cdn.modrinth.com/data/hostile001/icon.png");
  add("terrain001", "terrain", "Terrain Pack", "terrain-1.0.0.zip", json::Json::array(), std::nullopt, "datapack");
  // With the four mods above these make 26 of type "mod", so a second page of 20 has 6 entries.
  for (int i = 1; i <= 22; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    add("filler00" + n, "filler-" + n, "Filler Mod " + n, "filler-" + n + ".jar");
  }
  add_modpack();
  fake_.set_categories(json::Json::array({modrinth_category("optimization", "mod", "categories"),
                                          modrinth_category("game-mechanics", "mod", "categories"),
                                          modrinth_category("fabric", "mod", "loaders")}));
  // The route captures this, so the object must stay at its address while it serves.
  fake_.https().on("GET", std::string(modrinth_hosts::kApiHost), "/v2/search",
                   [this](const FakeRequest& request) { return search(request); });
}

void CatalogueFake::add(const std::string& id, const std::string& slug, const std::string& title, const std::string& file,
                        json::Json dependencies, std::optional<std::string> icon, const std::string& type) {
  // Takes a copy of dependencies, which is moved away further down; publish() needs it for later
  // releases.
  listings_[id] = Listing{slug, file, type, dependencies, {"1.0.0"}};
  json::Json project = modrinth_project(id, slug, title, type, icon);
  if (type == "datapack") project["loaders"] = {"datapack"};
  project["game_versions"] = {"1.21.11"};
  fake_.add_project(project);
  projects_.push_back(project);
  const std::string release = id + "-r1";
  // The same file list is given twice, once for the version document and once for the downloads;
  // the two must agree.
  fake_.add_release(modrinth_version(release, id, "1.0.0", "2025-01-01T00:00:00Z", {"1.21.11"},
                                     {type == "datapack" ? "datapack" : "fabric"}, {{file, jar(slug), true}},
                                     std::move(dependencies)),
                    {{file, jar(slug), true}});
}

// Fabric for the game version the launch services serve: Mod Menu and Fabric API from this
// catalogue (found by their SHA-512), and one configuration file.
void CatalogueFake::add_modpack() {
  json::Json project = modrinth_project(kModpackId, "sky-pack", "Sky Pack", "modpack");
  project["game_versions"] = {"1.21.11"};
  project["loaders"] = {"fabric"};
  fake_.add_project(project);
  // No listings_ entry is made, so publishing a newer version of the modpack is refused as an
  // unknown project.
  projects_.push_back(project);
  const json::Json files = json::Json::array(
      {modrinth_pack_file("mods/modmenu-1.0.0.jar", jar("modmenu")), modrinth_pack_file("mods/fabric-api-1.0.0.jar", jar("fabric-api"))});
  const std::vector<ModrinthFile> release{
      {"sky-pack-1.0.0.mrpack",
       modrinth_pack(files, {{"minecraft", "1.21.11"}, {"fabric-loader", "0.16.10"}},
                     {{"overrides/config/sky-pack.toml", "clouds = \"fancy\"\n"}}, "Sky Pack"),
       true}};
  fake_.add_release(modrinth_version(std::string(kModpackId) + "-r1", kModpackId, "1.0.0", "2025-01-01T00:00:00Z",
                                     {"1.21.11"}, {"fabric"}, release),
                    release);
}

std::optional<std::string> CatalogueFake::control(const std::string& line) {
  std::istringstream words(line);
  std::string command, project, version, extra;
  words >> command >> project >> version;
  if (command != "publish") return std::nullopt;
  // If a fourth word can be read, the line is refused instead of being half understood.
  if (project.empty() || version.empty() || (words >> extra)) return "refused: publish takes a project id and a version number";
  return publish(project, version);
}

std::string CatalogueFake::publish(const std::string& project, const std::string& version) {
  const auto listing = listings_.find(project);
  if (listing == listings_.end()) return "refused: no project " + project;
  // A reference, so the number added below stays on record and a repeat of it is refused.
  Listing& first = listing->second;
  if (!plain_version(version) || std::count(first.versions.begin(), first.versions.end(), version))
    return "refused: " + version + " is not a new version number";
  first.versions.push_back(version);
  // Project sodium0001 and version 1.1.0 give the release id "sodium0001-1_1_0".
  std::string release = project + "-" + version;
  std::replace(release.begin(), release.end(), '.', '_');
  const std::string file = file_for(first.file, version);
  const std::vector<ModrinthFile> files{{file, jar(first.slug, version), true}};
  // Dated after the 2025-01-01 of the first release, so an order by date puts it ahead of that
  // one.
  fake_.publish_release(modrinth_version(release, project, version, "2025-06-01T00:00:00Z", {"1.21.11"},
                                         {first.type == "datapack" ? "datapack" : "fabric"}, files, first.dependencies),
                        files);
  return "published " + release;
}

// Missing or unreadable facets leave the type at "mod". An empty query is found in every title, so
// it lists the whole type.
FakeReply CatalogueFake::search(const FakeRequest& request) const {
  const std::string query = ascii_lower(request.param("query"));
  std::string type = "mod";
  if (auto facets = json::parse_value(request.param("facets")); facets && facets->is_array())
    for (const auto& group : *facets)
      for (const auto& facet : group)
        if (facet.is_string() && facet.get<std::string>().starts_with("project_type:"))
          type = facet.get<std::string>().substr(13);
  json::Json matches = json::Json::array();
  for (const auto& project : projects_)
    if (project["project_type"] == type && ascii_lower(project["title"].get<std::string>()).find(query) != std::string::npos)
      matches.push_back(modrinth_search_hit(project));
  const std::size_t offset = std::stoul(request.param("offset").empty() ? "0" : request.param("offset"));
  json::Json hits = json::Json::array();
  // Offset 20 of 26 matches yields entries 20 to 25, and an offset past the end an empty page;
  // total_hits stays at the full count.
  for (std::size_t i = offset; i < matches.size() && i < offset + 20; ++i) hits.push_back(matches[i]);
  return FakeReply::json(json::Json{{"hits", hits}, {"offset", offset}, {"limit", 20}, {"total_hits", matches.size()}}.dump());
}

}  // namespace velmora::test
