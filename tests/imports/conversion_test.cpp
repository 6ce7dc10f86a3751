/*
 * Converts CurseForge packs with convert_pack_to_modrinth and compares the rewritten manifest, the
 * notes and the recorded HTTP requests with what is expected. The fixture writes a small pack ZIP
 * into a temporary folder and opens it as an import source, while a fake Modrinth service answers
 * for the releases a test has registered beforehand. Choices are matched to mod list entries by
 * position, and a successful conversion replaces source.manifest in place, so tests that need the
 * old manifest copy it first. The last test calls resolve_mod_release directly on edited copies of
 * one valid release and needs no service.
 */
#include "imports/conversion.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "imports/source_inspection.h"
#include "support/modrinth_fake.h"
#include "util/hashing.h"
#include "util/names.h"

namespace velmora {
namespace {

using test::ModrinthFake;
using test::modrinth_version;

// Changes ASCII letters only, so the digits of a hex digest stay as they are: "0a9f" becomes
// "0A9F".
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A fabric release for 1.20.1 of `project` with one jar named `filename`.
json::Json release(const std::string& id, const std::string& project, const std::string& filename,
                   json::Json dependencies = json::Json::array()) {
  // The jar's bytes are "jar of " plus the id, so a test can work out size and digests by itself:
  // release a1 holds "jar of a1". Releases made here share one publication date, so the date
  // cannot rank them against each other.
  return modrinth_version(id, project, "1.0." + id, "2024-05-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                          {{filename, "jar of " + id, true}}, std::move(dependencies));
}

// Pins one exact release. The project id is null, so the project is known only once that version
// has been fetched.
json::Json requires_version(const std::string& version_id) {
  return {{"version_id", version_id}, {"project_id", nullptr}, {"file_name", nullptr}, {"dependency_type", "required"}};
}

// Names a project and leaves the release open, so the conversion has to pick one from the
// project's version list unless a choice already covers it.
json::Json requires_project(const std::string& project_id, const std::string& type = "required") {
  return {{"version_id", nullptr}, {"project_id", project_id}, {"file_name", nullptr}, {"dependency_type", type}};
}

class Conversion : public ::testing::Test {
 protected:
  // A CurseForge pack for Fabric 1.20.1 whose mod list names `names`, opened as an import source.
  ImportSource pack(const std::vector<std::string>& names, const std::string& loader_id = "fabric-0.15.11") {
    // File references and mod list links are built side by side so that their counts agree. Two
    // names give projects 100 and 101, files 200 and 201, and the links mod-0 and mod-1.
    json::Json files = json::Json::array();
    std::string html = "<ul>\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      files.push_back({{"projectID", 100 + i}, {"fileID", 200 + i}, {"required", true}});
      // The name goes into the HTML unescaped, so callers write entities themselves. The " (by
      // someone)" suffix is stripped again when the list is read and does not show up in the
      // notes.
      html += "<li><a href=\"https://www.curseforge.com/minecraft/mc-mods/mod-" + std::to_string(i) + "\">" + names[i] +
              " (by someone)</a></li>\n";
    }
    json::Json manifest = {{"minecraft", {{"version", "1.20.1"}, {"modLoaders", {{{"id", loader_id}, {"primary", true}}}}}},
                           {"manifestType", "minecraftModpack"},
                           {"manifestVersion", 1},
                           {"name", "Cool Pack"},
                           {"version", "2.0"},
                           {"author", "someone"},
                           {"files", files},
                           {"overrides", "overrides"}};
    test::write_file(dir / "pack.zip", test::zip_archive({{"manifest.json", manifest.dump()},
                                                          {"modlist.html", html + "</ul>\n"},
                                                          {"overrides/config/a.toml", "a = 1\n"}}));
    auto source = inspect_import_source((dir / "pack.zip").string());
    // The ASSERT_ macros return without a value and cannot be used in a helper that returns an
    // ImportSource, hence EXPECT_TRUE.
    EXPECT_TRUE(source) << source.error().message;
    return std::move(*source);
  }

  Profile profile = test::profile_of("1.20.1", "fabric-standalone");
  test::TempDir dir;
  ModrinthFake modrinth{std::chrono::seconds(5)};
};

TEST_F(Conversion, ChoicesAndTheirRequiredDependenciesBecomeThePackIndex) {
  // Of these four dependencies only the required one, d1, may be followed. XXXX, YYYY and ZZZZ are
  // not registered with the fake, and no file of theirs is expected in the index.
  json::Json a1 = release("a1", "AAAA", "alpha.jar",
                          {requires_version("d1"), requires_project("XXXX", "optional"), requires_project("YYYY", "incompatible"),
                           requires_project("ZZZZ", "embedded")});
  // The service may send its digests in capitals; downloads compare them in lower case.
  a1["files"][0]["hashes"]["sha1"] = upper(a1["files"][0]["hashes"]["sha1"]);
  a1["files"][0]["hashes"]["sha512"] = upper(a1["files"][0]["hashes"]["sha512"]);
  modrinth.add_version(a1);
  modrinth.add_version(release("c1", "CCCC", "gamma.jar", {requires_project("EEEE")}));
  modrinth.add_version(release("d1", "DDDD", "delta.jar"));
  modrinth.add_project(test::modrinth_project("EEEE", "epsilon", "Epsilon", "mod"));
  // This is the newest release of EEEE, a month younger than e1 and e2, but it is for Forge and
  // must be passed over. Between e1 and e2, which share a date, the one registered first is
  // expected.
  modrinth.add_version(modrinth_version("e0", "EEEE", "3", "2024-06-01T00:00:00Z", {"1.20.1"}, {"forge"}, {{"e-forge.jar", "f"}}));
  modrinth.add_version(release("e1", "EEEE", "epsilon.jar"));
  modrinth.add_version(release("e2", "EEEE", "epsilon-old.jar"));

  ImportSource source = pack({"Alpha", "Beta &amp; Co", "Gamma"});
  // A copy, since the conversion overwrites source.manifest and the pack name is compared with the
  // old one below.
  const json::Json curseforge = source.manifest;
  // The choices go by position: a1 for Alpha, nothing for Beta, c1 for Gamma. An excluded mod
  // leaves a note with its decoded name.
  auto notes = convert_pack_to_modrinth({"a1", "exclude", "c1"}, source, profile);
  ASSERT_TRUE(notes) << notes.error().message;
  EXPECT_EQ(*notes, std::vector<std::string>{"Beta & Co: excluded during Modrinth conversion"});

  const json::Json& index = source.manifest;
  // The stored type is checked separately because get() converts between number types, so a
  // floating 1.0 would pass the comparison alone.
  ASSERT_TRUE(index["formatVersion"].is_number_unsigned());
  EXPECT_EQ(index["formatVersion"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(index["game"], "minecraft");
  // A fixed text; the pack's own version "2.0" is not carried over.
  EXPECT_EQ(index["versionId"], "converted");
  EXPECT_EQ(index["name"], curseforge["name"]);
  EXPECT_EQ(index["overrides"], "overrides");
  // The loader id is split at its '-': "fabric-0.15.11" gives the version 0.15.11, stored under
  // the key fabric-loader.
  EXPECT_EQ(index["dependencies"], (json::Json{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}));
  // The last choice is resolved first, each release followed by what it requires.
  std::vector<std::string> paths;
  for (const auto& file : index["files"]) paths.push_back(file["path"]);
  // Traced: c1 adds gamma, its project dependency EEEE adds e1's epsilon, Beta is skipped, then a1
  // adds alpha and its pinned d1 adds delta.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/gamma.jar", "mods/epsilon.jar", "mods/alpha.jar", "mods/delta.jar"}));

  const json::Json& alpha = index["files"][2];
  EXPECT_EQ(alpha["hashes"]["sha1"], sha1_hex("jar of a1"));
  EXPECT_EQ(alpha["hashes"]["sha512"], digest_hex(DigestKind::sha512, "jar of a1"));
  EXPECT_EQ(alpha["downloads"], json::Json::array({a1["files"][0]["url"]}));
  ASSERT_TRUE(alpha["fileSize"].is_number_unsigned());
  EXPECT_EQ(alpha["fileSize"].get<std::uint64_t>(), std::string("jar of a1").size());
  EXPECT_EQ(alpha["env"], (json::Json{{"client", "required"}, {"server", "unsupported"}}));

  const auto lists = modrinth.requests("/v2/project/EEEE/version");
  ASSERT_EQ(lists.size(), 1u);
  // Decoded, the query asks for game_versions=["1.20.1"] and loaders=["fabric"], both as JSON
  // arrays. The runtime name "fabric-standalone" must not reach the service.
  EXPECT_EQ(lists[0].query, "game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D");
  EXPECT_EQ(modrinth.count("/v2/version/a1"), 1u);
  EXPECT_EQ(modrinth.count("/v2/version/d1"), 1u);
  for (const auto& request : modrinth.https().requests())
    EXPECT_EQ(request.header("User-Agent").value_or(""), "VelmoraLauncher/Preview (Modpack conversion)");
}

// Covers the two ways a release can turn up again: as a dependency on a project the user has
// already chosen from, and as the same release chosen for two mod list entries.
TEST_F(Conversion, ChosenReleasesMeetProjectDependenciesAndRepeatsAreListedOnce) {
  modrinth.add_version(release("a1", "AAAA", "alpha.jar", {requires_project("CCCC")}));
  modrinth.add_version(release("c1", "CCCC", "gamma.jar", {requires_version("a1")}));
  // A second release of the same project that nobody chose. Taking it for Alpha's dependency would
  // put a different Gamma into the pack than the one selected.
  modrinth.add_version(release("c2", "CCCC", "gamma-newer.jar"));
  modrinth.add_project(test::modrinth_project("CCCC", "gamma", "Gamma", "mod"));
  ImportSource source = pack({"Gamma", "Alpha", "Alpha again"});
  // Alpha is resolved first; its dependency on Gamma's project is met by the user's choice, and
  // the cycle back to Alpha ends there.
  auto notes = convert_pack_to_modrinth({"c1", "a1", "a1"}, source, profile);
  ASSERT_TRUE(notes) << notes.error().message;
  EXPECT_TRUE(notes->empty());
  ASSERT_EQ(source.manifest["files"].size(), 2u);
  EXPECT_EQ(source.manifest["files"][0]["path"], "mods/alpha.jar");
  EXPECT_EQ(source.manifest["files"][1]["path"], "mods/gamma.jar");
  // Alpha comes first although c1 is an earlier choice, so the chosen projects have to be known
  // before dependencies are followed. That makes listing the versions of CCCC needless.
  EXPECT_EQ(modrinth.count("/v2/project/CCCC/version"), 0u);
  EXPECT_EQ(modrinth.count("/v2/version/a1"), 2u);  // once per choice
  EXPECT_EQ(modrinth.count("/v2/version/c1"), 1u);
}

TEST_F(Conversion, RefusalsLeaveTheManifestAsItWas) {
  modrinth.add_version(release("a1", "AAAA", "alpha.jar"));
  modrinth.add_version(release("a2", "AAAA", "alpha-2.jar"));
  modrinth.add_version(release("b1", "BBBB", "beta.jar"));
  modrinth.add_version(release("b2", "BBBB", "beta-2.jar"));
  // Pins b2, which clashes with the choice b1 because both belong to BBBB. The table tries both
  // orders, as the result must not depend on which is resolved first.
  modrinth.add_version(release("needs-b2", "NNNN", "needs.jar", {requires_version("b2")}));
  modrinth.add_version(release("caps", "KKKK", "MOD.JAR"));
  // These two names differ only in case and would be one file on a case-insensitive file system.
  modrinth.add_version(release("lower", "LLLL", "same.jar"));
  modrinth.add_version(release("upper", "UUUU", "SAME.jar"));
  modrinth.add_version(modrinth_version("forge-only", "FFFF", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"forge"}, {{"f.jar", "f"}}));
  modrinth.add_version(release("needs-gone", "GGGG", "g.jar", {requires_project("MISSING")}));
  modrinth.add_project(test::modrinth_project("MISSING", "missing", "Missing", "mod"));
  // The project exists, but its one release is for Minecraft 1.19.2, so nothing is left to satisfy
  // needs-gone on 1.20.1.
  modrinth.add_version(modrinth_version("old", "MISSING", "1", "2024-01-01T00:00:00Z", {"1.19.2"}, {"fabric"}, {{"m.jar", "m"}}));
  // The '.' makes "b.1" a malformed id, so the dependency is refused as invalid instead of ending
  // in a 404.
  modrinth.add_version(release("bad-dep", "HHHH", "h.jar", {requires_version("b.1")}));
  modrinth.add_version(release("no-project", "bad.project", "p.jar"));
  // The answer carries the id a1 although other-id was requested; a release that does not match
  // its request is refused.
  modrinth.fault("/v2/version/other-id", test::FakeReply::json(release("a1", "AAAA", "alpha.jar").dump()));
  modrinth.fault("/v2/version/limited", test::FakeReply::json(R"({"error":"ratelimited"})", 429));

  const std::string mismatch = "The conversion no longer matches this pack.";
  const std::string incompatible = "A selected mod release is not compatible with this pack.";
  const std::string conflicting = "Selected mods require conflicting dependency versions. Adjust the selection.";
  // A row states only what differs from a fitting pack with two mods. The word "exclude" is
  // matched exactly: with a trailing space it is a malformed choice, while "Exclude" is a
  // well-formed id that the service does not know. Where quiet is false, the number of requests is
  // simply not checked.
  struct Case {
    std::vector<std::string> choices;
    std::string error;
    bool quiet = false;  // refused before any request
    std::string minecraft = "1.20.1";
    std::string runtime = "fabric-standalone";
    std::string loader_id = "fabric-0.15.11";
  } cases[] = {
      {{"a1"}, mismatch, true},
      {{"a1", "b1", "exclude"}, mismatch, true},
      {{"a1", "b1"}, mismatch, true, "1.20.2"},
      {{"a1", "b1"}, mismatch, true, "1.20.1", "fabric"},
      {{"exclude", "exclude"}, "Select at least one mod for conversion.", true},
      {{"a1", "not an id"}, "Choose a Modrinth release for Mod 1 or explicitly exclude it.", true},
      {{"a1", "exclude "}, "Choose a Modrinth release for Mod 1 or explicitly exclude it.", true},
      {{"a1", "Exclude"}, "Modrinth request failed (HTTP 404)."},  // a version id like any other
      {{"a1", ""}, "Choose a Modrinth release for Mod 1 or explicitly exclude it.", true},
      {{"a1", "a2"}, "Choose one release per Modrinth project."},
      {{"needs-b2", "b1"}, conflicting},
      {{"b1", "needs-b2"}, conflicting},
      {{"caps", "exclude"}, "Mod release has an unsafe filename."},
      {{"lower", "upper"}, "Two selected mods use the same filename."},
      {{"forge-only", "a1"}, incompatible},
      {{"other-id", "exclude"}, incompatible},
      {{"needs-gone", "exclude"}, "A required mod dependency is unavailable for this loader."},
      {{"bad-dep", "exclude"}, "Invalid dependency release."},
      {{"no-project", "exclude"}, "Invalid mod project."},
      {{"unknown", "exclude"}, "Modrinth request failed (HTTP 404)."},
      {{"limited", "exclude"}, "Modrinth rate limit reached. Try again shortly."},
      {{"a1", "b1"}, "Pack loader version is missing.", false, "1.20.1", "fabric-standalone", "fabric"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error + " / " + c.choices.front());
    ImportSource source = pack({"Mod 0", "Mod 1"}, c.loader_id);
    const json::Json before = source.manifest;
    // The fake is shared by the cases, so requests of earlier ones are dropped before api_count()
    // is read.
    modrinth.https().clear_requests();
    Profile target = test::profile_of(c.minecraft, c.runtime);
    auto notes = convert_pack_to_modrinth(c.choices, source, target);
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error().message, c.error);
    EXPECT_EQ(source.manifest, before);
    if (c.quiet) {
      EXPECT_EQ(modrinth.api_count(), 0u);
    }
  }

  // A loader id that ends at its '-' gives an empty loader version, which is kept.
  ImportSource source = pack({"Mod 0", "Mod 1"}, "fabric-");
  auto notes = convert_pack_to_modrinth({"a1", "exclude"}, source, profile);
  ASSERT_TRUE(notes) << notes.error().message;
  // The id "fabric" in the last table row has no '-' at all and is refused as having no version.
  EXPECT_EQ(source.manifest["dependencies"]["fabric-loader"], "");
  EXPECT_EQ(*notes, std::vector<std::string>{"Mod 1: excluded during Modrinth conversion"});
}

TEST_F(Conversion, ForgeAndNeoForgePacksNameTheirLoader) {
  // One release lists both loaders, so it fits either pack and the two rounds differ only in
  // loader and profile.
  modrinth.add_version(modrinth_version("f1", "FFFF", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"forge", "neoforge"}, {{"f.jar", "f"}}));
  for (const auto& [loader_id, runtime, key, version] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"forge-47.2.0", "forge", "forge", "47.2.0"}, {"neoforge-20.1.5-beta", "neoforge", "neoforge", "20.1.5-beta"}}) {
    // The id is cut at the first '-', so "neoforge-20.1.5-beta" keeps "20.1.5-beta" as its
    // version. The key is the loader's own name here, without the "-loader" that Fabric gets.
    ImportSource source = pack({"Mod 0"}, loader_id);
    auto notes = convert_pack_to_modrinth({"f1"}, source, test::profile_of("1.20.1", runtime));
    ASSERT_TRUE(notes) << notes.error().message;
    EXPECT_EQ(source.manifest["dependencies"], (json::Json{{"minecraft", "1.20.1"}, {key, version}}));
  }
}

