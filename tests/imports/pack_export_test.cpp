/*
 * Exercises the export of an instance to an .mrpack archive, both as a complete run and in its
 * steps: listing files, looking up hashes, finding the loader version and reading optional JSON.
 * The fixture lays out a data folder with a Fabric instance, one, and a vanilla instance, plain,
 * and gives the Store both profiles. Tests that export plain with a single config file need
 * neither a loader version nor a hash lookup, so they can concentrate on the exports folder.
 * Snapshots taken before and after show that an export leaves the instance as it was, whether it
 * succeeds or is refused.
 */
#include "imports/pack_export.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/instance_folders.h"
#include "core/runtime_kind.h"
#include "core/settings.h"
#include "imports/conversion_client.h"
#include "imports/import_fixtures.h"
#include "platform/child_wait.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "runtime/runtime_cache.h"
#include "support/https_fake.h"
#include "support/modrinth_fake.h"
#include "util/hashing.h"

namespace velmora {
namespace {

using test::TempDir;

// The flags are given by position. One added to Options later would keep its default here and
// would have to be set as well.
constexpr Options kEverything{true, true, true, true, true};

// Every file below `folder` with its bytes, links as their targets.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  // Folders get an entry of their own, so an added or removed empty folder shows up in a
  // comparison too.
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto relative = std::filesystem::relative(it->path(), folder).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded with the target's bytes.
    if (it->is_symlink()) files[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_regular_file()) files[relative] = test::read_file(it->path());
    else files[relative] = "<folder>";
  }
  return files;
}

std::vector<std::string> entry_names(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  std::vector<std::string> names;
  // An archive that can't be opened gives an empty list, which the caller's size check then
  // reports.
  if (archive == nullptr) return names;
  // Names come in the archive's own order, which the check on the last entry relies on. Each is
  // copied into a string because libzip's pointer is no longer valid once the archive is closed.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
  zip_close(archive);
  return names;
}

class PackExport : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = default_settings();
    Profile fabric = test::profile_of("1.20.1", "fabric");
    fabric.id = "one";
    fabric.name = "One";
    Profile plain = test::profile_of("1.20.1", "vanilla");
    plain.id = "plain";
    plain.name = "Plain";
    settings.profiles = {fabric, plain};
    // The Store receives the profiles in memory; the settings file written next is an empty
    // object.
    store = std::make_unique<Store>(data / "launcher-settings.json", std::move(settings));
    test::write_file(data / "launcher-settings.json", "{}");
    // The lock files exist beforehand, because an export that had to create them would change the
    // instance folder and make the snapshots differ.
    for (const char* id : {"one", "plain"}) {
      test::write_file(data / "instances" / id / ".velmora-content.lock", "");
      test::write_file(data / "instances" / id / ".velmora-instance.lock", "");
    }
  }
  // Paths are relative to instance one; files for plain are written through the data folder.
  void put(const std::string& path, const std::string& bytes) { test::write_file(instance / path, bytes); }
  // Returns whatever lies in the exports folder, hidden part files included, so an empty list also
  // proves that no half-written archive remains.
  std::vector<std::filesystem::path> archives() const {
    std::vector<std::filesystem::path> found;
    // Iterating over a missing folder would throw, and a refused export may not have created it.
    if (!std::filesystem::exists(data / "exports")) return found;
    for (const auto& entry : std::filesystem::directory_iterator(data / "exports")) found.push_back(entry.path());
    return found;
  }

  // Members are initialised in this order, and both paths build on the member before them. dir is
  // destroyed last, so the folder outlives the Store.
  TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path instance = data / "instances/one";
  std::unique_ptr<Store> store;
};

