/*
 * Builds real folder trees in a temporary directory and compares what discovery and metadata
 * detection make of them with exact expected records. Tests on the fixture point the home
 * environment at such a tree, write launcher files into it, then ask for one client at a time; the
 * metadata tests pass folders and parsed manifests straight to the lower-level functions. The
 * files have to be on disk before the call under test. GoogleTest builds a new fixture object per
 * test, so no tree carries over from one test to the next.
 */
#include "imports/discovery.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "imports/instance_metadata.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

using test::parse;

// A home folder with other launchers installed, used as USERPROFILE.
class OtherLaunchers : public ::testing::Test {
 protected:
  // Declaration order matters: members are initialised from top to bottom, home reads dir, and env
  // reads home.
  TempDir dir;
  fs::path home = dir.path();
  test::HomeEnv env{home};

  // An error from discovery is recorded as a test failure and then turned into an empty list, so a
  // caller that expects no instances still fails when the search itself went wrong. The message is
  // read only on failure, when there is an error to read.
  std::vector<DiscoveredInstance> found(std::string_view client, std::optional<std::string> path = std::nullopt) {
    auto records = discover_imports(client, path);
    EXPECT_TRUE(records) << records.error().message;
    return records ? *records : std::vector<DiscoveredInstance>{};
  }
};

// The launchers are installed side by side in one home, so each query also shows that a
// neighbour's folders do not leak into its answer.
TEST_F(OtherLaunchers, EachLauncherListsItsInstancesSorted) {
  const fs::path cf = home / "curseforge/minecraft/Instances";
  // beta is written before Alpha but expected after it, so creation order cannot pass for sorting.
  write_file(cf / "beta/minecraftinstance.json",
             R"({"name":"beta","gameVersion":"1.20.1","baseModLoader":{"name":"forge-47.2.0","forgeVersion":"47.2.0"}})");
  fs::create_directories(cf / "beta/mods");
  // With no forgeVersion field, the runtime has to come from the name: "neoforge-21.1.1" gives
  // neoforge, not forge.
  write_file(cf / "Alpha/minecraftinstance.json",
             R"({"name":"Alpha","gameVersion":"1.21.1","baseModLoader":{"name":"neoforge-21.1.1"}})");
  fs::create_directories(cf / "Alpha/config");

  // The uid "Main" ties the entry in instances.json to the folder instances/Main, which supplies
  // the path, while the entry supplies the name "Main PvP".
  const fs::path laby = home / ".local/share/labymod";
  write_file(laby / "instances.json",
             R"({"instances":[{"uid":"Main","name":"Main PvP","components":[{"uid":"net.minecraft","version":"1.21.4"},)"
             R"({"uid":"net.fabricmc.fabric-loader","version":"0.16.9"}]}]})");
  write_file(laby / "instances/Main/overlay/options.txt", "fov:1");
  fs::create_directories(home / ".local/share/labymod-neo/instances/Main/mods");
  // The overlay's mods folder is a link into the labymod-neo tree. One record is expected, for the
  // instance under labymod, and none for the second tree.
  test::make_link(home / ".local/share/labymod-neo/instances/Main/mods", laby / "instances/Main/overlay/mods");

  const fs::path norisk = home / ".local/share/NoRiskClientV3";
  write_file(norisk / "profiles.json", R"({"profiles":[{"path":"pvp","name":"PvP","game_version":"1.21.1","loader":"fabric"}]})");
  write_file(norisk / "data/profiles/pvp/options.txt", "a:1");

  // No file names this instance, so its folder name "main" is used; version and loader come from
  // the index inside the pack archive.
  const fs::path lunar = home / ".lunarclient/profiles/main";
  fs::create_directories(lunar / "mods");
  write_file(lunar / "base-modpack.mrpack",
             test::zip_archive({{"modrinth.index.json", R"({"dependencies":{"minecraft":"1.8.9","fabric-loader":"0.15.0"}})"}}));

  // This folder carries no metadata: it is still listed, under its folder name and without version
  // or loader.
  write_file(home / ".minecraft/options.txt", "a:1");
  write_file(home / ".var/app/org.example.Launcher/.minecraft/options.txt", "a:1");
  write_file(home / ".var/app/org.example.Launcher/.minecraft/profile.json", R"({"name":"Sandboxed","minecraftVersion":"1.19.2"})");

  auto curse = found("curseforge");
  // Stops the test on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(curse.size(), 2u);
  EXPECT_EQ(curse[0], (DiscoveredInstance{(cf / "Alpha").string(), "Alpha", "1.21.1", "neoforge", "CurseForge"}));
  EXPECT_EQ(curse[1], (DiscoveredInstance{(cf / "beta").string(), "beta", "1.20.1", "forge", "CurseForge"}));

  EXPECT_EQ(found("laby"),
            (std::vector<DiscoveredInstance>{{(laby / "instances/Main").string(), "Main PvP", "1.21.4", "fabric-standalone", "LabyMod"}}));
  EXPECT_EQ(found("norisk"), (std::vector<DiscoveredInstance>{
                                 {(norisk / "data/profiles/pvp").string(), "PvP", "1.21.1", "fabric-standalone", "NoRisk"}}));
  EXPECT_EQ(found("lunar"), (std::vector<DiscoveredInstance>{{lunar.string(), "main", "1.8.9", "fabric-standalone", "Lunar"}}));
  auto minecraft = found("minecraft");
  ASSERT_EQ(minecraft.size(), 2u);
  EXPECT_EQ(minecraft[0], (DiscoveredInstance{(home / ".minecraft").string(), ".minecraft", std::nullopt, std::nullopt, "Minecraft"}));
  EXPECT_EQ(minecraft[1], (DiscoveredInstance{(home / ".var/app/org.example.Launcher/.minecraft").string(), "Sandboxed", "1.19.2",
                                              std::nullopt, "Minecraft"}));
  // A known client with nothing installed gives an empty list, not an error.
  EXPECT_TRUE(found("modrinth").empty());
}

