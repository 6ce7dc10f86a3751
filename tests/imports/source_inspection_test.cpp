/*
 * Checks what a chosen folder or archive is recognised as before anything is imported.
 * inspect_import_source opens the path, refuses what can't be a source and lists its files;
 * read_pack_manifest then turns that source into a name, version, runtime and notes. The tests
 * compare either the refusal text or the whole candidate as JSON, so a changed word or key order
 * shows up. Archives are built in memory and written to a temporary folder, some with their
 * recorded sizes altered, which tests huge sizes without huge files.
 */
#include "imports/source_inspection.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "util/hashing.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;
using test::ZipFile;
namespace fs = std::filesystem;

// Gives each test a temporary folder with a home inside it. The members depend on each other in
// order: `home` is built from `dir`, and `env` from `home`.
class Inspection : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir / "home";
  test::HomeEnv env{home};

  // Writes the archive under the given name and returns its path as text. The name matters, as its
  // extension decides whether it is accepted and its stem can become the pack's name.
  std::string pack(const std::string& name, const std::vector<ZipFile>& files) {
    write_file(dir / name, test::zip_archive(files));
    return (dir / name).string();
  }
  // Answers "opened" on success, so that accepted and refused paths can be compared in the same
  // way.
  std::string error_of(const std::string& path) {
    auto source = inspect_import_source(path);
    return source ? "opened" : source.error().message;
  }
  // Runs both steps, inspection and manifest, and returns the candidate as JSON. A refusal comes
  // back as its message in the same string, so a test can expect either.
  std::string candidate(const std::string& path, std::optional<fs::path> support = std::nullopt) {
    auto source = inspect_import_source(path);
    if (!source) return source.error().message;
    return import_candidate_record().write(read_pack_manifest(*source, support)).dump();
  }
};

// Goes through the refusals in turn: a relative path, a linked folder, a wrong or absent
// extension, a pipe, and a file that isn't a ZIP in spite of its name.
TEST_F(Inspection, RefusesWhatIsNoSource) {
  EXPECT_EQ(error_of("packs/a.mrpack"), "Choose an absolute instance folder or archive path.");
  write_file(dir / "real/options.txt", "a");
  test::make_link(dir / "real", dir / "linked");
  EXPECT_EQ(error_of((dir / "linked").string()), "Choose the real source folder, not a linked directory.");
  write_file(dir / "pack.7z", "x");
  write_file(dir / "pack", "x");
  EXPECT_EQ(error_of((dir / "pack.7z").string()), "Choose a .mrpack, .zip, or installed instance folder.");
  EXPECT_EQ(error_of((dir / "pack").string()), "Choose a .mrpack, .zip, or installed instance folder.");
  // The name ends in .zip, so only a check of the file's kind can refuse it. Opening a pipe that
  // has no writer would block the test.
  test::make_fifo(dir / "fifo/pack.zip");
  EXPECT_EQ(error_of((dir / "fifo/pack.zip").string()), "Choose a .mrpack, .zip, or installed instance folder.");
  // The extension is matched without regard to case.
  EXPECT_EQ(error_of(pack("pack.MRPACK", {{"modrinth.index.json", "{}"}})), "opened");
  write_file(dir / "fake.zip", "not a zip");
  EXPECT_EQ(error_of((dir / "fake.zip").string()), "Import failed: Invalid ZIP archive.");
  // Only the prefix is compared here; the rest of the text is left open.
  EXPECT_TRUE(error_of((dir / "missing.zip").string()).starts_with("Import failed: "));
}

