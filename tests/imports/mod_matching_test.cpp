/*
 * Runs curse_modrinth_matches against a fake Modrinth server and checks both the proposals it
 * returns and the requests it sends. The fixture keeps two records side by side: the projects
 * registered with the fake, whose version lists are asked for, and the search hits gathered in
 * hits. A test adds projects and versions, adjusts the hits where it needs to, and then calls
 * publish_search, since the fake gets the hits at that point. The last test drives the same search
 * through its command function, so that argument decoding is covered too.
 */
#include "imports/mod_matching.h"

#include <gtest/gtest.h>

#include "imports/commands.h"
#include "support/modrinth_fake.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using test::modrinth_project;
using test::modrinth_version;

// Takes the release by value, so the caller's object keeps its own version_type and the result can
// go straight to add_version.
json::Json typed(json::Json release, const std::string& type) {
  release["version_type"] = type;
  return release;
}

// The releases built here share one publication date, so a choice between two of them can't rest
// on which is newer.
json::Json fabric_release(const std::string& id, const std::string& project, const std::string& number) {
  return modrinth_version(id, project, number, "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"});
}

class ModMatching : public ::testing::Test {
 protected:
  // The order of calls is the order of the hits: the first project added is the first hit.
  void add(const json::Json& project) {
    modrinth.add_project(project);
    hits.push_back(test::modrinth_search_hit(project));
  }
  // The array is copied into the search reply, so a hit changed or added after this call isn't
  // seen until it is called again. total_hits follows the array and may exceed the limit of 3.
  void publish_search() {
    modrinth.set_search({{"hits", hits}, {"offset", 0}, {"limit", 3}, {"total_hits", hits.size()}});
  }
  // Folds success and failure into one string, so that a single comparison also shows the error
  // text when a search fails unexpectedly.
  std::string answer(const Result<std::vector<ModMatch>>& matches) {
    return matches ? json::to_compact(mod_match_record().write_list(*matches)) : matches.error().message;
  }

  test::ModrinthFake modrinth{std::chrono::seconds(5)};
  json::Json hits = json::Json::array();
};

TEST_F(ModMatching, ProposesAReleaseForEachOfTheFirstThreeHits) {
  // A release is preferred to the betas listed before it; betas alone give the first of them.
  add(modrinth_project("AAAA", "alpha", "<img src=x onerror=alert(1)>", "mod"));
  modrinth.add_version(typed(fabric_release("a-beta", "AAAA", "2.0-beta"), "beta"));
  modrinth.add_version(fabric_release("a-rel", "AAAA", "1.9"));
  add(modrinth_project("BBBB", "beta", "Beta", "mod"));
  modrinth.add_version(typed(fabric_release("b-alpha", "BBBB", "0.2-alpha"), "alpha"));
  // Neither version of BBBB is a release, so position decides: b-alpha is listed first and wins,
  // although beta is the later stage.
  modrinth.add_version(typed(fabric_release("b-beta", "BBBB", "0.3-beta"), "beta"));
  // Nothing for this version and loader: passed over.
  add(modrinth_project("CCCC", "gamma", "Gamma", "mod"));
  // The game version fits and the loader alone doesn't, which leaves the project without a
  // candidate.
  modrinth.add_version(modrinth_version("c-forge", "CCCC", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"forge"}));
  // A fourth hit is never looked at.
  add(modrinth_project("DDDD", "delta", "Delta", "mod"));
  modrinth.add_version(fabric_release("d1", "DDDD", "1"));
  publish_search();

  // The markup in the title comes back as sent. No escaping happens on the way, so code that
  // displays a title has to treat it as plain text.
  EXPECT_EQ(answer(curse_modrinth_matches("Alpha Mod", "alpha-mod", "1.20.1", "fabric")),
            R"([{"projectId":"AAAA","title":"<img src=x onerror=alert(1)>","versionId":"a-rel","version":"1.9"},)"
            R"({"projectId":"BBBB","title":"Beta","versionId":"b-alpha","version":"0.2-alpha"}])");
  const auto searches = modrinth.requests("/v2/search");
  ASSERT_EQ(searches.size(), 1u);
  // The raw query pins the encoding: a space becomes + and the JSON punctuation of the facets is
  // percent-encoded.
  EXPECT_EQ(searches[0].query,
            "query=Alpha+Mod&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C%5B%22categories%3Afabric%22%5D%5D&limit=3");
  EXPECT_EQ(searches[0].param("facets"), R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])");
  EXPECT_EQ(modrinth.count("/v2/project/DDDD/version"), 0u);
  // One search plus the version lists of AAAA, BBBB and CCCC make 4. A project that yields no
  // match still costs its request.
  EXPECT_EQ(modrinth.api_count(), 4u);
  for (const auto& request : modrinth.https().requests())
    EXPECT_EQ(request.header("User-Agent").value_or(""), "VelmoraLauncher/Preview (Modpack conversion)");

  // The launcher's own Fabric runtime searches the same loader.
  modrinth.https().clear_requests();
  EXPECT_TRUE(curse_modrinth_matches("Alpha Mod", "alpha-mod", "1.20.1", "fabric-standalone"));
  // The requests were cleared before this search, so index 0 is the second search and not the
  // first.
  EXPECT_EQ(modrinth.requests("/v2/search")[0].param("facets"), R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])");
}

