/*
 * Checks how a CurseForge pack's references are matched to files of installed instances, and how
 * the pack's HTML mod list and manifest are read. The first fixture builds instance folders under
 * a temporary home, each with a minecraftinstance.json describing its add-ons, and searches them
 * with read_curseforge_instance. The mod list tests call the parser and its text helpers directly.
 * The pack fixture zips a manifest with an optional mod list and passes it through
 * inspect_import_source to read_curseforge_pack.
 */
#include "imports/curseforge_instance.h"
#include "imports/curseforge_pack.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "imports/source_inspection.h"
#include "util/hashing.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

using test::parse;

// Describes an add-on the way the app records it, with length and SHA-1 taken from body. The file
// on disk is written separately, so a test can let the two disagree. An empty category leaves
// categorySection out altogether.
json::Json addon(std::uint64_t project, std::uint64_t file, const std::string& name, const std::string& body,
                 const std::string& category = "mods") {
  json::Json a = {{"addonID", project},
                  {"fileNameOnDisk", name},
                  {"installedFile",
                   {{"id", file}, {"fileLength", body.size()}, {"hashes", json::Json::array({{{"algo", 1}, {"value", sha1_hex(body)}}})}}}};
  if (!category.empty()) a["categorySection"] = {{"path", category}};
  return a;
}

json::Json references(std::initializer_list<std::pair<int, int>> refs) {
  json::Json files = json::Json::array();
  for (auto [p, f] : refs) files.push_back({{"projectID", p}, {"fileID", f}, {"required", true}});
  return {{"files", files}};
}

// The order of the members matters: home is built from dir, and env needs home. With the
// environment set, a search without an explicit folder finds the instances made here.
class InstalledCurseForge : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir / "home";
  test::HomeEnv env{home};

  // An instance of the CurseForge app holding the add-ons, their files written as given.
  fs::path install(const std::string& name, const json::Json& addons, const std::map<std::string, std::string>& files) {
    const fs::path folder = home / "curseforge/minecraft/Instances" / name;
    write_file(folder / "minecraftinstance.json", json::Json{{"installedAddons", addons}}.dump());
    fs::create_directories(folder / "mods");
    for (const auto& [path, body] : files) write_file(folder / path, body);
    return folder;
  }
};

TEST_F(InstalledCurseForge, FindsReferencedFilesInInstalledInstances) {
  json::Json edited = addon(2, 20, "b.jar", "bbbb");
  // b.jar is recorded with 4 bytes but has 5 on disk, so this instance cannot supply it.
  const auto first = install("A", json::Json::array({addon(1, 10, "a.jar", "aaa"), edited}), {{"mods/a.jar", "aaa"}, {"mods/b.jar", "bbXX!"}});
  json::Json upper = addon(2, 20, "b.jar", "bbbb");
  std::string upper_hex = sha1_hex("bbbb");
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The app may record digests in capitals; they still match, and the result carries them in lower
  // case.
  upper["installedFile"]["hashes"][0]["value"] = upper_hex;
  const auto second = install("B", json::Json::array({upper, addon(3, 30, "pack.zip", "ppp", "resourcepacks")}),
                              {{"mods/b.jar", "bbbb"}, {"resourcepacks/pack.zip", "ppp"}});
  auto found = read_curseforge_instance(references({{2, 20}, {1, 10}, {3, 30}, {1, 10}}), std::nullopt);
  ASSERT_TRUE(found) << found.error().message;
  // Four references give three files because 1/10 appears twice. The result does not follow the
  // manifest's order, where project 2 comes first.
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].name, "mods/a.jar");
  EXPECT_EQ((*found)[0].source, first / "mods/a.jar");
  // The first instance's copy has the wrong size, so the second one's is taken.
  EXPECT_EQ((*found)[1].source, second / "mods/b.jar");
  EXPECT_EQ((*found)[1].sha1, sha1_hex("bbbb"));
  EXPECT_EQ((*found)[2].name, "resourcepacks/pack.zip");
  EXPECT_TRUE(read_curseforge_instance(references({}), std::nullopt)->empty());
}