TEST_F(PackExport, KnownModsBecomeDownloadsAndTheRestIsCarried) {
  test::ModrinthFake modrinth;
  const std::string known = test::fabric_jar(R"({"id":"known"})");
  // The bytes registered for the release are the ones put into the mods folder below, so the hash
  // of the local file leads to this version.
  modrinth.add_release(test::modrinth_version("VER1", "PROJ1", "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                                              {{"known.jar", known}}),
                       {{"known.jar", known}});
  put("mods/known.jar", known);
  put("mods/own.jar", "not on Modrinth");
  put("config/own.toml", "x = 1");
  // The final newline isn't carried over: the entry read back below ends at renderDistance:12.
  put("options.txt", "key_key.jump:key.keyboard.space\nrenderDistance:12\n");
  // Worlds stay out even with the five options on: the three overrides counted below are own.jar,
  // own.toml and options.txt.
  put("saves/world/level.dat", "not chosen");
  // The loader version is the last part of the fabric-loader library's name, here 0.15.7. The asm
  // entry before it has to be passed over.
  test::write_file(data / "fabric-runtimes/1.20.1/fabric.json",
                   R"({"libraries":[{"name":"org.ow2.asm:asm:9.6"},{"name":"net.fabricmc:fabric-loader:0.15.7"}]})");
  const auto before = snapshot(instance);

  auto result = export_instance_as_mrpack("one", kEverything, *store);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->downloads, 1u);
  EXPECT_EQ(result->overrides, 3u);
  ASSERT_EQ(archives().size(), 1u);
  const auto archive = archives()[0];
  EXPECT_EQ(result->path, archive.string());
  EXPECT_TRUE(archive.filename().string().starts_with("one-"));
  EXPECT_EQ(archive.extension(), ".mrpack");
  auto names = entry_names(archive);
  ASSERT_EQ(names.size(), 4u);
  // The index comes last in the archive. Leaving it out of the sort below keeps that place under
  // test.
  EXPECT_EQ(names.back(), "modrinth.index.json");
  std::sort(names.begin(), names.end() - 1);  // overrides follow the folder walk's order
  EXPECT_EQ(names, (std::vector<std::string>{"overrides/config/own.toml", "overrides/mods/own.jar",
                                             "overrides/options.txt", "modrinth.index.json"}));
  const auto index = test::parse(test::zip_entry_text(archive, "modrinth.index.json"));
  EXPECT_EQ(index["dependencies"], (json::Json{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}));
  EXPECT_EQ(index["name"], "One");
  ASSERT_EQ(index["files"].size(), 1u);
  EXPECT_EQ(index["files"][0]["path"], "mods/known.jar");
  // The hash is that of the bytes in the instance, so a download can be checked against what was
  // exported.
  EXPECT_EQ(index["files"][0]["hashes"]["sha512"], digest_hex(DigestKind::sha512, known));
  EXPECT_TRUE(index["files"][0]["downloads"][0].get<std::string>().starts_with("https://cdn.modrinth.com/"));
  EXPECT_EQ(test::zip_entry_text(archive, "overrides/options.txt"), "key_key.jump:key.keyboard.space\nrenderDistance:12");
  // The hashes of both mods travel in one request, not in one request per mod.
  EXPECT_EQ(modrinth.count("/v2/version_files"), 1u);
  EXPECT_EQ(before, snapshot(instance));
  // Both locks are free again.
  for (const char* name : {".velmora-content.lock", ".velmora-instance.lock"}) {
    // The outer result tells whether the attempt worked, the inner one whether the lock was free,
    // so both have to be checked.
    auto lock = platform::try_lock_file(instance / name);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->has_value()) << name;
  }
}