TEST_F(ModMatching, TitlesAndNumbersAreCutButKeptAsSent) {
  json::Json nameless = modrinth_project("AAAA", "alpha", "", "mod");
  add(nameless);
  // With no title in the hit, the project id is used instead, hence AAAA below.
  hits[0].erase("title");
  json::Json long_title = modrinth_project("BBBB", "beta", "", "mod");
  add(long_title);
  // The hit is edited and not the project, because the search reply is built from hits. The title
  // is cut to 160 characters, so the control character at the end falls away with the rest.
  hits[1]["title"] = std::string(300, 'x') + "\x01";
  add(modrinth_project("bad.id", "bad", "Bad", "mod"));
  publish_search();
  // The limit counts characters, not bytes: 79 digits and one two-byte character make 80
  // characters in 81 bytes, and zz is dropped. A cut at 80 bytes would split that character.
  modrinth.add_version(fabric_release("a1", "AAAA", std::string(79, '1') + "\xC3\xA9" + "zz"));
  json::Json odd = fabric_release("b1", "BBBB", "1\x02");
  // An id that is a number doesn't void the match: versionId is left empty and the match is kept.
  odd["id"] = 7;
  modrinth.fault("/v2/project/BBBB/version", test::FakeReply::json(json::Json::array({odd}).dump()));

  auto matches = curse_modrinth_matches("x", "x", "1.20.1", "fabric");
  ASSERT_TRUE(matches) << matches.error().message;
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ((*matches)[0].title, "AAAA");
  EXPECT_EQ((*matches)[0].version, std::string(79, '1') + "\xC3\xA9");
  EXPECT_EQ((*matches)[1].title, std::string(160, 'x'));
  EXPECT_EQ((*matches)[1].versionId, "");
  EXPECT_EQ((*matches)[1].version, "1\x02");
  // The third hit is dropped before its version list is asked for, which is why two matches
  // remain.
  EXPECT_EQ(modrinth.count("/v2/project/bad.id/version"), 0u);
}

