/*
 * Checks look_up_project_icons against a fake Modrinth service and a clock the tests advance by
 * hand. The fixture registers four projects, and look_up flattens each answer to one string, so a
 * single expectation covers ids, order and icons. Request counts on /v2/projects then tell whether
 * an answer came from the service or from what the manager already held.
 */
#include "modrinth/project_icons.h"

#include <gtest/gtest.h>

#include <thread>

#include "modrinth_fixture.h"

namespace velmora {
namespace {

using test::modrinth_project;

class ProjectIcons : public test::ModrinthFixture {
 protected:
  ProjectIcons() {
    // Only sodium's icon address is kept. Lithium has none, evil0001's host merely begins with the
    // CDN name, and port0001 names port 8443, so those three read back as empty.
    modrinth.add_project(modrinth_project("AANobbMI", "sodium", "Sodium", "mod", "https://cdn.modrinth.com/data/AANobbMI/icon.png"));
    modrinth.add_project(modrinth_project("gvQqBUqZ", "lithium", "Lithium", "mod"));
    modrinth.add_project(modrinth_project("evil0001", "evil", "Evil", "mod", "https://cdn.modrinth.com.evil.test/icon.png"));
    modrinth.add_project(modrinth_project("port0001", "port", "Port", "mod", "https://cdn.modrinth.com:8443/icon.png"));
  }
  std::string look_up(std::vector<std::string> ids, std::chrono::milliseconds deadline = kIconBatchDeadline) {
    std::string out;
    for (const auto& [id, icon] : look_up_project_icons(manager, ids, deadline)) out += id + "=" + icon + ";";
    return out;
  }
};

TEST_F(ProjectIcons, OneBatchThenTheMap) {
  // An id the service doesn't know is left out rather than given an empty icon. Results come back
  // sorted by id: gvQqBUqZ is asked for before evil0001 and listed after it.
  EXPECT_EQ(look_up({"AANobbMI", "gvQqBUqZ", "evil0001", "port0001", "unknown1"}),
            "AANobbMI=https://cdn.modrinth.com/data/AANobbMI/icon.png;evil0001=;gvQqBUqZ=;port0001=;");
  auto sent = modrinth.requests("/v2/projects");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("ids"), R"(["AANobbMI","gvQqBUqZ","evil0001","port0001","unknown1"])");

  // Known icons, the empty ones included, are never asked for again.
  EXPECT_EQ(look_up({"gvQqBUqZ", "evil0001"}), "evil0001=;gvQqBUqZ=;");
  EXPECT_EQ(look_up({}), "");
  EXPECT_EQ(modrinth.count("/v2/projects"), 1u);
  // Unknown ids are not remembered, so this one costs a second request.
  EXPECT_EQ(look_up({"unknown1"}), "");
  EXPECT_EQ(modrinth.count("/v2/projects"), 2u);
}

TEST_F(ProjectIcons, AFailedOrLateBatchHoldsOffTheNextForThirtySeconds) {
  // An object in place of the list counts as a failed batch, so the second look-up sends nothing
  // and the count stays at 1.
  modrinth.fault("/v2/projects", test::FakeReply::json(R"({"not":"a list"})"));
  EXPECT_EQ(look_up({"AANobbMI"}), "");
  EXPECT_EQ(look_up({"AANobbMI"}), "");
  EXPECT_EQ(modrinth.count("/v2/projects"), 1u);
  clock.advance(std::chrono::seconds(30));
  modrinth.restore("/v2/projects");
  EXPECT_EQ(look_up({"AANobbMI"}), "AANobbMI=https://cdn.modrinth.com/data/AANobbMI/icon.png;");
  EXPECT_EQ(modrinth.count("/v2/projects"), 2u);

  test::FakeReply slow = test::FakeReply::json("[]");
  // The reply is held for 30 seconds but the look-up allows 300 ms. The 10 second bound tolerates
  // a slow machine and still rules out waiting for the reply.
  slow.delay = std::chrono::seconds(30);
  modrinth.fault("/v2/projects", slow);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(look_up({"gvQqBUqZ"}, std::chrono::milliseconds(300)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(look_up({"gvQqBUqZ"}), "");
  // One second short of the hold-off, so the count stays at 3: one failed, one good and one late
  // batch.
  clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(look_up({"gvQqBUqZ"}), "");
  EXPECT_EQ(modrinth.count("/v2/projects"), 3u);
}

TEST_F(ProjectIcons, ConcurrentListingsShareOneBatch) {
  std::vector<std::thread> listings;
  std::vector<std::string> got(4);
  // Each thread writes only its own slot of got, which already has its full size, so no lock is
  // needed there. The index is captured by value because the loop goes on changing it.
  for (int i = 0; i < 4; ++i) listings.emplace_back([&, i] { got[i] = look_up({"AANobbMI", "gvQqBUqZ"}); });
  for (auto& t : listings) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "AANobbMI=https://cdn.modrinth.com/data/AANobbMI/icon.png;gvQqBUqZ=;");
  EXPECT_EQ(modrinth.count("/v2/projects"), 1u);
}

}  // namespace
}  // namespace velmora