// The chain has 1025 releases, r0 to r1024. The chosen r0 counts as well, so r1023 is the 1024th
// and still fetched, while r1024 is refused before any request for it.
TEST_F(Conversion, StopsAfterAThousandAndTwentyFourReleases) {
  // A chain of releases, each requiring the next by version id.
  for (int i = 0; i <= 1024; ++i)
    modrinth.add_version(release("r" + std::to_string(i), "P" + std::to_string(i), "m" + std::to_string(i) + ".jar",
                                 i < 1024 ? json::Json::array({requires_version("r" + std::to_string(i + 1))}) : json::Json::array()));
  ImportSource source = pack({"Mod 0"});
  auto notes = convert_pack_to_modrinth({"r0"}, source, profile);
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().message, "Too many mod dependencies.");
  EXPECT_EQ(modrinth.count("/v2/version/r1024"), 0u);
  EXPECT_EQ(modrinth.count("/v2/version/r1023"), 1u);
}

TEST(ResolveModRelease, ChecksThePrimaryFile) {
  const json::Json good = release("a1", "AAAA", "alpha.jar");
  // Returns a changed copy of the good release, so cases do not affect each other. A null value
  // removes the key, which is how the table expresses a missing member.
  auto with = [&](const std::string& key, json::Json value) {
    json::Json r = good;
    if (value.is_null()) r["files"][0].erase(key);
    else r["files"][0][key] = std::move(value);
    return r;
  };
  const std::string unsafe = "Mod release has an unsafe filename.";
  const std::string too_large = "Mod download exceeds the size limit.";
  const std::string checksum = "Mod checksum is missing.";
  const std::string cdn = "The download must come from Modrinth's HTTPS CDN.";
  // Rows worth knowing: "files" as an object gives "no files", an empty array "no file". A size
  // that is absent, negative, fractional or text is reported like one that is too large. The URL
  // must have no user part and no port 8443, and con.jar is refused because CON is a reserved
  // device name on Windows. The last digest has the right length but ends in 'g', which is no hex
  // digit.
  struct Case {
    json::Json release;
    std::string error;
  } cases[] = {
      {json::Json{{"id", "a1"}}, "Mod release has no files."},
      {json::Json{{"files", {{"filename", "a.jar"}}}}, "Mod release has no files."},
      {json::Json{{"files", json::Json::array()}}, "Mod release has no file."},
      {with("filename", nullptr), "Mod filename is missing."},
      {with("filename", 5), "Mod filename is missing."},
      {with("filename", "MOD.JAR"), unsafe},
      {with("filename", "sub/a.jar"), unsafe},
      {with("filename", "a\\b.jar"), unsafe},
      {with("filename", "a.jar.disabled"), unsafe},
      {with("filename", "jar"), unsafe},
      {with("filename", "con.jar"), unsafe},
      {with("size", nullptr), too_large},
      {with("size", -1), too_large},
      {with("size", 1.5), too_large},
      {with("size", "12"), too_large},
      {with("size", 268435457), too_large},
      {with("url", nullptr), "Mod URL is missing."},
      {with("url", "http://cdn.modrinth.com/data/a.jar"), cdn},
      {with("url", "https://evil.example/data/a.jar"), cdn},
      {with("url", "https://user@cdn.modrinth.com/data/a.jar"), cdn},
      {with("url", "https://cdn.modrinth.com:8443/data/a.jar"), cdn},
      {with("hashes", nullptr), checksum},
      {with("hashes", {{"sha1", std::string(40, 'a')}}), checksum},
      {with("hashes", {{"sha1", std::string(39, 'a')}, {"sha512", std::string(128, 'a')}}), checksum},
      {with("hashes", {{"sha1", std::string(40, 'a')}, {"sha512", std::string(127, 'a') + "g"}}), checksum},
  };
  for (const auto& c : cases) {
    auto entry = resolve_mod_release(c.release);
    ASSERT_FALSE(entry) << c.release.dump();
    EXPECT_EQ(entry.error().message, c.error) << c.release.dump();
  }

  // The largest size passes, an empty file too; other hash members are copied unchanged.
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{268435456}}) {
    // 268435456 is 256 MiB and still allowed; the table refuses one byte more.
    json::Json r = with("size", size);
    // Stays in capitals, unlike sha1 and sha512, which are turned into lower case.
    r["files"][0]["hashes"]["sha256"] = "ABC";
    auto entry = resolve_mod_release(r);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ((*entry)["fileSize"].get<std::uint64_t>(), size);
    EXPECT_EQ((*entry)["hashes"]["sha256"], "ABC");
  }

  // The primary file wins over an earlier one; without a primary the first is taken.
  json::Json two = modrinth_version("v", "PPPP", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                                    {{"sources.jar", "s", false}, {"main.jar", "m", true}});
  EXPECT_EQ((*resolve_mod_release(two))["path"], "mods/main.jar");
  // The text "true" is not the JSON boolean, so no file counts as primary and the first one is
  // used.
  two["files"][1]["primary"] = "true";
  EXPECT_EQ((*resolve_mod_release(two))["path"], "mods/sources.jar");
}

}  // namespace
}  // namespace velmora