TEST_F(PackExport, RefusalsLeaveNoArchiveAndTheInstanceUnchanged) {
  put("config/own.toml", "x = 1");
  put("mods/own.jar", "mod");
  // stable isn't an exact version, so an export that gets past the lock and content checks still
  // ends in a refusal.
  put("velmora-pack-dependencies.json", R"({"fabric-loader":"stable"})");
  const auto before = snapshot(instance);
  {
    // The running game holds the instance lock.
    auto running = platform::try_lock_file(instance / ".velmora-instance.lock");
    // The lock is held until the end of this block, so the cases after it find it free again.
    ASSERT_TRUE(running && *running);
    EXPECT_EQ(export_instance_as_mrpack("one", kEverything, *store).error().message, kInstanceLockBusy);
  }
  {
    // Another launcher process is changing the instance's content.
    platform::ProcessOptions holder;
    // The helper gets the lock file's path and a second path, whose appearance tells the test that
    // the lock is held.
    holder.argv = {test::helper_program("lock_holder"), (instance / ".velmora-content.lock").string(), (dir / "held").string()};
    holder.input_pipe = true;
    holder.output_file = dir / "holder.log";
    auto other = platform::start_process(holder);
    ASSERT_TRUE(other);
    // Starting the process isn't enough: without this wait the export could run before the helper
    // has the lock.
    ASSERT_TRUE(test::wait_for_file(dir / "held"));
    EXPECT_EQ(export_instance_as_mrpack("one", kEverything, *store).error().message,
              "Another launcher is changing this instance's content.");
    // Closing the input lets the helper finish. Waiting for its exit matters, because a lock still
    // held would give the next export the wrong refusal.
    other->close_input();
    ASSERT_TRUE(other->wait());
  }
  // With no option set nothing is chosen, and this is reported although the loader version is
  // unusable as well: the content check comes first.
  EXPECT_EQ(export_instance_as_mrpack("one", Options{}, *store).error().message,
            "No exportable content matched these options.");
  EXPECT_EQ(export_instance_as_mrpack("one", kEverything, *store).error().message, "Exact loader version unavailable.");
  EXPECT_EQ(export_instance_as_mrpack("two", kEverything, *store).error().message, "Unknown instance.");
  // The profile stays in the Store, so this is a known instance whose folder is missing, a
  // different case from the unknown id above.
  std::filesystem::remove_all(data / "instances/plain");
  EXPECT_EQ(export_instance_as_mrpack("plain", kEverything, *store).error().message, "This instance has no content yet.");
  EXPECT_TRUE(archives().empty());
  EXPECT_EQ(before, snapshot(instance));
  // Every refusal released what it had taken.
  for (const char* name : {".velmora-content.lock", ".velmora-instance.lock"}) {
    auto lock = platform::try_lock_file(instance / name);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->has_value()) << name;
  }
}