TEST_F(Inspection, ArchiveEntriesMustBeSafe) {
  const std::string unsafe = "Archive contains an unsafe path or symbolic link.";
  // One bad entry per archive: a climb out of the folder, an absolute path, a drive letter, a
  // backslash, a device name that Windows reserves even with an extension, and an entry whose mode
  // 0120777 marks it as a symbolic link.
  const std::vector<std::vector<ZipFile>> cases = {
      {{"../evil.txt", "x"}},
      {{"/x", "x"}},
      {{"C:/x", "x"}},
      {{"config\\a.cfg", "x"}},
      {{"config/aux.json", "x"}},
      {{"mods/link.jar", "/etc/passwd", 0120777}},
  };
  for (const auto& files : cases) EXPECT_EQ(error_of(pack("bad.zip", files)), unsafe) << files[0].name;
  std::vector<ZipFile> many;
  // 9,999 files and one folder make exactly 10,000 entries, which is still accepted.
  for (int i = 0; i < 9999; ++i) many.push_back({"config/" + std::to_string(i), "", 0100644, false});
  many.push_back({"config/", "", 040755, false});
  EXPECT_EQ(error_of(pack("limit.zip", many)), "opened");
  // Entry 10,001 is a folder, which shows that folders count towards the limit as well.
  many.push_back({"folder/", "", 040755, false});
  EXPECT_EQ(error_of(pack("over.zip", many)), "Archive contains too many files.");
}

TEST_F(Inspection, RecordedSizesAreLimited) {
  const std::string limit = "Import exceeds the 256 MB per file or 4 GB total limit.";
  // 268,435,457 is one byte more than 256 MiB. Only the recorded size is altered; the entry really
  // holds a single byte.
  write_file(dir / "one.zip", test::with_recorded_size(test::zip_archive({{"config/a", "a"}}), 0, 268435457));
  EXPECT_EQ(error_of((dir / "one.zip").string()), limit);
  std::vector<ZipFile> files;
  for (int i = 0; i < 17; ++i) files.push_back({"config/" + std::to_string(i), "a"});
  std::string archive = test::zip_archive(files);
  // Sixteen entries of exactly 256 MiB each stay within the limit per file and add up to 4 GiB.
  // The seventeenth keeps its one byte and takes the total over, so this also shows that both
  // limits allow their exact value.
  for (std::size_t i = 0; i < 16; ++i) archive = test::with_recorded_size(archive, i, 268435456);
  write_file(dir / "total.zip", archive);
  EXPECT_EQ(error_of((dir / "total.zip").string()), limit);
}

// A recorded size that no archive of its length can hold is refused by the entry's name before
// anything reads the entry; sizes that are merely large are left to the import's limits.
TEST_F(Inspection, AnEntryWithAnImpossibleSizeIsNamed) {
  // The second entry is the one altered below, so an error that names the first would show up.
  const std::string plain = test::zip_archive({{"config/a.cfg", "a"}, {"config/b.cfg", std::string(100, 'b')}});
  const std::string damaged = "Import failed: ZIP entry config/b.cfg declares an impossible size; the archive is damaged.";
  // `what` labels a failure, as the archives themselves can't be printed usefully.
  struct Case {
    std::string what;
    std::string archive;
    std::string error;
  };
  // 0xFFFFFFFF is the mark by which ZIP sends a reader to a ZIP64 record, and there is none here.
  // The cases with `true` alter the compressed size, which can't exceed the archive's own length:
  // one byte past it is already refused. 0xFFFFFFFE as the full size is only large, so it gets the
  // ordinary limit message.
  const std::vector<Case> cases = {
      {"size 0xFFFFFFFF without a ZIP64 record", test::with_recorded_size(plain, 1, 0xFFFFFFFFu), damaged},
      {"compressed size 0xFFFFFFFF", test::with_recorded_size(plain, 1, 0xFFFFFFFFu, true), damaged},
      {"compressed size past the archive's end", test::with_recorded_size(plain, 1, 0xFFFFFFF0u, true), damaged},
      {"compressed size one byte past the end", test::with_recorded_size(plain, 1, static_cast<std::uint32_t>(plain.size() + 1), true), damaged},
      {"a large size", test::with_recorded_size(plain, 1, 0xFFFFFFFEu), "Import exceeds the 256 MB per file or 4 GB total limit."},
  };
  for (const auto& c : cases) {
    write_file(dir / "damaged.zip", c.archive);
    EXPECT_EQ(candidate((dir / "damaged.zip").string()), c.error) << c.what;
  }
}

