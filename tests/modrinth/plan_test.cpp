/*
 * Tests how a Modrinth release is matched to a game version and runtime for an instance yet to be
 * created. The first tests call the planning functions directly on hand-built releases and
 * availability lists. The later ones go through the fetching functions and command bodies, with
 * releases served by the fake and a runtime folder written to disk. Both groups reduce a plan to a
 * short string with `choice`. The runtime cache lies outside the fixture object, so the fetching
 * tests reset it before and after each run.
 */
#include "modrinth/new_instance_plan.h"

#include <gtest/gtest.h>

#include "modrinth/commands.h"
#include "modrinth_fixture.h"
#include "runtime/distribution.h"
#include "runtime/runtime_cache.h"
#include "util/versions.h"

#include <algorithm>
#include <tuple>

namespace velmora {
namespace {

using json::Json;
using test::modrinth_version;

// Builds one game version's availability from pairs of runtime name and readiness; a runtime that
// is not ready also gets the text "no".
VersionAvailability status_of(std::string version, std::vector<std::pair<std::string, bool>> kinds) {
  VersionAvailability v;
  v.version = std::move(version);
  for (auto& [kind, ready] : kinds) v.runtimes.push_back(LoaderAvailability{kind, ready, ready ? "" : "no", std::nullopt});
  return v;
}

// The default project "P" matches the id of the projects used below; passing another id makes the
// release belong to a different project.
Version release(std::string id, std::vector<std::string> games, std::vector<std::string> loaders, std::string project = "P") {
  Version v;
  v.id = std::move(id);
  v.project_id = std::move(project);
  v.name = "n";
  v.version_number = "1";
  v.date_published = "2024";
  v.game_versions = std::move(games);
  v.loaders = std::move(loaders);
  return v;
}

// "runtime@version" of the plan, or "-" when incompatible.
std::string choice(const json::OrderedJson& plan) {
  // The reason and the null profile are checked here, so each comparison with "-" covers them too.
  if (!plan["compatible"].get<bool>()) {
    EXPECT_EQ(plan["reason"], "No supported Minecraft version and loader for this release.");
    EXPECT_TRUE(plan["profile"].is_null());
    return "-";
  }
  return plan["profile"]["runtime"].get<std::string>() + "@" + plan["profile"]["version"].get<std::string>();
}

TEST(NewInstancePlan, NameIsTheTitleCutToTwentyFourCharacters) {
  EXPECT_EQ(new_instance_name("Sodium"), "Sodium");
  EXPECT_EQ(new_instance_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), "ABCDEFGHIJKLMNOPQRSTUVWX");
  // The cut comes before the trimming: two blanks and the letters A to V fill the 24 characters,
  // and then the blanks go.
  EXPECT_EQ(new_instance_name("  ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRSTUV");
  // Control characters are dropped, U+0085 included. The literal is split because C and D are hex
  // digits and would otherwise be read as part of the escape before them.
  EXPECT_EQ(new_instance_name("A\tB\x7f" "C\xc2\x85" "D"), "ABCD");
  // Characters are counted, not bytes: 23 letters and one "é" are 24 characters in 25 bytes.
  EXPECT_EQ(new_instance_name(std::string(23, 'x') + "\xc3\xa9\xc3\xa9"), std::string(23, 'x') + "\xc3\xa9");
  EXPECT_EQ(new_instance_name("     "), "");
}

TEST(NewInstancePlan, NewestVersionFirstThenTheRuntimeOrder) {
  // NeoForge is ready on 1.21.10 but not on 1.21.11, which lets the cases below tell version order
  // from runtime order.
  const std::vector<VersionAvailability> status = {
      status_of("1.21.11", {{"fabric-standalone", true}, {"forge", true}, {"neoforge", false}, {"vanilla", true}}),
      status_of("1.21.10", {{"fabric-standalone", true}, {"forge", true}, {"neoforge", true}, {"vanilla", true}}),
  };
  const Project mod{"P", "A Mod", "mod", std::nullopt};
  const std::vector<Version> releases = {
      release("a", {"1.21.10", "1.21.11"}, {"fabric", "forge"}),
      release("b", {"1.21.11"}, {"neoforge"}),
      release("c", {"1.21.10", "1.21.11"}, {"neoforge", "forge"}),
      release("d", {"1.20.1"}, {"fabric"}),
      release("e", {"1.21.11"}, {"fabric"}, "other"),
  };
  auto plans = plan_new_instance(releases, mod, status);
  ASSERT_EQ(plans.size(), 5u);
  EXPECT_EQ(choice(plans[0]), "fabric-standalone@1.21.11");
  // Release "b" supports only 1.21.11 with NeoForge, which is not ready there.
  EXPECT_EQ(choice(plans[1]), "-");
  // The newer game version outweighs the runtime: "c" takes Forge on 1.21.11 although NeoForge is
  // ready on 1.21.10.
  EXPECT_EQ(choice(plans[2]), "forge@1.21.11");
  // "d" needs 1.20.1, which is not offered, and "e" belongs to another project. Both keep their
  // place in the result as incompatible plans.
  EXPECT_EQ(choice(plans[3]), "-");
  EXPECT_EQ(choice(plans[4]), "-");
  EXPECT_EQ(json::to_compact(plans[0]["profile"]),
            R"({"id":"new","name":"A Mod","version":"1.21.11","memory":5,"runtime":"fabric-standalone"})");

  const Project pack{"P", "Pack", "resourcepack", std::nullopt};
  EXPECT_EQ(choice(plan_new_instance({release("r", {"1.21.10"}, {"minecraft"})}, pack, status)[0]), "vanilla@1.21.10");
  const Project shader{"P", "Shade", "shader", std::nullopt};
  // A shader for Iris gets Fabric even though vanilla is ready on the same version.
  EXPECT_EQ(choice(plan_new_instance({release("s", {"1.21.11"}, {"iris"})}, shader, status)[0]), "fabric-standalone@1.21.11");
  const Project datapack{"P", "Data", "datapack", std::nullopt};
  // A data pack release must name the "datapack" loader; "minecraft" alone, enough for a resource
  // pack, gives no plan.
  EXPECT_EQ(choice(plan_new_instance({release("d", {"1.21.11"}, {"minecraft"})}, datapack, status)[0]), "-");
  EXPECT_EQ(choice(plan_new_instance({release("d", {"1.21.11"}, {"datapack"})}, datapack, status)[0]), "vanilla@1.21.11");
  const Project plugin{"P", "Plug", "plugin", std::nullopt};
  EXPECT_EQ(choice(plan_new_instance({release("x", {"1.21.11"}, {"paper"})}, plugin, status)[0]), "-");

  auto forge_only = status;
  // Narrowing the availability lists narrows the plan: release "a" falls back from Fabric to
  // Forge. Filtering what is left by "quilt" leaves nothing it can use.
  for (auto& entry : forge_only) entry.runtimes = keep_versions_for_loader(entry.runtimes, "forge");
  EXPECT_EQ(choice(plan_new_instance(releases, mod, forge_only)[0]), "forge@1.21.11");
  for (auto& entry : forge_only) entry.runtimes = keep_versions_for_loader(entry.runtimes, "quilt");
  EXPECT_EQ(choice(plan_new_instance(releases, mod, forge_only)[0]), "-");
}

class NewInstancePlanFetch : public test::ModrinthFixture {
 protected:
  // The reset comes first so that nothing an earlier test cached is used with this test's folder.
  // EXPECT is used because a GoogleTest ASSERT cannot stand in a constructor.
  NewInstancePlanFetch() {
    reset_runtime_cache_for_tests();
    EXPECT_TRUE(init_runtime_cache(dir.path()));
    modrinth.add_project(test::modrinth_project("FabOnly1", "fabric-only", "A Fabric-only mod with a long title", "mod"));
  }
  ~NewInstancePlanFetch() override { reset_runtime_cache_for_tests(); }

