#pragma once
// The Modrinth API and download host of the window test: Fabric mods for Minecraft 1.21.11 (one
// with a required dependency), a Fabric modpack of two of those mods and a configuration file, a
// datapack, enough filler projects for a second result page, a project whose title is markup and
// whose icon is on plain HTTP, and categories under two headers.
// Search answers filter by the query text and the project type. A newer release of a project can
// be published while the fake runs, through a control line.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/modrinth_fake.h"
#include "util/json_values.h"

namespace velmora::test {

class CatalogueFake {
 public:
  CatalogueFake();

  // Answers a control line the fake understands, or nothing for any other line:
  //   "publish <project id> <version number>": a release of that project newer than its others,
  //   with the same loaders, game version and dependencies, its file named after the new number
  //   (sodium-fabric-1.0.0.jar becomes sodium-fabric-1.1.0.jar). Answers "published <release id>"
  //   once the release is served, or "refused: <reason>".
  std::optional<std::string> control(const std::string& line);

 private:
  struct Listing {
    std::string slug;
    std::string file;
    std::string type;
    json::Json dependencies;
    std::vector<std::string> versions;  // numbers released so far
  };

  std::string publish(const std::string& project, const std::string& version);
  void add_modpack();
  void add(const std::string& id, const std::string& slug, const std::string& title, const std::string& file,
           json::Json dependencies = json::Json::array(), std::optional<std::string> icon = std::nullopt,
           const std::string& type = "mod");
  FakeReply search(const FakeRequest& request) const;

  std::vector<json::Json> projects_;
  std::map<std::string, Listing> listings_;  // project id -> how its first release was made
  // Keeps idle connections open as long as Modrinth's front (400 s) does, so that a search after a
  // pause reuses the launcher's open connection as it would with the real service. Last: it stops
  // serving before the projects its routes read are gone.
  ModrinthFake fake_{std::chrono::seconds(400)};
};

}  // namespace velmora::test
