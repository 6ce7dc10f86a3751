/*
 * Runs whole imports against a temporary data folder, a fake download host and a fake home folder,
 * then looks at what is left on disk and in memory. A successful import gathers its files in a
 * staging folder below "instances", moves that into place and appends the profile to the settings.
 * A failed one must leave neither folder behind and the settings unchanged. The fixture supplies
 * the catalogs, the store, and builders for packs and requests; most refusals go through one
 * helper that compares the state before and after. Later tests cover stopping, stalling, parallel
 * imports and the removal of staging folders.
 */
#include "imports/import_instance.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "core/settings_save.h"
#include "imports/import_fixtures.h"
#include "platform/child_wait.h"
#include "platform/staging_tree.h"
#include "support/modrinth_fake.h"
#include "support/modrinth_pack.h"
#include "support/pack_cdn_fake.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using test::read_file;
using test::write_file;
using test::ZipFile;
namespace fs = std::filesystem;

const Options kAll{true, true, true, true, true};
// Accepted for the 1.20.1 profiles used here, since "1.20.x" covers that version. The next jar
// asks for 1.19 and is refused, though only after its metadata has been read.
const std::string kFits = test::fabric_jar(R"({"id":"fits","depends":{"minecraft":"1.20.x"}})");
const std::string kTooOld = test::fabric_jar(R"({"id":"old","depends":{"minecraft":"1.19"}})");
const json::Json kFabricDeps{{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}};

class ImportInstance : public ::testing::Test {
 protected:
  // Declared first because the paths and the home below are built from it. Members are destroyed
  // in reverse order, so the folder outlives the store and the fake host.
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::path runtimes = dir / "runtimes";
  fs::path settings_file = data / "launcher-settings.json";
  // Points the home variables into the temporary folder, so a search for installed launchers sees
  // what the test put there and not the developer's own instances.
  test::HomeEnv home{dir / "home"};
  test::PackCdnFake cdn;
  std::unique_ptr<Store> store;

  void SetUp() override {
    json::Json catalog = json::Json::array({{{"version", "1.20.1"}, {"directory", "native-1.20.1"}}});
    write_file(runtimes / "catalog.json", json::Json{{"versions", catalog}}.dump());
    // Lists Fabric and Forge for 1.20.1 but no NeoForge; the test of profile refusals relies on
    // that gap.
    write_file(runtimes / "loader-catalog.json",
               json::Json{{"1.20.1", {{"fabric-standalone", "stable"}, {"forge", "1.20.1-47.2.0"}}}}.dump());
    write_file(runtimes / "loader-instance-guard.jar", "guard");
    fs::create_directories(data);
    use_settings(default_settings());
  }

  void use_settings(const Settings& settings) {
    // The file and the store must start from the same settings, because later checks compare the
    // two. Calling this again in a test replaces the store, so the requests that follow see the
    // new settings.
    ASSERT_TRUE(write_settings_file(settings_file, settings, false));
    store = std::make_unique<Store>(settings_file, clone_settings(settings));
  }

  static Profile profile(const std::string& runtime, const std::string& id = "imported") {
    Profile p = test::profile_of("1.20.1", runtime);
    p.id = id;
    // The name follows the id, so imports with different ids also get different names: "second"
    // becomes "Imported second".
    p.name = "Imported " + id.substr(0, 8);
    return p;
  }

  ImportRequest request(const fs::path& source, const Profile& p, const Options& options = kAll) {
    ImportRequest r;
    r.path = source.string();
    r.profile = p;
    r.options = options;
    r.runtimes = runtimes;
    return r;
  }

  fs::path pack(const json::Json& files, const json::Json& dependencies = kFabricDeps,
                const std::vector<ZipFile>& members = {}) {
    // Each call overwrites the same file. A request made from an earlier call then reads the
    // newest pack, so build a pack right before the import that needs it.
    const fs::path path = dir / "pack.mrpack";
    write_file(path, test::modrinth_pack(files, dependencies, members));
    return path;
  }

  std::vector<std::string> staging_folders() const {
    std::vector<std::string> names;
    // No "instances" folder means no staging folder either; iterating over a missing directory
    // would throw.
    if (!fs::exists(data / "instances")) return names;
    for (const auto& entry : fs::directory_iterator(data / "instances"))
      if (entry.path().filename().string().starts_with(".import-")) names.push_back(entry.path().filename().string());
    return names;
  }