// All entries sit in one top folder, which has to be stripped before the index and the overrides
// can be found. The three files counted are the index and the two overrides.
TEST_F(Inspection, WrappedModrinthPack) {
  const std::string path = pack("cool.mrpack", {{"Cool Pack/modrinth.index.json",
                                                  R"({"formatVersion":1,"name":"Cool Pack","dependencies":{"minecraft":"1.21.1","fabric-loader":"0.16.5"}})"},
                                                 {"Cool Pack/overrides/config/a.cfg", "a"},
                                                 {"Cool Pack/overrides/mods/b.jar", "b"}});
  EXPECT_EQ(candidate(path),
            R"({"name":"Cool Pack","version":"1.21.1","runtime":"fabric-standalone","files":3,"source":"Modrinth",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt."],)"
            R"("canImport":true,"needsCurseFiles":false})");
  // The folder is kept apart as the prefix, and the listed paths no longer contain it. Index 1 is
  // the second entry, so the order of the archive is kept.
  auto source = inspect_import_source(path);
  EXPECT_EQ(source->prefix, "Cool Pack/");
  EXPECT_EQ(source->files[1].path, "overrides/config/a.cfg");
  // Two different top folders give no common prefix. With no manifest either, the name comes from
  // the file, and the absent version adds a note but doesn't stop the import.
  auto plain = inspect_import_source(pack("plain.zip", {{"overrides/a.cfg", "a"}, {"mods/b.jar", "b"}}));
  EXPECT_EQ(plain->prefix, "");
  EXPECT_EQ(candidate((dir / "plain.zip").string()),
            R"({"name":"plain","version":null,"runtime":null,"files":2,"source":"Local instance",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.",)"
            R"("Select the source Minecraft version before importing."],"canImport":true,"needsCurseFiles":false})");
}

// The same archive is examined twice. At first its two references can't be resolved, so it can't
// be imported; once an installed instance with both files exists under the home folder, it can.
TEST_F(Inspection, CurseForgePackWithAndWithoutItsInstance) {
  const std::string manifest =
      R"({"manifestType":"minecraftModpack","manifestVersion":1,"name":"All the Mods","minecraft":{"version":"1.20.1",)"
      R"("modLoaders":[{"id":"forge-47.2.0"}]},"files":[{"projectID":1,"fileID":10},{"projectID":2,"fileID":20}],"overrides":"overrides"})";
  // The count of 2 in the candidate below is the manifest and the config file. That there are also
  // two references is a coincidence.
  const std::string path = pack("atm.zip", {{"manifest.json", manifest}, {"overrides/config/a.cfg", "a"}});
  EXPECT_EQ(candidate(path),
            R"({"name":"All the Mods","version":"1.20.1","runtime":"forge","files":2,"source":"CurseForge",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.",)"
            R"("2 of 2 referenced CurseForge files are missing. This ZIP contains file references, not the mod downloads. Install the pack )"
            R"(in CurseForge, then use Locate installed pack below. Files are matched by project, release and checksum; an incomplete )"
            R"(instance will not be created."],"canImport":false,"needsCurseFiles":true})");
  // The installed instance lies under the test's home folder and has the same name as the pack.
  const fs::path instance = home / "curseforge/minecraft/Instances/All the Mods";
  json::Json addons = json::Json::array();
  // Each tuple is a project, a file and the bytes of its jar; the ids are those the manifest
  // refers to.
  for (auto [project, file, body] : {std::tuple{1, 10, "one"}, std::tuple{2, 20, "two"}}) {
    write_file(instance / "mods" / (std::string(body) + ".jar"), body);
    // The record agrees with the jar on disk in name, length and SHA-1 as well as in both ids,
    // since the match rests on the checksum too.
    addons.push_back({{"addonID", project},
                      {"installedFile",
                       {{"id", file},
                        {"fileName", std::string(body) + ".jar"},
                        {"fileLength", std::string(body).size()},
                        {"hashes", json::Json::array({{{"algo", 1}, {"value", sha1_hex(body)}}})}}}});
  }
  write_file(instance / "minecraftinstance.json", json::Json{{"installedAddons", addons}}.dump());
  EXPECT_EQ(candidate(path),
            R"({"name":"All the Mods","version":"1.20.1","runtime":"forge","files":2,"source":"CurseForge",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.",)"
            R"("2 referenced files found in installed CurseForge instances; no API key needed."],"canImport":true,"needsCurseFiles":false})");
  // An empty list of references leaves nothing to locate, so the pack counts as importable
  // although it is still reported as CurseForge.
  const std::string empty = pack("empty.zip", {{"manifest.json", R"({"manifestType":"x","files":[]})"}});
  EXPECT_EQ(candidate(empty),
            R"({"name":"empty","version":null,"runtime":null,"files":1,"source":"CurseForge",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.",)"
            R"("Select the source Minecraft version before importing."],"canImport":true,"needsCurseFiles":false})");
}

