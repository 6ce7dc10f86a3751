#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "content/commands.h"
#include "content/content_index.h"
#include "content/worlds.h"
#include "content_child.h"
#include "support/modrinth_pack.h"

namespace velmora::test {
namespace {

// A look at a file that fails for any reason but "no such file" is never taken as the file being
// absent: no change folder, backup, record or user file is lost on it, the operation answers the
// system's reason, and the next operation whose looks work finishes the job.
class FailedLooks : public ContentChildFixture {
 protected:
  FailedLooks() {
    publish_alpha_and_datapacks();
    add_project("FFFF", "Fountains", "datapack");
    publish("f1", "FFFF", "fountains.zip", pack_zip("f"), json::Json::array(), {"datapack"});
  }

  CommandAnswer install(const std::string& project, const std::string& version) {
    return run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", project}, {"versionId", version}});
  }
  CommandAnswer install_datapack(const std::string& project) {
    return run(&modrinth_install_datapack_command, "modrinth_install_datapack",
               {{"instanceId", "fab"}, {"world", "World"}, {"projectId", project}, {"versionId", nullptr}});
  }
  CommandAnswer list() { return run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}}); }

  // The instance's files, less the index's staging file that a killed save may leave behind.
  std::map<std::string, std::string> files() const {
    auto all = snapshot(root());
    all.erase("velmora-content.tmp");
    return all;
  }

  // The one change folder of the kind in the instance folder, or an empty path.
  std::filesystem::path change_folder(const std::string& prefix) const {
    std::filesystem::path found;
    for (const auto& item : std::filesystem::directory_iterator(root()))
      if (item.path().filename().string().starts_with(prefix)) found = item.path();
    return found;
  }

  TempDir saved;
};

// An update of mods/alpha.jar to alpha-2.jar and a removal of alpha.jar, each killed just before
// its index save: the change folder holds the journal and the set-aside file, the index still
// lists alpha.jar. Each look that settling needs fails in turn (the journal, the set-aside file,
// the update's new file, the index); the operation then answers the reason and keeps the folder
// whole, and the next clean operation puts alpha.jar back.
TEST_F(FailedLooks, AnInterruptedChangeKeepsItsFolderUntilItCanBeSettled) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_TRUE(install("AAAA", "a1").ok());
  write_file(root() / "mods" / "own.jar", "own");
  const auto before = files();
  std::filesystem::copy(root(), saved / "installed", std::filesystem::copy_options::recursive);

  struct Change {
    std::string name, what, prefix, set_aside;
  };
  struct Case {
    std::string change, file, error, operation;
  };
  const std::vector<Change> changes = {{"update", "a2", ".velmora-content-stage-", "AAAA.backup"},
                                       {"removal", "remove", ".velmora-content-remove-", "0.backup"}};
  const std::vector<Case> cases = {
      {"update", "journal", "EIO", "list"},        {"update", "journal", "EACCES", "a2"},
      {"update", "set-aside", "EIO", "list"},      {"update", "set-aside", "EACCES", "remove"},
      {"update", "new file", "EIO", "list"},       {"update", "new file", "EACCES", "a2"},
      {"update", "index", "EIO", "list"},          {"update", "index", "EACCES", "a2"},
      {"removal", "journal", "EIO", "list"},       {"removal", "journal", "EACCES", "remove"},
      {"removal", "set-aside", "EIO", "list"},     {"removal", "set-aside", "EACCES", "a2"},
      {"removal", "index", "EIO", "remove"},       {"removal", "index", "EACCES", "list"},
      {"update", "set-aside", "EMFILE", "list"},   {"removal", "journal", "ENOMEM", "a2"},
  };
  for (const auto& change : changes) {
    // The operation's thread renames the journal into place (rename 1) and saves the index (rename 2).
    restore(saved / "installed");
    auto killed = install_in_child(killed_at("rename", 2), "AAAA", change.what);
    ASSERT_TRUE(killed.signaled) << change.name << ": " << child_said();
    const auto folder = change_folder(change.prefix);
    ASSERT_FALSE(folder.empty()) << change.name;
    ASSERT_TRUE(std::filesystem::exists(folder / "journal.json")) << change.name;
    ASSERT_TRUE(std::filesystem::exists(folder / change.set_aside)) << change.name;
    ASSERT_FALSE(std::filesystem::exists(root() / "mods" / "alpha.jar")) << change.name;
    ASSERT_EQ(std::filesystem::exists(root() / "mods" / "alpha-2.jar"), change.name == "update") << change.name;
    std::filesystem::copy(root(), saved / change.name, std::filesystem::copy_options::recursive);
  }
  for (const auto& c : cases) {
    const std::string name = c.change + ", " + c.file + ", " + c.error + ", " + c.operation;
    const Change& change = c.change == "update" ? changes[0] : changes[1];
    restore(saved / change.name);
    const auto folder = change_folder(change.prefix);
    const std::filesystem::path failing = c.file == "journal"     ? folder / "journal.json"
                                          : c.file == "set-aside" ? folder / change.set_aside
                                          : c.file == "new file"  ? root() / "mods" / "alpha-2.jar"
                                                                  : root() / "velmora-content.json";
    const auto interrupted = files();
    auto status = install_in_child(failing_looks(failing, c.error), "AAAA", c.operation);
    EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << name << ": " << child_said();
    const std::string reason = std::strerror(errno_named(c.error));
    EXPECT_NE(child_said().find(reason), std::string::npos) << name << ": " << child_said();
    EXPECT_EQ(files(), interrupted) << name << ": nothing is moved, deleted or saved on a failed look";

    auto listed = list();
    ASSERT_TRUE(listed.ok()) << name << ": " << listed.error().message;
    EXPECT_EQ(files(), before) << name << ": alpha.jar is back, and the folder and any new file gone";
  }
}