  // The import fails with `expected` and leaves no trace: no instance folder, no staging folder,
  // the settings file byte for byte and the settings in memory as they were.
  void expect_refused(const ImportRequest& r, const std::string& expected) {
    const std::string before = read_file(settings_file);
    // Taken before the call, as a value, so that a change made to the store during the import
    // shows up in the comparison. The settings may already hold profiles from earlier imports in
    // the same test.
    const Settings held = *store->settings_copy();
    auto result = import_into_new_instance(r, *store);
    ASSERT_FALSE(result) << "expected: " << expected;
    EXPECT_EQ(result.error().message, expected);
    // Requires the instance folder to be absent, so this helper does not fit a case where the
    // folder existed beforehand.
    EXPECT_FALSE(fs::exists(data / "instances" / r.profile.id)) << expected;
    EXPECT_TRUE(staging_folders().empty()) << expected;
    EXPECT_EQ(read_file(settings_file), before) << expected;
    EXPECT_EQ(*store->settings_copy(), held) << expected;
  }
};

TEST_F(ImportInstance, ModrinthPackWithDownloadsOverridesAndClientOverrides) {
  json::Json files = json::Json::array({cdn.serve("mods/fits.jar", kFits), cdn.serve("mods/old.jar", kTooOld),
                                        cdn.serve("resourcepacks/look.zip", "pack bytes"),
                                        cdn.serve("mods/server.jar", kFits), cdn.serve("shaderpacks/s.zip", "s")});
  // Index 3 is mods/server.jar. It is served with a good body, so its absence afterwards can come
  // only from this mark.
  files[3]["env"]["client"] = "unsupported";
  const auto source = pack(files, kFabricDeps,
                           {{"overrides/config/fits.toml", "a = 1"},
                            {"overrides/options.txt", "fov:70\nkey_key.jump:key.keyboard.space\n"},
                            {"client-overrides/options.txt", "fov:90\r\nkey_key.jump:key.keyboard.j\r\n"},
                            {"server-overrides/config/server.toml", "s"}});
  // The fourth option, key bindings, is off. That is why options.txt below ends up as "fov:90"
  // without its jump key.
  auto result = import_into_new_instance(request(source, profile("fabric-standalone"), {true, true, true, false, true}), *store);
  ASSERT_TRUE(result) << result.error().message;

  const fs::path instance = data / "instances/imported";
  EXPECT_EQ(read_file(instance / "mods/fits.jar"), kFits);
  EXPECT_EQ(read_file(instance / "resourcepacks/look.zip"), "pack bytes");
  EXPECT_EQ(read_file(instance / "shaderpacks/s.zip"), "s");
  EXPECT_EQ(read_file(instance / "config/fits.toml"), "a = 1");
  EXPECT_EQ(read_file(instance / "options.txt"), "fov:90");  // the client's copy, its key bindings left out
  EXPECT_FALSE(fs::exists(instance / "mods/old.jar"));
  EXPECT_FALSE(fs::exists(instance / "mods/server.jar"));
  EXPECT_FALSE(fs::exists(instance / "config/server.toml"));
  EXPECT_EQ(cdn.count("mods/server.jar"), 0u);  // left out without being fetched
  EXPECT_EQ(cdn.count("mods/old.jar"), 1u);     // fetched, then refused by its metadata
  for (const auto& r : cdn.https().requests()) EXPECT_FALSE(r.header("User-Agent")) << r.path;

  // Three downloads and three override files: config/fits.toml and options.txt from both override
  // folders, counted once for each copy although the second replaces the first. The dependency
  // list and the report are not counted.
  EXPECT_EQ(result->copied, 6u);
  EXPECT_EQ(result->skipped, (std::vector<std::string>{"mods/old.jar: Minecraft version requirement \"1.19\"",
                                                       "mods/server.jar: excluded"}));
  EXPECT_EQ(read_file(instance / "velmora-pack-dependencies.json"), R"({"fabric-loader":"0.16.10","minecraft":"1.20.1"})");
  EXPECT_EQ(read_file(instance / "velmora-import-report.json"),
            "{\n  \"copied\": 6,\n  \"minecraft\": \"1.20.1\",\n  \"runtime\": \"fabric-standalone\",\n  \"skipped\": [\n"
            "    \"mods/old.jar: Minecraft version requirement \\\"1.19\\\"\",\n    \"mods/server.jar: excluded\"\n  ],\n"
            "  \"source\": \"Modrinth\"\n}");
  // The Fabric loader version is recorded in the dependency file alone; the Forge test below
  // expects this separate file.
  EXPECT_FALSE(fs::exists(instance / "loader-version.json"));
  EXPECT_NE(read_file(instance / "velmora-content.json").find("fits.jar"), std::string::npos);
  EXPECT_TRUE(staging_folders().empty());

  // The profile is last in the settings on disk, in memory and in the answer.
  ASSERT_EQ(result->settings.profiles.size(), 2u);
  EXPECT_EQ(result->settings.profiles.back(), profile("fabric-standalone"));
  EXPECT_EQ(*store->settings_copy(), result->settings);
  // The file must match the serialized answer byte for byte, so disk, memory and answer cannot
  // drift apart.
  EXPECT_EQ(read_file(settings_file), serialize_settings(result->settings, json::Layout::pretty));
  const auto answer = settings_copy_result_to_json(*result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // This order is not alphabetical, so an answer whose keys were sorted on the way out would fail
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "copied", "skipped"}));
}

