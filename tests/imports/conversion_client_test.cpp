/*
 * Tests the HTTP client used for modpack conversion and the choice of releases that suit a game
 * version and loader. Requests are answered by a ModrinthFake, which also records them, so the
 * tests can check what was sent as well as what came back. The matching rule is tested first on
 * single releases and then through fetch_matching_versions, which applies a limit and refuses bad
 * project ids before any request.
 */
#include "imports/conversion_client.h"

#include <gtest/gtest.h>

#include "modrinth/content_manager.h"
#include "support/modrinth_fake.h"

namespace velmora {
namespace {

using test::modrinth_version;

// The project is always "PPPP", the id the list test asks for; only the release id, versions and
// loaders vary.
json::Json release_for(const std::string& id, std::vector<std::string> versions, std::vector<std::string> loaders) {
  return modrinth_version(id, "PPPP", id, "2024-01-01T00:00:00Z", std::move(versions), std::move(loaders));
}

TEST(ConversionClient, SendsItsOwnUserAgentAndRefusesRedirects) {
  const auto options = conversion_client_options();
  EXPECT_EQ(options.timeout, std::chrono::seconds(25));
  EXPECT_FALSE(options.follow_redirects);
  EXPECT_FALSE(options.max_body_bytes);

  test::ModrinthFake modrinth;
  modrinth.add_version(release_for("v1", {"1.20.1"}, {"fabric"}));
  // The redirect points to a version the fake does have. A client that followed it would succeed
  // and raise the count for v1 to 2, so both the error and the count reveal it.
  test::FakeReply moved = test::FakeReply::json("{}", 302);
  moved.headers = {{"Location", "https://api.modrinth.com/v2/version/v1"}};
  modrinth.fault("/v2/version/moved", moved);

  auto client = conversion_http_client();
  ASSERT_TRUE(client) << client.error().message;
  auto found = modrinth_get(*client, "/version/v1");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["id"], "v1");
  EXPECT_EQ(modrinth_get(*client, "/version/moved").error().message, "Modrinth request failed (HTTP 302).");
  EXPECT_EQ(modrinth.count("/v2/version/v1"), 1u);  // the redirect's target was never asked for
  for (const auto& request : modrinth.https().requests())
    EXPECT_EQ(request.header("User-Agent").value_or(""), "VelmoraLauncher/Preview (Modpack conversion)");
}

// One exact entry in each list is enough, whatever stands beside it: numbers and nulls are
// skipped. "1.20" does not match "1.20.1", "Fabric" does not match "fabric", and a bare string in
// place of a list never matches.
TEST(ConversionClient, ReleaseMatchesOnlyExactVersionAndLoader) {
  struct Case {
    json::Json release;
    bool matches;
  } cases[] = {
      {release_for("a", {"1.20.1"}, {"fabric"}), true},
      {release_for("a", {"1.19.2", "1.20.1"}, {"quilt", "fabric"}), true},
      {release_for("a", {"1.20.1"}, {"forge"}), false},
      {release_for("a", {"1.20.1"}, {"Fabric"}), false},
      {release_for("a", {"1.20"}, {"fabric"}), false},
      {json::Json{{"game_versions", {1, "1.20.1"}}, {"loaders", {nullptr, "fabric"}}}, true},
      {json::Json{{"game_versions", "1.20.1"}, {"loaders", {"fabric"}}}, false},
      {json::Json{{"loaders", {"fabric"}}}, false},
      {json::Json{{"game_versions", {"1.20.1"}}}, false},
      {json::Json::array({"1.20.1", "fabric"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_value_matches(c.release, "1.20.1", "fabric"), c.matches) << c.release.dump();
}

TEST(ConversionClient, VersionListKeepsTheFirstFiveHundredSuitableReleases) {
  test::ModrinthFake modrinth(std::chrono::seconds(5));
  modrinth.add_project(test::modrinth_project("PPPP", "pp", "P", "mod"));
  // Six forge releases, after v0, v100 and so on up to v500, are mixed in with the 600 suitable
  // ones. If they used up places in the limit of 500, the result would end at v494 instead of
  // v499.
  for (int i = 0; i < 600; ++i) {
    modrinth.add_version(release_for("v" + std::to_string(i), {"1.20.1"}, {"fabric"}));
    if (i % 100 == 0) modrinth.add_version(release_for("forge" + std::to_string(i), {"1.20.1"}, {"forge"}));
  }
  auto client = conversion_http_client();
  ASSERT_TRUE(client);
  auto found = fetch_matching_versions(*client, "PPPP", "1.20.1", "fabric");
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 500u);
  EXPECT_EQ(found->front()["id"], "v0");
  EXPECT_EQ(found->back()["id"], "v499");
  const auto requests = modrinth.requests("/v2/project/PPPP/version");
  // The list arrives with one request, and the limit is applied to its answer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("game_versions"), R"(["1.20.1"])");
  EXPECT_EQ(requests[0].param("loaders"), R"(["fabric"])");
  // Both filters are JSON arrays inside the query, so brackets and quotes must be percent-encoded:
  // %5B, %22 and %5D.
  EXPECT_EQ(requests[0].query, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D");

  // An error object with a success status is no list; unusable project ids send nothing.
  modrinth.fault("/v2/project/PPPP/version", test::FakeReply::json(R"({"error":"odd"})"));
  EXPECT_EQ(fetch_matching_versions(*client, "PPPP", "1.20.1", "fabric").error().message, "Invalid Modrinth version list.");
  // Clears the earlier requests from the record, so the zero below speaks only for the four bad
  // ids: a dot, 81 characters, nothing at all and a slash.
  modrinth.https().clear_requests();
  for (const std::string& id : std::vector<std::string>{"a.b", std::string(81, 'a'), "", "a/b"})
    EXPECT_EQ(fetch_matching_versions(*client, id, "1.20.1", "fabric").error().message, "Invalid Modrinth project.") << id;
  EXPECT_EQ(modrinth.api_count(), 0u);
  // The body is a valid empty list, so the error must come from the status alone.
  modrinth.fault("/v2/project/PPPP/version", test::FakeReply::json("[]", 500));
  EXPECT_EQ(fetch_matching_versions(*client, "PPPP", "1.20.1", "fabric").error().message, "Modrinth request failed (HTTP 500).");
}

}  // namespace
}  // namespace velmora