TEST_F(OtherLaunchers, ArgumentsAndChosenFolders) {
  // The id is matched with its case: "Modrinth" is refused although "modrinth" is known and the
  // folder exists.
  EXPECT_EQ(discover_imports("Modrinth", home.string()).error().message, "Unknown import source.");
  EXPECT_EQ(discover_imports("", std::nullopt).error().message, "Unknown import source.");
  // An empty path is not the same as no path: std::nullopt searches the usual places, while an
  // empty string counts as a choice and is refused.
  for (std::string path : {std::string(), std::string("relative/dir"), (home / "missing").string()})
    EXPECT_EQ(discover_imports("modrinth", path).error().message, "Choose the real client or instance directory.") << path;
  write_file(home / "real/profiles/a/options.txt", "a:1");
  test::make_link(home / "real", home / "linked");
  // The link is refused although its target, passed directly on the next line, is accepted and
  // yields one instance.
  EXPECT_EQ(discover_imports("modrinth", (home / "linked").string()).error().message, "Choose the real client or instance directory.");
  EXPECT_EQ(found("modrinth", (home / "real").string()).size(), 1u);
  // Instances directly inside the chosen folder are not looked for; the installation above finds them.
  EXPECT_TRUE(found("modrinth", (home / "real/profiles").string()).empty());
  // A chosen game folder is listed itself.
  EXPECT_EQ(found("modrinth", (home / "real/profiles/a").string()).size(), 1u);
}

TEST_F(OtherLaunchers, NamesSortIgnoringCaseAndRepeatsAreDropped) {
  // The empty manifests give no name, so the folder names are used.
  for (std::string name : {"gamma", "Beta", "alpha"}) write_file(home / "ModrinthApp/profiles" / name / "profile.json", "{}");
  for (std::string name : {"gamma", "Beta", "alpha"}) fs::create_directories(home / "ModrinthApp/profiles" / name / "mods");
  // A second "alpha" from another folder: equal names do not make two records one. Its gameVersion
  // is a number, which is not taken as a version.
  write_file(home / "ModrinthApp/profiles/zz/profile.json", R"({"name":"alpha","gameVersion":5})");
  fs::create_directories(home / "ModrinthApp/profiles/zz/config");
  // A lone 0xFF byte is not valid UTF-8. The record falls back to the name "Instance", and its
  // path carries the replacement character in place of that byte.
  write_file(home / "ModrinthApp/profiles/\xFF/options.txt", "a");
  auto records = found("modrinth");
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  // Ignoring case puts Beta between alpha and gamma; plain byte order would put it first.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alpha", "Beta", "gamma", "Instance"}));
  EXPECT_EQ(records[0].path, (home / "ModrinthApp/profiles/alpha").string());
  EXPECT_EQ(records[1].version, std::nullopt);
  EXPECT_EQ(records[4].path, (home / "ModrinthApp/profiles/\xEF\xBF\xBD").string());
}