TEST_F(ImportInstance, ForgePackRecordsItsResolvedLoaderVersion) {
  const std::string jar = test::forge_jar("[[mods]]\nmodId=\"fits\"\n");
  const json::Json deps{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}};
  auto result = import_into_new_instance(request(pack(json::Json::array({cdn.serve("mods/f.jar", jar)}), deps), profile("forge")), *store);
  ASSERT_TRUE(result) << result.error().message;
  // The pack says 47.2.0, and the game version is put in front to give the catalog's form,
  // 1.20.1-47.2.0. The quotes belong to the content: the file is a JSON string.
  EXPECT_EQ(read_file(data / "instances/imported/loader-version.json"), "\"1.20.1-47.2.0\"");

  // "*" names no version: no file.
  const json::Json any{{"minecraft", "1.20.1"}, {"forge", "*"}};
  // Uses the same store and a new id, so this import also shows that a second instance can be
  // added after the first.
  auto second = import_into_new_instance(
      request(pack(json::Json::array({cdn.serve("mods/g.jar", jar)}), any), profile("forge", "second")), *store);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(fs::exists(data / "instances/second/loader-version.json"));
}

TEST_F(ImportInstance, VanillaPackAndVersionTwoIndexDownloadNothingForeign) {
  // formatVersion 2 is no Modrinth index: nothing is checked or fetched, only the overrides are copied.
  json::Json index{{"formatVersion", 2}, {"game", "other"}, {"files", json::Json::array({cdn.serve("mods/x.jar", kFits)})}};
  // The listed jar really is served by the fake host. A fetch would succeed and be counted, which
  // gives the zero below its meaning.
  write_file(dir / "two.mrpack", test::zip_archive({{"modrinth.index.json", index.dump()}, {"overrides/config/a.cfg", "a"}}));
  auto result = import_into_new_instance(request(dir / "two.mrpack", profile("vanilla")), *store);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->copied, 1u);
  EXPECT_EQ(cdn.count("mods/x.jar"), 0u);
}

// An instance of the CurseForge app below the test's home, holding `files` and listing `addons`.
fs::path install_curseforge(const fs::path& home, const json::Json& addons, const std::map<std::string, std::string>& files) {
  // Lies below the home folder that the fixture's environment points to, which is how an import of
  // a pack file can find this instance without being given its path.
  const fs::path folder = home / "curseforge/minecraft/Instances/Cf Pack";
  write_file(folder / "minecraftinstance.json",
             json::Json{{"name", "Cf Pack"}, {"gameVersion", "1.20.1"}, {"baseModLoader", {{"name", "forge-47.2.0"}, {"forgeVersion", "47.2.0"}}},
                        {"installedAddons", addons}}.dump());
  for (const auto& [path, body] : files) write_file(folder / path, body);
  return folder;
}

json::Json curseforge_addon(std::uint64_t project, std::uint64_t file, const std::string& name, const std::string& body) {
  // Project and file number are what a pack's manifest refers to. Length and SHA-1 are computed
  // from the same body that the test writes to disk, so the entry agrees with the file.
  return {{"addonID", project},
          {"fileNameOnDisk", name},
          {"categorySection", {{"path", "mods"}}},
          {"installedFile",
           {{"id", file}, {"fileName", name}, {"fileLength", body.size()},
            {"hashes", json::Json::array({{{"algo", 1}, {"value", sha1_hex(body)}}})}}}};
}

// Names no Minecraft dependency, so the version check has nothing to refuse.
const std::string kForgeJar = test::forge_jar("[[mods]]\nmodId=\"cf\"\n");

TEST_F(ImportInstance, InstalledCurseForgeInstance) {
  const fs::path folder = install_curseforge(dir / "home", json::Json::array(),
                                             {{"mods/cf.jar", kForgeJar}, {"config/cf.toml", "c"}, {"options.txt", "fov:80\n"}});
  auto result = import_into_new_instance(request(folder, profile("forge")), *store);
  ASSERT_TRUE(result) << result.error().message;
  const fs::path instance = data / "instances/imported";
  EXPECT_EQ(read_file(instance / "mods/cf.jar"), kForgeJar);
  EXPECT_EQ(read_file(instance / "config/cf.toml"), "c");
  // The final newline is gone even with every option on: options.txt always passes through the
  // line filter and is not copied as it is.
  EXPECT_EQ(read_file(instance / "options.txt"), "fov:80");
  EXPECT_EQ(read_file(instance / "loader-version.json"), "\"1.20.1-47.2.0\"");
  // The jar, the config file and options.txt. The app's own minecraftinstance.json is not taken
  // over or counted.
  EXPECT_EQ(result->copied, 3u);
  EXPECT_EQ(read_file(instance / "velmora-pack-dependencies.json"), R"({"forge":"47.2.0","minecraft":"1.20.1"})");
  EXPECT_NE(read_file(instance / "velmora-import-report.json").find("\"source\": \"CurseForge\""), std::string::npos);
}

