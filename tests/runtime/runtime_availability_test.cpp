/*
 * Checks how loader releases are chosen for a game version and how the saved loader catalogue is
 * refreshed. The first two tests cover the pure parts: ordering and matching version texts, and
 * reading Maven metadata. The RuntimeAvailability fixture fills a temporary cache folder from the
 * embedded manifest and lets fake services answer for Forge, NeoForge and Fabric. A refresh asks
 * these services, merges their answers into loader-catalog.json and returns the choices per game
 * version, so the tests look at both the returned list and the file. The failure tests rest on the
 * rule that a service without a usable answer leaves its saved entries alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/loader_catalog.h"
#include "runtime/runtime_availability.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::RuntimeService;

TEST(LoaderReleaseChoice, PicksTheNewestStableReleaseOfTheVersion) {
  // Numbers are compared as numbers, so 47.4.10 beats 47.4.9 whichever is listed first.
  // 1.20.10-1.0 is left out because the game version must match up to the dash, not merely as a
  // prefix.
  EXPECT_EQ(select_loader_version({"1.20.1-47.4.9", "1.20.1-47.4.10", "1.20.10-1.0"}, "forge", "1.20.1"), "1.20.1-47.4.10");
  EXPECT_EQ(select_loader_version({"1.20.1-47.4.10", "1.20.1-47.4.9"}, "forge", "1.20.1"), "1.20.1-47.4.10");
  // A beta is taken only for want of a stable release of the same game version; 20.4.1 is stable
  // but belongs to another one. On the next line the stable 20.3.2 wins over the higher
  // 20.3.9-beta and 20.3.10-alpha.
  EXPECT_EQ(select_loader_version({"20.3.8-beta", "20.4.1"}, "neoforge", "1.20.3"), "20.3.8-beta");
  EXPECT_EQ(select_loader_version({"20.3.9-beta", "20.3.1", "20.3.2", "20.3.10-alpha"}, "neoforge", "1.20.3"), "20.3.2");
  EXPECT_EQ(select_loader_version({"26.1.0.19-beta", "26.1.1.15-beta"}, "neoforge", "26.1"), "26.1.0.19-beta");
  EXPECT_EQ(select_loader_version({"1.12.2-14.23.5.2864"}, "forge", "1.13.1"), std::nullopt);
  EXPECT_EQ(select_loader_version({"1.9-12.16.1.1938-1.9.0", "1.9-12.16.0.1"}, "forge", "1.9"), "1.9-12.16.1.1938-1.9.0");

  // NeoForge versions carry the game version without its leading "1.", and a missing patch number
  // counts as 0: 1.21 gives "21.0.". Versions such as 26.1 keep all their parts and are padded in
  // the same way, to "26.1.0.".
  for (auto [v, prefix] : {std::pair{"1.20.1", "20.1."}, {"1.21", "21.0."}, {"1.21.11", "21.11."}, {"26.1", "26.1.0."},
                           {"26.1.2", "26.1.2."}})
    EXPECT_EQ(neoforge_version_prefix(v), prefix) << v;

  EXPECT_TRUE(loader_version_matches("neoforge", "1.21.1", "21.1.264"));
  // The dot that ends the prefix matters: "21.1." does not match 21.10.64, whereas "21.1" would.
  EXPECT_FALSE(loader_version_matches("neoforge", "1.21.1", "21.10.64"));
  EXPECT_FALSE(loader_version_matches("forge", "1.20.1", "1.20.1-47/x"));
  EXPECT_FALSE(loader_version_matches("fabric", "1.20.1", "1.20.1-1"));
  // A bare Forge version gets the game version in front. For 1.7.10 the game version is also added
  // at the end, and a text that already ends with it, as for 1.8.9, does not get it twice.
  // NeoForge versions pass through as they are.
  EXPECT_EQ(resolve_loader_version("forge", "1.20.1", "47.4.28"), "1.20.1-47.4.28");
  EXPECT_EQ(resolve_loader_version("forge", "1.7.10", "10.13.4.1614"), "1.7.10-10.13.4.1614-1.7.10");
  EXPECT_EQ(resolve_loader_version("forge", "1.8.9", "11.15.1.2318-1.8.9"), "1.8.9-11.15.1.2318-1.8.9");
  EXPECT_EQ(resolve_loader_version("neoforge", "1.21.1", "21.1.264"), "21.1.264");
  EXPECT_EQ(canonical_loader_kind("fabric-standalone"), "fabric");
  EXPECT_EQ(canonical_loader_kind("vanilla"), std::nullopt);
}

TEST(MavenMetadata, KeepsSafeVersionTextsInOrder) {
  // Version elements count inside and outside the versions list, in document order and with
  // repeats. "a b" and "1+2" are dropped for their characters, and the last element is dropped
  // because it is never closed.
  auto versions = parse_maven_metadata(
      "<metadata><version>1.0</version><versions><version>2.0</version><version>a b</version><version>1+2</version>"
      "<version>2.0</version><version>open");
  ASSERT_TRUE(versions);
  EXPECT_EQ(*versions, (std::vector<std::string>{"1.0", "2.0", "2.0"}));
  // Without a metadata element the text is refused as a whole, even though the version inside it
  // is well formed.
  EXPECT_EQ(parse_maven_metadata("<versions><version>1</version></versions>").error().message, "Invalid loader catalog.");
}

class RuntimeAvailability : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& m = embedded_manifest();
    test::write_file(cache / "catalog.json", json::to_compact(m.catalog));
    test::write_file(cache / "fabric-support.json", json::to_compact(m.fabric));
    test::write_file(cache / "loader-catalog.json", json::to_compact(m.loaders));
    test::write_file(cache / "loader-instance-guard.jar", "guard");
    // The newest 1.20.1 build is neither first nor last in the list, so taking an end of the list
    // would not pass.
    fakes.serve_forge_versions({"1.20.1-47.4.9", "1.20.1-47.4.10", "1.12.2-14.23.5.2860", "1.21.11-61.3.0"});
    fakes.serve_neoforge_versions({"20.3.8-beta", "21.1.300", "21.1.301-beta"});
    // Fabric is asked for game versions, not loader versions, which is why its catalogue entries
    // say "stable" instead of a number.
    fakes.serve_fabric_game_versions({"1.21.11", "1.20.1", "26.3"});
  }

  // Reads the file anew on each call and dereferences the result unchecked, so it may be called
  // only while the catalogue is valid JSON.
  json::Json saved() { return *json::parse_value(test::read_file(cache / "loader-catalog.json")); }

  test::TempDir data;
  // Built from data, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  fs::path cache = data / "runtimes" / distribution_release_id();
  test::RuntimeServiceFakes fakes;
};

// Returns a reference into the list, which must outlive it. A missing pair throws, which
// GoogleTest reports as a failure of the running test.
const LoaderAvailability& option(const std::vector<VersionAvailability>& list, const std::string& version, const std::string& kind) {
  for (const auto& v : list)
    if (v.version == version)
      for (const auto& r : v.runtimes)
        if (r.runtime == kind) return r;
  throw std::runtime_error("no such option");
}

TEST_F(RuntimeAvailability, RefreshPicksTheNewestStableReleases) {
  auto list = refresh_runtime_availability(cache);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 76u);
  auto file = saved();
  EXPECT_EQ(file["1.20.1"], (json::Json{{"forge", "1.20.1-47.4.10"}, {"fabric-standalone", "stable"}}));
  // 20.3.8-beta is the only release served for 1.20.3, so it is taken; for 1.21.1 the stable
  // 21.1.300 wins over 21.1.301-beta.
  EXPECT_EQ(file["1.20.3"], (json::Json{{"neoforge", "20.3.8-beta"}}));
  EXPECT_EQ(file["1.21.1"], (json::Json{{"neoforge", "21.1.300"}}));
  EXPECT_EQ(file["26.3"], (json::Json{{"fabric-standalone", "stable"}}));
  EXPECT_TRUE(file["1.13.1"].empty());
  EXPECT_TRUE(test::read_file(cache / "loader-catalog.json").starts_with("{\n  \""));

  EXPECT_EQ(option(*list, "1.20.1", "forge").loaderVersion, "1.20.1-47.4.10");
  EXPECT_TRUE(option(*list, "1.20.1", "forge").ready);
  EXPECT_EQ(option(*list, "1.20.1", "neoforge").reason, "NeoForge is not published for Minecraft 1.20.1.");
  EXPECT_TRUE(option(*list, "1.21.11", "native").ready);
  EXPECT_TRUE(option(*list, "1.7.10", "vanilla").ready);
  EXPECT_EQ(option(*list, "26.3", "native").reason, "Native client build not available yet.");

  // The check receives the cache folder and not the list, so it has to run after the refresh that
  // saved the catalogue.
  Profile profile{"p", "P", "1.20.1", 4, "neoforge", std::nullopt};
  EXPECT_EQ(check_runtime_offered(cache, profile).error().message,
            "NeoForge is unavailable for Minecraft 1.20.1. Refresh the runtime list.");
  // A kind without a display name of its own is called "Minecraft" in the message; it is refused
  // like an unavailable loader and not treated as a special error.
  profile.runtime = "quilt";
  EXPECT_EQ(check_runtime_offered(cache, profile).error().message,
            "Minecraft is unavailable for Minecraft 1.20.1. Refresh the runtime list.");
  profile.runtime = "forge";
  EXPECT_TRUE(check_runtime_offered(cache, profile));
}

TEST_F(RuntimeAvailability, TwoServicesDownChangeOnlyTheThirdKind) {
  // Holds values that a refresh would not produce itself: the kind quilt, the NeoForge version "x"
  // and the game version 0.1. They must survive, since a refresh replaces only the kinds whose
  // service answered.
  test::write_file(cache / "loader-catalog.json", R"({"1.20.1":{"forge":"1.20.1-47.4.28","neoforge":"x","quilt":"q"},"0.1":{"forge":"old"}})");
  fakes.take_down(RuntimeService::forge);
  fakes.take_down(RuntimeService::neoforge);
  fakes.serve_fabric_game_versions({"1.20.1"});
  ASSERT_TRUE(refresh_runtime_availability(cache));
  auto file = saved();
  EXPECT_EQ(file["1.20.1"],
            (json::Json{{"forge", "1.20.1-47.4.28"}, {"neoforge", "x"}, {"quilt", "q"}, {"fabric-standalone", "stable"}}));
  EXPECT_EQ(file["0.1"], (json::Json{{"forge", "old"}}));
  EXPECT_EQ(file["1.21.11"], json::Json::object());
  // The 76 versions that a refresh covers, plus 0.1, which only the saved file knew.
  EXPECT_EQ(file.size(), 77u);
}

TEST_F(RuntimeAvailability, AllServicesDownKeepTheSavedCatalogue) {
  // The uneven spacing is deliberate: writing the same content again would change the bytes, so
  // the comparison below also catches a needless rewrite.
  const std::string before = "{ \"1.20.1\" : {\"forge\":\"1.20.1-47.4.28\"} }";
  test::write_file(cache / "loader-catalog.json", before);
  // The services fail in three ways here: Fabric sends valid JSON of the wrong shape, Forge
  // answers with status 500 and NeoForge is down. Each must count as unavailable.
  fakes.service(RuntimeService::fabric).on("GET", "meta.fabricmc.net", "/v2/versions/game", test::FakeReply::json("{}"));
  fakes.service(RuntimeService::forge)
      .on("GET", "maven.minecraftforge.net", "/net/minecraftforge/forge/maven-metadata.xml", test::FakeReply::text("", 500));
  fakes.take_down(RuntimeService::neoforge);
  EXPECT_EQ(refresh_runtime_availability(cache).error().message,
            "Loader services are unavailable. Previously verified choices remain available.");
  EXPECT_EQ(test::read_file(cache / "loader-catalog.json"), before);
  fakes.take_down(RuntimeService::forge);
  fakes.take_down(RuntimeService::fabric);
  EXPECT_FALSE(refresh_runtime_availability(cache));
  EXPECT_EQ(test::read_file(cache / "loader-catalog.json"), before);
}

}  // namespace
}  // namespace velmora