TEST_F(ModMatching, RefusesBadSearchesBeforeSendingAndFailsWithAnyVersionList) {
  add(modrinth_project("AAAA", "alpha", "Alpha", "mod"));
  add(modrinth_project("BBBB", "beta", "Beta", "mod"));
  modrinth.add_version(fabric_release("a1", "AAAA", "1"));
  publish_search();
  const std::string invalid = "Invalid mod search.";
  std::string longest;
  // Each round adds one two-byte character, giving 160 characters in 320 bytes. One more letter
  // makes 161 and is refused, so the limit on the name counts characters too.
  for (int i = 0; i < 160; ++i) longest += "\xC3\xA9";
  // error is the whole message expected. Runtime names are compared with case, so Fabric is
  // refused where fabric passes.
  struct Case {
    std::string name, slug, minecraft, runtime, error;
  } cases[] = {
      {"", "a", "1.20.1", "fabric", invalid},
      {longest + "e", "a", "1.20.1", "fabric", invalid},
      {"A", "", "1.20.1", "fabric", invalid},
      {"A", "a.b", "1.20.1", "fabric", invalid},
      {"A", std::string(81, 'a'), "1.20.1", "fabric", invalid},
      {"A", "a", "1.20 1", "fabric", invalid},
      {"A", "a", "..", "fabric", invalid},
      {"A", "a", "1.20.1", "vanilla", "Select a mod loader."},
      {"A", "a", "1.20.1", "native", "Select a mod loader."},
      {"A", "a", "1.20.1", "Fabric", "Select a mod loader."},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(curse_modrinth_matches(c.name, c.slug, c.minecraft, c.runtime)), c.error) << c.name;
  EXPECT_EQ(modrinth.api_count(), 0u);

  // 160 characters and blanks alone are searched as they are.
  EXPECT_TRUE(curse_modrinth_matches(longest, "a", "1.20.1", "forge"));
  EXPECT_TRUE(curse_modrinth_matches("   ", "a", "1.20.1", "neoforge"));
  // Index 1 is the second accepted search, as the refused ones sent nothing.
  EXPECT_EQ(modrinth.requests("/v2/search")[1].param("query"), "   ");

  // The second hit's list fails: the first hit's match is dropped.
  modrinth.fault("/v2/project/BBBB/version", test::FakeReply::json(R"({"error":"ratelimited"})", 429));
  EXPECT_EQ(answer(curse_modrinth_matches("A", "a", "1.20.1", "fabric")), "Modrinth rate limit reached. Try again shortly.");
  modrinth.fault("/v2/search", test::FakeReply::json(R"({"hits":"none"})"));
  // Valid JSON without a usable hits array counts as no hits, while a reply that isn't JSON, as in
  // the next case, is an error.
  EXPECT_EQ(answer(curse_modrinth_matches("A", "a", "1.20.1", "fabric")), "[]");
  modrinth.fault("/v2/search", test::FakeReply::text("<html>", 200));
  EXPECT_EQ(answer(curse_modrinth_matches("A", "a", "1.20.1", "fabric")), "Invalid Modrinth response.");
}

TEST_F(ModMatching, CommandsDecodeTheirArguments) {
  ManagedStates states;
  // The name comes back in argument errors, so it has to be the one the expected text contains.
  auto run = [&](CommandAnswer (*body)(Invocation&), const std::string& name, json::Json args) {
    Invocation inv(name, args, "main", states);
    auto answer = body(inv);
    return answer ? json::to_compact(*answer) : answer.error().message;
  };
  add(modrinth_project("AAAA", "alpha", "Alpha", "mod"));
  modrinth.add_version(fabric_release("a1", "AAAA", "1"));
  publish_search();
  EXPECT_EQ(run(&curse_modrinth_matches_command, "curse_modrinth_matches",
                {{"name", "Alpha"}, {"slug", "alpha"}, {"minecraft", "1.20.1"}, {"runtime", "fabric"}}),
            R"([{"projectId":"AAAA","title":"Alpha","versionId":"a1","version":"1"}])");
  // The number 1 isn't turned into text: an argument of the wrong type is refused with its name
  // and its value.
  EXPECT_EQ(run(&curse_modrinth_matches_command, "curse_modrinth_matches",
                {{"name", "Alpha"}, {"slug", "alpha"}, {"minecraft", 1}, {"runtime", "fabric"}}),
            "invalid args `minecraft` for command `curse_modrinth_matches`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(run(&curse_conversion_command, "curse_conversion", json::Json::object()),
            "invalid args `path` for command `curse_conversion`: command curse_conversion missing required key path");
  // The key is present here, so decoding succeeds and the refusal comes from the check on the path
  // itself.
  EXPECT_EQ(run(&curse_conversion_command, "curse_conversion", {{"path", "relative.zip"}}),
            "Choose an absolute instance folder or archive path.");
}

}  // namespace
}  // namespace velmora
