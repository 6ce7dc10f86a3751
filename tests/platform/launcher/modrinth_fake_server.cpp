// The Modrinth API and download host for the window test, as a process of its own: prints one line
// {"port": N, "ca": "<PEM file>"} and serves until its standard input closes. The catalogue holds
// Fabric mods for Minecraft 1.21.11 (one with a required dependency), a datapack, enough filler
// projects for a second result page, a project whose title is markup and whose icon is on plain
// HTTP, and categories under two headers. Search answers filter by the query text and the project type.

#include <cstdio>
#include <string>
#include <vector>

#include "modrinth/modrinth_hosts.h"
#include "support/modrinth_fake.h"
#include "support/test_ca.h"
#include "support/velmora_packages.h"
#include "util/names.h"
#include "util/json_parse.h"

namespace {

using namespace velmora;
using namespace velmora::test;

// Makes a zip archive with one entry. The id is pasted into the JSON text as it stands, so it must
// hold no quote or backslash; the slugs passed in hold neither.
std::string jar(const std::string& mod_id) {
  return zip_archive({{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + mod_id + R"(","version":"1.0.0"})"}});
}

json::Json requires_project(const std::string& project) {
  return json::Json{{"version_id", nullptr}, {"project_id", project}, {"file_name", nullptr}, {"dependency_type", "required"}};
}

// The fake and the list agree as long as projects come in through add: the fake gets the project
// and its release, while search walks the list, whose order becomes the order of the hits.
struct Catalogue {
  ModrinthFake fake;
  std::vector<json::Json> projects;

  void add(const std::string& id, const std::string& slug, const std::string& title, const std::string& file,
           json::Json dependencies = json::Json::array(), std::optional<std::string> icon = std::nullopt,
           const std::string& type = "mod") {
    json::Json project = modrinth_project(id, slug, title, type, icon);
    if (type == "datapack") project["loaders"] = {"datapack"};
    project["game_versions"] = {"1.21.11"};
    fake.add_project(project);
    projects.push_back(project);
    const std::string release = id + "-r1";
    fake.add_release(modrinth_version(release, id, "1.0.0", "2025-01-01T00:00:00Z", {"1.21.11"},
                                      {type == "datapack" ? "datapack" : "fabric"}, {{file, jar(slug), true}}, std::move(dependencies)),
                     {{file, jar(slug), true}});
  }

  // An empty query matches each title, since find then returns 0. Query and title are both
  // lowered, so "MENU" finds "Mod Menu".
  FakeReply search(const FakeRequest& request) const {
    const std::string query = ascii_lower(request.param("query"));
    std::string type = "mod";
    // Facets are an array of groups, such as [["project_type:datapack"]]; cutting the 13
    // characters of the prefix leaves "datapack". If several facets name a type the last one wins,
    // and missing or unreadable facets leave "mod".
    if (auto facets = json::parse_value(request.param("facets")); facets && facets->is_array())
      for (const auto& group : *facets)
        for (const auto& facet : group)
          if (facet.is_string() && facet.get<std::string>().starts_with("project_type:"))
            type = facet.get<std::string>().substr(13);
    json::Json matches = json::Json::array();
    for (const auto& project : projects)
      if (project["project_type"] == type && ascii_lower(project["title"].get<std::string>()).find(query) != std::string::npos)
        matches.push_back(modrinth_search_hit(project));
    const std::size_t offset = std::stoul(request.param("offset").empty() ? "0" : request.param("offset"));
    json::Json hits = json::Json::array();
    // An empty query matches 26 mods: offset 0 gives 20 of them, offset 20 the last six, and an
    // offset past the end an empty page. The total counts matches before paging, so the caller can
    // tell that more remain.
    for (std::size_t i = offset; i < matches.size() && i < offset + 20; ++i) hits.push_back(matches[i]);
    return FakeReply::json(json::Json{{"hits", hits}, {"offset", offset}, {"limit", 20}, {"total_hits", matches.size()}}.dump());
  }
};

}  // namespace

int main() {
  Catalogue catalogue;
  catalogue.add("sodium0001", "sodium", "Sodium", "sodium-fabric-1.0.0.jar");
  catalogue.add("fabricapi1", "fabric-api", "Fabric API", "fabric-api-1.0.0.jar");
  catalogue.add("modmenu001", "modmenu", "Mod Menu", "modmenu-1.0.0.jar", json::Json::array({requires_project("fabricapi1")}));
  catalogue.add("hostile001", "hostile", "<img src=x onerror=window.hacked=2>", "hostile-1.0.0.jar", json::Json::array(),
                "http://cdn.modrinth.com/data/hostile001/icon.png");
  catalogue.add("terrain001", "terrain", "Terrain Pack", "terrain-1.0.0.zip", json::Json::array(), std::nullopt, "datapack");
  for (int i = 1; i <= 22; ++i) {
    // Padding to two digits keeps these ids at ten characters like the others, from filler0001 to
    // filler0022.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    catalogue.add("filler00" + n, "filler-" + n, "Filler Mod " + n, "filler-" + n + ".jar");
  }
  catalogue.fake.set_categories(json::Json::array({modrinth_category("optimization", "mod", "categories"),
                                                   modrinth_category("game-mechanics", "mod", "categories"),
                                                   modrinth_category("fabric", "mod", "loaders")}));
  catalogue.fake.https().on("GET", std::string(modrinth_hosts::kApiHost), "/v2/search",
                            [&catalogue](const FakeRequest& request) { return catalogue.search(request); });

  // Printed once the projects and routes are in place, so a reader may send requests as soon as it
  // has the line. Dumping the path as a JSON string adds its quotes and escapes.
  std::printf("{\"port\":%d,\"ca\":%s}\n", catalogue.fake.https().port(),
              json::Json(TestCa::shared().pem_path().string()).dump().c_str());
  // A piped stdout is buffered, so without the flush the reader would wait for a line still held
  // here.
  std::fflush(stdout);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
