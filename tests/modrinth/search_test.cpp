/*
 * Runs the modrinth_search command against the fake service and checks both directions: the query
 * it sends and the page it hands back. The instance named by instanceId supplies default version
 * and loader facets, which fields of the request can replace or clear. Bad filters are refused
 * before anything is sent, and chosen categories are checked against the service's category list.
 * Hits are then marked compatible or not by content type and instance.
 */
#include "modrinth/search.h"

#include <gtest/gtest.h>

#include "modrinth/commands.h"
#include "modrinth_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using json::Json;
using test::modrinth_category;

class ModrinthSearch : public test::ModrinthFixture {
 protected:
  ModrinthSearch() {
    auto sodium = test::modrinth_project("AANobbMI", "sodium", "Sodium", "mod", "https://cdn.modrinth.com/data/AANobbMI/icon.png");
    auto bare = test::modrinth_project("bare0001", "bare", "Bare", "mod");
    Json hits = Json::array({test::modrinth_search_hit(sodium), test::modrinth_search_hit(bare)});
    // This hit lacks the icon_url key altogether, rather than holding a null, and must still come
    // out with a null iconUrl.
    hits[1].erase("icon_url");
    modrinth.set_search(Json{{"hits", hits}, {"offset", 0}, {"limit", 20}, {"total_hits", 2}});
    // Later tests rely on this mix: "c++" must get through the category check and the query
    // encoding with its plus signs intact, and "realistic" exists for shaders only.
    modrinth.set_categories(Json::array({modrinth_category("optimization", "mod", "categories"),
                                         modrinth_category("c++", "mod", "categories"),
                                         modrinth_category("realistic", "shader", "categories")}));
  }
  CommandAnswer search(Json args) { return run(modrinth_search_command, "modrinth_search", std::move(args)); }
  // The facets value the last search request carried.
  std::string last_facets() {
    auto sent = modrinth.requests("/v2/search");
    return sent.empty() ? "(none)" : sent.back().param("facets");
  }
};

TEST_F(ModrinthSearch, SodiumForAFabricInstance) {
  auto page = search({{"query", "sodium"}, {"projectType", "mod"}, {"instanceId", "fab"}});
  ASSERT_TRUE(page.ok()) << page.error().message;
  auto sent = modrinth.requests("/v2/search");
  ASSERT_EQ(sent.size(), 1u);
  // Comparing the raw query pins the order of the parameters and the percent-encoding, such as %5B
  // for an opening bracket and %22 for a quote. The facets check after it reads the same value
  // decoded.
  EXPECT_EQ(sent[0].query,
            "query=sodium&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C%5B%22"
            "categories%3Afabric%22%5D%5D&index=relevance&offset=0&limit=20");
  EXPECT_EQ(last_facets(), R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])");

  const auto& hits = page.value()["hits"];
  ASSERT_EQ(hits.size(), 2u);
  // Comparing compact text fixes the order of the keys as well as their values.
  EXPECT_EQ(json::to_compact(hits[0]),
            R"({"projectId":"AANobbMI","title":"Sodium","description":"A test project.","author":"jellysquid3",)"
            R"("iconUrl":"https://cdn.modrinth.com/data/AANobbMI/icon.png","downloads":101829340,"projectType":"mod",)"
            R"("compatible":true,"reason":""})");
  EXPECT_TRUE(hits[1]["iconUrl"].is_null());
  EXPECT_EQ(page.value()["offset"], 0);
  EXPECT_EQ(page.value()["totalHits"], 2);
  // No category was chosen, so the category list is not fetched.
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 0u);
}