TEST_F(ImportInstance, CurseForgePackCompletedFromTheInstalledInstance) {
  const json::Json manifest{{"minecraft", {{"version", "1.20.1"}, {"modLoaders", json::Json::array({{{"id", "forge-47.2.0"}, {"primary", true}}})}}},
                            {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "Cf Pack"},
                            {"files", json::Json::array({{{"projectID", 1}, {"fileID", 10}, {"required", true}}})},
                            {"overrides", "overrides"}};
  write_file(dir / "cf.zip", test::zip_archive({{"manifest.json", manifest.dump()}, {"overrides/config/pack.cfg", "p"}}));
  // Without the installed instance the referenced file is missing: refused before any folder exists.
  const auto before = read_file(settings_file);
  auto missing = import_into_new_instance(request(dir / "cf.zip", profile("forge")), *store);
  ASSERT_FALSE(missing);
  // Not even the parent folder exists, which shows that the missing file is noticed before staging
  // begins.
  EXPECT_FALSE(fs::exists(data / "instances"));
  EXPECT_EQ(read_file(settings_file), before);

  // Project 1 and file 10 match the manifest's only reference, so the jar can be taken from this
  // folder.
  install_curseforge(dir / "home", json::Json::array({curseforge_addon(1, 10, "cf.jar", kForgeJar)}), {{"mods/cf.jar", kForgeJar}});
  auto result = import_into_new_instance(request(dir / "cf.zip", profile("forge")), *store);
  ASSERT_TRUE(result) << result.error().message;
  const fs::path instance = data / "instances/imported";
  EXPECT_EQ(read_file(instance / "mods/cf.jar"), kForgeJar);
  EXPECT_EQ(read_file(instance / "config/pack.cfg"), "p");
  EXPECT_EQ(read_file(instance / "loader-version.json"), "\"1.20.1-47.2.0\"");
  // One file comes from the installed instance and one from the pack's own overrides.
  EXPECT_EQ(result->copied, 2u);
  EXPECT_FALSE(fs::exists(instance / "velmora-pack-dependencies.json"));
}

// `count` entries whose client side is unsupported: listed, left out, never fetched.
json::Json left_out_entries(std::size_t count) {
  json::Json files = json::Json::array();
  // The names m0, m1 and so on differ, so a large count meets the limit on entries and not the
  // check for duplicate paths.
  for (std::size_t i = 0; i < count; ++i) {
    json::Json entry = test::modrinth_pack_file("mods/m" + std::to_string(i) + ".jar", "x");
    entry["env"]["client"] = "unsupported";
    files.push_back(std::move(entry));
  }
  return files;
}

struct BadPack {
  std::string name;
  // A function and not a finished list, because the cases reuse paths such as mods/a.jar with
  // different replies. Each one sets up the fake host just before its own import; built together,
  // the last reply would win for all of them.
  std::function<json::Json(test::PackCdnFake&)> files;
  std::string expected;
  // The last two fields have defaults, so a case names them only when its fault lies in the
  // dependencies or the overrides.
  json::Json dependencies = kFabricDeps;
  std::vector<ZipFile> members = {};
};

