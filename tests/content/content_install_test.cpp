/*
 * Runs the install, update, toggle, remove and update check commands against the Modrinth fake and
 * looks at what they leave on disk. A test publishes releases, calls a command through the
 * fixture, and compares the answer text with the files and the index. Refusals matter as much as
 * successes: several tests take a snapshot first and require the same folder afterwards.
 * Dependencies tie the commands together, since they decide what is installed along with a project
 * and what may be disabled or removed.
 */
#include <gtest/gtest.h>

#include "content/commands.h"
#include "content/content_index.h"
#include "content_fixture.h"
#include "platform/child_wait.h"
#include "platform/process.h"

namespace velmora::test {
namespace {

class ContentInstall : public ContentFixture {
 protected:
  // A requires B then C; each a real jar.
  void publish_chain() {
    add_project("AAAA", "Alpha");
    add_project("BBBB", "Beta");
    add_project("CCCC", "Gamma");
    publish("a1", "AAAA", "alpha.jar", jar("alpha"), json::Json::array({requires_project("BBBB"), requires_project("CCCC")}));
    publish("b1", "BBBB", "beta.jar", jar("beta"));
    publish("c1", "CCCC", "gamma.jar", jar("gamma"));
  }
  CommandAnswer install(const std::string& project, const std::string& instance = "fab") {
    return run(&modrinth_install_command, "modrinth_install", {{"instanceId", instance}, {"projectId", project}});
  }
  std::string index_text(const std::string& instance = "fab") const {
    return read_file(this->instance(instance) / "velmora-content.json");
  }
  // The dash at the end of the prefix matters: the lock file .velmora-content.lock may stay and
  // must not be taken for a staging folder. The instance folder has to exist, or the iterator
  // throws.
  bool staging_left(const std::string& instance = "fab") const {
    for (const auto& item : std::filesystem::directory_iterator(this->instance(instance)))
      if (item.path().filename().string().starts_with(".velmora-content-")) return true;
    return false;
  }
};

std::string pretty_entry(const std::string& id, const std::string& title, const std::string& version, const std::string& file,
                         bool dependency, const std::string& sha, const std::vector<std::string>& depends) {
  // Writes dependsOn as the index file does: an empty list stays on one line as [], otherwise each
  // id has its own line, with a comma after all but the last.
  std::string deps = depends.empty() ? "[]" : "[\n";
  for (std::size_t i = 0; i < depends.size(); ++i)
    deps += "        \"" + depends[i] + "\"" + (i + 1 < depends.size() ? ",\n" : "\n");
  if (!depends.empty()) deps += "      ]";
  return "    {\n      \"projectId\": \"" + id + "\",\n      \"title\": \"" + title + "\",\n      \"versionId\": \"" + version +
         "\",\n      \"versionNumber\": \"" + version + ".0\",\n      \"filename\": \"" + file +
         "\",\n      \"enabled\": true,\n      \"dependency\": " + (dependency ? "true" : "false") +
         ",\n      \"sha512\": \"" + sha + "\",\n      \"projectType\": \"mod\",\n      \"iconUrl\": \"\",\n"
         "      \"sourceId\": \"\",\n      \"protected\": false,\n      \"dependsOn\": " + deps +
         ",\n      \"overrides\": []\n    }";
}

TEST_F(ContentInstall, ModWithTwoDependenciesInstallsInPlanOrderWithEvents) {
  publish_chain();
  // Installing by slug must still record the project id AAAA in the index, as the expected text
  // shows.
  auto answer = install("AAAA-slug");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  const auto mods = instance("fab") / "mods";
  for (auto [file, id] : {std::pair{"alpha.jar", "alpha"}, {"beta.jar", "beta"}, {"gamma.jar", "gamma"}})
    EXPECT_EQ(read_file(mods / file), jar(id));
  // Alpha requires BBBB and then CCCC, yet CCCC is installed first: the dependencies are worked
  // off from the end of the list. Alpha's own dependsOn keeps the published order. The dependency
  // flag is true just for the two that were pulled in.
  EXPECT_EQ(index_text(), "{\n  \"entries\": [\n" +
                              pretty_entry("AAAA", "Alpha", "a1", "alpha.jar", false, sha512(jar("alpha")), {"BBBB", "CCCC"}) +
                              ",\n" + pretty_entry("CCCC", "Gamma", "c1", "gamma.jar", true, sha512(jar("gamma")), {}) + ",\n" +
                              pretty_entry("BBBB", "Beta", "b1", "beta.jar", true, sha512(jar("beta")), {}) +
                              "\n  ],\n  \"removed_dependencies\": []\n}");
  std::vector<std::string> ids;
  for (const auto& e : answer.value()) ids.push_back(e["projectId"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"AAAA", "CCCC", "BBBB"}));
  auto size = [](const std::string& id) { return std::to_string(jar(id).size()); };
  // Each file gives one event in which completed equals total, under the resolved project id. The
  // closing installed event carries the id the caller asked for instead, here the slug.
  EXPECT_EQ(event_lines(),
            (std::vector<std::string>{
                R"({"instanceId":"fab","projectId":"AAAA","stage":"downloading","completed":)" + size("alpha") + ",\"total\":" + size("alpha") + "}",
                R"({"instanceId":"fab","projectId":"CCCC","stage":"downloading","completed":)" + size("gamma") + ",\"total\":" + size("gamma") + "}",
                R"({"instanceId":"fab","projectId":"BBBB","stage":"downloading","completed":)" + size("beta") + ",\"total\":" + size("beta") + "}",
                R"({"instanceId":"fab","projectId":"AAAA-slug","stage":"installed"})"}));
  EXPECT_FALSE(staging_left());

