#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "content/commands.h"
#include "content/content_index.h"
#include "content_fixture.h"

namespace velmora::test {
namespace {

// The installed list as the front end receives it: the index entries in index order, icons
// filled from one batched catalogue request and a process-wide cache.
class InstalledList : public ContentFixture {
 protected:
  explicit InstalledList(std::optional<std::chrono::seconds> keep_alive = std::nullopt) : ContentFixture(keep_alive) {
    modrinth.add_project(modrinth_project("AAAA", "alpha", "Alpha", "mod", "https://cdn.modrinth.com/data/AAAA/icon.png"));
    modrinth.add_project(modrinth_project("BBBB", "beta", "Beta", "mod", "https://example.com/beta.png"));
    modrinth.add_project(modrinth_project("CCCC", "gamma", "Gamma", "mod", "https://cdn.modrinth.com:8443/gamma.png"));
    publish("a1", "AAAA", "alpha.jar", jar("alpha"), json::Json::array({requires_project("BBBB"), requires_project("CCCC")}));
    publish("b1", "BBBB", "beta.jar", jar("beta"));
    publish("c1", "CCCC", "gamma.jar", jar("gamma"));
    auto installed = run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "AAAA"}});
    EXPECT_TRUE(installed.ok()) << installed.error().message;
    // As an index written before icons were known: every entry's icon is still to be looked up.
    change_index([](Index& index) {
      for (auto& e : index.entries) e.iconUrl.clear();
    });
    modrinth.https().clear_requests();
  }
  template <class Change>
  void change_index(Change change) {
    auto index = load_content_index(instance("fab"));
    ASSERT_TRUE(index.ok()) << index.error().message;
    change(*index);
    ASSERT_TRUE(save_content_index(instance("fab"), *index).ok());
  }
  // An entry of a project the catalogue does not know (any more).
  void add_unknown_entry() {
    change_index([](Index& index) {
      Installed gone = index.entries.back();
      gone.projectId = "GONE";
      gone.filename = "gone.jar";
      index.entries.push_back(gone);
    });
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
  static inline const std::string kAlphaIcon = "https://cdn.modrinth.com/data/AAAA/icon.png";
};

TEST_F(InstalledList, OneBatchFillsIconsThatTheCacheKeeps) {
  add_unknown_entry();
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
  EXPECT_EQ(ids, (std::vector<std::string>{"AAAA", "CCCC", "BBBB", "GONE"}));
  ASSERT_EQ(batches(), 1u);
  EXPECT_EQ(modrinth.requests("/v2/projects")[0].param("ids"), R"(["AAAA","CCCC","BBBB","GONE"])");
  // An icon off the download host (another host, another port), or none, is cached as "" like
  // any other answer; a project the answer leaves out is asked for again.
  EXPECT_EQ(icons(), (std::vector<std::string>{kAlphaIcon, "", "", ""}));
  ASSERT_EQ(batches(), 2u);
  EXPECT_EQ(modrinth.requests("/v2/projects")[1].param("ids"), R"(["GONE"])");
  EXPECT_EQ(read_file(instance("fab") / "velmora-content.json"), index_before) << "icons are not saved";

  change_index([](Index& index) { index.entries.pop_back(); });
  EXPECT_EQ(icons(), (std::vector<std::string>{kAlphaIcon, "", ""}));
  EXPECT_EQ(batches(), 2u) << "every listed project was answered once";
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
  EXPECT_EQ(icons()[0], kAlphaIcon);
  EXPECT_EQ(batches(), 2u);
}

// A batch that has not answered after 4 seconds is given up, and counts as a failure.
TEST_F(InstalledList, ALateBatchIsGivenUpAfterFourSeconds) {
  FakeReply slow = FakeReply::json("[]");
  slow.delay = std::chrono::seconds(120);  // cut short when the fake stops
  modrinth.fault("/v2/projects", slow);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_LT(waited, std::chrono::seconds(60)) << "the listing waited for the answer";
  modrinth.restore("/v2/projects");
  clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(icons(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(batches(), 1u);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(icons()[0], kAlphaIcon);
  EXPECT_EQ(batches(), 2u);
}

TEST_F(InstalledList, ConcurrentListingsShareOneBatch) {
  std::vector<std::thread> listings;
  std::vector<std::vector<std::string>> got(4);
  for (std::size_t i = 0; i < got.size(); ++i) listings.emplace_back([&, i] { got[i] = icons(); });
  for (auto& t : listings) t.join();
  for (const auto& g : got) EXPECT_EQ(g, (std::vector<std::string>{kAlphaIcon, "", ""}));
  EXPECT_EQ(batches(), 1u);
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
  EXPECT_EQ(icons()[0], kAlphaIcon);
}

class InstalledListOverKeptConnections : public InstalledList {
 protected:
  InstalledListOverKeptConnections() : InstalledList(std::chrono::seconds(10)) {}
};

// The batches of successive listings and the other catalogue requests go over one connection
// of the catalogue's client.
TEST_F(InstalledListOverKeptConnections, ListingsReuseTheCatalogueConnection) {
  add_unknown_entry();  // asked for by every listing
  for (int i = 0; i < 3; ++i) EXPECT_EQ(icons()[0], kAlphaIcon);
  ASSERT_EQ(batches(), 3u);
  auto checked = run(&modrinth_check_updates_command, "modrinth_check_updates", {{"instanceId", "fab"}});
  EXPECT_EQ(text(checked), "Modrinth request failed (HTTP 404).") << "the unknown project";
  std::set<int> ports;
  std::size_t api_requests = 0;
  for (const auto& r : modrinth.https().requests()) {
    if (r.host != "api.modrinth.com") continue;
    ++api_requests;
    ports.insert(r.remote_port);
  }
  EXPECT_GT(api_requests, 3u);
  EXPECT_EQ(ports.size(), 1u) << "connections opened for " << api_requests << " API requests";
}

}  // namespace
}  // namespace velmora::test