TEST_F(ImportInstance, BadPacksLeaveNothingBehind) {
  const std::string body = kFits;
  std::vector<BadPack> cases = {
      {"one byte short", [&](test::PackCdnFake& c) {
         // The entry describes the honest body. Replacing the reply afterwards makes the delivered
         // bytes differ from the declared size and digests.
         auto entry = c.serve("mods/a.jar", body);
         c.serve_reply("mods/a.jar", test::FakeReply::text(body.substr(1)));
         return json::Json::array({entry});
       }, "Modpack file checksum mismatch."},
      {"one byte long", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         // An additional byte is reported as a wrong size, while the missing byte in the case
         // above is reported as a wrong checksum.
         c.serve_reply("mods/a.jar", test::FakeReply::text(body + "!"));
         return json::Json::array({entry});
       }, "Modpack file size mismatch."},
      {"wrong digest", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         entry["hashes"]["sha512"] = digest_hex(DigestKind::sha512, "other");
         return json::Json::array({entry});
       }, "Modpack file checksum mismatch."},
      {"upper-case digest", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         std::string upper = entry["hashes"]["sha512"];
         // The cast to unsigned char is needed because toupper is undefined for negative values.
         // The digest itself stays correct; only its letter case changes, and the comparison is
         // exact.
         for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         entry["hashes"]["sha512"] = upper;
         return json::Json::array({entry});
       }, "Modpack file checksum mismatch."},
      {"404", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         c.serve_reply("mods/a.jar", test::FakeReply::text("gone", 404));
         return json::Json::array({entry});
       }, "Modpack download failed."},
      {"redirect not followed", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         auto moved = test::FakeReply::text("moved", 302);
         // The target serves the right bytes, so following the redirect would make the import
         // succeed. Instead the short body of the 302 reply is checked as the file and fails its
         // checksum.
         moved.headers.push_back({"Location", test::PackCdnFake::address_of("mods/b.jar")});
         c.serve_reply("mods/a.jar", moved);
         c.serve("mods/b.jar", body);
         return json::Json::array({entry});
       }, "Modpack file checksum mismatch."},
      {"another host", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         entry["downloads"] = json::Json::array({"https://example.com/mods/a.jar"});
         return json::Json::array({entry});
       }, "This modpack references a host outside Modrinth. Import its installed folder instead."},
      {"http", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         // The host is the right one here; the scheme alone causes the refusal.
         entry["downloads"] = json::Json::array({"http://cdn.modrinth.com/data/AABBCCDD/versions/EEFFGGHH/mods/a.jar"});
         return json::Json::array({entry});
       }, "This modpack references a host outside Modrinth. Import its installed folder instead."},
      {"user info", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         entry["downloads"] = json::Json::array({"https://user:pw@cdn.modrinth.com/data/AABBCCDD/versions/EEFFGGHH/mods/a.jar"});
         return json::Json::array({entry});
       }, "This modpack references a host outside Modrinth. Import its installed folder instead."},
      {"over 256 MiB", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         // One byte more than 256 * 1024 * 1024 = 268435456. The declared size is enough for the
         // refusal, so no large body is needed.
         entry["fileSize"] = 268435457u;
         return json::Json::array({entry});
       }, "Modpack download limit exceeded."},
      {"duplicate ignoring case", [&](test::PackCdnFake& c) {
         auto first = c.serve("mods/A.jar", body);
         // Even an entry that will be left out takes part in the duplicate check, so A.jar still
         // collides with a.jar.
         first["env"]["client"] = "unsupported";
         return json::Json::array({first, c.serve("mods/a.jar", body)});
       }, "Unsafe or duplicate modpack file path."},
      {"download onto an override", [&](test::PackCdnFake& c) { return json::Json::array({c.serve("config/a.toml", "x")}); },
       "Modpack download conflicts with an override.", kFabricDeps, {{"overrides/config/a.toml", "y"}}},
      {"quilt loader", [&](test::PackCdnFake& c) { return json::Json::array({c.serve("mods/a.jar", body)}); },
       "This modpack requires an unsupported game or loader.",
       json::Json{{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}, {"quilt-loader", "0.26"}}},
      {"other version", [&](test::PackCdnFake& c) { return json::Json::array({c.serve("mods/a.jar", body)}); },
       "Use the Minecraft version and loader specified by this pack.",
       json::Json{{"minecraft", "1.20.4"}, {"fabric-loader", "0.16.10"}}},
      {"4096 entries pass the count", [&](test::PackCdnFake&) { return left_out_entries(4096); },
       "No compatible files matched the selected import options."},
      {"4097 entries", [&](test::PackCdnFake&) { return left_out_entries(4097); }, "Modpack contains too many downloads."},
      {"nothing chosen", [&](test::PackCdnFake& c) {
         auto entry = c.serve("mods/a.jar", body);
         entry["env"]["client"] = "unsupported";
         return json::Json::array({entry});
       }, "No compatible files matched the selected import options."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fake host. Without this, the check for no requests at the end of the
    // loop would also see those of earlier cases.
    cdn.https().clear_requests();
    const auto source = pack(c.files(cdn), c.dependencies, c.members);
    expect_refused(request(source, profile("fabric-standalone")), c.expected);
    // Picks the cases by name, so a renamed case must be changed here too or it silently loses
    // this check.
    if (c.name == "over 256 MiB" || c.name.find("host") != std::string::npos || c.name == "http" || c.name == "user info") {
      EXPECT_TRUE(cdn.https().requests().empty());  // refused before any byte was fetched
    }
  }
}

