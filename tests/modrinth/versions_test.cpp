/*
 * Drives the modrinth_versions command and the lookup functions against a fake Modrinth and
 * compares the exact JSON or error text they answer. The count of requests that reached the fake
 * tells a cached answer from a fetched one. A listing that is not cached costs two requests, the
 * project first and then the version list under its id, so the expected totals grow by two for
 * each miss. Tests advance the fixture's clock by hand to place a call just before or just at the
 * end of an entry's life.
 */
#include "modrinth/release_listing.h"

#include <gtest/gtest.h>

#include "modrinth/commands.h"
#include "modrinth/lookups.h"
#include "modrinth_fixture.h"

namespace velmora {
namespace {

using json::Json;
using test::modrinth_version;

class ModrinthVersions : public test::ModrinthFixture {
 protected:
  // Versions are not added newest first, so a listing that kept the order of addition would fail.
  // Three share game version 1.20.1 but differ in loaders; the 1.21.1 one must stay out of the
  // answer for "fab".
  ModrinthVersions() {
    modrinth.add_project(test::modrinth_project("AANobbMI", "sodium", "Sodium", "mod"));
    modrinth.add_version(modrinth_version("old00001", "AANobbMI", "0.5.8", "2024-02-26T20:05:11Z", {"1.20.1"}, {"fabric"}));
    modrinth.add_version(modrinth_version("new00001", "AANobbMI", "0.5.11", "2024-07-05T18:32:17Z", {"1.20.1"}, {"fabric", "quilt"}));
    modrinth.add_version(modrinth_version("forge001", "AANobbMI", "0.5.9f", "2024-03-01T00:00:00Z", {"1.20.1"}, {"forge"}));
    modrinth.add_version(modrinth_version("late0001", "AANobbMI", "0.6.0", "2024-09-01T00:00:00Z", {"1.21.1"}, {"neoforge"}));
  }
  CommandAnswer versions(Json args) { return run(modrinth_versions_command, "modrinth_versions", std::move(args)); }
  std::size_t requests() { return modrinth.api_count(); }
};

TEST_F(ModrinthVersions, ChoicesNewestFirstWithTheirVerdicts) {
  auto answer = versions({{"projectId", "sodium"}, {"instanceId", "fab"}});
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(text(answer),
            R"([{"id":"new00001","name":"Release 0.5.11","versionNumber":"0.5.11","published":"2024-07-05T18:32:17Z",)"
            R"("compatible":true,"reason":""},)"
            R"({"id":"forge001","name":"Release 0.5.9f","versionNumber":"0.5.9f","published":"2024-03-01T00:00:00Z",)"
            R"("compatible":false,"reason":"This release requires a different loader (fabric required)."},)"
            R"({"id":"old00001","name":"Release 0.5.8","versionNumber":"0.5.8","published":"2024-02-26T20:05:11Z",)"
            R"("compatible":true,"reason":""}])");
  // Looked up by slug, listed by the project's id.
  EXPECT_EQ(modrinth.count("/v2/project/sodium"), 1u);
  auto listed = modrinth.requests("/v2/project/AANobbMI/version");
  ASSERT_EQ(listed.size(), 1u);
  // Decoded, the value is ["1.20.1"]. The loader is not sent, which is why the forge release comes
  // back and gets a verdict instead of being absent.
  EXPECT_EQ(listed[0].query, "game_versions=%5B%221.20.1%22%5D&include_changelog=false");

  // Same version and runtime: the other instance is answered from the cache.
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "fab2"}})), text(answer));
  EXPECT_EQ(requests(), 2u);
  clock.advance(std::chrono::milliseconds(59'900));
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "fab"}})), text(answer));
  EXPECT_EQ(requests(), 2u);
  // Brings the entry's age to exactly 60 s, where it no longer counts. The hit at 59.9 s did not
  // renew it.
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "fab"}})), text(answer));
  EXPECT_EQ(requests(), 4u);

  // The datapack rule makes its own entry.
  auto datapack = versions({{"projectId", "sodium"}, {"instanceId", "fab"}, {"projectType", "datapack"}});
  ASSERT_TRUE(datapack.ok());
  // Entry 0 is new00001, compatible for the same instance above; the project type alone turns the
  // verdict.
  EXPECT_EQ(datapack.value()[0]["reason"], "This release requires a different loader (datapack required).");
  EXPECT_EQ(requests(), 6u);

  // Position 0 means the text starts with a list holding at least one object; an error text or
  // "[]" would not match.
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "van"}})).find("[{"), 0u);
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "neo"}})),
            R"([{"id":"late0001","name":"Release 0.6.0","versionNumber":"0.6.0","published":"2024-09-01T00:00:00Z",)"
            R"("compatible":true,"reason":""}])");
}

