#include "modrinth/batch_lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "modrinth_fixture.h"
#include "util/hashing.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using json::Json;
using test::FakeReply;
using test::modrinth_project;
using test::modrinth_version;

class BatchLookups : public test::ModrinthFixture {
 protected:
  BatchLookups() {
    for (const std::string id : {"AAAA", "BBBB", "CCCC"}) modrinth.add_project(modrinth_project(id, id + "-slug", id, "mod"));
    modrinth.add_release(modrinth_version("a1", "AAAA", "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"a.jar", "aaa", true}}),
                         {{"a.jar", "aaa", true}});
  }
  std::vector<std::string> asked_ids(const std::string& path) {
    std::vector<std::string> ids;
    for (const auto& r : modrinth.requests(path)) {
      const Json list = json::parse_value(r.param("ids")).value();
      for (const auto& id : list) ids.push_back(id);
    }
    return ids;
  }
};

// Ids go once each and only when valid; only records that were asked for are kept.
TEST_F(BatchLookups, KeepOnlyWhatWasAskedFor) {
  KnownRecords known;
  add_known_records(*manager, {"AAAA", "BBBB", "not an id!", "AAAA"}, {"a1", "zzzz"}, 4, known);
  EXPECT_EQ(asked_ids("/v2/projects"), (std::vector<std::string>{"AAAA", "BBBB"}));
  EXPECT_EQ(asked_ids("/v2/versions"), (std::vector<std::string>{"a1", "zzzz"}));
  EXPECT_EQ(known.projects.size(), 2u);
  EXPECT_EQ(known.projects.at("BBBB").title, "BBBB");
  ASSERT_EQ(known.versions.size(), 1u);
  EXPECT_EQ(known.versions.at("a1").project_id, "AAAA");

  // A project that was not asked for, and an element that is no project, are passed over.
  modrinth.fault("/v2/projects", FakeReply::json(Json::array({modrinth_project("CCCC", "c", "C", "mod"), 7,
                                                               modrinth_project("AAAA", "a", "A", "mod")})
                                                     .dump()));
  KnownRecords other;
  add_known_records(*manager, {"AAAA", "BBBB"}, {}, 1, other);
  ASSERT_EQ(other.projects.size(), 1u);
  EXPECT_EQ(other.projects.at("AAAA").title, "A");

  // Known records answer without a request; an invalid id still gets the single lookup's text.
  modrinth.https().clear_requests();
  EXPECT_EQ(known_or_fetched_project(*manager, &known, "BBBB").value().id, "BBBB");
  EXPECT_EQ(modrinth.api_count(), 0u);
  EXPECT_EQ(known_or_fetched_project(*manager, &known, "CCCC").value().id, "CCCC");
  EXPECT_EQ(modrinth.count("/v2/project/CCCC"), 1u);
  EXPECT_EQ(known_or_fetched_version(*manager, &known, "bad id").error().message, "Invalid Modrinth version.");
}

// Many or long ids are split so that no request carries more than 100 ids or a long address.
TEST_F(BatchLookups, BatchesStaySmall) {
  std::vector<std::string> short_ids, long_ids;
  for (int i = 0; i < 250; ++i) short_ids.push_back("S" + std::to_string(i));
  for (int i = 0; i < 60; ++i) long_ids.push_back(std::string(60, 'L') + std::to_string(1000 + i));
  KnownRecords known;
  add_known_records(*manager, short_ids, long_ids, 3, known);
  const auto projects = modrinth.requests("/v2/projects");
  ASSERT_EQ(projects.size(), 3u);
  for (const auto& r : projects) EXPECT_LE(json::parse_value(r.param("ids"))->size(), 100u);
  EXPECT_EQ(asked_ids("/v2/projects").size(), 250u);
  EXPECT_GE(modrinth.count("/v2/versions"), 2u);
  for (const auto& r : modrinth.requests("/v2/versions")) EXPECT_LT(r.query.size(), 3000u);
  auto asked = asked_ids("/v2/versions");
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, long_ids);
}

// A digest's release counts only under the digest text that was sent and only when one of its
// files has that SHA-512.
TEST_F(BatchLookups, DigestAnswersAreChecked) {
  const std::string digest = digest_hex(DigestKind::sha512, "aaa");
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::string unknown = digest_hex(DigestKind::sha512, "nothing");
  auto found = releases_of_sha512(*manager, {digest, upper, unknown}, 2);
  ASSERT_EQ(found.size(), 1u) << "the fake, like the single lookup, matches the text as sent";
  EXPECT_EQ(found.at(digest).id, "a1");
  auto sent = *json::parse_value(modrinth.requests("/v2/version_files").at(0).body);
  EXPECT_EQ(sent, (Json{{"hashes", {digest, upper, unknown}}, {"algorithm", "sha512"}}));

  const Json release = modrinth_version("a1", "AAAA", "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"a.jar", "aaa", true}});
  const std::vector<std::pair<Json, std::size_t>> cases = {
      {Json{{upper, release}}, 1u},                  // the key as sent; the file's digest in any case
      {Json{{unknown, release}}, 0u},                // the release lacks that file
      {Json{{digest, 1}, {unknown, release}}, 0u},   // not a release
      {Json::array({release}), 0u},                  // not an object
  };
  for (const auto& [answer, kept] : cases) {
    modrinth.fault("/v2/version_files", FakeReply::json(answer.dump()));
    EXPECT_EQ(releases_of_sha512(*manager, {upper, unknown, digest}, 1).size(), kept) << answer.dump().substr(0, 200);
  }
}

}  // namespace
}  // namespace velmora