TEST_F(Inspection, ManifestRules) {
  // Each case is a manifest with the version, runtime and name it must give. A value of the wrong
  // type under `dependencies` is not replaced by the later `minecraftVersion`. Loader ids are
  // matched by name with or without a version, so "fabric" works, while "neoforg" and the quilt
  // loader give no runtime. Names are cut to 24 characters and spaces are kept: 30 spaces become
  // 24.
  struct Case {
    std::string manifest;
    std::optional<std::string> version, runtime;
    std::string name;
  } cases[] = {
      {R"({"dependencies":{"minecraft":5},"minecraftVersion":"1.20"})", std::nullopt, std::nullopt, "m"},
      {R"({"minecraft":{"version":"1.20.1","modLoaders":[{"id":"neoforge-20.4.237"}]}})", "1.20.1", "neoforge", "m"},
      {R"({"minecraft":{"modLoaders":[{"id":"fabric-0.15.11"}]}})", std::nullopt, "fabric-standalone", "m"},
      {R"({"minecraft":{"modLoaders":[{"id":"quilt-0.26.0"}]}})", std::nullopt, std::nullopt, "m"},
      {R"({"minecraft":{"modLoaders":[{"id":"fabric"}]}})", std::nullopt, "fabric-standalone", "m"},
      {R"({"minecraft":{"modLoaders":[{"id":"neoforg"}]}})", std::nullopt, std::nullopt, "m"},
      {R"({"game_version":"1.8.9","dependencies":{"forge":"x"}})", "1.8.9", "forge", "m"},
      {R"({"name":"abcdefghijklmnopqrstuvwxyz0123"})", std::nullopt, std::nullopt, "abcdefghijklmnopqrstuvwx"},
      {R"({"name":")" + std::string(30 * 4 / 4, ' ') + R"("})", std::nullopt, std::nullopt, std::string(24, ' ')},
  };
  for (const auto& c : cases) {
    // The source is put together by hand, without inspecting a path, so only the manifest rules
    // are tested. The root need not exist; its last part, "m", is the name used when the manifest
    // gives none.
    ImportSource source;
    source.root = dir / "m";
    source.manifest = *json::parse_value(c.manifest);
    source.archive = nullptr;
    auto made = read_pack_manifest(source, std::nullopt);
    EXPECT_EQ(made.version, c.version) << c.manifest;
    EXPECT_EQ(made.runtime, c.runtime) << c.manifest;
    EXPECT_EQ(made.name, c.name) << c.manifest;
  }
  std::string emoji;
  // Each of these characters takes four bytes in UTF-8. The limit of 24 therefore has to leave 96
  // bytes: it counts whole characters, neither bytes nor UTF-16 units, and never splits one.
  for (int i = 0; i < 30; ++i) emoji += "\xF0\x9F\x98\x80";
  ImportSource source;
  source.manifest = {{"name", emoji}, {"_client", ""}};
  auto made = read_pack_manifest(source, std::nullopt);
  EXPECT_EQ(made.name, emoji.substr(0, 24 * 4));
  EXPECT_EQ(made.source, "");
}