TEST_F(PackExport, ExportsFolderThatIsALinkIsRefused) {
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", data / "exports");
  // A vanilla instance with just a config file can't fail on its loader version or a hash lookup,
  // so the link is the one reason left for a refusal.
  test::write_file(data / "instances/plain/config/a.toml", "a");
  auto result = export_instance_as_mrpack("plain", kEverything, *store);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Export folder must not be a link.");
  // Checking the link's target shows that nothing was written through it before the refusal.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// What a killed export of the instance left in the exports folder (its hidden part file and
// libzip's temporary copies of it) goes when the next export of it starts; nothing else does.
TEST_F(PackExport, TheNextExportRemovesOnlyWhatAKilledExportLeft) {
  test::write_file(data / "instances/plain/config/a.toml", "a");
  const auto exports = data / "exports";
  // The names consist of a dot, the instance id, a hyphen, digits and .mrpack.part, optionally
  // followed by a dot and six characters. The length of the number doesn't matter, as .plain-7
  // shows.
  const std::vector<std::string> leftovers = {".plain-1734500000000.mrpack.part", ".plain-1734500000000.mrpack.part.Xa3kQ9",
                                              ".plain-7.mrpack.part.aaaaaa"};
  // The prefix .plain- alone would also fit .plain-one-1.mrpack.part, so what stands between it
  // and .mrpack.part has to be digits throughout.
  const std::vector<std::string> kept = {
      ".one-1734500000000.mrpack.part",        // another instance's export may be running
      ".plain-one-1.mrpack.part",              // the instance "plain-one"'s
      ".plain-17x.mrpack.part",                // not a number
      ".plain-1.mrpack.part.toolong",          // not libzip's six characters
      ".plain-1.mrpack.partial",
      "plain-1734500000000.mrpack",            // a finished export
      "notes.txt"};
  for (const auto& name : leftovers) test::write_file(exports / name, "half");
  for (const auto& name : kept) test::write_file(exports / name, "keep");
  std::filesystem::create_directories(exports / ".plain-2.mrpack.part");  // not a file
  test::write_file(dir / "outside.txt", "outside");
  // The link's name fits the pattern, yet the link must stay and the file it points to must keep
  // its content.
  std::filesystem::create_symlink(dir / "outside.txt", exports / ".plain-3.mrpack.part");

  auto result = export_instance_as_mrpack("plain", kEverything, *store);
  ASSERT_TRUE(result) << result.error().message;
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(exports / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(test::read_file(exports / name), "keep") << name;
  EXPECT_TRUE(std::filesystem::is_directory(exports / ".plain-2.mrpack.part"));
  EXPECT_TRUE(std::filesystem::is_symlink(exports / ".plain-3.mrpack.part"));
  EXPECT_EQ(test::read_file(dir / "outside.txt"), "outside");
  EXPECT_TRUE(std::filesystem::exists(result->path));
  // With seven kept files this is 7 + 3 = 10. A leftover that survived, or a part file of this
  // very run, would raise the count.
  EXPECT_EQ(archives().size(), kept.size() + 3);  // the kept files, the folder, the link and the new archive
}

TEST_F(PackExport, LoaderVersionComesFromTheFirstSourceThatHasOne) {
  test::HttpsFake meta({"meta.fabricmc.net"});
  // The first entry isn't stable, so the second one, 0.15.11, is the version to take.
  meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
          test::FakeReply::json(R"([{"loader":{"version":"0.16.0-beta","stable":false}},
                                    {"loader":{"version":"0.15.11","stable":true}}])"));
  // stable is a string here and not the boolean true, so the entry doesn't count and no version is
  // found.
  meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.19.2",
          test::FakeReply::json(R"([{"loader":{"version":"0.1","stable":"yes"}}])"));
  // runtimes_dir() needs this call first. The cache is state shared by the whole process, so it is
  // reset at the end and later tests don't inherit this data folder.
  ASSERT_TRUE(init_runtime_cache(data));
  test::write_file(runtimes_dir() / "loader-catalog.json", R"({"1.20.4":{"neoforge":"20.4.80"}})");
  net::HttpClient client(conversion_client_options());

  struct Case {
    std::string version, runtime;
    std::map<std::string, std::string> files;  // below the data folder
    std::string expected;                      // the loader member, or the error text
  };
  const std::string fabric_json = "fabric-runtimes/1.20.1/fabric.json";
  const std::string deps = "instances/one/velmora-pack-dependencies.json";
  const std::string recorded = "instances/one/loader-version.json";
  // A source without a value is passed over, but one with an unusable version ends the search. A
  // fabric.json that isn't JSON leads on to the online list, while an empty version in it, or
  // stable in the dependency file, is refused. For forge the leading game version is cut off, so
  // 1.20.1-47.2.0 becomes 47.2.0; neoforge keeps the text whole. A recorded object in place of a
  // string falls through to the dependency file, which gives 47.1.0.
  const std::vector<Case> cases = {
      {"1.20.1", "vanilla", {{recorded, R"("47.2.0")"}}, ""},
      {"1.20.1", "native", {}, ""},
      {"1.20.1", "fabric", {{fabric_json, R"({"libraries":[{"name":"net.fabricmc:fabric-loader:0.15.7"}]})"}}, "0.15.7"},
      {"1.20.1", "fabric-standalone", {{deps, R"({"fabric-loader":"0.14.0"})"}}, "0.14.0"},
      {"1.20.1", "fabric", {{fabric_json, R"({"libraries":[{"name":"net.fabricmc:fabric-loader:"}]})"}},
       "Exact loader version unavailable."},
      {"1.20.1", "fabric", {{deps, R"({"fabric-loader":"stable"})"}}, "Exact loader version unavailable."},
      {"1.20.1", "fabric", {{fabric_json, "not json"}}, "0.15.11"},
      {"1.19.2", "fabric", {}, "Fabric loader version unavailable. Start this instance once before exporting."},
      {"1.20.1", "forge", {{recorded, R"("1.20.1-47.2.0")"}}, "47.2.0"},
      {"1.20.1", "forge", {{recorded, R"({"v":1})"}, {deps, R"({"forge":"47.1.0"})"}}, "47.1.0"},
      {"1.20.1", "neoforge", {{recorded, R"("1.20.1-47.2.0")"}}, "1.20.1-47.2.0"},
      {"1.20.1", "forge", {{recorded, R"("47.2.0 beta")"}}, "Exact loader version unavailable."},
      {"1.20.4", "neoforge", {}, "20.4.80"},
      {"1.20.4", "forge", {}, "Loader version unavailable. Start this instance once before exporting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime + " " + c.version + " " + c.expected);
    // Each case starts without the files of the one before, since a file left behind could supply
    // the version first. The catalog may stay, as its one entry is for neoforge on 1.20.4.
    std::filesystem::remove_all(data / "fabric-runtimes");
    std::filesystem::remove(data / deps);
    std::filesystem::remove(data / recorded);
    for (const auto& [path, text] : c.files) test::write_file(data / path, text);
    Profile profile = test::profile_of(c.version, c.runtime);
    auto dependencies = export_dependencies(data, instance, profile, client);
    // Vanilla and native map to no loader, so the game version is the one dependency, even where a
    // loader version is recorded.
    const auto loader = modrinth_loader_of_runtime(c.runtime);
    if (!loader) {
      ASSERT_TRUE(dependencies);
      EXPECT_EQ(*dependencies, (json::Json{{"minecraft", c.version}}));
      continue;
    }
    // The Fabric loader goes by fabric-loader in the dependencies, while forge and neoforge keep
    // their loader name.
    const std::string key = *loader == "fabric" ? "fabric-loader" : *loader;
    // The expected versions contain no space and the error texts do, so a space tells which
    // outcome a row wants.
    if (c.expected.find(' ') == std::string::npos) {
      ASSERT_TRUE(dependencies) << dependencies.error().message;
      EXPECT_EQ(*dependencies, (json::Json{{"minecraft", c.version}, {key, c.expected}}));
    } else {
      ASSERT_FALSE(dependencies);
      EXPECT_EQ(dependencies.error().message, c.expected);
    }
  }
  // Of the Fabric rows for 1.20.1, just the one with the unreadable fabric.json gets as far as the
  // online list; a refused version doesn't cause a request.
  EXPECT_EQ(meta.count("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1"), 1u);
  reset_runtime_cache_for_tests();
}

TEST_F(PackExport, HashesAreLookedUpAHundredAtATime) {
  test::ModrinthFake modrinth;
  std::vector<ExportFile> files;
  // i % 6 picks a letter from a to f, so 250 files share six distinct hashes of 128 characters.
  // The count of 251 below therefore shows that repeats are kept.
  for (int i = 0; i < 250; ++i) files.push_back({"mods/m" + std::to_string(i) + ".jar", "", std::string(128, 'a' + i % 6), "", {}, 1});
  // A disabled mod is looked up like an enabled one, and its hash keeps the file's place in the
  // list.
  files[7].path = "mods/m7.jar.disabled";
  // options.txt and the config file aren't looked up but the resource pack is, which gives 250 + 1
  // = 251.
  files.push_back({"options.txt", "", std::string(128, 'f'), "", {}, 1});
  files.push_back({"config/c.toml", "", std::string(128, 'e'), "", {}, 1});
  files.push_back({"resourcepacks/r.zip", "", "r", "", {}, 1});
  const auto hashes = collect_lookup_hashes(files);
  ASSERT_EQ(hashes.size(), 251u);
  EXPECT_EQ(hashes[7], files[7].sha512);
  EXPECT_EQ(hashes.back(), "r");

  net::HttpClient client(conversion_client_options());
  auto lookup = lookup_export_hashes(client, hashes);
  ASSERT_TRUE(lookup) << lookup.error().message;
  const auto requests = modrinth.requests("/v2/version_files");
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& request : requests) {
    const auto body = test::parse(request.body);
    EXPECT_EQ(body["algorithm"], "sha512");
    sizes.push_back(body["hashes"].size());
  }
  // 251 hashes split into 100, 100 and 51: the remainder goes out as a shorter request.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 51}));
  EXPECT_EQ(test::parse(requests[2].body)["hashes"].back(), "r");

  // An array parses as JSON but can't map hashes to versions, so it is refused instead of being
  // read as no matches.
  modrinth.fault("/v2/version_files", test::FakeReply::json("[]"));
  EXPECT_EQ(lookup_export_hashes(client, {"a"}).error().message, "Invalid Modrinth checksum response.");
  modrinth.https().stop();
  EXPECT_EQ(lookup_export_hashes(client, {"a"}).error().message, "Modrinth is unavailable. Try exporting again shortly.");
  // The server is stopped by now, so success shows that an empty list needs no reply from it.
  EXPECT_TRUE(lookup_export_hashes(client, {}));
}

