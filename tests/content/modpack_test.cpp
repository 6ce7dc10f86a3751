/*
 * Installs, updates and removes modpacks through the launcher's commands, against fakes of
 * Modrinth and the Fabric metadata server. Each test builds .mrpack archives in memory, publishes
 * them as releases of the project PACK and installs them into the instance "fab". Results are
 * judged by the answer's text, by snapshots of the instance before and after, and by the requests
 * the fakes recorded. Tests that count requests must clear that record first, because publishing
 * and earlier installs share the same fakes with them.
 */
#include <gtest/gtest.h>

#include "content/commands.h"
#include "content/modpack_archive.h"
#include "content_fixture.h"
#include "runtime/zip_reader.h"
#include "support/modrinth_pack.h"
#include "support/zip_damage.h"

namespace velmora::test {
namespace {

// Every pack asks for Minecraft 1.20.1, and the default loader is one the tests can install with.
// A test passes another loader to provoke a refusal.
std::string mrpack(const json::Json& files, std::vector<ZipFile> extra = {}, const std::string& loader = "0.15.0") {
  return modrinth_pack(files, {{"minecraft", "1.20.1"}, {"fabric-loader", loader}}, extra);
}

// The constructor publishes the member MMMM with one release but gives PACK none, so each test
// decides which pack releases exist. install_pack names the release by its id, so releases
// published earlier in a test do not interfere.
class Modpacks : public ContentFixture {
 protected:
  Modpacks() : meta({"meta.fabricmc.net"}) {
    // The beta is listed first but is not stable, so 0.16.10 is the only stable loader on offer.
    // Packs that ask for 0.15.0 still install, while 0.99.0 is refused.
    meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
            FakeReply::json(R"([{"loader":{"version":"0.17.0-beta.1","stable":false}},{"loader":{"version":"0.16.10","stable":true}}])"));
    add_project("MMMM", "Member");
    publish("m1", "MMMM", "member.jar", jar("member"));
    add_project("PACK", "Pack", "modpack");
  }
  CommandAnswer install_pack(const std::string& version) {
    return run(&modrinth_install_command, "modrinth_install",
               {{"instanceId", "fab"}, {"projectId", "PACK"}, {"versionId", version}});
  }
  // Publishes each archive as a release of the pack and installs it: each is answered with its
  // text and leaves the instance as it was. Content folders may appear on the way, so they exist
  // before; nothing else may.
  void expect_refusals(const std::vector<std::pair<std::string, std::string>>& cases, const std::string& tag) {
    std::filesystem::create_directories(instance("fab") / "modpacks");
    std::filesystem::create_directories(instance("fab") / "mods");
    int n = 0;
    for (const auto& [archive, expected] : cases) {
      // The tag and the counter make the release ids distinct, such as bad0 and bad1, so every
      // install reads its own archive.
      const std::string version = tag + std::to_string(n++);
      publish(version, "PACK", version + ".mrpack", archive, json::Json::array(), {"fabric"});
      // The snapshot is taken anew for each case, so a case that does change the instance fails
      // alone and does not spoil the comparison of the next.
      const auto before = snapshot(instance("fab"));
      EXPECT_EQ(text(install_pack(version)), expected) << version;
      EXPECT_EQ(snapshot(instance("fab")), before) << version;
    }
  }
  HttpsFake meta;
};

// Follows one pack through install, refused update, update, refused removal and removal. Each step
// builds on the files the step before left, so the order cannot be changed.
TEST_F(Modpacks, InstallUpdateAndRemoveKeepConfigurationHonest) {
  const json::Json files = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member"))});
  // config/a.toml is in the archive twice, under overrides and under client-overrides, and both
  // lead to the same file in the instance.
  publish("p1", "PACK", "pack-1.mrpack",
          mrpack(files, {{"overrides/config/a.toml", "a=1"}, {"overrides/config/b.toml", "b=1"},
                         {"client-overrides/config/a.toml", "a=client"}}),
          json::Json::array(), {"fabric"});
  auto first = install_pack("p1");
  ASSERT_TRUE(first.ok()) << first.error().message;
  const auto root = instance("fab");
  EXPECT_EQ(read_file(root / "mods" / "member.jar"), jar("member"));
  EXPECT_EQ(read_file(root / "config" / "a.toml"), "a=client") << "client overrides win";
  EXPECT_EQ(read_file(root / "config" / "b.toml"), "b=1");
  EXPECT_TRUE(std::filesystem::exists(root / "modpacks" / "pack-1.mrpack"));
  // The answer lists the pack first and its member second, and the checks below rely on that
  // order.
  const auto& pack = first.value()[0];
  EXPECT_EQ(pack["dependsOn"], json::Json::array({"MMMM"}));
  // Three archive entries give two records, because the two versions of a.toml share one path.
  EXPECT_EQ(pack["overrides"].size(), 2u);
  // This mark tells a member that came with the pack from content the user chose, and the removal
  // at the end takes the member along.
  EXPECT_EQ(first.value()[1]["dependency"], true);

  // The next release changes a.toml and drops b.toml.
  publish("p2", "PACK", "pack-2.mrpack", mrpack(files, {{"overrides/config/a.toml", "a=2"}}), json::Json::array(), {"fabric"});
  // p2 no longer contains b.toml, so the update would delete it. The edit must stop the whole
  // update, including the harmless change to a.toml.
  write_file(root / "config" / "b.toml", "b=mine");
  // Taken after the edit, so the comparison also proves that the user's text survives the refusal.
  const auto before = snapshot(root);
  EXPECT_EQ(text(install_pack("p2")), "Modpack configuration was edited locally and will not be overwritten.");
  EXPECT_EQ(snapshot(root), before);
  // Writing the old bytes back is enough for the update to pass, so an edit is recognised by
  // content and not by the time of writing.
  write_file(root / "config" / "b.toml", "b=1");
  ASSERT_TRUE(install_pack("p2").ok());
  EXPECT_EQ(read_file(root / "config" / "a.toml"), "a=2");
  EXPECT_FALSE(std::filesystem::exists(root / "config" / "b.toml"));
  EXPECT_FALSE(std::filesystem::exists(root / "modpacks" / "pack-1.mrpack"));

  // Removal is held to the same rule as the update: an edited file stops it.
  write_file(root / "config" / "a.toml", "a=edited");
  EXPECT_EQ(text(run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", "PACK"}})),
            "Modpack configuration was edited locally. Preserve or restore it before removing this pack.");
  // The file must match the release now installed, which is a=2 from p2 and not the a=client of
  // the first install.
  write_file(root / "config" / "a.toml", "a=2");
  auto removed = run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", "PACK"}});
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(text(removed), "[]") << "the pack's dependency members go with it";
  EXPECT_FALSE(std::filesystem::exists(root / "mods" / "member.jar"));
  EXPECT_FALSE(std::filesystem::exists(root / "config" / "a.toml"));
}

// Installing the same pack again, or a release that changes one member, fetches only what changed.
TEST_F(Modpacks, AReinstallReusesUnchangedFiles) {
  add_project("LLLL", "Library");
  publish("l1", "LLLL", "library.jar", jar("library"));
  // A second release of the member under the same file name, so only the digest can tell that
  // member.jar has to be fetched again.
  publish("m2", "MMMM", "member.jar", jar("member-2"));
  const json::Json first = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member")), modrinth_pack_file("mods/library.jar", jar("library"))});
  const json::Json second = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member-2")), modrinth_pack_file("mods/library.jar", jar("library"))});
  publish("p1", "PACK", "pack-1.mrpack", mrpack(first, {{"overrides/config/a.toml", "a=1"}}), json::Json::array(), {"fabric"});
  publish("p2", "PACK", "pack-2.mrpack", mrpack(second, {{"overrides/config/a.toml", "a=1"}}), json::Json::array(), {"fabric"});
  ASSERT_TRUE(install_pack("p1").ok());
  const auto root = instance("fab");
  const auto index_before = read_file(root / "velmora-content.json");
  const auto files_before = snapshot(root);
  // Returns the file names fetched from the CDN since the last call and then empties the request
  // record, so each call reports only what happened in between. The name is what follows the last
  // slash of the path.
  auto cdn_paths = [&] {
    std::vector<std::string> paths;
    for (const auto& r : modrinth.https().requests())
      if (r.host == "cdn.modrinth.com") paths.push_back(r.path.substr(r.path.rfind('/') + 1));
    modrinth.https().clear_requests();
    return paths;
  };
  // Called only to drop the requests of the first install, which would otherwise be counted with
  // the reinstall below.
  cdn_paths();

  ASSERT_TRUE(install_pack("p1").ok());
  EXPECT_EQ(cdn_paths(), std::vector<std::string>{}) << "nothing is fetched again";
  // The index is compared byte for byte, so a reinstall may not even reorder its entries or renew
  // a value in them.
  EXPECT_EQ(read_file(root / "velmora-content.json"), index_before);
  EXPECT_EQ(snapshot(root), files_before);

  ASSERT_TRUE(install_pack("p2").ok());
  // The archive comes first because the list of members is inside it. Then only member.jar
  // follows, since the digest of library.jar is the same in both releases.
  EXPECT_EQ(cdn_paths(), (std::vector<std::string>{"pack-2.mrpack", "member.jar"})) << "the library stays";
  EXPECT_EQ(read_file(root / "mods" / "member.jar"), jar("member-2"));
  EXPECT_EQ(read_file(root / "mods" / "library.jar"), jar("library"));
  EXPECT_EQ(read_file(root / "config" / "a.toml"), "a=1");
}

// Each archive breaks one rule and is otherwise installable, so the expected text shows which
// check refused it.
TEST_F(Modpacks, UnsafeArchivesAreRefusedAndChangeNothing) {
  const json::Json files = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member"))});
  std::vector<ZipFile> many;
  // These entries are empty and harmless in themselves; it is their number, on top of the pack's
  // own index, that must be refused.
  for (int i = 0; i < 10'000; ++i) many.push_back({"x/" + std::to_string(i), "", 0100644, false});
  // The Unix mode 0120777 marks a symbolic link, and the content is its target. The entry's path
  // is an allowed one, so only the mode can give it away.
  ZipFile link{"overrides/config/link.toml", "/etc/passwd", 0120777};
  // The big file has 33,554,433 bytes, one more than 32 MiB (33,554,432). The loader 0.15.0+x is
  // answered as a mismatch with the instance, whereas 0.99.0 is a proper version that no stable
  // release provides.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {mrpack(files, {{"overrides/config/../x.toml", "x"}}), "Modpack contains an unsupported or unsafe override file."},
      {mrpack(files, {link}), "Modpack contains an unsupported or unsafe override file."},
      {mrpack(files, {{"overrides/mods/x.jar", "x"}}), "Modpack contains an unsupported or unsafe override file."},
      {mrpack(files, {{"overrides/config/big.bin", std::string(33'554'433, 'b')}}),
       "Modpack contains an unsupported or unsafe override file."},
      {mrpack(files, many), "Modpack archive has too many entries."},
      {mrpack(files, {}, "0.15.0+x"),
       "This modpack requires a different Minecraft version or loader. Create an instance with its Minecraft version and loader."},
      {mrpack(files, {}, "0.99.0"), "The modpack requires a Fabric loader that is not available as a stable release."},
      {mrpack(json::Json::array({modrinth_pack_file("config/x.toml", "x")})),
       "Modpack downloads outside mods/resourcepacks/shaderpacks are unsupported."},
  };
  expect_refusals(cases, "bad");
}

// A member that does not open, an index or configuration file that does not read, and a
// configuration file whose content is not the size the archive records, each with its own answer.
TEST_F(Modpacks, DamagedArchivesAreAnsweredWithWhatFailed) {
  const json::Json files = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member"))});
  // The text is 202 bytes long, so the change at offset 100 further down falls in the middle of
  // the content.
  const std::string a = "a=" + std::string(200, '1');
  ZipFile stored_a{"overrides/config/a.toml", a, 0100644, false};
  // README.md is entry 1 here, behind the index at entry 0. It is not a configuration file, yet
  // the pack is refused if it cannot be opened.
  const std::string readme = mrpack(files, {{"README.md", "read me"}, stored_a});
  // Entry 1 would be refused for its path alone. Once it is encrypted, the answer is about the ZIP
  // entry instead, which shows that opening the entries is checked before their paths.
  const std::string unsafe = mrpack(files, {{"overrides/mods/x.jar", "x"}});
  const std::string plain = mrpack(files, {stored_a, {"overrides/config/b.toml", "b=1"}});
  const json::Json dependencies{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}};
  // A pack whose index is `size` bytes long.
  const auto index_of = [&](std::size_t size) {
    // Built first only to measure the index without filler. The second build adds the missing
    // bytes as x, which JSON writes as one byte each: with a bare index of 300 bytes, a size of
    // 1,048,577 needs 1,048,277 of them. `size` must not be smaller than the bare index, or the
    // unsigned subtraction wraps.
    const std::string unnamed = modrinth_pack(files, dependencies, {}, "");
    auto bare = ZipReader::open_bytes(unnamed);
    EXPECT_TRUE(bare.ok());
    return modrinth_pack(files, dependencies, {}, std::string(size - bare->entries()[0].size, 'x'));
  };
  // The number after the archive is the entry's position: in `plain`, 0 is the index, 1 is a.toml
  // and 2 is b.toml. The content b=1 has 3 bytes, so the recorded sizes 4 and 2 try a mismatch in
  // both directions. An index of 1,048,577 bytes is one byte over 1 MiB.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with_encrypted_entry(plain, 0), "Modpack index is missing."},
      {with_changed_content(plain, 0, 3), "Invalid modpack index."},
      {index_of(1'048'577), "Modpack index is too large."},
      {with_encrypted_entry(readme, 1), "Invalid modpack ZIP entry."},
      {with_encrypted_entry(unsafe, 1), "Invalid modpack ZIP entry."},
      {with_changed_content(plain, 1, 100), "Unable to read modpack configuration."},
      {with_recorded_size(plain, 2, 4), "Modpack override size mismatch."},
      {with_recorded_size(plain, 2, 2), "Modpack override size mismatch."},
  };
  expect_refusals(cases, "damaged");
  // The counterpart to the refused index that is one byte longer: the limit itself is still
  // allowed. It comes after the refusals because this install does change the instance.
  publish("whole", "PACK", "whole.mrpack", index_of(1'048'576), json::Json::array(), {"fabric"});
  auto whole = install_pack("whole");
  EXPECT_TRUE(whole.ok()) << "an index of exactly 1 MiB: " << whole.error().message;
}

