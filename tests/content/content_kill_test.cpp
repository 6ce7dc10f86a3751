#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "content/commands.h"
#include "content/content_files.h"
#include "content/content_index.h"
#include "content_child.h"
#include "support/modrinth_pack.h"

namespace velmora::test {
namespace {

std::string modpack(const json::Json& files, std::vector<ZipFile> overrides) {
  return modrinth_pack(files, {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}, overrides);
}

// A modpack update run by a separate launcher process that is killed at every rename it makes
// and at random moments: whatever moment it dies, the next content operation finds an index
// that loads, names only files with their recorded digests, and is either the old or the new one.
class InterruptedChanges : public ContentChildFixture {
 protected:
  InterruptedChanges() {
    meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
            FakeReply::json(R"([{"loader":{"version":"0.16.10","stable":true}}])"));
    for (auto [id, title] : {std::pair{"MMMM", "Member"}, {"LLLL", "Library"}, {"NNNN", "Newcomer"}}) add_project(id, title);
    add_project("PACK", "Pack", "modpack");
    publish("m1", "MMMM", "member.jar", jar("member") + std::string(300'000, 'm'));
    publish("m2", "MMMM", "member.jar", jar("member") + std::string(300'000, 'M'));
    publish("l1", "LLLL", "library.jar", jar("library"));
    publish("n1", "NNNN", "newcomer.jar", jar("newcomer") + std::string(200'000, 'n'));
    publish("p1", "PACK", "pack-1.mrpack",
            modpack(json::Json::array({modrinth_pack_file("mods/member.jar", jar("member") + std::string(300'000, 'm')),
                                       modrinth_pack_file("mods/library.jar", jar("library"))}),
                    {{"overrides/config/a.toml", "a=1"}, {"overrides/config/b.toml", "b=1"}, {"overrides/options.txt", "fov:70"}}));
    publish("p2", "PACK", "pack-2.mrpack",
            modpack(json::Json::array({modrinth_pack_file("mods/member.jar", jar("member") + std::string(300'000, 'M')),
                                       modrinth_pack_file("mods/library.jar", jar("library")),
                                       modrinth_pack_file("mods/newcomer.jar", jar("newcomer") + std::string(200'000, 'n'))}),
                    {{"overrides/config/a.toml", "a=2"}, {"overrides/config/c.toml", "c=2"}, {"overrides/options.txt", "fov:70"}}));
  }

  platform::ExitStatus update_in_child(const std::vector<std::string>& wrapper, std::optional<std::uint32_t> kill_after_us = {}) {
    return install_in_child(wrapper, "PACK", "p2", kill_after_us);
  }
  // The next operation's view: what the installed list answers, then the index and its files.
  void expect_consistent(const std::string& moment, const std::string& old_index, const std::string& new_index) {
    auto listed = run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}});
    ASSERT_TRUE(listed.ok()) << moment << ": " << listed.error().message;
    const auto root = instance("fab");
    auto index = load_content_index(root);
    ASSERT_TRUE(index.ok()) << moment << ": " << index.error().message;
    for (const auto& e : index->entries) {
      auto folder = content_folder(root, e.projectType);
      ASSERT_TRUE(folder.ok());
      EXPECT_TRUE(check_installed_file_unchanged(*folder, e).ok()) << moment << ": " << e.filename;
      for (const auto& o : e.overrides) {
        const auto file = root / o.path;
        EXPECT_TRUE(std::filesystem::exists(file) && sha512(read_file(file)) == o.sha512) << moment << ": " << o.path;
      }
    }
    const std::string text = read_file(root / "velmora-content.json");
    EXPECT_TRUE(text == old_index || text == new_index) << moment;
    for (const auto& item : std::filesystem::directory_iterator(root))
      EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-content-")) << moment << ": " << item.path();
    EXPECT_EQ(read_file(root / "config" / "mine.toml"), "mine") << moment;
    EXPECT_EQ(read_file(root / "mods" / "own.jar"), "own") << moment;
  }

  // The instance's files, less the index's staging file that a killed save may leave behind.
  std::map<std::string, std::string> files(const std::filesystem::path& root) const {
    auto all = snapshot(root);
    all.erase("velmora-content.tmp");
    return all;
  }

  // One mod, alpha.jar, installed into the instance.
  void install_alpha() {
    add_project("AAAA", "Alpha");
    publish("a1", "AAAA", "alpha.jar", jar("alpha"));
    ASSERT_TRUE(run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "AAAA"}}).ok());
  }
};

TEST_F(InterruptedChanges, AKilledModpackUpdateLeavesTheOldOrTheNewContentWhole) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_TRUE(run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "PACK"}, {"versionId", "p1"}}).ok());
  write_file(instance("fab") / "config" / "mine.toml", "mine");
  write_file(instance("fab") / "mods" / "own.jar", "own");
  TempDir saved;
  const auto before = saved / "before";
  std::filesystem::copy(instance("fab"), before, std::filesystem::copy_options::recursive);
  const std::string old_index = read_file(instance("fab") / "velmora-content.json");

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(update_in_child({}).success()) << read_file(dir / "child.log");
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::string new_index = read_file(instance("fab") / "velmora-content.json");
  ASSERT_NE(new_index, old_index);
  expect_consistent("unkilled", old_index, new_index);

  // Every rename the update makes, in turn, is where it dies.
  std::size_t kills = 0;
  for (const char* call : {"renameat2", "rename"}) {
    for (int n = 1; n < 40; ++n) {
      restore(before);
      auto status = update_in_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                                     std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)});
      const std::string moment = std::string(call) + " #" + std::to_string(n);
      expect_consistent(moment, old_index, new_index);
      if (!status.signaled) break;
      ++kills;
      // The interrupted update can always be run again to the end.
      ASSERT_TRUE(run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "PACK"}, {"versionId", "p2"}}).ok())
          << moment;
      EXPECT_EQ(read_file(instance("fab") / "velmora-content.json"), new_index) << moment;
    }
  }
  EXPECT_GE(kills, 9u) << "every move of the update was a kill point";

  // And at random moments of the whole run (downloads, checks, moves).
  std::mt19937 random(20261216);
  for (int round = 0; round < 10; ++round) {
    restore(before);
    const auto at = std::uniform_int_distribution<std::uint32_t>(0, static_cast<std::uint32_t>(whole_run.count()))(random);
    update_in_child({}, at);
    expect_consistent("after " + std::to_string(at) + " us", old_index, new_index);
  }
}