TEST_F(ImportInstance, ProfileAndSettingsRefusals) {
  const auto source = pack(json::Json::array({cdn.serve("mods/a.jar", kFits)}));
  // The three refusals that follow share one pack and must come before any download; the fetch
  // count further down would be higher otherwise.
  expect_refused(request(source, profile("native")), "Imports require a new Fabric, Forge, NeoForge or Vanilla instance.");
  expect_refused(request(source, profile("fabric-standalone", "../x")),
                 "Imports require a new Fabric, Forge, NeoForge or Vanilla instance.");
  expect_refused(request(source, profile("neoforge")), "NeoForge is unavailable for Minecraft 1.20.1. Refresh the runtime list.");

  // A loader version with a blank, after every file was assembled.
  const json::Json beta{{"minecraft", "1.20.1"}, {"forge", "47.2.0 beta"}};
  // Writes over the pack used above, which is why the Fabric pack has to be built again below.
  const auto forge = pack(json::Json::array({cdn.serve("mods/f.jar", test::forge_jar("[[mods]]\nmodId=\"f\"\n"))}), beta);
  expect_refused(request(forge, profile("forge")), "Invalid imported loader version.");

  // An id a profile has, though no folder: found only under the settings lock.
  Settings taken = default_settings();
  Profile holder = profile("fabric-standalone");
  // A name different from the import's own, so that the clash is about the id alone.
  holder.name = "Holder";
  taken.profiles.push_back(holder);
  use_settings(taken);
  const auto again = pack(json::Json::array({cdn.serve("mods/a.jar", kFits)}));
  expect_refused(request(again, profile("fabric-standalone")), "Instance ID is already in use.");
  // This count covers the whole test so far: a single fetch, made by the import just refused.
  EXPECT_EQ(cdn.count("mods/a.jar"), 1u);  // the files were assembled before

  // A 13th instance.
  Settings full = default_settings();
  // The default settings already hold one profile. With p1 to p11 that makes 12, the most allowed,
  // and the import would be the next.
  for (int i = 1; i < 12; ++i) {
    Profile p = profile("vanilla", "p" + std::to_string(i));
    p.name = "P" + std::to_string(i);
    full.profiles.push_back(p);
  }
  use_settings(full);
  expect_refused(request(again, profile("fabric-standalone")), "Between 1 and 12 instances are required.");

  // A folder already there, even without a profile, before anything is copied.
  use_settings(default_settings());
  fs::create_directories(data / "instances/imported");
  // The fake host's count keeps growing through the test, so the check compares it with its value
  // before the call.
  const std::size_t fetched = cdn.count("mods/a.jar");
  auto exists = import_into_new_instance(request(again, profile("fabric-standalone")), *store);
  EXPECT_EQ(exists.error().message, "An instance with that ID already exists.");
  EXPECT_EQ(cdn.count("mods/a.jar"), fetched);
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(ImportInstance, ADamagedArchiveIsRefusedByItsEntryBeforeAnythingIsWritten) {
  const fs::path source = dir / "damaged.mrpack";
  const std::string archive = test::modrinth_pack(json::Json::array(), kFabricDeps,
                                                  {{"overrides/config/a.cfg", "a"}, {"overrides/config/b.cfg", "b"}});
  // The pack's index is the first entry; the second override is the third.
  write_file(source, test::with_recorded_size(archive, 2, 0xFFFFFFFFu));
  expect_refused(request(source, profile("fabric-standalone")),
                 "Import failed: ZIP entry overrides/config/b.cfg declares an impossible size; the archive is damaged.");
}

TEST_F(ImportInstance, SettingsFileThatCannotBeWrittenTakesTheFolderBackOut) {
  const auto source = pack(json::Json::array({cdn.serve("mods/a.jar", kFits)}));
  // Since a folder cannot be opened for writing as a file, saving the settings fails at the very
  // end, when the instance's files are already complete.
  fs::create_directories(data / "launcher-settings.tmp");  // the writer's staging name is taken by a folder
  const std::string before = read_file(settings_file);
  auto result = import_into_new_instance(request(source, profile("fabric-standalone")), *store);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("launcher-settings.tmp"), std::string::npos) << result.error().message;
  // The settings error must reach the user without any mention of accounts.
  EXPECT_EQ(result.error().message.find("Accounts"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "instances/imported"));
  EXPECT_TRUE(staging_folders().empty());
  EXPECT_EQ(read_file(settings_file), before);
  // The one default profile: the store must not keep the new profile when the file could not be
  // saved.
  EXPECT_EQ(store->settings_copy()->profiles.size(), 1u);
}