TEST_F(PackExport, ListingKeepsChosenFilesAndCountsThem) {
  put("options.txt", "key_key.jump:key.keyboard.space\nrenderDistance:12\n");
  put("mods/a.jar", "a");
  Options keys{};
  // With this option alone, options.txt is reduced to its key line and the mod isn't listed.
  keys.keybinds = true;
  auto listed = collect_export_files(instance, keys);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  const auto& options = (*listed)[0];
  EXPECT_EQ(options.content, "key_key.jump:key.keyboard.space");
  // Two hashes are kept because the exported text differs from the file: sha512 covers the 31
  // characters that are carried, sourceSha512 the file as it lies on disk.
  EXPECT_EQ(options.sha512, digest_hex(DigestKind::sha512, *options.content));
  EXPECT_EQ(options.sourceSha512, digest_hex(DigestKind::sha512, "key_key.jump:key.keyboard.space\nrenderDistance:12\n"));
  EXPECT_EQ(options.size, options.content->size());

  // The files are empty, so the limit met further down is on their number: 10,000 pass and one
  // more is refused. The mod and options.txt don't count, as configs alone are chosen.
  for (int i = 0; i < 10000; ++i) put("config/f" + std::to_string(i), "");
  // Writing ten thousand files can outlast the settling time on a busy machine; one file's stamp
  // is kept recent whatever the listing's pace.
  std::filesystem::last_write_time(instance / "config/f9999",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  Options configs{};
  configs.configs = true;
  auto full = collect_export_files(instance, configs);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->size(), 10000u);
  // Files written a moment ago prove nothing by their stamps: the writer compares their bytes.
  EXPECT_FALSE(options.settled);
  // The file is found by its path, so the test doesn't depend on the order of the listing.
  const auto newest = std::find_if(full->begin(), full->end(), [](const ExportFile& f) { return f.path == "config/f9999"; });
  ASSERT_NE(newest, full->end());
  EXPECT_FALSE(newest->settled);
  put("config/one-more", "");
  auto over = collect_export_files(instance, configs);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Export exceeds the size limit.");
}