TEST_F(OtherLaunchers, GameFolderAndSubfolderRules) {
  // One known subfolder is enough to make a game folder, but it has to be a real directory: the
  // file called mods does not count, nor does a link to a folder that would pass.
  fs::create_directories(home / "g/resourcepacks");
  EXPECT_TRUE(is_game_folder(home / "g"));
  write_file(home / "h/mods", "a file, not a folder");
  EXPECT_FALSE(is_game_folder(home / "h"));
  test::make_link(home / "g", home / "link");
  EXPECT_FALSE(is_game_folder(home / "link"));
  // Subfolders come in byte order, capitals first, unlike the case-blind order of discovered
  // instances. The plain file and the link are left out.
  for (std::string name : {"b", "B", "a", "C"}) fs::create_directories(home / "list" / name);
  write_file(home / "list/file", "");
  test::make_link(home / "g", home / "list/linked");
  std::vector<std::string> names;
  for (const auto& p : list_subfolders(home / "list")) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "a", "b"}));
  // The listing is capped: 300 folders give 256 entries.
  for (int i = 0; i < 300; ++i) fs::create_directories(home / "many" / std::to_string(i));
  EXPECT_EQ(list_subfolders(home / "many").size(), 256u);
  EXPECT_TRUE(list_subfolders(home / "none").empty());
}

TEST(InstanceMetadata, LoaderTextsAndRuntime) {
  // "neoforge" contains "forge", so it has to be recognised first; otherwise this text would come
  // out as forge.
  EXPECT_EQ(runtime_of_loader_text("NeoForge-Forge"), "neoforge");
  EXPECT_EQ(runtime_of_loader_text("Fabric"), "fabric-standalone");
  EXPECT_EQ(runtime_of_loader_text("forge-47"), "forge");
  EXPECT_EQ(runtime_of_loader_text("vanilla"), "vanilla");
  EXPECT_EQ(runtime_of_loader_text("quilt"), std::nullopt);
  // With both loaders among the dependencies, Fabric wins.
  EXPECT_EQ(detect_runtime(parse(R"({"dependencies":{"forge":"1","fabric-loader":"2"}})")), "fabric-standalone");
  // The modLoaders list outranks the plain loader field, so neoforge is chosen over fabric.
  EXPECT_EQ(detect_runtime(parse(R"({"minecraft":{"modLoaders":[{"id":"neoforge-21"}]},"loader":"fabric"})")), "neoforge");
  EXPECT_EQ(detect_runtime(parse(R"({"loader":"vanilla"})")), "vanilla");
  EXPECT_EQ(detect_runtime(parse("[]")), std::nullopt);
}

TEST(InstanceMetadata, ManifestKeysBecomeDependencies) {
  // The folder stays empty, so the results depend on the manifest alone.
  TempDir dir;
  // A loader known by name but without a version field becomes "*": "forge-1" is not split to get
  // 1. Input that is no object turns into {}, and a dependencies value that is no object is left
  // as it is, with nothing added. A numeric gameVersion also keeps the valid minecraftVersion from
  // becoming a dependency.
  struct Case {
    std::string manifest, expected;
  } cases[] = {
      {"[1]", "{}"},
      {"null", "{}"},
      {R"({"other":1})", R"({"other":1})"},
      {R"({"baseModLoader":{"name":"forge-47.2.0","forgeVersion":"47.2.0"}})",
       R"({"_client":"CurseForge","baseModLoader":{"forgeVersion":"47.2.0","name":"forge-47.2.0"},"dependencies":{"forge":"47.2.0"}})"},
      {R"({"baseModLoader":{"name":"fabric-0.15","fabricVersion":"0.15.11"}})",
       R"({"_client":"CurseForge","baseModLoader":{"fabricVersion":"0.15.11","name":"fabric-0.15"},"dependencies":{"fabric-loader":"0.15.11"}})"},
      {R"({"baseModLoader":{"name":"forge-1"}})", R"({"_client":"CurseForge","baseModLoader":{"name":"forge-1"},"dependencies":{"forge":"*"}})"},
      {R"({"baseModLoader":null})", R"({"baseModLoader":null})"},
      {R"({"baseModLoader":{"id":1}})", R"({"baseModLoader":{"id":1}})"},
      {R"({"gameVersion":5,"minecraftVersion":"1.20"})", R"({"gameVersion":5,"minecraftVersion":"1.20"})"},
      {R"({"minecraft_version":"1.20"})", R"({"dependencies":{"minecraft":"1.20"},"minecraft_version":"1.20"})"},
      {R"({"loader":"Fabric"})", R"({"dependencies":{"fabric-loader":"*"},"loader":"Fabric"})"},
      {R"({"loader":"vanilla"})", R"({"loader":"vanilla"})"},
      {R"({"dependencies":5,"loader":"forge"})", R"({"dependencies":5,"loader":"forge"})"},
  };
  // Both sides are parsed before comparing, so spacing in the texts does not matter.
  for (const auto& c : cases) EXPECT_EQ(detect_instance_metadata(dir.path(), parse(c.manifest)), parse(c.expected)) << c.manifest;
}