TEST_F(ModrinthSearch, FacetsFollowTheInstanceAndTheOverrides) {
  struct Case {
    Json args;
    std::string facets;
  };
  // A gameVersion that is missing or null, or a loader that is missing or "instance", falls back
  // to the instance, while an empty string drops that facet: "fab" with an empty gameVersion keeps
  // only its type and fabric. The id "new" has nothing to fall back on. Resource packs get no
  // loader facet even when a loader is given. Entries within one group are alternatives, so an
  // environment matches projects that list that side as required or optional.
  const std::vector<Case> cases = {
      {{{"instanceId", "forge"}, {"projectType", "mod"}}, R"([["project_type:mod"],["versions:1.20.1"],["categories:forge"]])"},
      {{{"instanceId", "forge"}, {"projectType", "resourcepack"}}, R"([["project_type:resourcepack"],["versions:1.20.1"]])"},
      {{{"instanceId", "default"}, {"projectType", "mod"}}, R"([["project_type:mod"],["versions:1.21.11"]])"},
      {{{"instanceId", "new"}, {"projectType", "mod"}, {"categories", {"optimization"}}},
       R"([["project_type:mod"],["categories:optimization"]])"},
      {{{"instanceId", "fab"}, {"projectType", "mod"}, {"categories", {"optimization"}}, {"gameVersion", "1.20.1"},
        {"loader", "forge"}, {"environment", "client"}},
       R"([["project_type:mod"],["categories:optimization"],["versions:1.20.1"],["categories:forge"],)"
       R"(["client_side:required","client_side:optional"]])"},
      {{{"instanceId", "fab"}, {"projectType", "mod"}, {"gameVersion", ""}}, R"([["project_type:mod"],["categories:fabric"]])"},
      {{{"instanceId", "fab"}, {"projectType", "mod"}, {"loader", ""}}, R"([["project_type:mod"],["versions:1.20.1"]])"},
      {{{"instanceId", "fab"}, {"projectType", "modpack"}, {"loader", "quilt"}},
       R"([["project_type:modpack"],["versions:1.20.1"],["categories:quilt"]])"},
      {{{"instanceId", "fab"}, {"projectType", "mod"}, {"loader", "instance"}, {"gameVersion", nullptr}},
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])"},
      {{{"instanceId", "forge"}, {"projectType", "resourcepack"}, {"loader", "forge"}},
       R"([["project_type:resourcepack"],["versions:1.20.1"]])"},
      {{{"instanceId", "forge"}, {"projectType", "datapack"}, {"environment", "server"}, {"categories", {"c++"}}},
       R"([["project_type:datapack"],["versions:1.20.1"],["categories:c++"],)"
       R"(["server_side:required","server_side:optional"]])"},
  };
  for (const auto& c : cases) {
    // Copied because the case is const and the query still has to be added. An empty query is
    // accepted.
    Json args = c.args;
    args["query"] = "";
    auto page = search(args);
    ASSERT_TRUE(page.ok()) << args.dump() << ": " << page.error().message;
    EXPECT_EQ(last_facets(), c.facets) << args.dump();
  }
}

TEST_F(ModrinthSearch, VerdictIsTheSameForEveryHit) {
  // An unsuitable instance doesn't make the search fail. The hits still come back, each marked
  // incompatible with the same reason, because the verdict rests on type and runtime and not on
  // the hit.
  auto native = search({{"query", ""}, {"projectType", "shader"}, {"instanceId", "default"}});
  ASSERT_TRUE(native.ok());
  for (const auto& hit : native.value()["hits"]) {
    EXPECT_EQ(hit["compatible"], false);
    EXPECT_EQ(hit["reason"], "Choose a Fabric, Forge or NeoForge instance for mods and shaders.");
  }
  auto packs = search({{"query", ""}, {"projectType", "resourcepack"}, {"instanceId", "van"}});
  ASSERT_TRUE(packs.ok());
  for (const auto& hit : packs.value()["hits"]) EXPECT_EQ(hit["compatible"], true);
  // "new" stands for no existing instance, so there is no runtime to rule anything out. The word
  // must match exactly: "NEW" is looked up as an ordinary id and not found.
  auto fresh = search({{"query", ""}, {"projectType", "mod"}, {"instanceId", "new"}});
  for (const auto& hit : fresh.value()["hits"]) EXPECT_EQ(hit["compatible"], true);
}

