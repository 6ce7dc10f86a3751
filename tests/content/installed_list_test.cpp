#include <gtest/gtest.h>

#include "content/commands.h"
#include "content/content_index.h"
#include "content_fixture.h"

namespace velmora::test {
namespace {

// The installed list as the front end receives it: the index entries in index order, icons
// filled from one batched catalogue request and a process-wide cache.
class InstalledList : public ContentFixture {
 protected:
  InstalledList() {
    modrinth.add_project(modrinth_project("AAAA", "alpha", "Alpha", "mod", "https://cdn.modrinth.com/data/AAAA/icon.png"));
    modrinth.add_project(modrinth_project("BBBB", "beta", "Beta", "mod", "https://example.com/beta.png"));
    modrinth.add_project(modrinth_project("CCCC", "gamma", "Gamma", "mod"));
    publish("a1", "AAAA", "alpha.jar", jar("alpha"), json::Json::array({requires_project("BBBB"), requires_project("CCCC")}));
    publish("b1", "BBBB", "beta.jar", jar("beta"));
    publish("c1", "CCCC", "gamma.jar", jar("gamma"));
    auto installed = run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "AAAA"}});
    EXPECT_TRUE(installed.ok()) << installed.error().message;
    // As an index written before icons were known: every entry's icon is still to be looked up.
    auto index = load_content_index(instance("fab"));
    EXPECT_TRUE(index.ok());
    for (auto& e : index->entries) e.iconUrl.clear();
    EXPECT_TRUE(save_content_index(instance("fab"), *index).ok());
    modrinth.https().clear_requests();
  }
  CommandAnswer listed() { return run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}}); }
  std::vector<std::string> icons() {
    auto answer = listed();
    EXPECT_TRUE(answer.ok()) << answer.error().message;
    std::vector<std::string> icons;
    if (answer.ok())
      for (const auto& e : answer.value()) icons.push_back(e["iconUrl"]);
    return icons;
  }
  std::size_t batches() const { return modrinth.count("/v2/projects"); }
};

TEST_F(InstalledList, OneBatchFillsIconsThatTheCacheKeeps) {
  const auto index_before = read_file(instance("fab") / "velmora-content.json");
  auto answer = listed();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(json::to_compact(answer.value()[0]),
            R"({"projectId":"AAAA","title":"Alpha","versionId":"a1","versionNumber":"a1.0","filename":"alpha.jar",)"
            R"("enabled":true,"dependency":false,"sha512":")" + sha512(jar("alpha")) +
                R"(","projectType":"mod","iconUrl":"https://cdn.modrinth.com/data/AAAA/icon.png","sourceId":"",)"
                R"("protected":false,"dependsOn":["BBBB","CCCC"],"overrides":[]})");
  std::vector<std::string> ids;
  for (const auto& e : answer.value()) ids.push_back(e["projectId"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"AAAA", "CCCC", "BBBB"}));
  ASSERT_EQ(batches(), 1u);
  EXPECT_EQ(modrinth.requests("/v2/projects")[0].param("ids"), R"(["AAAA","CCCC","BBBB"])");
  // An icon off the download host, or none, is cached as "" like any other answer.
  EXPECT_EQ(icons(), (std::vector<std::string>{"https://cdn.modrinth.com/data/AAAA/icon.png", "", ""}));
  EXPECT_EQ(batches(), 1u) << "every project was answered once";
  EXPECT_EQ(read_file(instance("fab") / "velmora-content.json"), index_before) << "icons are not saved";
}

TEST_F(InstalledList, AFailedLookupBacksOffForThirtySeconds) {
  modrinth.fault("/v2/projects", FakeReply::json("{}", 500));
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(batches(), 1u);
  modrinth.restore("/v2/projects");
  clock.advance(std::chrono::milliseconds(29'999));
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(batches(), 1u) << "inside the back-off nothing is asked";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(icons()[0], "https://cdn.modrinth.com/data/AAAA/icon.png");
  EXPECT_EQ(batches(), 2u);
}

// A cache or failure instant left behind by a failed holder never fails the list.
TEST_F(InstalledList, StateLeftByAFailedHolderNeverFailsTheList) {
  manager->project_icons.poison();
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""})) << "entries as loaded";
  EXPECT_EQ(batches(), 0u) << "without the cache the catalogue is not asked";

  manager = std::make_shared<ContentManager>(clock);
  states.put(manager);
  manager->icon_failure_at.poison();
  modrinth.fault("/v2/projects", FakeReply::json("{}", 500));
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(batches(), 2u) << "an unreadable failure instant is no recent failure, and a failure is not recorded";
  modrinth.restore("/v2/projects");
  EXPECT_EQ(icons()[0], "https://cdn.modrinth.com/data/AAAA/icon.png");
}

}  // namespace
}  // namespace velmora::test