// A failed save is rolled back; when putting a set-aside file back fails too, the staging folder
// with the backups stays and is named, and the next content operation finishes the restore.
TEST_F(InterruptedChanges, ABackupThatCouldNotBePutBackIsRestoredByTheNextOperation) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  add_project("AAAA", "Alpha");
  publish("a1", "AAAA", "alpha.jar", jar("alpha"));
  publish("a2", "AAAA", "alpha-2.jar", jar("alpha2"));
  ASSERT_TRUE(run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", "AAAA"}}).ok());
  const auto root = instance("fab");
  const auto before = files(root);

  // strace counts each thread's calls apart. The download's worker renames the checked file into
  // the staging folder; the operation's own thread then renames the journal (rename 1), sets
  // alpha.jar aside (renameat2 1), places alpha-2.jar (renameat2 2), fails the index save
  // (rename 2), and fails putting alpha.jar back as well (renameat2 3).
  auto status = install_in_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat2", "-e",
                                  "inject=rename:error=EIO:when=2", "-e", "inject=renameat2:error=EACCES:when=3"},
                                 "AAAA", "a2");
  EXPECT_EQ(status, (platform::ExitStatus{false, 1}));
  const std::string said = read_file(dir / "child.log");
  EXPECT_EQ(said.rfind("Unable to save installed content. Some backup files remain in " + (root / ".velmora-content-stage-").string(), 0), 0u)
      << said;
  EXPECT_FALSE(std::filesystem::exists(root / "mods" / "alpha.jar"));
  EXPECT_FALSE(std::filesystem::exists(root / "mods" / "alpha-2.jar")) << "what the update placed is gone";

  auto listed = run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}});
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  EXPECT_EQ(files(root), before) << "the backup is back and the staging folder gone";

  // A plain failed save (the restore works) leaves the instance as it was, with no folder left.
  status = install_in_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:error=EIO:when=2"},
                            "AAAA", "a2");
  EXPECT_EQ(status, (platform::ExitStatus{false, 1}));
  EXPECT_EQ(files(root), before);
}

