/*
 * Pins down which files an import may take from a folder or archive and how it reads them. The
 * first tests feed tables of paths, option sets and texts to functions that work on values alone;
 * the later ones build a real tree or ZIP file in a temporary folder and run the walk and the
 * single-file read over it. Messages are compared where two kinds of refusal must stay apart: a
 * fixed text for a broken rule, and the prefix "Import failed: " for an error met while reading.
 */
#include "imports/file_rules.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;

TEST(ImportFileRules, RelativePathRule) {
  // The length limit lies between 239 and 240 letters. Further down, com10 and com0 pass while
  // Com7, lpt3.log and nul.zip fail: a device name is matched whole, without its extension and in
  // either letter case.
  const std::string longest(239, 'a');
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {longest, true},
      {longest + "a", false},
      {"", false},
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {"a/./b", false},
      {"a/../b", false},
      {"../evil.txt", false},
      {"C:/x", false},
      {"mods\\x.jar", false},
      {"mods/x.jar ", false},
      {"mods/x.", false},
      {"nul.zip", false},
      {"config/Com7.cfg", false},
      {"config/aux.json", false},
      {"Aux", false},
      {"lpt3.log", false},
      {"config/com10.cfg", true},
      {"config/com0.cfg", true},
      {".minecraft/options.txt", true},
      {"a\xC2\x85" "b", false},  // U+0085
      {"a\xC2\x9B" "b", false},  // U+009B
      {"a\x7F", false},
      {"a\tb", false},
      {"caf\xC3\xA9/\xC2\xA0x", true},  // é, U+00A0
      {"what?.txt", false},
      {"a|b", false},
      {"config/x.json", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
}

TEST(ImportFileRules, SelectionFollowsOptionsAndNames) {
  const Options only_mods{true, false, false, false, false};
  const Options only_keys{false, false, false, true, false};
  // With every option on, a case that still expects false is refused for its path or name, not for
  // a missing choice.
  const Options all{true, true, true, true, true};
  struct Case {
    std::string path;
    Options options;
    bool selected;
  } cases[] = {
      {"mods/a.jar", only_mods, true},
      {"Mods/a.jar", only_mods, false},
      {"mods/a.JAR", only_mods, false},
      {"mods/sub/a.jar.disabled", only_mods, true},
      {"mods/readme.txt", all, false},
      {"options.txt", only_keys, true},
      {"options.txt", only_mods, false},
      {"config/options.txt", only_keys, false},
      {"config/options.txt", all, true},
      {"mods/TokenFix.jar", all, false},
      {"config/accounts.json", all, false},
      {"config/session/x.json", all, true},
      {"config/labymod/x.json", all, false},
      {"mods/velmora-fix.jar", all, false},
      {"defaultconfigs/a.toml", all, true},
      {"kubejs/a.js", all, true},
      {"scripts/a.zs", all, true},
      {"resourcepacks/a.zip", all, true},
      {"shaderpacks/a.zip", all, true},
      {"saves/world/level.dat", all, false},
      {"servers.dat", all, false},
      {"mods/../mods/a.jar", all, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_selected_file(c.path, c.options), c.selected) << c.path;
}

TEST(ImportFileRules, OptionsAreAnObjectOrFiveBooleans) {
  // The unknown key "x" must be ignored, so that options with additional fields can still be read.
  auto object = options_record().read(*json::parse_value(R"({"mods":true,"configs":false,"settings":true,"keybinds":false,"packs":true,"x":1})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_TRUE(object->mods && !object->configs && object->settings && !object->keybinds && object->packs);
  // The array form is positional: mods, configs, settings, keybinds, packs. Alternating values
  // would expose two neighbouring fields being swapped.
  auto array = options_record().read(*json::parse_value("[false,true,false,true,false]"));
  ASSERT_TRUE(array);
  EXPECT_TRUE(!array->mods && array->configs && !array->settings && array->keybinds && !array->packs);
  EXPECT_FALSE(options_record().read(*json::parse_value("[true,true,true,true]")));
  EXPECT_FALSE(options_record().read(*json::parse_value("[true,true,true,true,true,true]")));
  auto missing = options_record().read(*json::parse_value(R"({"mods":true,"configs":true,"settings":true,"keybinds":true})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `packs`");
  // The number 1 is not accepted in place of true.
  EXPECT_FALSE(options_record().read(*json::parse_value(R"({"mods":1,"configs":true,"settings":true,"keybinds":true,"packs":true})")));
}

TEST(ImportFileRules, OptionsTxtKeepsChosenLines) {
  const std::string content = "a:1\r\nkey_x:2\r\n";
  // Lines are rejoined with a bare newline and none at the end, so the CRLF after "a:1" is gone
  // from the result.
  EXPECT_EQ(filter_options_txt(content, {false, false, true, false, false}), "a:1");
  EXPECT_EQ(filter_options_txt(content, {false, false, false, true, false}), "key_x:2");
  EXPECT_EQ(filter_options_txt(content, {false, false, true, true, false}), "a:1\nkey_x:2");
  // A blank line counts as a setting and stays. The next case keeps its "\r", because a carriage
  // return is dropped only as part of a line ending.
  EXPECT_EQ(filter_options_txt("a\n\nb", {false, false, true, false, false}), "a\n\nb");
  EXPECT_EQ(filter_options_txt("a\r", {false, false, true, false, false}), "a\r");
  // The lone byte FF is not valid UTF-8 and comes out as U+FFFD, which is the bytes EF BF BD.
  EXPECT_EQ(filter_options_txt("x:\xFF", {false, false, true, false, false}), "x:\xEF\xBF\xBD");
  EXPECT_EQ(filter_options_txt("key_a\nkey_b\n", {false, false, true, false, false}), "");
}

TEST(ImportFileRules, WalkSkipsLinksPipesAndOtherClients) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / "mods/a.jar", "a");
  write_file(root / "mods/sub/b.jar", "bb");
  // This file lies inside the root but not below the walked "mods" folder, so it could be listed
  // only by following one of the two links.
  write_file(root / "outside/secret.jar", "x");
  test::make_link(root / "outside", root / "mods/linked");
  test::make_link(root / "outside/secret.jar", root / "mods/link.jar");
  test::make_fifo(root / "mods/pipe.jar");
  write_file(root / "mods/LabyMod-addon/c.jar", "c");
  write_file(root / "mods/\xFF.jar", "bad name");
  std::vector<SourceFile> files;
  // Skipped items are no error: the walk still succeeds, even past a file name that is not valid
  // UTF-8.
  ASSERT_TRUE(walk_import_source(root, root / "mods", files));
  std::map<std::string, std::uint64_t> listed;
  // Going through a map makes the comparison independent of the order in which the directory is
  // read.
  for (const auto& f : files) listed[f.path] = f.size;
  EXPECT_EQ(listed, (std::map<std::string, std::uint64_t>{{"mods/a.jar", 1}, {"mods/sub/b.jar", 2}}));
}

TEST(ImportFileRules, WalkStopsPastTheFileLimit) {
  TempDir dir;
  write_file(dir / "config/a", "a");
  // The limit counts what earlier walks already put in the list. One free place is left: the first
  // walk fills it and passes, the second is one too many.
  std::vector<SourceFile> files(kSourceFileCountLimit - 1, SourceFile{"x", 0});
  ASSERT_TRUE(walk_import_source(dir.path(), dir / "config", files));
  EXPECT_EQ(files.size(), kSourceFileCountLimit);
  write_file(dir / "more/b", "b");
  auto more = walk_import_source(dir.path(), dir / "more", files);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "The source contains too many files.");
  auto missing = walk_import_source(dir.path(), dir / "none", files);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Import failed: ")) << missing.error().message;
}

TEST(ImportFileRules, FolderSourceReadsOnlyPlainFiles) {
  TempDir dir;
  write_file(dir / "config/a.cfg", "content");
  write_file(dir / "target.txt", "elsewhere");
  test::make_link(dir / "target.txt", dir / "options.txt");
  // Opening a pipe that has no writer normally blocks, so the read below must refuse it without
  // waiting.
  test::make_fifo(dir / "config/pipe.cfg");
  ImportSource source;
  source.root = dir.path();
  EXPECT_EQ(*check_source_file(source, "config/a.cfg"), "content");
  EXPECT_EQ(check_source_file(source, "mods/../x").error().message, "Unsafe source file.");
  EXPECT_EQ(check_source_file(source, "options.txt").error().message, "Unsafe source file.");
  EXPECT_EQ(check_source_file(source, "config/pipe.cfg").error().message, "Unsafe source file.");
  EXPECT_TRUE(check_source_file(source, "config/none.cfg").error().message.starts_with("Import failed: "));
}

TEST(ImportFileRules, ArchiveEntryIsReadOnlyToItsRecordedSize) {
  TempDir dir;
  // 300 MiB of zeros that the directory claims are 10 bytes.
  const std::string big(300u << 20, '\0');
  // Entries count from 0, so index 1 is config/big.cfg. Opening the archive still succeeds; the
  // false size shows when that entry is read, and its neighbour stays readable.
  write_file(dir / "pack.zip", test::with_recorded_size(test::zip_archive({{"config/a.cfg", "ok"}, {"config/big.cfg", big}}), 1, 10));
  auto archive = ZipReader::open(dir / "pack.zip");
  ASSERT_TRUE(archive) << archive.error().message;
  ImportSource source;
  source.root = dir / "pack.zip";
  source.archive = std::make_shared<ZipReader>(std::move(*archive));
  EXPECT_EQ(*check_source_file(source, "config/a.cfg"), "ok");
  auto lying = check_source_file(source, "config/big.cfg");
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error().message, "Import failed: ZIP entry is corrupt.");
  EXPECT_TRUE(check_source_file(source, "config/none.cfg").error().message.starts_with("Import failed: "));
}

}  // namespace
}  // namespace velmora
