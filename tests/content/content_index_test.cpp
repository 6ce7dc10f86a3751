/*
 * Tests how the content index is loaded, validated and saved, and how loose files are taken into
 * it. Load cases write the index file by hand and compare the entry count or the exact error; save
 * cases compare the written bytes or require that no file appears. The import test loads its
 * result again, so imported entries must satisfy the loader as well.
 */
#include "content/content_index.h"

#include <gtest/gtest.h>

#include "content/imported_files.h"
#include "support/temp_dir.h"
#include "util/hashing.h"

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kSha(128, 'a');

// The text begins with a brace directly followed by a key, which lets the iconUrl case splice a
// member in after the first character.
std::string entry_json(const std::string& id, const std::string& file, const std::string& type = "mod") {
  return R"({"projectId":")" + id + R"(","title":"T","versionId":"v1","versionNumber":"1","filename":")" + file +
         R"(","enabled":true,"dependency":false,"sha512":")" + kSha + R"(","projectType":")" + type + R"("})";
}

std::string load_text(const TempDir& dir, const std::string& content) {
  write_file(dir / "velmora-content.json", content);
  auto index = load_content_index(dir.path());
  return index ? "ok " + std::to_string(index->entries.size()) : index.error().message;
}

TEST(ContentIndex, LoadRulesAnswerTheirTexts) {
  TempDir dir;
  std::string many = R"({"entries":[)";
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + entry_json("p" + std::to_string(i), "m" + std::to_string(i) + ".jar");
  // The JSON takes 14 bytes, so the padding makes the file exactly 1,048,576 bytes long. That
  // still loads, and one more space is refused.
  const std::string big = R"({"entries":[]})" + std::string(1'048'576 - 14, ' ');
  // An empty file is an error, unlike a missing one. Duplicate keys are refused even inside an
  // unknown member. File names clash regardless of case, but only within one project type:
  // pack.zip may be a mod and a resource pack at once. Type names are case-sensitive.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "ok 0"},
      {"", "Installed content index is invalid."},
      {"\xEF\xBB\xBF{}", "Installed content index is invalid."},
      {R"({"entries":[],"entries":[]})", "Installed content index is invalid."},
      {R"({"entries":[],"x":{"a":1,"a":2}})", "Installed content index is invalid."},
      {R"({"entries":[)" + entry_json("a", "a.jar").substr(0, 1) + R"("iconUrl":null,)" + entry_json("a", "a.jar").substr(1) + "]}",
       "Installed content index is invalid."},
      {big, "ok 0"},
      {big + " ", "Installed content index is too large."},
      {many + "]}", "Too many installed packs."},
      {R"({"removed_dependencies":[{"project_id":"a","source_id":"","title":")" + std::string(257, 't') +
           R"(","version_id":"v","version_number":"1"}]})",
       "Invalid removed dependency record."},
      {R"({"entries":[)" + entry_json("a", "alpha.jar") + "," + entry_json("b", "ALPHA.jar") + "]}",
       "Installed content index is invalid."},
      {R"({"entries":[)" + entry_json("a", "pack.zip") + "," + entry_json("b", "pack.zip", "resourcepack") + "]}", "ok 2"},
      {R"({"entries":[)" + entry_json("a", "x.jar") + "," + entry_json("a", "y.jar") + "]}", "Installed content index is invalid."},
      {R"({"entries":[)" + entry_json("a", "x.jar", "Mod") + "]}", "Installed content index is invalid."},
      {R"({"entries":[]} x)", "Installed content index is invalid."},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(load_text(dir, content), expected) << content.substr(0, 120);
}

TEST(ContentIndex, MissingFileIsEmptyButAnUnreadableOneIsAnError) {
  TempDir dir;
  auto empty = load_content_index(dir.path());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entries.empty());
  // Something exists under the index name but can't be read. Taking that for a missing file would
  // make the instance look empty.
  std::filesystem::create_directory(dir / "velmora-content.json");
  auto folder = load_content_index(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Installed content could not be read: Is a directory.");
  std::filesystem::remove(dir / "velmora-content.json");
  std::filesystem::create_symlink(dir / "velmora-content.json", dir / "velmora-content.json");  // a loop
  auto loop = load_content_index(dir.path());
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().message, "Installed content could not be read: Too many levels of symbolic links.");
}

TEST(ContentIndex, SavesTheWrittenFormAndDropsUnknownKeys) {
  TempDir dir;
  write_file(dir / "velmora-content.json",
             R"({"removed_dependencies":[],"entries":[{"unknown":{"deep":1},"sha512":")" + std::string(128, 'A') +
                 R"(","projectId":"p","title":"Été","versionId":"v","versionNumber":"1","filename":"été 1.2.zip","enabled":false,"dependency":true,"updateAvailable":null}]})");
  auto index = load_content_index(dir.path());
  ASSERT_TRUE(index.ok()) << index.error().message;
  EXPECT_EQ(index->entries[0].projectType, "resourcepack");
  ASSERT_TRUE(save_content_index(dir.path(), *index).ok());
  // Pins the key order, the defaults written for fields the input left out, and the missing final
  // newline. The digest keeps its upper case, while unknown and updateAvailable are gone.
  EXPECT_EQ(read_file(dir / "velmora-content.json"),
            "{\n  \"entries\": [\n    {\n      \"projectId\": \"p\",\n      \"title\": \"Été\",\n      \"versionId\": \"v\",\n"
            "      \"versionNumber\": \"1\",\n      \"filename\": \"été 1.2.zip\",\n      \"enabled\": false,\n"
            "      \"dependency\": true,\n      \"sha512\": \"" + std::string(128, 'A') + "\",\n"
            "      \"projectType\": \"resourcepack\",\n      \"iconUrl\": \"\",\n      \"sourceId\": \"\",\n"
            "      \"protected\": false,\n      \"dependsOn\": [],\n      \"overrides\": []\n    }\n  ],\n"
            "  \"removed_dependencies\": []\n}");
}