  // A runtime folder whose catalogue offers `versions` with Fabric and Forge ready on each.
  std::filesystem::path offered(const std::vector<std::string>& versions) {
    auto folder = dir / "offered";
    Json catalog = Json::array(), loaders = Json::object();
    // For "1.21.11" this adds a catalogue entry with the directory "native-1.21.11" and a loader
    // entry marking "fabric-standalone" as "stable".
    for (const auto& v : versions) {
      catalog.push_back({{"version", v}, {"directory", "native-" + v}});
      loaders[v] = {{"fabric-standalone", "stable"}};
    }
    test::write_file(folder / "catalog.json", Json{{"versions", catalog}}.dump());
    test::write_file(folder / "loader-catalog.json", loaders.dump());
    test::write_file(folder / "fabric-support.json", json::to_compact(embedded_manifest().fabric));
    test::write_file(folder / "loader-instance-guard.jar", "guard");
    return folder;
  }
};

TEST_F(NewInstancePlanFetch, PicksTheNewestOfferedVersionTheReleaseSupports) {
  // The releases are dated January to March 2024, so the last one added, rel00002, is the newest
  // and must come first.
  for (int i = 0; i < 3; ++i)
    modrinth.add_version(modrinth_version("rel0000" + std::to_string(i), "FabOnly1", "1." + std::to_string(i),
                                          "2024-0" + std::to_string(i + 1) + "-01", {"1.20.1", "1.21.1", "1.21.11"}, {"fabric"}));
  // The newest version stands in the middle, so taking the first or last entry would fail. It also
  // has to rank above 1.21.1 by number.
  const auto runtimes = offered({"1.20.1", "1.21.11", "1.21.1"});
  auto list = fetch_new_instance_versions(*manager, runtimes, PlanRequest{"fabric-only", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(list.ok()) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]["id"], "rel00002");
  EXPECT_EQ(choice((*list)[0]), "fabric-standalone@1.21.11");
  EXPECT_EQ((*list)[0]["profile"]["name"], "A Fabric-only mod with a");
  // The request used the slug, yet the release list is fetched under the project's id.
  EXPECT_EQ(modrinth.requests("/v2/project/FabOnly1/version").at(0).query, "include_changelog=false");

  // Release and game version are both pinned to something other than the newest; the empty loader
  // sets no limit.
  auto pinned = modrinth_new_instance_plan(*manager, runtimes, PlanRequest{"fabric-only", std::nullopt, "1.20.1", ""}, "rel00001");
  ASSERT_TRUE(pinned.ok()) << pinned.error().message;
  EXPECT_EQ(pinned.value()["id"], "rel00001");
  EXPECT_EQ(choice(*pinned), "fabric-standalone@1.20.1");

  // Each triple spoils one condition: a game version the release lacks, a loader it lacks, or an
  // unknown release id. Empty strings leave the other conditions open.
  for (auto [game, loader, version] : {std::tuple{"1.19.2", "", ""}, {"", "forge", ""}, {"", "", "elsewhere"}}) {
    std::optional<std::string> version_id;
    if (*version) version_id = version;
    auto none = modrinth_new_instance_plan(*manager, runtimes, PlanRequest{"fabric-only", std::nullopt, game, loader}, version_id);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, kNoPlanText);
  }
  // The loader value "instance" does not rule out the Fabric release as "forge" does above.
  EXPECT_TRUE(modrinth_new_instance_plan(*manager, runtimes, PlanRequest{"fabric-only", std::nullopt, "", "instance"}, std::nullopt).ok());
}

TEST_F(NewInstancePlanFetch, KeepsTheNewestFiveHundredReleases) {
  for (int i = 0; i < 600; ++i) {
    char date[32];
    // One second lies between releases, so index 599 gets 00:09:59 and dates rise with the ids
    // r1000 to r1599. Keeping 500 drops the oldest hundred, r1000 to r1099.
    std::snprintf(date, sizeof date, "2020-01-01T00:%02d:%02dZ", i / 60, i % 60);
    modrinth.add_version(modrinth_version("r" + std::to_string(1000 + i), "FabOnly1", std::to_string(i), date, {"1.21.11"}, {"fabric"}));
  }
  auto list = fetch_new_instance_versions(*manager, offered({"1.21.11"}), PlanRequest{"FabOnly1", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(list.ok()) << list.error().message;
  ASSERT_EQ(list->size(), 500u);
  EXPECT_EQ((*list)[0]["id"], "r1599");
  EXPECT_EQ((*list)[499]["id"], "r1100");
}

TEST_F(NewInstancePlanFetch, CommandAndTheNewTargetOfTheReleaseList) {
  modrinth.add_version(modrinth_version("only0001", "FabOnly1", "1.0", "2024-01-01", {"1.21.11", "26.3", "26.1"}, {"fabric"}));
  // What the runtime list of this data folder offers decides; nothing is assumed about it here.
  auto status = runtime_status_list(runtimes_dir());
  // Sorted newest first, so the first entry that fits in the loop below is the one the plan must
  // choose.
  std::stable_sort(status.begin(), status.end(), [](const auto& a, const auto& b) { return version_is_newer(a.version, b.version); });
  // Stays the expected answer when no offered version fits; the command's error text is then
  // compared instead of a plan.
  std::string expected = std::string(kNoPlanText);
  for (const auto& entry : status) {
    const bool listed = entry.version == "1.21.11" || entry.version == "26.3" || entry.version == "26.1";
    const bool ready = std::any_of(entry.runtimes.begin(), entry.runtimes.end(),
                                   [](const auto& r) { return r.runtime == "fabric-standalone" && r.ready; });
    if (listed && ready) {
      expected = "fabric-standalone@" + entry.version;
      break;
    }
  }
  auto plan = run(modrinth_new_instance_plan_command, "modrinth_new_instance_plan", {{"projectId", "fabric-only"}});
  EXPECT_EQ(plan.ok() ? choice(*plan) : plan.error().message, expected);

  auto listing = run(modrinth_versions_command, "modrinth_versions", {{"projectId", "fabric-only"}, {"instanceId", "new"}});
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_EQ(listing.value().size(), 1u);
  EXPECT_TRUE(listing.value()[0].contains("profile"));
  // Listing releases for the instance id "new" leaves the manager's version cache empty.
  EXPECT_TRUE(manager->version_cache.empty());

  // One element without the fields of a release makes the whole list invalid; it is not skipped.
  modrinth.fault("/v2/project/FabOnly1/version", test::FakeReply::json("[{}]"));
  EXPECT_EQ(text(run(modrinth_versions_command, "modrinth_versions", {{"projectId", "fabric-only"}, {"instanceId", "new"}})),
            "Invalid Modrinth versions.");
  // Comparing the position with 0 requires the message to begin with this text, not merely contain
  // it.
  EXPECT_EQ(text(run(modrinth_new_instance_plan_command, "modrinth_new_instance_plan", {{"projectId", "fabric-only"}, {"loader", 3}}))
                .find("invalid args `loader`"),
            0u);
}

}  // namespace
}  // namespace velmora