// The chosen folder holds two possible game folders, and .minecraft wins over minecraft. The
// manifest lies beside the game folder, not in it, and must still be found.
TEST_F(Inspection, GameFolders) {
  const fs::path chosen = dir / "Instance One";
  write_file(chosen / ".minecraft/mods/a.jar", "aa");
  write_file(chosen / ".minecraft/custom_mods/b.jar", "b");
  write_file(chosen / ".minecraft/options.txt", "a:1");
  write_file(chosen / ".minecraft/saves/w/level.dat", "w");
  write_file(chosen / "minecraft/mods/ignored.jar", "x");
  write_file(chosen / "instance.json", R"({"name":"From outside","minecraftVersion":"1.20.1","loader":"fabric"})");
  auto source = inspect_import_source(chosen.string());
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_EQ(source->root, chosen / ".minecraft");
  std::vector<std::string> paths;
  for (const auto& f : source->files) paths.push_back(f.path);
  // The save is left out and custom_mods is kept. The order is fixed, so the comparison is exact.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/a.jar", "custom_mods/b.jar", "options.txt"}));
  EXPECT_EQ(candidate(chosen.string()),
            R"({"name":"From outside","version":"1.20.1","runtime":"fabric-standalone","files":3,"source":"Local instance",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt."],)"
            R"("canImport":true,"needsCurseFiles":false})");

  // A linked game folder is an error of its own, with a different text from that for a linked
  // source folder.
  const fs::path linked = dir / "linked-game";
  write_file(dir / "real-game/options.txt", "a");
  fs::create_directories(linked);
  test::make_link(dir / "real-game", linked / ".minecraft");
  EXPECT_EQ(error_of(linked.string()), "Choose the real game folder, not a linked directory.");

  // An empty folder is accepted as a source and simply lists nothing.
  fs::create_directories(dir / "empty");
  EXPECT_EQ(inspect_import_source((dir / "empty").string())->files.size(), 0u);
}

// Here links and pipes lie inside the game folder. They are left out of the list without failing
// the inspection.
TEST_F(Inspection, GameFolderLeavesOutLinksAndPipes) {
  const fs::path game = dir / "game";
  write_file(dir / "shared/options.txt", "a:1");
  test::make_link(dir / "shared/options.txt", game / "options.txt");
  // Following this link would walk the whole file system.
  test::make_link("/", game / "mods");
  // Reading this as the manifest would wait for a writer that never comes. It must count as
  // absent, which the empty object below confirms.
  test::make_fifo(game / "manifest.json");
  test::make_fifo(game / "config/pipe.cfg");
  write_file(game / "config/a.cfg", "a");
  auto source = inspect_import_source(game.string());
  ASSERT_TRUE(source) << source.error().message;
  ASSERT_EQ(source->files.size(), 1u);
  EXPECT_EQ(source->files[0].path, "config/a.cfg");
  EXPECT_EQ(source->manifest, json::Json::object());
  // The same holds when the pipe is the only thing in the folder: the source opens with an empty
  // list.
  test::make_fifo(dir / "pipe-game/options.txt");
  EXPECT_TRUE(inspect_import_source((dir / "pipe-game").string())->files.empty());
}

// This layout keeps an overlay folder inside the instance, and the overlay becomes the root. Its
// mods folder is a link to the instance's own mods and is followed; the config link leads out of
// the instance, so x.cfg must not appear.
TEST_F(Inspection, LabyModOverlayFollowsOnlyItsOwnLink) {
  const fs::path neo = dir / "labymod-neo/instances/Main";
  write_file(neo / "mods/a.jar", "a");
  write_file(dir / "elsewhere/config/x.cfg", "x");
  const fs::path overlay = neo / "overlay";
  test::make_link(neo / "mods", overlay / "mods");
  test::make_link(dir / "elsewhere/config", overlay / "config");
  write_file(overlay / "options.txt", "a:1");
  auto source = inspect_import_source(neo.string());
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_EQ(source->root, overlay);
  std::vector<std::string> paths;
  for (const auto& f : source->files) paths.push_back(f.path);
  // The jar is listed under the overlay's path, mods/a.jar, although it lies in the instance's
  // folder.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/a.jar", "options.txt"}));
}

}  // namespace
}  // namespace velmora