TEST(ContentIndex, AnIndexTheLoaderWouldRefuseForItsSizeIsNeverWritten) {
  TempDir dir;
  Index index;
  Installed e;
  e.projectId = "p";
  e.versionId = "v";
  e.filename = "p.mrpack";
  e.sha512 = kSha;
  e.projectType = "modpack";
  // Each override has at least 208 characters of path and 128 of digest. 2048 of them make 688,128
  // bytes or more, so three entries pass 2,000,000, far beyond the 1,048,576 the loader takes.
  for (int i = 0; i < 2048; ++i) e.overrides.push_back({"config/" + std::string(200, 'c') + std::to_string(i), kSha});
  for (std::string id : {"p", "q", "r"}) {
    e.projectId = id;
    e.filename = id + ".mrpack";
    index.entries.push_back(e);
  }
  auto saved = save_content_index(dir.path(), index);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, kIndexWouldBeTooLarge);
  EXPECT_FALSE(std::filesystem::exists(dir / "velmora-content.json"));
}

TEST(ContentIndex, FileNameRule) {
  // A device name is refused only as the whole part before the first dot. COM0 and CONSOLE aren't
  // device names, and in x.CON.jar that part is x; in con.tar.zip below it is con.
  for (std::string ok : {"COM0.jar", "CONSOLE.jar", "x.CON.jar", "A.JAR", "été 1.2.jar", "a.mrpack", "b.zip"})
    EXPECT_TRUE(is_safe_content_filename(ok)) << ok;
  // 176 characters plus .jar make 180, which passes; the 181 of the last check don't.
  EXPECT_TRUE(is_safe_content_filename(std::string(176, 'a') + ".jar"));
  // The .disabled form is refused because the index stores the plain name beside an enabled flag.
  // The bytes C2 85 are the control character U+0085.
  for (std::string bad : {"CON.jar", "con.tar.zip", "LPT9.mrpack", "a.jar ", "a.jar.", "a.txt", "a.jar.disabled",
                          "a\tb.jar", "a\xC2\x85.jar", "a/b.jar", "a:b.jar", ""})
    EXPECT_FALSE(is_safe_content_filename(bad)) << bad;
  EXPECT_FALSE(is_safe_content_filename(std::string(177, 'a') + ".jar"));
}

TEST(ContentIndex, OverridePathRule) {
  // Empty segments are accepted, so config/ passes, but the bare folder name config doesn't.
  // Matching is case-sensitive, and mods isn't a permitted folder.
  for (std::string ok : {"config/sodium-options.json", "options.txt", "scripts/a.zs", "kubejs/server_scripts/a.js", "config/",
                         "config//a.json"})
    EXPECT_TRUE(is_safe_override_path(ok)) << ok;
  for (std::string bad : {"OPTIONS.TXT", "config", "Config/a.json", "mods/a.jar", "/config/a.json", "config\\a.json",
                          "config/./a.json", "config/../a.json", "config/aux", "config/CON.json", "config/a."})
    EXPECT_FALSE(is_safe_override_path(bad)) << bad;
  EXPECT_FALSE(is_safe_override_path("config/" + std::string(214, 'a')));
}

TEST(ImportedFiles, LocalEntriesThatAlwaysLoadAgain) {
  TempDir dir;
  write_file(dir / "mods" / "sodium.jar", "s");
  write_file(dir / "mods" / "lithium.jar.disabled", "l");
  // Both files would be stored as x.jar, and the loader refuses two mods of one name, so just one
  // entry may result.
  write_file(dir / "mods" / "x.jar", "x1");
  write_file(dir / "mods" / "x.jar.disabled", "x2");
  write_file(dir / "mods" / "readme.txt", "r");
  write_file(dir / "mods" / "sub" / "y.jar", "y");
  write_file(dir / "elsewhere.jar", "e");
  std::filesystem::create_symlink(dir / "elsewhere.jar", dir / "mods" / "link.jar");
  // Nothing is left of this name once .disabled is cut off, so it gives no entry.
  write_file(dir / "shaderpacks" / ".disabled", "d");
  write_file(dir / "resourcepacks" / "pack.zip", "p");
  ASSERT_TRUE(index_imported_files(dir.path()).ok());
  auto index = load_content_index(dir.path());
  ASSERT_TRUE(index.ok()) << index.error().message;
  std::vector<std::string> names;
  for (const auto& e : index->entries)
    names.push_back(e.projectType + "/" + e.filename + (e.enabled || e.filename == "x.jar" ? "" : " off"));
  // The last name stays out of the sort, so the resource pack must come after the mods without
  // help.
  std::sort(names.begin(), names.end() - 1);  // within a folder the listing order is the file system's
  EXPECT_EQ(names, (std::vector<std::string>{"mod/lithium.jar off", "mod/sodium.jar", "mod/x.jar", "resourcepack/pack.zip"}))
      << "one entry of x.jar and x.jar.disabled; links, folders and other names skipped";
  const auto& sodium = *std::find_if(index->entries.begin(), index->entries.end(), [](auto& e) { return e.filename == "sodium.jar"; });
  // The id is derived from the type and file name, not from the content, so importing a file of
  // the same name again gives the same id.
  EXPECT_EQ(sodium.projectId, "local-" +
                                  digest_hex(DigestKind::sha512, "mod/sodium.jar").substr(0, 32));
  EXPECT_EQ(sodium.versionId, "local");
  EXPECT_EQ(sodium.sourceId, "local");
  EXPECT_EQ(sodium.versionNumber, "Imported file");
}

}  // namespace
}  // namespace velmora