TEST_F(ModrinthVersions, FailuresAreAnsweredAndNotCached) {
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "Fab"}})), "Instance not found.");
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "NEW"}})), "Instance not found.");
  EXPECT_EQ(text(versions({{"projectId", "a/b"}, {"instanceId", "fab"}})), "Invalid Modrinth project.");
  EXPECT_EQ(text(versions({{"projectId", std::string(65, 'a')}, {"instanceId", "fab"}})), "Invalid Modrinth project.");
  // Instance and project id are both checked before anything is sent. Instance ids are
  // case-sensitive: "fab" exists, "Fab" does not.
  EXPECT_EQ(requests(), 0u);

  modrinth.fault("/v2/project/AANobbMI/version", test::FakeReply::json("{}", 500));
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "fab"}})), "Modrinth request failed (HTTP 500).");
  modrinth.fault("/v2/project/AANobbMI/version", test::FakeReply::json(R"({"not":"a list"})"));
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "fab"}})), "Invalid Modrinth version list.");
  modrinth.restore("/v2/project/AANobbMI/version");
  EXPECT_TRUE(versions({{"projectId", "sodium"}, {"instanceId", "fab"}}).ok());
  // Three calls of two requests each: HTTP 500, wrong shape, success. A cached failure would make
  // the total smaller.
  EXPECT_EQ(requests(), 6u);

  // Uses "forge" because "fab" now has a cached answer and would never reach this reply.
  modrinth.fault("/v2/project/sodium", test::FakeReply::json(R"({"id":"AANobbMI","title":"Sodium"})"));
  EXPECT_EQ(text(versions({{"projectId", "sodium"}, {"instanceId", "forge"}})), "Invalid Modrinth project response.");
}

TEST_F(ModrinthVersions, TheHundredTwentyNinthKeyEvictsTheOldest) {
  // Each made-up project type gives a key of its own, so one project is enough to fill the cache.
  auto key = [](int i) { return Json{{"projectId", "sodium"}, {"instanceId", "fab"}, {"projectType", "t" + std::to_string(i)}}; };
  for (int i = 0; i < 128; ++i) {
    ASSERT_TRUE(versions(key(i)).ok());
    // Gives the entries distinct ages. All 128 steps add up to 1.28 s, far below 60 s, so a later
    // miss comes from eviction and not from expiry.
    clock.advance(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(requests(), 256u);
  ASSERT_TRUE(versions(key(128)).ok());
  EXPECT_EQ(manager->version_cache.size(), 128u);
  EXPECT_EQ(requests(), 258u);
  // Must come before key 0: fetching that one again stores it in a full cache and pushes out the
  // next oldest, which is key 1.
  ASSERT_TRUE(versions(key(1)).ok());  // still held
  EXPECT_EQ(requests(), 258u);
  ASSERT_TRUE(versions(key(0)).ok());  // evicted
  EXPECT_EQ(requests(), 260u);
}

TEST_F(ModrinthVersions, LookupsCheckIdsAndRead) {
  EXPECT_EQ(fetch_modrinth_version(*manager, "new00001")->version_number, "0.5.11");
  EXPECT_EQ(fetch_modrinth_version(*manager, "nope0001").error().message, "Modrinth request failed (HTTP 404).");
  EXPECT_EQ(fetch_modrinth_version(*manager, "a.b").error().message, "Invalid Modrinth version.");
  // 64 characters pass the id check and reach the server; 65 are refused in the test above.
  EXPECT_EQ(fetch_modrinth_project(*manager, std::string(64, 'z')).error().message, "Modrinth request failed (HTTP 404).");
  // The last entry is a non-ASCII letter in UTF-8.
  for (const char* bad : {"", "a b", "a.b", "a/b", "\xc3\xa4"})
    EXPECT_EQ(fetch_modrinth_project(*manager, bad).error().message, "Invalid Modrinth project.") << bad;
  // A game version without releases is a success with an empty list, not an error.
  EXPECT_TRUE(fetch_modrinth_versions(*manager, "AANobbMI", "9.9")->empty());
}

}  // namespace
}  // namespace velmora