// A first install never replaces a configuration file the user already has.
TEST_F(Modpacks, AFirstInstallLeavesExistingConfigurationAlone) {
  const json::Json files = json::Json::array({modrinth_pack_file("mods/member.jar", jar("member"))});
  write_file(instance("fab") / "config" / "x.toml", "x=mine");
  // a.toml would not be in anyone's way, but it must not appear either. The conflict over x.toml
  // refuses the pack as a whole, and the snapshot comparison shows that nothing was written.
  expect_refusals({{mrpack(files, {{"overrides/config/a.toml", "a=1"}, {"overrides/config/x.toml", "x=pack"}}),
                    "This modpack would overwrite an existing local configuration file."}},
                  "first");
}

// Members are looked up several at once; the answer is still the failure of the first failing
// member in list order, also when a later one fails sooner.
TEST_F(Modpacks, OfSeveralFailingMembersTheFirstListedIsTheAnswer) {
  json::Json resized = modrinth_pack_file("mods/member.jar", jar("member"));
  resized["fileSize"] = jar("member").size() + 1;  // found on Modrinth, rejected after its release resolved
  const json::Json unknown = modrinth_pack_file("mods/ghost.jar", "published nowhere");  // rejected by the first lookup
  // Valid members placed around the failing ones, so that the failures do not sit alone in the
  // list. The two cases use different fillers.
  std::vector<json::Json> fillers;
  for (int i = 0; i < 6; ++i) {
    const std::string id = "FIL" + std::to_string(i);
    add_project(id, "Filler " + std::to_string(i));
    publish("f" + std::to_string(i), id, "filler-" + std::to_string(i) + ".jar", jar("filler" + std::to_string(i)));
    fillers.push_back(modrinth_pack_file("mods/filler-" + std::to_string(i) + ".jar", jar("filler" + std::to_string(i))));
  }
  // In the first case the unknown file fails at its first lookup, sooner than the resized one, yet
  // the resized one is listed earlier and gives the answer. The second case swaps the two, and the
  // answer changes with the order.
  const std::vector<std::pair<json::Json, std::string>> cases = {
      {json::Json::array({fillers[0], fillers[1], resized, unknown, fillers[2]}), "Modpack file does not match its Modrinth release."},
      {json::Json::array({fillers[3], unknown, resized, fillers[4], fillers[5]}), "Modrinth request failed (HTTP 404)."},
  };
  std::filesystem::create_directories(instance("fab") / "modpacks");  // content folders may appear on the way
  // Counts on through both passes, giving order0 to order3, so no release id is published twice.
  int n = 0;
  // The same answers when the digest batch answers, and when it fails and every member is looked up alone.
  for (const bool batch_fails : {false, true}) {
    // The fault is set for the second pass only and stays in place until the test ends.
    if (batch_fails) modrinth.fault("/v2/version_files", FakeReply::json(R"({"error":"internal"})", 500));
    for (const auto& [files, expected] : cases) {
      const std::string version = "order" + std::to_string(n++);
      publish(version, "PACK", version + ".mrpack", mrpack(files), json::Json::array(), {"fabric"});
      const auto before = snapshot(instance("fab"));
      EXPECT_EQ(text(install_pack(version)), expected) << version;
      EXPECT_EQ(snapshot(instance("fab")), before) << version;
    }
  }
}