TEST_F(ImportInstance, StoppedMidDownloadRemovesTheStagingFolder) {
  const std::string big(64 * 1024, 'x');
  auto entry = cdn.serve("resourcepacks/big.zip", big);
  test::FakeReply slow = test::FakeReply::text(big);
  // 65536 bytes in pieces of 64 are 1024 pieces, at 50 ms each about 51 seconds.
  slow.gap = std::chrono::milliseconds(50);  // 64 bytes at a time: the body takes far longer than the test
  cdn.serve_reply("resourcepacks/big.zip", slow);
  const auto source = pack(json::Json::array({entry}), kFabricDeps, {{"overrides/config/a.cfg", "a"}, {"overrides/config/sub/b.cfg", "b"}});
  const std::string before = read_file(settings_file);

  std::stop_source stop;
  ImportRequest r = request(source, profile("fabric-standalone"));
  r.stop = stop.get_token();
  // Filled by the worker thread and read only after the join, so it needs no lock. It is optional
  // because no result exists until the import returns.
  std::optional<Result<SettingsCopyResult>> outcome;
  std::thread task([&] { outcome.emplace(import_into_new_instance(r, *store)); });
  // Mid-download: the staging folder holds the overrides and the body is arriving.
  ASSERT_TRUE(test::wait_until([&] { return cdn.count("resourcepacks/big.zip") == 1; }));
  ASSERT_EQ(staging_folders().size(), 1u);
  // Overrides are copied before downloads start, so the nested file is already there and the
  // clean-up has a real tree to remove.
  EXPECT_TRUE(fs::exists(data / "instances" / staging_folders()[0] / "config/sub/b.cfg"));
  stop.request_stop();
  task.join();
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_TRUE(staging_folders().empty());
  EXPECT_FALSE(fs::exists(data / "instances/imported"));
  EXPECT_EQ(read_file(settings_file), before);
}

TEST_F(ImportInstance, DownloadsFailOnlyWhenTheTransferStalls) {
  const std::string body(640, 'y');
  auto entry = cdn.serve("resourcepacks/steady.zip", body);
  test::FakeReply steady = test::FakeReply::text(body);
  steady.gap = std::chrono::milliseconds(200);  // ten pieces, about 2 s in all
  cdn.serve_reply("resourcepacks/steady.zip", steady);
  ImportRequest r = request(pack(json::Json::array({entry})), profile("fabric-standalone"));
  // The steady transfer takes about twice this limit but pauses for just 200 ms at a time, so a
  // limit on the total time would fail it.
  r.download_stall_limit = std::chrono::seconds(1);
  auto result = import_into_new_instance(r, *store);
  ASSERT_TRUE(result) << result.error().message;  // longer in all than the stall limit, never stalled
  EXPECT_EQ(read_file(data / "instances/imported/resourcepacks/steady.zip"), body);

  // The first piece, then silence: the transfer ends once the measured speed has stayed at zero
  // for the stall limit, long before the body would be complete.
  auto stuck = cdn.serve("resourcepacks/stuck.zip", body.substr(0, 128));
  test::FakeReply stalled = test::FakeReply::text(body.substr(0, 128));
  // The 128 bytes go out as two pieces, and the second would follow only after 20 seconds, far
  // beyond the limit of one second.
  stalled.gap = std::chrono::milliseconds(20000);
  cdn.serve_reply("resourcepacks/stuck.zip", stalled);
  ImportRequest s = request(pack(json::Json::array({stuck})), profile("fabric-standalone", "stuck"));
  s.download_stall_limit = std::chrono::seconds(1);
  expect_refused(s, "Modpack download interrupted.");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ImportInstance, ConcurrentImportsOfOneIdLeaveOneInstance) {
  const auto source = pack(json::Json::array({cdn.serve("mods/a.jar", kFits)}), kFabricDeps, {{"overrides/config/a.cfg", "a"}});
  // Sized before the threads start and not resized later, so each thread can write to its own slot
  // without a lock.
  std::vector<std::optional<Result<SettingsCopyResult>>> outcomes(4);
  std::vector<std::thread> tasks;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Two imports as "same", one each as "other1" and "other2".
    const std::string id = i < 2 ? "same" : "other" + std::to_string(i - 1);
    // The index and the id are captured by value because both change or end with the loop pass;
    // the shared pack and store are captured by reference and outlive the join.
    tasks.emplace_back([&, i, id] { outcomes[i].emplace(import_into_new_instance(request(source, profile("fabric-standalone", id)), *store)); });
  }
  for (auto& t : tasks) t.join();
  // The two results must differ: exactly one import of the shared id succeeds, whichever is
  // faster.
  EXPECT_NE(static_cast<bool>(*outcomes[0]), static_cast<bool>(*outcomes[1]));
  for (std::size_t i = 0; i < 2; ++i) {
    if (*outcomes[i]) continue;
    const std::string& message = outcomes[i]->error().message;
    // The loser can be stopped at three points: when it finds the folder at the start, when it
    // moves its staging folder into place, or when it finds the id in the settings.
    EXPECT_TRUE(message == "An instance with that ID already exists." || message == "Instance ID is already in use." ||
                message.starts_with("Import failed: Cannot rename to"))
        << message;
  }
  EXPECT_TRUE(*outcomes[2]);
  EXPECT_TRUE(*outcomes[3]);
  EXPECT_TRUE(staging_folders().empty());
  const auto settings = *store->settings_copy();
  // The default profile plus "same", "other1" and "other2". A lost update between parallel saves
  // would leave fewer.
  ASSERT_EQ(settings.profiles.size(), 4u);
  EXPECT_EQ(read_file(settings_file), serialize_settings(settings, json::Layout::pretty));
  for (const char* id : {"same", "other1", "other2"}) EXPECT_EQ(read_file(data / "instances" / id / "mods/a.jar"), kFits);
}