  // Nothing changed: the files stay and nothing downloads again.
  const auto cdn_before = modrinth.https().requests().size();
  // The request log still holds the first install, which fetched three files. A total of three
  // after the second install therefore means that it fetched none.
  ASSERT_TRUE(install("AAAA").ok());
  std::size_t cdn = 0;
  for (const auto& r : modrinth.https().requests()) cdn += r.host == "cdn.modrinth.com";
  EXPECT_EQ(cdn, 3u) << "reused files are not fetched again (" << cdn_before << ")";
}

TEST_F(ContentInstall, BadDownloadsLeaveTheInstanceAsItWas) {
  publish_chain();
  // Beta is installed first so that the snapshot holds an index and a mod file, and a failed
  // install of Alpha has something it could damage.
  ASSERT_TRUE(install("BBBB").ok());
  const auto before = snapshot(instance("fab"));
  const std::string path = "/data/AAAA/versions/a1/alpha.jar";
  const std::string body = jar("alpha");
  // The reply announces one byte less than the release metadata says, so the size is refused from
  // the header, before the digest matters.
  FakeReply lying = FakeReply::text(body);
  lying.declared_length = body.size() - 1;
  // Chunked replies announce no length, so the size can only be noticed while reading. One byte
  // too many breaks the declared size; one byte too few ends normally and is caught by the
  // verification.
  FakeReply unsized_longer = FakeReply::text(body + "x");
  unsized_longer.chunked = true;
  FakeReply unsized_shorter = FakeReply::text(body.substr(1));
  unsized_shorter.chunked = true;
  // The target is a real file on the same host, which shows that a redirect isn't followed even
  // there.
  FakeReply redirect = FakeReply::text("", 302);
  redirect.headers = {{"Location", "https://cdn.modrinth.com/data/CCCC/versions/c1/gamma.jar"}};
  const std::vector<std::pair<FakeReply, std::string>> cases = {
      {lying, "Modrinth download size changed."},
      {unsized_longer, "Modrinth download exceeded its declared size."},
      {unsized_shorter, "Modrinth file verification failed."},
      {FakeReply::text(std::string(body.size(), 'x')), "Modrinth file verification failed."},
      {FakeReply::text("gone", 404), "Modrinth download is unavailable."},
      {redirect, "Modrinth download is unavailable."},
  };
  for (const auto& [reply, expected] : cases) {
    FakeReply served = reply;
    served.content_type = "application/java-archive";
    modrinth.https().on("GET", "cdn.modrinth.com", path, served);
    EXPECT_EQ(text(install("AAAA")), expected);
    // The snapshot includes folder names, so a staging folder left behind would fail this too, as
    // would a dependency installed without Alpha.
    EXPECT_EQ(snapshot(instance("fab")), before);
  }
}

TEST_F(ContentInstall, ReleaseMetadataIsRefusedBeforeAnyDownload) {
  add_project("AAAA", "Alpha");
  auto version = modrinth_version("a1", "AAAA", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"alpha.jar", "abc", true}});
  // The host alone isn't enough: another port or a user name in the address is refused as well.
  // The size is one byte over 256 times 1024 times 1024, which is 268,435,456, and the digest is
  // one digit short of 128.
  const std::vector<std::pair<std::function<void(json::Json&)>, std::string>> cases = {
      {[](json::Json& f) { f["url"] = "https://evil.example/alpha.jar"; }, "The download must come from Modrinth's HTTPS CDN."},
      {[](json::Json& f) { f["url"] = "https://cdn.modrinth.com:8443/alpha.jar"; }, "The download must come from Modrinth's HTTPS CDN."},
      {[](json::Json& f) { f["url"] = "https://user@cdn.modrinth.com/alpha.jar"; }, "The download must come from Modrinth's HTTPS CDN."},
      {[](json::Json& f) { f["size"] = 268'435'457; }, "Resource pack exceeds the 256 MB file limit."},
      {[](json::Json& f) { f["hashes"]["sha512"] = std::string(127, 'a'); }, "Modrinth file has no valid SHA512 hash."},
  };
  int n = 0;
  for (const auto& [change, expected] : cases) {
    auto v = version;
    // Releases pile up in the fake, so each case gets an id of its own and asks for it by
    // versionId; otherwise an earlier broken release could be chosen.
    v["id"] = "x" + std::to_string(n++);
    change(v["files"][0]);
    modrinth.add_version(v);
    EXPECT_EQ(text(run(&modrinth_install_command, "modrinth_install",
                       {{"instanceId", "fab"}, {"projectId", "AAAA"}, {"versionId", v["id"]}})),
              expected);
  }
  for (const auto& r : modrinth.https().requests()) EXPECT_NE(r.host, "cdn.modrinth.com");
  EXPECT_FALSE(std::filesystem::exists(instance("fab") / "velmora-content.json"));
}