TEST_F(InstalledCurseForge, RefusesBadReferencesAndCountsMissingFiles) {
  // A negative number, a text, a fraction and a missing file id all get the same refusal, and none
  // is rounded or converted.
  for (std::string manifest : {R"({"files":[{"projectID":-1,"fileID":1}]})", R"({"files":[{"projectID":"1","fileID":1}]})",
                               R"({"files":[{"projectID":1.5,"fileID":1}]})", R"({"files":[{"projectID":1}]})"})
    EXPECT_EQ(read_curseforge_instance(parse(manifest), std::nullopt).error().message, "CurseForge file reference is invalid.") << manifest;
  EXPECT_EQ(read_curseforge_instance(parse("{}"), std::nullopt).error().message, "CurseForge file list is missing.");
  // The folder is checked even when there is nothing to look up. It must be an absolute path and,
  // as the next case shows, not a link.
  EXPECT_EQ(read_curseforge_instance(references({}), fs::path("relative")).error().message, "Choose an installed CurseForge instance folder.");
  test::make_link(dir.path(), dir / "link");
  EXPECT_EQ(read_curseforge_instance(references({}), dir / "link").error().message, "Choose an installed CurseForge instance folder.");

  // Each record departs from a good one in one respect. For d.jar, e.cfg, g.jar and h.jar the
  // right bytes are on disk, so a file that is merely absent is not what makes them fail.
  json::Json bad_hash = addon(4, 40, "d.jar", "dd");
  bad_hash["installedFile"]["hashes"] = json::Json::array({{{"algo", 1}, {"value", std::string(39, 'a')}}, {{"algo", 1}, {"value", sha1_hex("dd")}}});
  json::Json config = addon(5, 50, "e.cfg", "ee", "config");
  json::Json escape = addon(6, 60, "../../x.jar", "ff");
  json::Json no_length = addon(7, 70, "g.jar", "g");
  no_length["installedFile"].erase("fileLength");
  json::Json no_category = addon(8, 80, "h.jar", "hh", "");
  install("A", json::Json::array({bad_hash, config, escape, no_length, no_category, addon(9, 90, "i.jar", "ii")}),
          {{"mods/d.jar", "dd"}, {"config/e.cfg", "ee"}, {"x.jar", "ff"}, {"mods/g.jar", "g"}, {"mods/h.jar", "hh"}});
  // A symbolic link may be created before its target exists. Through the link i.jar has the
  // recorded length and checksum, but it leads out of the instance.
  test::make_link(home / "outside.jar", home / "curseforge/minecraft/Instances/A/mods/i.jar");
  write_file(home / "outside.jar", "ii");
  auto missing = read_curseforge_instance(references({{4, 40}, {5, 50}, {6, 60}, {7, 70}, {8, 80}, {9, 90}}), std::nullopt);
  ASSERT_FALSE(missing);
  // The count is over the references: one of the six is found, and a single missing file is enough
  // to refuse the whole set.
  EXPECT_EQ(missing.error().message,
            "5 of 6 referenced CurseForge files are missing. This ZIP contains file references, not the mod downloads. Install the pack "
            "in CurseForge, then use Locate installed pack below. Files are matched by project, release and checksum; an incomplete "
            "instance will not be created.");
}

TEST_F(InstalledCurseForge, SupportFolderAddsItsInstances) {
  const fs::path elsewhere = dir / "elsewhere";
  write_file(elsewhere / "Instances/Pack/minecraftinstance.json",
             json::Json{{"installedAddons", json::Json::array({addon(1, 10, "a.jar", "aaa")})}}.dump());
  write_file(elsewhere / "Instances/Pack/mods/a.jar", "aaa");
  // The folder lies outside the app's usual place under home, so it is not found until it is
  // passed in.
  EXPECT_FALSE(read_curseforge_instance(references({{1, 10}}), std::nullopt));
  auto found = read_curseforge_instance(references({{1, 10}}), elsewhere);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->size(), 1u);
  // The chosen folder may also be the instance itself instead of the one that holds Instances.
  EXPECT_TRUE(read_curseforge_instance(references({{1, 10}}), elsewhere / "Instances/Pack"));
}

