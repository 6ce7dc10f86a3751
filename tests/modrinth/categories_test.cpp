/*
 * Runs the category lookup against the loopback fake, with the fixture's hand-moved clock deciding
 * when a cached list expires. Most tests publish a list or a fault, flatten the answer to one
 * string with `names`, and count requests at the category path to tell a cached answer from a
 * fetched one. Those counts add up within a test and a cached list outlives a later
 * set_categories, so the order of the steps matters.
 */
#include "modrinth/categories.h"

#include <gtest/gtest.h>

#include <thread>

#include "modrinth/commands.h"
#include "modrinth_fixture.h"

namespace velmora {
namespace {

using test::modrinth_category;
using json::Json;

class ModrinthCategories : public test::ModrinthFixture {
 protected:
  // Gives the error text or the entries as "header/name" in the order received, so one comparison
  // covers filtering, sorting and failure. An empty list gives "".
  std::string names(std::string_view type) {
    auto list = fetch_modrinth_categories(*manager, type);
    if (!list) return list.error().message;
    std::string out;
    for (const auto& c : *list) out += (out.empty() ? "" : ",") + c.header + "/" + c.name;
    return out;
  }
};

TEST_F(ModrinthCategories, OneRequestAnHourFilteredAndSortedPerType) {
  modrinth.set_categories(Json::array({
      modrinth_category("technology", "mod", "categories"), modrinth_category("Zeta", "mod", "categories"),
      modrinth_category("client", "mod", "environment"), modrinth_category("adventure", "mod", "categories"),
      modrinth_category("realistic", "shader", "categories"), modrinth_category("dp", "datapack", "categories"),
      modrinth_category("x", "plugin", "categories"), modrinth_category("adventure", "mod", "categories+"),
  }));
  // The order is by header, then name, byte by byte: "Zeta" precedes "adventure" because 'Z' sorts
  // before 'a', and "categories+" follows "categories".
  EXPECT_EQ(names("mod"),
            "categories/Zeta,categories/adventure,categories/technology,categories+/adventure,environment/client");
  // Data packs get the mod list; the entry whose own type is "datapack" shows up nowhere.
  EXPECT_EQ(names("datapack"), names("mod"));
  EXPECT_EQ(names("shader"), "categories/realistic");
  EXPECT_EQ(names("resourcepack"), "");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 1u);

  // 3,599.9 seconds still hit the cache; the next 100 ms make exactly one hour, which already
  // counts as expired.
  clock.advance(std::chrono::milliseconds(3599'900));
  EXPECT_EQ(names("shader"), "categories/realistic");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 1u);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(names("shader"), "categories/realistic");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 2u);

  for (const char* bad : {"Mod", "mods", "", "plugin"}) EXPECT_EQ(names(bad), "Invalid content type.") << bad;
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 2u);
}

TEST_F(ModrinthCategories, BadListsAreRefusedAndNeverCached) {
  Json many = Json::array();
  for (int i = 0; i < 1001; ++i) many.push_back(modrinth_category("c" + std::to_string(i), "mod", "h"));
  // Exactly 1,000 entries, the largest accepted count, one of them with the longest accepted
  // header of 80 characters.
  Json thousand = many;
  thousand.erase(thousand.size() - 1);
  thousand[0] = modrinth_category("c++", "mod", std::string(80, 'h'));
  // Each list breaks one rule, such as 1,001 entries, a blank in a name, a control character
  // (U+0085 included), or both spellings of the type key at once.
  const std::vector<Json> bad = {
      many,
      Json::array({modrinth_category("game mechanics", "mod", "h")}),
      Json::array({modrinth_category("", "mod", "h")}),
      Json::array({modrinth_category(std::string(65, 'a'), "mod", "h")}),
      Json::array({modrinth_category("a", "mod", std::string(81, 'h'))}),
      Json::array({modrinth_category("a", "mod", "line\nbreak")}),
      Json::array({modrinth_category("a", "mod", "c1\xc2\x85")}),
      Json::array({Json{{"name", "a"}, {"header", "h"}, {"projectType", "mod"}, {"project_type", "mod"}}}),
      Json::object(),
  };
  std::size_t requests = 0;
  for (const auto& list : bad) {
    modrinth.set_categories(list);
    EXPECT_EQ(names("mod"), "Invalid Modrinth categories.") << list.dump().substr(0, 80);
    // Every refused list costs one more request; had a refusal been cached, the count would fall
    // behind.
    EXPECT_EQ(modrinth.count("/v2/tag/category"), ++requests);
  }
  modrinth.set_categories(thousand);
  EXPECT_EQ(names("mod").substr(0, 8), "h/c1,h/c");
  EXPECT_EQ(names("shader"), "");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), requests + 1);
}

TEST_F(ModrinthCategories, FailedFetchesAreNotCachedAndExpiredEntriesNotServed) {
  modrinth.fault("/v2/tag/category", test::FakeReply::json("{}", 503));
  EXPECT_EQ(names("mod"), "Modrinth request failed (HTTP 503).");
  modrinth.restore("/v2/tag/category");
  modrinth.set_categories(Json::array({modrinth_category("a", "mod", "h")}));
  EXPECT_EQ(names("mod"), "h/a");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 2u);

  clock.advance(std::chrono::hours(1));
  modrinth.fault("/v2/tag/category", test::FakeReply::json("{}", 429));
  // The hour-old list is not used as a fallback, and the second call asks again: two earlier
  // requests plus two make four.
  EXPECT_EQ(names("mod"), "Modrinth rate limit reached. Try again shortly.");
  EXPECT_EQ(names("mod"), "Modrinth rate limit reached. Try again shortly.");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 4u);
}

TEST_F(ModrinthCategories, ConcurrentFirstCallsShareOneRequest) {
  modrinth.set_categories(Json::array({modrinth_category("a", "mod", "h"), modrinth_category("s", "shader", "h")}));
  std::vector<std::thread> callers;
  // Sized before the threads start, so each one writes its own element and needs no lock.
  std::vector<std::string> got(6);
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&, i] { got[i] = names(i % 2 ? "shader" : "mod"); });
  for (auto& t : callers) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], i % 2 ? "h/s" : "h/a");
  EXPECT_EQ(modrinth.count("/v2/tag/category"), 1u);
}

TEST_F(ModrinthCategories, CommandAnswersTheWrittenForm) {
  modrinth.set_categories(Json::array({modrinth_category("a", "mod", "h")}));
  EXPECT_EQ(text(run(modrinth_categories_command, "modrinth_categories", {{"projectType", "mod"}})),
            R"([{"name":"a","header":"h","projectType":"mod"}])");
  // A missing argument must fail with a message that names the key.
  auto missing = run(modrinth_categories_command, "modrinth_categories", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("projectType"), std::string::npos);
}

}  // namespace
}  // namespace velmora