// A world's datapack index that cannot be looked at or read fails the install and keeps its
// records; a record whose ZIP cannot be looked at is kept, not forgotten. Then a clean install
// finds every record and file.
TEST_F(FailedLooks, AWorldIndexOrPackThatCannotBeLookedAtLosesNoRecord) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_EQ(text(install_datapack("DDDD")), R"({"files":2})");
  std::filesystem::copy(root(), saved / "two packs", std::filesystem::copy_options::recursive);
  const std::string two = read_file(datapacks() / ".velmora-datapacks.json");

  struct Case {
    std::string file, error;
    bool installs;
  };
  const std::vector<Case> cases = {{".velmora-datapacks.json", "EIO", false},
                                   {".velmora-datapacks.json", "EACCES", false},
                                   {".velmora-datapacks.json", "EMFILE", false},
                                   {"dungeons.zip", "EIO", true},
                                   {"dungeons.zip", "ENOMEM", true}};
  for (const auto& c : cases) {
    const std::string name = c.file + ", " + c.error;
    restore(saved / "two packs");
    auto status = install_in_child(failing_looks(datapacks() / c.file, c.error), "FFFF", "datapack:World");
    if (c.installs) {
      EXPECT_EQ(status, (platform::ExitStatus{false, 0})) << name << ": " << child_said();
    } else {
      EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << name << ": " << child_said();
      EXPECT_NE(child_said().find(std::strerror(errno_named(c.error))), std::string::npos) << name << ": " << child_said();
      EXPECT_EQ(read_file(datapacks() / ".velmora-datapacks.json"), two) << name;
      EXPECT_FALSE(std::filesystem::exists(datapacks() / "fountains.zip")) << name;
    }
    EXPECT_TRUE(change_folder(".datapacks-").empty()) << name;

    EXPECT_EQ(text(install_datapack("FFFF")), c.installs ? R"({"files":0})" : R"({"files":1})") << name;
    const std::string index = read_file(datapacks() / ".velmora-datapacks.json");
    for (const char* project : {"DDDD", "EEEE", "FFFF"})
      EXPECT_NE(index.find(std::string("\"project\": \"") + project + "\""), std::string::npos) << name << ": " << index;
    EXPECT_EQ(read_file(datapacks() / "dungeons.zip"), pack_zip("d")) << name;
    EXPECT_EQ(read_file(datapacks() / "engine.zip"), pack_zip("e")) << name;
    EXPECT_EQ(read_file(datapacks() / "fountains.zip"), pack_zip("f")) << name;
  }
}

// A datapack install killed at each rename it makes (placing its ZIPs, saving the world's index):
// the next operation on the instance (here the installed list) settles its .datapacks- folder, the
// ZIPs it placed taken back out unless the saved index records them, and the same install then
// goes through whole.
TEST_F(FailedLooks, AKilledDatapackInstallIsSettledByTheNextOperation) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  write_file(datapacks() / "mine.zip", "mine");
  std::filesystem::copy(root(), saved / "world", std::filesystem::copy_options::recursive);
  std::size_t kills = 0;
  for (const char* call : {"renameat2", "rename"}) {
    for (int n = 1; n < 12; ++n) {
      const std::string moment = std::string(call) + " #" + std::to_string(n);
      restore(saved / "world");
      auto status = install_in_child(killed_at(call, n), "DDDD", "datapack:World");
      if (!status.signaled) {
        EXPECT_TRUE(status.success()) << moment << ": " << child_said();
        break;
      }
      ++kills;
      // The installed list settles the folder: the ZIPs it placed are recorded or gone again.
      ASSERT_TRUE(list().ok()) << moment;
      EXPECT_TRUE(change_folder(".datapacks-").empty()) << moment;
      EXPECT_FALSE(std::filesystem::exists(datapacks() / ".velmora-datapacks.tmp")) << moment;
      const auto recorded = load_world_datapack_index(datapacks());
      ASSERT_TRUE(recorded.ok()) << moment;
      for (const auto& item : std::filesystem::directory_iterator(datapacks())) {
        const std::string name = item.path().filename().string();
        EXPECT_TRUE(name == "mine.zip" || name == ".velmora-datapacks.json" ||
                    std::any_of(recorded->begin(), recorded->end(), [&](const WorldPack& p) { return p.filename == name; }))
            << moment << ": unrecorded " << name;
      }
      const std::string answer = text(install_datapack("DDDD"));
      EXPECT_TRUE(answer == R"({"files":2})" || answer == R"({"files":0})") << moment << ": " << answer;
      EXPECT_TRUE(change_folder(".datapacks-").empty()) << moment;
      const std::string index = read_file(datapacks() / ".velmora-datapacks.json");
      EXPECT_NE(index.find("dungeons.zip"), std::string::npos) << moment << ": " << index;
      EXPECT_NE(index.find("engine.zip"), std::string::npos) << moment << ": " << index;
      EXPECT_EQ(read_file(datapacks() / "dungeons.zip"), pack_zip("d")) << moment;
      EXPECT_EQ(read_file(datapacks() / "engine.zip"), pack_zip("e")) << moment;
      EXPECT_EQ(read_file(datapacks() / "mine.zip"), "mine") << moment;
    }
  }
  EXPECT_GE(kills, 4u) << "placing both ZIPs and saving the index were kill points";
}