TEST(CurseForgeModList, LinksAndTexts) {
  const std::string html =
      "<ul>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/jei\">Just Enough Items (JEI) (by mezz)</a></li>"
      "<li><a href=\"https://curseforge.com/minecraft/texture-packs/faithful/\">Faithful &amp; Co (by a (by b)</a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/shaders/bsl?x=1#y\">&#x41;&#X41;&nbsp;&#xD800;&#65;&amp</a></li>"
      "<li><a href=\"http://www.curseforge.com/minecraft/mc-mods/plain-http\">Plain</a></li>"
      "<li><a href=\"https://example.com/minecraft/mc-mods/other\">Other</a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/jei/files\">Files</a></li>"
      "<li><a href=\"https://user@www.curseforge.com/minecraft/mc-mods/jei\">User</a></li>"
      "<li><A HREF=\"https://www.curseforge.com/minecraft/mc-mods/caps\">Caps</A></li>"
      "<li><a href='https://www.curseforge.com/minecraft/mc-mods/single'>Single</a></li>"
      "<li><a href=\"/minecraft/mc-mods/relative\">Relative</a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/nested\"><span>N</span></a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/blank\"> \x01 </a></li>"
      "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/jei\">Again</a></li>"
      "</ul>";
  auto entries = parse_curseforge_modlist(html);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.slug);
  // Only the last " (by ...)" is cut, so "(by a" stays in the second name. In the third, &#x41;
  // and &#65; become A, while the capital X, &nbsp;, the surrogate D800 and the unfinished &amp
  // are left as written. A repeated project stays in the list.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Just Enough Items (JEI)", "jei"},
                                                                  {"Faithful & Co (by a", "faithful"},
                                                                  {"A&#X41;&nbsp;&#xD800;A&amp", "bsl"},
                                                                  {"Again", "jei"}}));
  EXPECT_EQ(clean_link_text(std::string(200, 'x')).size(), 160u);
  // A plus sign before the number is accepted: +66 is B and hexadecimal +43 is C. References
  // without a name or digits stay as they are.
  EXPECT_EQ(clean_link_text("a&lt;b&gt;&quot;&apos;&#39;&#+66;&#x+43;&;&#x;"), "a<b>\"''BC&;&#x;");
  // 4294967296 is 2^32 and would become 0 in 32 bits; 1114112 is 0x110000, one past the last
  // Unicode code point. Both stay as text.
  EXPECT_EQ(clean_link_text("a&#4294967296;b&#1114112;"), "a&#4294967296;b&#1114112;");
  // The two bytes are the UTF-8 form of the control character U+0085, which is trimmed like the
  // tab.
  EXPECT_EQ(clean_link_text("\xC2\x85x\t"), "x");
  EXPECT_TRUE(is_plain_id("a_B-9"));
  EXPECT_FALSE(is_plain_id(""));
  EXPECT_FALSE(is_plain_id(std::string(81, 'a')));
  EXPECT_FALSE(is_plain_id("a.b"));
}

// Links that do not qualify use up the limit too, so the one good link, number 2049, is never
// reached.
TEST(CurseForgeModList, OnlyTheFirst2048LinksCount) {
  std::string html;
  for (int i = 0; i < 2048; ++i) html += "<a href=\"https://x.org/\">x</a>";
  html += "<a href=\"https://www.curseforge.com/minecraft/mc-mods/late\">Late</a>";
  EXPECT_TRUE(parse_curseforge_modlist(html).empty());
}

class CurseForgePackFile : public InstalledCurseForge {
 protected:
  // Takes the manifest as text, because some cases depend on how a number is spelled. Without a
  // modlist the archive has no modlist.html, which differs from an empty one.
  Result<CurseForgePack> read(const std::string& manifest, std::optional<std::string> modlist) {
    std::vector<test::ZipFile> members = {{"manifest.json", manifest}};
    if (modlist) members.push_back({"modlist.html", *modlist});
    write_file(dir / "pack.zip", test::zip_archive(members));
    auto source = inspect_import_source((dir / "pack.zip").string());
    if (!source) return source.error();
    return read_curseforge_pack(*source);
  }
};