TEST_F(ModrinthSearch, BadFiltersAreRefusedBeforeAnyRequest) {
  // 159 one-byte letters and one two-byte letter make 160 characters but 161 bytes. This query is
  // accepted further down and refused with one more letter, so the limit counts characters, not
  // bytes.
  const std::string query160 = std::string(159, 'a') + "\xc3\xbc";
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"query", query160 + "b"}}, "Invalid content search filters."},
      {{{"projectType", "mods"}}, "Invalid content search filters."},
      {{{"sort", "Relevance"}}, "Invalid content search filters."},
      {{{"categories", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}}}, "Invalid content search filters."},
      {{{"categories", {"game mechanics"}}}, "Invalid content search filters."},
      {{{"categories", {""}}}, "Invalid content search filters."},
      {{{"categories", {std::string(65, 'a')}}}, "Invalid content search filters."},
      {{{"gameVersion", "1.20.1 "}}, "Invalid Minecraft version."},
      {{{"loader", "Forge"}, {"projectType", "resourcepack"}}, "Invalid loader."},
      {{{"environment", "both"}}, "Invalid environment."},
      {{{"instanceId", "NEW"}}, "Instance not found."},
      {{{"instanceId", "missing"}}, "Instance not found."},
  };
  for (const auto& c : cases) {
    Json args = {{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}};
    // Each row replaces only the fields it names in a request that is otherwise valid, so the
    // error must come from those fields. The "Forge" row shows that a loader is checked even for
    // resource packs, which make no use of it.
    for (auto& [k, v] : c.args.items()) args[k] = v;
    EXPECT_EQ(text(search(args)), c.error) << args.dump();
  }
  // Nothing reached the service, so these checks, the instance look-up included, all come before
  // the first request.
  EXPECT_EQ(modrinth.api_count(), 0u);

  EXPECT_TRUE(search({{"query", query160}, {"projectType", "mod"}, {"instanceId", "fab"}}).ok());
  // The last value is 2^32, one more than an unsigned 32-bit number can hold. The message only has
  // to mention the offset, and its full wording is left open.
  for (Json offset : {Json(-1), Json(1.5), Json("5"), Json(4294967296ull)}) {
    auto refused = search({{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}, {"offset", offset}});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("offset"), std::string::npos) << refused.error().message;
  }
  // The single search is the 160-character query. The refused offsets sent nothing.
  EXPECT_EQ(modrinth.count("/v2/search"), 1u);
}

TEST_F(ModrinthSearch, OffsetIsCappedAtTenThousand) {
  // A large offset is lowered, not refused: 10001 goes out as 10000. The page reports the offset
  // that was sent, so a caller can see that it was capped.
  for (auto [given, sent] : {std::pair{25000u, 10000u}, {10001u, 10000u}, {40u, 40u}}) {
    auto page = search({{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}, {"offset", given}});
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.value()["offset"], sent);
    EXPECT_EQ(modrinth.requests("/v2/search").back().param("offset"), std::to_string(sent));
  }
}

TEST_F(ModrinthSearch, CategoriesMustBelongToTheContentType) {
  // The category exists, but only for shaders. Finding that out takes the category list, yet the
  // search itself is never sent.
  EXPECT_EQ(text(search({{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}, {"categories", {"realistic"}}})),
            "Category is not available for this content type.");
  EXPECT_EQ(modrinth.count("/v2/search"), 0u);
  // Data packs share the mod categories: "optimization" is registered for mods only and still
  // passes.
  EXPECT_TRUE(search({{"query", "x"}, {"projectType", "datapack"}, {"instanceId", "fab"}, {"categories", {"optimization"}}}).ok());
  modrinth.fault("/v2/tag/category", test::FakeReply::json("{}", 500));
  // This manager has fetched no categories yet, so its check has to go to the failing endpoint.
  // The HTTP error is passed on as it is, instead of being reported as an unavailable category.
  ContentManager fresh(clock);
  SearchRequest request{"x", "shader", "fab", {}, {}, std::vector<std::string>{"realistic"}, {}, {}, {}};
  auto failed = modrinth_search(fresh, *store, request);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Modrinth request failed (HTTP 500).");
}

TEST_F(ModrinthSearch, AnswersWithoutHitsArrayAreInvalid) {
  // The hits member must be present and be an array. Leaving it out, sending a bare array as the
  // body or putting an object in its place all give the same error.
  for (const char* body : {R"({"total_hits":3})", R"([])", R"({"hits":{}})"}) {
    modrinth.fault("/v2/search", test::FakeReply::json(body));
    EXPECT_EQ(text(search({{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}})),
              "Invalid Modrinth search results.");
  }
  // Beyond that array the reader is lenient. An entry that is not an object still becomes a hit
  // with a null projectId, and a missing total_hits gives a null totalHits.
  modrinth.fault("/v2/search", test::FakeReply::json(R"({"hits":[5]})"));
  auto odd = search({{"query", "x"}, {"projectType", "mod"}, {"instanceId", "fab"}});
  ASSERT_TRUE(odd.ok());
  EXPECT_TRUE(odd.value()["hits"][0]["projectId"].is_null());
  EXPECT_TRUE(odd.value()["totalHits"].is_null());
}

}  // namespace
}  // namespace velmora