TEST(ExportJsonFiles, OptionalJsonIsAbsentForAnythingButASmallRegularJsonFile) {
  TempDir dir;
  test::write_file(dir / "good.json", R"({"a":1})");
  test::write_file(dir / "bad.json", "{");
  // A complete JSON string of 2,097,152 characters and two quotes is valid and just over 2 MiB, so
  // its size alone rules it out.
  test::write_file(dir / "big.json", "\"" + std::string(2097152, 'x') + "\"");
  // The target is the good file, so being a link is what rules this one out.
  std::filesystem::create_symlink(dir / "good.json", dir / "link.json");
  std::filesystem::create_directory(dir / "folder.json");
  auto good = read_optional_json_file(dir / "good.json");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(*good, (json::Json{{"a", 1}}));
  for (const char* name : {"bad.json", "big.json", "link.json", "folder.json", "missing.json"}) {
    auto read = read_optional_json_file(dir / name);
    // The read succeeds and holds nothing: an unusable file isn't an error, so a caller can go on
    // without it.
    ASSERT_TRUE(read) << name << ": " << read.error().message;
    EXPECT_FALSE(*read) << name;
  }
  json::Json target{{"a", 1}, {"b", 2}};
  // Values from the second map win: b becomes 3, c is added and a stays as it was.
  merge_into_map(target, json::Json{{"b", 3}, {"c", 4}});
  EXPECT_EQ(target, (json::Json{{"a", 1}, {"b", 3}, {"c", 4}}));
}

}  // namespace
}  // namespace velmora