TEST(StagingTree, RemovesTheWholeTreeWithoutFollowingLinks) {
  test::TempDir dir;
  write_file(dir / "outside/keep.txt", "keep");
  write_file(dir / "stage/a/b/c.txt", "c");
  test::make_link(dir / "outside", dir / "stage/a/into-outside");
  test::make_link(dir / "outside/keep.txt", dir / "stage/file-link");
  {
    // The guard may be created before its folder exists. After release it no longer removes
    // anything, so "kept" survives the end of this block while "stage" does not.
    platform::StagingTree kept(dir / "kept");
    fs::create_directories(dir / "kept/x");
    kept.release();
    platform::StagingTree stage(dir / "stage");
  }
  // Asks about the path itself without following a link, so a link left behind would still count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "stage")));
  EXPECT_TRUE(fs::exists(dir / "kept/x"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

  // A link put in the folder's own place is only unlinked.
  test::make_link(dir / "outside", dir / "swapped");
  // Given a link in place of the folder, it must remove the link and leave the target's content
  // alone.
  platform::remove_folder_tree(dir / "swapped");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "swapped")));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ImportInstance, ConvertedCurseForgePackDownloadsItsReleases) {
  cdn.https().stop();  // the Modrinth fake below serves the download host
  test::ModrinthFake modrinth;
  const std::string jar = test::fabric_jar(R"({"id":"alpha","depends":{"minecraft":"1.20.1"}})");
  // The release id "r1" is what the conversion list below names to choose this file.
  json::Json release = test::modrinth_version("r1", "AAAA", "1.0", "2024-05-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                                              {{"alpha.jar", jar, true}});
  modrinth.add_release(release, {{"alpha.jar", jar, true}});
  // The loader entry has no "primary" mark and the files have no "required" field; the import must
  // work without them.
  const json::Json manifest{{"minecraft", {{"version", "1.20.1"}, {"modLoaders", json::Json::array({{{"id", "fabric-0.15.11"}}})}}},
                            {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "Cf Pack"},
                            {"files", json::Json::array({{{"projectID", 1}, {"fileID", 10}}, {{"projectID", 2}, {"fileID", 20}}})},
                            {"overrides", "overrides"}};
  const std::string html =
      "<ul><li><a href=\"https://www.curseforge.com/minecraft/mc-mods/alpha\">Alpha (by a)</a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/beta\">Beta (by b)</a></li></ul>";
  write_file(dir / "cf.zip", test::zip_archive({{"manifest.json", manifest.dump()}, {"modlist.html", html},
                                                {"overrides/config/pack.cfg", "p"}}));
  ImportRequest r = request(dir / "cf.zip", profile("fabric-standalone"));
  // One choice for each file reference, in order: the first becomes release r1, the second is left
  // out. The report names the second by its title in the mod list, "Beta", without the author.
  r.conversion = std::vector<std::string>{"r1", "exclude"};
  auto result = import_into_new_instance(r, *store);
  ASSERT_TRUE(result) << result.error().message;
  const fs::path instance = data / "instances/imported";
  EXPECT_EQ(read_file(instance / "mods/alpha.jar"), jar);
  EXPECT_EQ(read_file(instance / "config/pack.cfg"), "p");
  EXPECT_EQ(result->copied, 2u);
  EXPECT_EQ(result->skipped, std::vector<std::string>{"Beta: excluded during Modrinth conversion"});
  // The manifest's "fabric-0.15.11" is split into the loader key and its version. The unconverted
  // pack tested earlier writes no such file.
  EXPECT_EQ(read_file(instance / "velmora-pack-dependencies.json"), R"({"fabric-loader":"0.15.11","minecraft":"1.20.1"})");

  // A choice too few: refused before any folder exists.
  r.conversion = std::vector<std::string>{"r1"};
  r.profile = profile("fabric-standalone", "second");
  auto short_choice = import_into_new_instance(r, *store);
  ASSERT_FALSE(short_choice);
  EXPECT_FALSE(fs::exists(data / "instances/second"));
  EXPECT_TRUE(staging_folders().empty());
}

}  // namespace
}  // namespace velmora