// The text is joined by hand so that extra can hold 1.0 or a quoted number exactly as written. The
// ids count up from 0, and 0 is a valid id.
std::string manifest_with(int files, const std::string& extra = R"("manifestType":"minecraftModpack","manifestVersion":1)") {
  json::Json refs = json::Json::array();
  for (int i = 0; i < files; ++i) refs.push_back({{"projectID", i}, {"fileID", i}});
  return "{" + extra + R"(,"minecraft":{"version":"1.20.1","modLoaders":[{"id":"forge-47.2.0"}]},"files":)" + refs.dump() + "}";
}

// Makes one link per mod, so links(n) covers manifest_with(n) exactly.
std::string links(int count) {
  std::string html;
  for (int i = 0; i < count; ++i) html += "<a href=\"https://www.curseforge.com/minecraft/mc-mods/m" + std::to_string(i) + "\">Mod " + std::to_string(i) + "</a>\n";
  return html;
}

TEST_F(CurseForgePackFile, ReadsTheModList) {
  auto pack = read(manifest_with(2), links(2));
  ASSERT_TRUE(pack) << pack.error().message;
  // Comparing the dumped text fixes the order of the members as well as their values. The runtime
  // is the part of "forge-47.2.0" before the '-'.
  EXPECT_EQ(curseforge_pack_record().write(*pack).dump(),
            R"({"mods":[{"name":"Mod 0","slug":"m0"},{"name":"Mod 1","slug":"m1"}],"minecraft":"1.20.1","runtime":"forge"})");
}

TEST_F(CurseForgePackFile, RefusesWhatItCannotUse) {
  const std::string cover = "The mod list does not cover every file reference. Locate the installed CurseForge instance for an exact import.";
  // manifestVersion must be the integer 1, so 1.0 and "1" are refused. The manifest with 1025
  // files has no mod list either, yet the file list is reported, so it is checked first. Two
  // references with one link fail for lack of coverage, and a Quilt loader id counts as no loader.
  struct Case {
    std::string manifest;
    std::optional<std::string> modlist;
    std::string error;
  } cases[] = {
      {manifest_with(1, R"("manifestType":"minecraftModpack","manifestVersion":1.0)"), links(1), "Choose a CurseForge modpack ZIP."},
      {manifest_with(1, R"("manifestType":"minecraftModpack","manifestVersion":"1")"), links(1), "Choose a CurseForge modpack ZIP."},
      {manifest_with(1, R"("manifestType":"MinecraftModpack","manifestVersion":1)"), links(1), "Choose a CurseForge modpack ZIP."},
      {manifest_with(0), links(0), "CurseForge file list is missing or too large."},
      {manifest_with(1025), std::nullopt, "CurseForge file list is missing or too large."},
      {manifest_with(1), std::nullopt, "This ZIP has no mod names. Locate its installed CurseForge instance to import the exact files."},
      {manifest_with(1), links(1) + std::string(2097152, ' '), "Mod list exceeds the size limit."},
      {manifest_with(2), links(1), cover},
      {R"({"manifestType":"minecraftModpack","manifestVersion":1,"minecraft":{"modLoaders":[{"id":"forge-1"}]},"files":[{"projectID":1,"fileID":1}]})",
       links(1), "Pack Minecraft version is missing."},
      {R"({"manifestType":"minecraftModpack","manifestVersion":1,"minecraft":{"version":"1.20.1","modLoaders":[{"id":"quilt-0.26.0"}]},"files":[{"projectID":1,"fileID":1}]})",
       links(1), "Pack loader is missing."},
  };
  for (const auto& c : cases) {
    auto pack = read(c.manifest, c.modlist);
    ASSERT_FALSE(pack) << c.error;
    EXPECT_EQ(pack.error().message, c.error);
  }
  std::string exact = links(1);
  // Padded to exactly 2097152 bytes, which is 2 MiB and still accepted; the table's oversized list
  // is longer by the length of its link.
  exact += std::string(2097152 - exact.size(), ' ');
  EXPECT_TRUE(read(manifest_with(1), exact));
}

}  // namespace
}  // namespace velmora