TEST(InstanceMetadata, OtherLaunchersFilesAbove) {
  TempDir dir;
  const fs::path root = dir.path();
  // LabyMod: a uid equal to any folder name on the path matches; the first match wins.
  write_file(root / "laby/instances.json",
             R"({"instances":[{"uid":""},{"uid":"game","name":"First","components":[{"uid":"net.minecraft","version":7}],)"
             R"("labyModLoader":"fabric"},{"uid":"laby","name":"Second"}]})");
  fs::create_directories(root / "laby/x/game");
  // A pack archive beside the instance does not turn it into a Lunar one once LabyMod's file has
  // matched.
  write_file(root / "laby/x/game/base-modpack.mrpack", test::zip_archive({{"modrinth.index.json", "{}"}}));
  EXPECT_EQ(detect_instance_metadata(root / "laby/x/game", nullptr),
            parse(R"({"_client":"LabyMod","name":"First","dependencies":{"minecraft":7,"fabric-loader":"*"}})"));
  // NoRisk: two matched profiles with different versions give neither version nor name.
  write_file(root / "nr/profiles.json.migrated",
             R"([{"path":"p","game_version":"1.20","loader":"fabric","name":"A"},{"path":"p","game_version":"1.21","loader":"fabric"},)"
             R"({"path":"../p","game_version":"1.19"}])");
  fs::create_directories(root / "nr/data/profiles/p");
  // Both profiles at "p" say fabric, so the loader survives while the conflicting 1.20 and 1.21
  // are dropped. The file is a bare array under the .migrated name, and that form is read too.
  EXPECT_EQ(detect_instance_metadata(root / "nr/data/profiles/p", nullptr),
            parse(R"({"_client":"NoRisk","dependencies":{"fabric-loader":"*"}})"));
  // Lunar: the pack's dependencies only where none are known; the pack still marks the client.
  write_file(root / "lunar/base-modpack.mrpack",
             test::zip_archive({{"modrinth.index.json", R"({"dependencies":{"minecraft":"1.8.9"}})"}}));
  // 1.7 from the caller stays although the pack says 1.8.9.
  EXPECT_EQ(detect_instance_metadata(root / "lunar", parse(R"({"dependencies":{"minecraft":"1.7"}})")),
            parse(R"({"_client":"Lunar","dependencies":{"minecraft":"1.7"}})"));
  EXPECT_EQ(detect_instance_metadata(root / "lunar", nullptr), parse(R"({"_client":"Lunar","dependencies":{"minecraft":"1.8.9"}})"));
  // An unreadable archive leaves no client mark either, so the file's presence alone is not
  // enough.
  write_file(root / "broken/base-modpack.mrpack", "not a zip");
  EXPECT_EQ(detect_instance_metadata(root / "broken", nullptr), parse("{}"));
  // Opening a pipe for reading normally blocks until a writer appears, so reading these without
  // checking the file type first could hang the test instead of failing it.
  test::make_fifo(root / "fifo/instances.json");
  test::make_fifo(root / "fifo/base-modpack.mrpack");
  EXPECT_EQ(detect_instance_metadata(root / "fifo", nullptr), parse("{}"));
}

TEST(InstanceMetadata, JsonFilesAreReadOnlyWhenPlain) {
  TempDir dir;
  write_file(dir / "a.json", " [1] ");
  EXPECT_EQ(read_json_file(dir / "a.json"), parse("[1]"));
  // Text after a complete value rejects the whole file; the [1] before it is not returned.
  write_file(dir / "bad.json", "[1] x");
  EXPECT_EQ(read_json_file(dir / "bad.json"), std::nullopt);
  // The target was read successfully above, so it is the link itself that is refused.
  test::make_link(dir / "a.json", dir / "link.json");
  EXPECT_EQ(read_json_file(dir / "link.json"), std::nullopt);
  test::make_fifo(dir / "pipe.json");
  EXPECT_EQ(read_json_file(dir / "pipe.json"), std::nullopt);
  EXPECT_EQ(read_json_file(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace velmora