// Counts digest lookups for one file at a time. The slash at the end of the prefix matters:
// without it the batch path /v2/version_files would be counted too.
std::size_t single_digest_lookups(ModrinthFake& modrinth) {
  std::size_t n = 0;
  for (const auto& r : modrinth.https().requests()) n += r.path.starts_with("/v2/version_file/");
  return n;
}

// Members' releases and projects are asked for in batches; whatever a batch leaves out, or gives
// in a form that cannot be trusted, or a batch that fails, is looked up one member at a time, and
// the installed result is the same as with single lookups only.
TEST_F(Modpacks, BatchLookupsGiveTheResultOfSingleLookups) {
  add_project("LLLL", "Library");
  publish("l1", "LLLL", "library.jar", jar("library"));
  add_project("AAAA", "Addon");
  // The addon requires LLLL, which is also a member of the pack. Without batches this makes four
  // project lookups for three members: one for each member and one for the requirement.
  publish("a1", "AAAA", "addon.jar", jar("addon"), json::Json::array({requires_project("LLLL")}));
  const json::Json files = json::Json::array(
      {modrinth_pack_file("mods/member.jar", jar("member")), modrinth_pack_file("mods/library.jar", jar("library")), modrinth_pack_file("mods/addon.jar", jar("addon"))});
  publish("p1", "PACK", "pack-1.mrpack", mrpack(files, {{"overrides/config/a.toml", "a=1"}}), json::Json::array(), {"fabric"});
  const std::string member = sha512(jar("member")), library = sha512(jar("library")), addon = sha512(jar("addon"));
  // Builds a release as the server would send it, for batch answers written by hand. It has to
  // describe the published release, or the installed result could not equal that of the single
  // lookups.
  const auto release_of = [](const std::string& version, const std::string& project, const std::string& name) {
    return modrinth_version(version, project, version + ".0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                            {{name + ".jar", jar(name), true}});
  };
  const json::Json member_release = release_of("m1", "MMMM", "member");

  // GET /v2/project/{id} of members and of the addon's requirement.
  const auto project_lookups = [&] {
    // The batch path /v2/projects has no slash after "project" and so does not match. Version
    // lists and the pack's own project are left out because they are not member lookups.
    std::size_t n = 0;
    for (const auto& r : modrinth.https().requests())
      n += r.path.starts_with("/v2/project/") && !r.path.ends_with("/version") && r.path != "/v2/project/PACK";
    return n;
  };
  const auto root = instance("fab");
  // One full round: the requests are cleared first so the counts afterwards belong to this round,
  // and the result is taken before the removal, which empties the instance for the next round. The
  // answer's text and the files are returned together for comparison.
  const auto install_and_remove = [&] {
    modrinth.https().clear_requests();
    auto installed = install_pack("p1");
    std::pair result{text(installed), snapshot(root)};
    EXPECT_TRUE(run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", "PACK"}}).ok());
    return result;
  };
  const FakeReply failed = FakeReply::json(R"({"error":"internal"})", 500);
  // With both batches failing, everything is looked up alone. This round is the reference that all
  // the cases below are compared with.
  modrinth.fault("/v2/version_files", failed);
  modrinth.fault("/v2/projects", failed);
  const auto single = install_and_remove();
  // A successful answer is a JSON list. Without this check, a reference that failed could be
  // matched by cases that fail in the same way.
  ASSERT_EQ(single.first.front(), '[') << single.first;
  EXPECT_EQ(single_digest_lookups(modrinth), 3u);
  EXPECT_EQ(project_lookups(), 4u);
  // The faults must be lifted before the table runs, since each case sets at most one of its own.
  modrinth.restore("/v2/version_files");
  modrinth.restore("/v2/projects");

  struct Case {
    std::string name;
    std::string path;
    // Without a value no fault is set and the fake's own answers are used.
    std::optional<FakeReply> reply;
    std::size_t digest_lookups;  // members looked up alone
    std::size_t project_lookups;
  };
  // Only the member is answered, so the library and the addon are looked up alone: two digest
  // lookups, and three for projects, as the addon's requirement is added.
  const json::Json some{{member, member_release}};
  // All three digests are answered, but with the member's release, which has no file with the
  // digest of the library or the addon. Those two answers must be dropped, giving the same counts
  // as when they are left out.
  const json::Json wrong{{member, member_release}, {library, member_release}, {addon, member_release}};
  // A failed digest batch costs all three digest lookups and all four project lookups. If only the
  // project batch fails, the digests still come from their batch and only the four project lookups
  // remain.
  const std::vector<Case> cases = {
      {"all answered", "", std::nullopt, 0, 0},
      {"some left out", "/v2/version_files", FakeReply::json(some.dump()), 2, 3},
      {"release without the file", "/v2/version_files", FakeReply::json(wrong.dump()), 2, 3},
      {"digest batch fails", "/v2/version_files", failed, 3, 4},
      {"digest batch not JSON", "/v2/version_files", FakeReply::text("<html>"), 3, 4},
      {"digest batch a list", "/v2/version_files", FakeReply::json("[]"), 3, 4},
      {"project batch fails", "/v2/projects", failed, 0, 4},
      {"project batch empty", "/v2/projects", FakeReply::json("[]"), 0, 4},
  };
  for (const auto& c : cases) {
    if (c.reply) modrinth.fault(c.path, *c.reply);
    // A plain EXPECT, so the fault is lifted below even when a case fails and the next case starts
    // without it.
    EXPECT_EQ(install_and_remove(), single) << c.name;
    EXPECT_EQ(single_digest_lookups(modrinth), c.digest_lookups) << c.name;
    EXPECT_EQ(project_lookups(), c.project_lookups) << c.name;
    if (c.reply) modrinth.restore(c.path);
  }
}

// A pack of 200 members costs a few batch requests, not several requests per member.
TEST_F(Modpacks, LargePacksAreLookedUpInBatches) {
  json::Json files = json::Json::array();
  // Each member gets a project of its own, so the project batch has 200 different ids to ask for
  // as well.
  for (int i = 0; i < 200; ++i) {
    const std::string id = "BIG" + std::to_string(i), body = jar("big" + std::to_string(i));
    add_project(id, "Big " + std::to_string(i));
    publish("b" + std::to_string(i), id, "big-" + std::to_string(i) + ".jar", body);
    files.push_back(modrinth_pack_file("mods/big-" + std::to_string(i) + ".jar", body));
  }
  publish("p1", "PACK", "pack-1.mrpack", mrpack(files), json::Json::array(), {"fabric"});
  modrinth.https().clear_requests();
  auto installed = install_pack("p1");
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  // The 200 members and the pack itself.
  EXPECT_EQ(installed.value().size(), 201u);
  EXPECT_EQ(modrinth.count("/v2/version_files"), 2u) << "100 digests a request";
  EXPECT_EQ(modrinth.count("/v2/projects"), 2u);
  EXPECT_EQ(single_digest_lookups(modrinth), 0u);
  // The ids travel in the query of the request, so a batch must also stay small enough for its
  // address to keep a reasonable length.
  for (const auto& r : modrinth.requests("/v2/projects")) EXPECT_LT(r.query.size(), 4096u);
  // The two digest batches and two project batches take four of the eight, which leaves four for
  // the pack itself. A lookup per member would exceed this at once.
  EXPECT_LE(modrinth.api_count(), 8u) << "the pack's own project and release, and the batches";
}

}  // namespace
}  // namespace velmora::test