// "An installed pack is missing." is said only when the file is not there; a look or an open that
// fails otherwise names the file and the system's reason.
TEST_F(FailedLooks, OnlyAMissingFileIsReportedAsMissing) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_TRUE(install("AAAA", "a1").ok());
  const auto file = root() / "mods" / "alpha.jar";
  const auto before = files();
  struct Case {
    std::string error, calls, said;
  };
  const std::vector<Case> cases = {
      {"EIO", "%stat,%lstat,statx,newfstatat,openat", "Unable to look at " + file.string() + ": Input/output error."},
      {"EACCES", "%stat,%lstat,statx,newfstatat,openat", "Unable to look at " + file.string() + ": Permission denied."},
      {"EMFILE", "openat", "Unable to open installed pack " + file.string() + ": Too many open files."},
      {"ENOMEM", "openat", "Unable to open installed pack " + file.string() + ": Cannot allocate memory."},
  };
  for (const auto& c : cases) {
    auto status = install_in_child(failing_looks(file, c.error, c.calls), "AAAA", "remove");
    EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << c.error;
    EXPECT_EQ(child_said(), c.said + "\n") << c.error;
    EXPECT_EQ(files(), before) << c.error;
  }
  std::filesystem::remove(file);
  EXPECT_EQ(text(run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", "AAAA"}})),
            "An installed pack is missing.");
}


// A modpack's configuration file that cannot be looked at stops its removal (it is not passed
// over as gone and left behind unrecorded), and a content folder of a new instance that cannot be
// looked at stops the indexing of imported files (its files are not left unmanaged). Each time
// the files and the index stay as they were, and the same operation then goes through.
TEST_F(FailedLooks, ALookThatFailsInAModpackOrAnImportedFolderChangesNothing) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1", FakeReply::json(R"([{"loader":{"version":"0.16.10","stable":true}}])"));
  add_project("MMMM", "Member");
  add_project("PACK", "Pack", "modpack");
  publish("m1", "MMMM", "member.jar", jar("member"));
  publish("p1", "PACK", "pack-1.mrpack",
          modrinth_pack(json::Json::array({modrinth_pack_file("mods/member.jar", jar("member"))}),
                        {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}},
                        {{"overrides/config/a.toml", "a=1"}, {"overrides/options.txt", "fov:70"}}));
  ASSERT_TRUE(install("PACK", "p1").ok());
  std::filesystem::copy(root(), saved / "pack", std::filesystem::copy_options::recursive);

  struct Case {
    std::string what, path, error;
  };
  const std::vector<Case> cases = {{"remove", "config/a.toml", "EIO"},
                                   {"remove", "config/a.toml", "EACCES"},
                                   {"remove", "options.txt", "EIO"},
                                   {"index", "mods", "EIO"},
                                   {"index", "resourcepacks", "EACCES"}};
  for (const auto& c : cases) {
    const std::string name = c.what + ", " + c.path + ", " + c.error;
    restore(saved / "pack");
    std::filesystem::create_directories(root() / "resourcepacks");
    const auto start = files();
    auto status = install_in_child(failing_looks(root() / c.path, c.error), "PACK", c.what);
    EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << name << ": " << child_said();
    EXPECT_NE(child_said().find(std::strerror(errno_named(c.error))), std::string::npos) << name << ": " << child_said();
    EXPECT_EQ(files(), start) << name;
    EXPECT_EQ(install_in_child({}, "PACK", c.what), (platform::ExitStatus{false, 0})) << name << ": " << child_said();
    if (c.what == "remove") {
      EXPECT_FALSE(std::filesystem::exists(root() / "config" / "a.toml")) << name;
      EXPECT_FALSE(std::filesystem::exists(root() / "options.txt")) << name;
    } else {
      auto index = load_content_index(root());
      ASSERT_TRUE(index.ok()) << name;
      ASSERT_EQ(index->entries.size(), 1u) << name;
      EXPECT_EQ(index->entries[0].filename, "member.jar") << name;
    }
  }
}

}  // namespace
}  // namespace velmora::test
