#pragma once
// The Modrinth API and download host of the window test: Fabric mods for Minecraft 1.21.11 (one
// with a required dependency), a datapack, enough filler projects for a second result page, a
// project whose title is markup and whose icon is on plain HTTP, and categories under two headers.
// Search answers filter by the query text and the project type.

#include <optional>
#include <string>
#include <vector>

#include "support/modrinth_fake.h"
#include "util/json_values.h"

namespace velmora::test {

class CatalogueFake {
 public:
  CatalogueFake();

 private:
  void add(const std::string& id, const std::string& slug, const std::string& title, const std::string& file,
           json::Json dependencies = json::Json::array(), std::optional<std::string> icon = std::nullopt,
           const std::string& type = "mod");
  FakeReply search(const FakeRequest& request) const;

  std::vector<json::Json> projects_;
  ModrinthFake fake_;  // last: it stops serving before the projects its routes read are gone
};

}  // namespace velmora::test