TEST_F(ContentInstall, SixtyFifthProjectIsRefused) {
  // Builds a chain in which P0 requires P1 and so on up to P64. Starting at P0 gives 65 projects,
  // counting the one asked for; starting at P1 gives 64, which is accepted.
  for (int i = 0; i < 65; ++i) {
    const std::string id = "P" + std::to_string(i);
    add_project(id, id);
    json::Json deps = i + 1 < 65 ? json::Json::array({requires_project("P" + std::to_string(i + 1))}) : json::Json::array();
    publish("v" + std::to_string(i), id, id + ".jar", "x", deps);
  }
  EXPECT_EQ(text(install("P0")), "Too many required dependencies.");
  EXPECT_EQ(text(install("P1")).front(), '[') << "64 projects fit";
}

TEST_F(ContentInstall, EditedFilesAndUnownedFilesAreNeverOverwritten) {
  publish_chain();
  // No index entry owns this file, so the launcher has no claim to the name even though the
  // release uses it.
  write_file(instance("fab") / "mods" / "beta.jar", "mine");
  EXPECT_EQ(text(install("BBBB")), "A local file already uses this content filename. It will not be overwritten.");
  EXPECT_EQ(read_file(instance("fab") / "mods" / "beta.jar"), "mine");
  std::filesystem::remove(instance("fab") / "mods" / "beta.jar");
  ASSERT_TRUE(install("BBBB").ok());
  publish("b2", "BBBB", "beta.jar", jar("beta2"));
  // These bytes no longer match the digest recorded at install, which marks the file as changed by
  // the user.
  write_file(instance("fab") / "mods" / "beta.jar", "edited");
  const auto before = snapshot(instance("fab"));
  EXPECT_EQ(text(run(&modrinth_update_command, "modrinth_update", {{"instanceId", "fab"}, {"projectId", "BBBB"}})),
            "This pack was changed outside the launcher. Its file will not be overwritten.");
  EXPECT_EQ(snapshot(instance("fab")), before);
  EXPECT_EQ(text(run(&modrinth_update_command, "modrinth_update", {{"instanceId", "fab"}, {"projectId", "CCCC"}})),
            "Pack is no longer installed. Refresh Installed content.");
}

TEST_F(ContentInstall, TheLaunchersOwnModIsRefusedOnFabricOnly) {
  add_project("VVVV", "Velmora copy");
  publish("v1", "VVVV", "velmora.jar", jar("velmora"));
  EXPECT_EQ(text(install("VVVV")), "Velmora Mod is already provided by the launcher.");
  EXPECT_FALSE(std::filesystem::exists(instance("fab") / "mods" / "velmora.jar"));
  // The same release is accepted here because fs has the runtime fabric-standalone, while fab has
  // fabric. The refusal depends on the instance and not on the mod alone.
  EXPECT_TRUE(install("VVVV", "fs").ok());
}

TEST_F(ContentInstall, AnotherProcessOrARunningGameRefusesAtOnce) {
  publish_chain();
  // Nothing has been installed yet, and the helper needs the folder to exist for its lock file.
  std::filesystem::create_directories(instance("fab"));
  for (const auto& [lock, expected] : {std::pair{".velmora-content.lock", "Another launcher is changing this instance's content."},
                                       {".velmora-instance.lock", "Close this client before changing installed content."}}) {
    platform::ProcessOptions options;
    options.argv = {helper_program("lock_holder"), (instance("fab") / lock).string(), (dir / "ready").string()};
    // The pipe controls how long the helper lives: it holds the lock until close_input() below,
    // and waiting for its exit makes sure the lock is free before the next round.
    options.input_pipe = true;
    options.output_file = dir / "holder.log";
    auto child = platform::start_process(options);
    ASSERT_TRUE(child.ok());
    // Without this wait the install could run before the helper has the lock, and succeed.
    ASSERT_TRUE(wait_for_file(dir / "ready"));
    EXPECT_EQ(text(install("AAAA")), expected);
    EXPECT_FALSE(std::filesystem::exists(instance("fab") / "mods" / "alpha.jar"));
    child->close_input();
    (void)child->wait();
    // A ready file from the first round would end the next wait too early.
    std::filesystem::remove(dir / "ready");
  }
  EXPECT_TRUE(install("AAAA").ok());
}