// A disable killed between renaming the file and saving the index: the next operation gives the
// file back the name the index records.
TEST_F(InterruptedChanges, AKilledToggleIsPutBackByTheNextOperation) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_NO_FATAL_FAILURE(install_alpha());
  const auto root = instance("fab");
  const auto before = files(root);
  auto status = install_in_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=1"},
                                 "AAAA", "disable");
  EXPECT_TRUE(status.signaled) << read_file(dir / "child.log");
  EXPECT_TRUE(std::filesystem::exists(root / "mods" / "alpha.jar.disabled"));
  auto toggled = run(&modrinth_toggle_command, "modrinth_toggle", {{"instanceId", "fab"}, {"projectId", "AAAA"}, {"enabled", true}});
  ASSERT_TRUE(toggled.ok()) << toggled.error().message;
  EXPECT_EQ(files(root), before);
}

// An enable or disable killed during its index save, after the file took its new name: the
// installed list, the next reader, gives the file back the name the index records and removes the
// index's staging file the save left behind.
TEST_F(InterruptedChanges, TheInstalledListRepairsAKilledToggle) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_NO_FATAL_FAILURE(install_alpha());
  const auto root = instance("fab");
  for (const bool enable : {false, true}) {
    const std::string change = enable ? "enable" : "disable";
    if (enable) {
      ASSERT_TRUE(run(&modrinth_toggle_command, "modrinth_toggle", {{"instanceId", "fab"}, {"projectId", "AAAA"}, {"enabled", false}}).ok());
    }
    const auto before = snapshot(root);
    ASSERT_EQ(before.count("velmora-content.tmp"), 0u);
    const std::string recorded = enable ? "mods/alpha.jar.disabled" : "mods/alpha.jar";
    const std::string other = enable ? "mods/alpha.jar" : "mods/alpha.jar.disabled";
    // The file's rename is a renameat2; the index save's is the first rename.
    auto status = install_in_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=1"},
                                   "AAAA", change);
    ASSERT_TRUE(status.signaled) << change << ": " << read_file(dir / "child.log");
    ASSERT_TRUE(std::filesystem::exists(root / other)) << change;
    ASSERT_FALSE(std::filesystem::exists(root / recorded)) << change;
    ASSERT_TRUE(std::filesystem::exists(root / "velmora-content.tmp")) << change;

    auto listed = run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}});
    ASSERT_TRUE(listed.ok()) << change << ": " << listed.error().message;
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0]["enabled"], !enable) << change;
    EXPECT_EQ(snapshot(root), before) << change << ": the file has its recorded name and the staging file is gone";
  }
}

// A staging file of the index on its own (a save that died while writing it) is removed by the
// next reader; a folder under that name is not the launcher's and stays.
TEST_F(InterruptedChanges, TheInstalledListRemovesALeftoverIndexStagingFile) {
  ASSERT_NO_FATAL_FAILURE(install_alpha());
  const auto root = instance("fab");
  const auto before = snapshot(root);
  write_file(root / "velmora-content.tmp", "{\"entries\":[");
  ASSERT_TRUE(run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}}).ok());
  EXPECT_EQ(snapshot(root), before);
  std::filesystem::create_directory(root / "velmora-content.tmp");
  ASSERT_TRUE(run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}}).ok());
  EXPECT_TRUE(std::filesystem::is_directory(root / "velmora-content.tmp"));
}

}  // namespace
}  // namespace velmora::test