TEST_F(ContentInstall, ToggleRemoveAndUpdateCheck) {
  publish_chain();
  ASSERT_TRUE(install("AAAA").ok());
  auto toggle = [&](const std::string& id, bool on) {
    return text(run(&modrinth_toggle_command, "modrinth_toggle", {{"instanceId", "fab"}, {"projectId", id}, {"enabled", on}}));
  };
  auto remove = [&](const std::string& id) {
    return text(run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", id}}));
  };
  EXPECT_EQ(toggle("BBBB", false), "Another enabled pack requires this dependency.");
  EXPECT_EQ(remove("BBBB"), "Another installed pack requires this dependency.");
  // A success is a list and starts with [, while the refusals above start with Another. The checks
  // that follow confirm the effect, as other errors don't start with A either.
  EXPECT_NE(toggle("AAAA", false).front(), 'A');
  EXPECT_TRUE(std::filesystem::exists(instance("fab") / "mods" / "alpha.jar.disabled"));
  // Beta may be disabled now because Alpha, which requires it, is disabled itself. The order can't
  // be reversed: Alpha can't be enabled again while Beta is off.
  EXPECT_NE(toggle("BBBB", false).front(), 'A');
  EXPECT_EQ(toggle("AAAA", true), "Enable this pack's required dependencies first.");
  const auto index_before = index_text();
  EXPECT_NE(toggle("BBBB", false).front(), 'A');
  EXPECT_EQ(index_text(), index_before) << "asking for the present state writes nothing";
  EXPECT_EQ(toggle("ZZZZ", true), "Pack not installed.");

  publish("c2", "CCCC", "gamma.jar", jar("gamma2"));  // listed after c1: c1 stays the first compatible
  // This release is older by date and is listed after b1, so it must not be offered as an update.
  modrinth.add_release(modrinth_version("b0", "BBBB", "0.9", "2023-01-01T00:00:00Z", {"1.20.1"}, {"fabric"},
                                        {{"beta-old.jar", "old", true}}),
                       {{"beta-old.jar", "old", true}});
  auto updates = run(&modrinth_check_updates_command, "modrinth_check_updates", {{"instanceId", "fab"}});
  ASSERT_TRUE(updates.ok()) << updates.error().message;
  for (const auto& e : updates.value()) EXPECT_FALSE(e.contains("updateAvailable")) << e.dump();
  EXPECT_EQ(index_text(), index_before) << "the check saves nothing";

  // Alpha is disabled at this point, so removing it has to delete the .disabled file and not
  // alpha.jar.
  EXPECT_NE(remove("AAAA").front(), 'A');
  EXPECT_FALSE(std::filesystem::exists(instance("fab") / "mods" / "alpha.jar.disabled"));
  EXPECT_TRUE(std::filesystem::exists(instance("fab") / "mods" / "gamma.jar")) << "a mod's dependencies stay";
  EXPECT_FALSE(staging_left());
  EXPECT_EQ(remove("AAAA"), "Pack not installed.");
}

TEST_F(ContentInstall, UpdateCheckMarksANewerFirstRelease) {
  add_project("CCCC", "Gamma");
  publish("c1", "CCCC", "gamma.jar", jar("gamma"));
  ASSERT_TRUE(install("CCCC").ok());
  // Replaces the version list so that c9 stands before the installed c1. The check looks at the
  // first compatible release, which the fake would otherwise list in the order of publishing.
  modrinth.https().on("GET", "api.modrinth.com", "/v2/project/CCCC/version", [&](const FakeRequest&) {
    auto newer = modrinth_version("c9", "CCCC", "9", "2025-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"gamma9.jar", "g9", true}});
    auto older = modrinth_version("c1", "CCCC", "1", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"gamma.jar", "g", true}});
    return FakeReply::json(json::Json::array({newer, older}).dump());
  });
  auto updates = run(&modrinth_check_updates_command, "modrinth_check_updates", {{"instanceId", "fab"}});
  ASSERT_TRUE(updates.ok());
  EXPECT_EQ(updates.value()[0]["updateAvailable"], "c9");
  // A rate limit fails the whole check with its own text, so that it can't be mistaken for a list
  // without updates.
  modrinth.fault("/v2/project/CCCC", FakeReply::json("{}", 429));
  EXPECT_EQ(text(run(&modrinth_check_updates_command, "modrinth_check_updates", {{"instanceId", "fab"}})),
            "Modrinth rate limit reached. Try again shortly.");
}

}  // namespace
}  // namespace velmora::test
