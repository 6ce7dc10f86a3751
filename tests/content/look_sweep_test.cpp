/*
 * Drives content operations in a child launcher process under strace and checks that no single
 * failed look leaves the instance damaged. The fixture's constructor publishes the releases, the
 * test saves instance states as folders, and looked_at traces one run per scenario to learn which
 * paths to fail. For each path and error, the state is restored, the child runs with that look
 * failing, and expect_whole compares the records with the files. All shared state is on disk: the
 * instance folder that the runs change, and `saved`, which holds the states and the trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include "content/commands.h"
#include "content/content_files.h"
#include "content/content_index.h"
#include "content/worlds.h"
#include "content_child.h"
#include "support/modrinth_pack.h"

namespace velmora::test {
namespace {

// By hand only (VELMORA_LOOK_SWEEP=1, a few hundred traced runs): every path that an operation
// looks at, in turn, cannot be looked at (EIO, then EACCES) while the operation runs in a
// launcher process; then a clean installed list or datapack install runs, and every user file
// and record must be whole: the index loads and names only files with their recorded digests,
// each world record names its ZIP, no file in mods or datapacks is left unrecorded, and no
// change folder is left.
class LookSweep : public ContentChildFixture {
 protected:
  // The releases m1 and m2 share the file name member.jar but differ in bytes, so updating the
  // pack from p1 to p2 has to replace a member under the same name.
  LookSweep() {
    publish_alpha_and_datapacks();
    add_project("BBBB", "Beta");
    publish("b1", "BBBB", "beta.jar", jar("beta"));
    add_project("FFFF", "Fountains", "datapack");
    publish("f1", "FFFF", "fountains.zip", pack_zip("f"), json::Json::array(), {"datapack"});
    meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1", FakeReply::json(R"([{"loader":{"version":"0.16.10","stable":true}}])"));
    add_project("MMMM", "Member");
    add_project("PACK", "Pack", "modpack");
    publish("m1", "MMMM", "member.jar", jar("member"));
    publish("m2", "MMMM", "member.jar", jar("member") + "2");
    // From p1 to p2 the member gains a trailing "2" and config/a.toml goes from a=1 to a=2, while
    // options.txt keeps its content. One update thus meets both changed and unchanged
    // configuration.
    for (const char* version : {"p1", "p2"}) {
      const bool second = std::string(version) == "p2";
      publish(version, "PACK", std::string("pack-") + version + ".mrpack",
              modrinth_pack(json::Json::array({modrinth_pack_file("mods/member.jar", jar("member") + (second ? "2" : ""))}),
                            {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}},
                            {{"overrides/config/a.toml", second ? "a=2" : "a=1"}, {"overrides/options.txt", "fov:70"}}));
    }
  }

  // Every absolute path below the data folder that the operation stats or opens.
  std::vector<std::filesystem::path> looked_at(const std::string& project, const std::string& what) {
    // The trace lies in `saved`, not in the instance, so restoring a state or listing the
    // instance's folders does not meet it.
    const auto trace = saved / "trace.txt";
    // With -f strace also follows threads and child processes, so looks made away from the main
    // thread are recorded too.
    install_in_child({"strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=%stat,%lstat,statx,newfstatat,openat"}, project, what);
    // A path that is looked at many times is kept once, and the sorted order gives the sweep the
    // same sequence for the same set of paths.
    std::set<std::string> paths;
    // The opening quote must stand directly before the data folder, so relative paths and paths
    // elsewhere do not match. The group leaves out the quotes.
    const std::regex quoted("\"(" + dir.path().string() + "[^\"]*)\"");
    std::istringstream lines(read_file(trace));
    // A traced line can name more than one path, hence the inner loop over every match in it.
    for (std::string line; std::getline(lines, line);)
      for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) paths.insert((*it)[1]);
    return {paths.begin(), paths.end()};
  }

  // What must hold after the clean operation, as failures with the moment's name. Until a datapack
  // operation ran on the world, a staging file of its index may remain that could not be looked at.
  void expect_whole(const std::string& moment, bool world_settled) {
    // The list command has to run before anything is read from disk: it is the clean operation
    // that may settle what the failed run left behind.
    auto listed = run(&modrinth_installed_command, "modrinth_installed", {{"instanceId", "fab"}});
    // An ASSERT here leaves only this helper, so the sweep goes on with its next moment after a
    // failure.
    ASSERT_TRUE(listed.ok()) << moment << ": " << listed.error().message;
    auto index = load_content_index(root());
    ASSERT_TRUE(index.ok()) << moment << ": " << index.error().message;
    // own.jar is the user's own file. The test writes it without installing it, so no index entry
    // names it and it must be allowed by hand.
    std::set<std::string> recorded = {"own.jar"};
    for (const auto& e : index->entries) {
      auto folder = content_folder(root(), e.projectType);
      ASSERT_TRUE(folder.ok());
      EXPECT_TRUE(check_installed_file_unchanged(*folder, e).ok()) << moment << ": " << e.filename;
      // The name comes from installed_file_path, the same place the entry's file is looked for,
      // because the listing below compares names as they are on disk.
      recorded.insert(installed_file_path(*folder, e).filename().string());
    }
    // The loop above goes from records to files; this one goes from files to records and catches a
    // JAR that was left behind without an entry.
    for (const auto& item : std::filesystem::directory_iterator(root() / "mods"))
      EXPECT_TRUE(recorded.count(item.path().filename().string())) << moment << ": unrecorded " << item.path();
    EXPECT_EQ(read_file(root() / "mods" / "own.jar"), "own") << moment;
    std::set<std::string> configs;
    for (const auto& e : index->entries)
      for (const auto& o : e.overrides) {
        configs.insert(o.path);
        // A missing configuration file passes, but one that exists must have exactly the content
        // its record names.
        if (std::filesystem::exists(root() / o.path)) {
          EXPECT_EQ(sha512(read_file(root() / o.path)), o.sha512) << moment << ": " << o.path;
        }
      }
    // Both files come from the pack alone. Once its record is gone, for example after the modpack
    // removal, a file still on disk counts as left behind.
    for (const char* file : {"config/a.toml", "options.txt"})
      EXPECT_TRUE(!std::filesystem::exists(root() / file) || configs.count(file)) << moment << ": unrecorded " << file;
    for (const auto& item : std::filesystem::directory_iterator(root()))
      EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-content-") ||
                   item.path().filename().string().starts_with(".datapacks-"))
          << moment << ": " << item.path();
    if (!std::filesystem::exists(datapacks())) return;
    auto packs = load_world_datapack_index(datapacks());
    ASSERT_TRUE(packs.ok()) << moment << ": " << packs.error().message;
    // The user's own ZIP and the index file itself lie in this folder without a record.
    std::set<std::string> zips = {"mine.zip", ".velmora-datapacks.json"};
    if (!world_settled) zips.insert(".velmora-datapacks.tmp");
    for (const auto& p : *packs) {
      zips.insert(p.filename);
      EXPECT_EQ(sha512(read_file(datapacks() / p.filename)), p.sha512) << moment << ": " << p.filename;
    }
    for (const auto& item : std::filesystem::directory_iterator(datapacks()))
      EXPECT_TRUE(zips.count(item.path().filename().string())) << moment << ": unrecorded " << item.path();
    EXPECT_EQ(read_file(datapacks() / "mine.zip"), "mine") << moment;
    // The digest loop cannot notice a record that was lost together with its ZIP, so both projects
    // are asked for by name. The test installs only DDDD, so EEEE must have come with it.
    for (const char* project : {"DDDD", "EEEE"})
      EXPECT_TRUE(std::any_of(packs->begin(), packs->end(), [&](const WorldPack& p) { return p.project == project; }))
          << moment << ": the record of " << project << " is lost";
  }

  TempDir saved;
};

TEST_F(LookSweep, EveryFailedLookLeavesTheContentWhole) {
  if (!std::getenv("VELMORA_LOOK_SWEEP")) GTEST_SKIP() << "set VELMORA_LOOK_SWEEP=1 to run the sweep";
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  // Runs in the test process without any injected failure, unlike install_in_child.
  auto install = [&](const std::string& project, const std::string& version) {
    return run(&modrinth_install_command, "modrinth_install", {{"instanceId", "fab"}, {"projectId", project}, {"versionId", version}});
  };
  ASSERT_TRUE(install("AAAA", "a1").ok());
  ASSERT_TRUE(install("PACK", "p1").ok());
  write_file(root() / "mods" / "own.jar", "own");
  write_file(datapacks() / "mine.zip", "mine");
  ASSERT_TRUE(run(&modrinth_install_datapack_command, "modrinth_install_datapack",
                  {{"instanceId", "fab"}, {"world", "World"}, {"projectId", "DDDD"}, {"versionId", nullptr}})
                  .ok());
  // The order matters: "installed" is copied while AAAA is still enabled, and "disabled" only
  // after the toggle below.
  std::filesystem::copy(root(), saved / "installed", std::filesystem::copy_options::recursive);
  ASSERT_TRUE(run(&modrinth_toggle_command, "modrinth_toggle", {{"instanceId", "fab"}, {"projectId", "AAAA"}, {"enabled", false}}).ok());
  std::filesystem::copy(root(), saved / "disabled", std::filesystem::copy_options::recursive);

  // Each state, and the operation run on it: plain changes, then the settlement of killed ones.
  struct Kill {
    std::string project, what;
    int rename = 0;  // the operation's thread saves its index with this rename
  };
  struct Scenario {
    // `state` is the name of a folder in `saved`. For a killed run that folder does not exist
    // until the loop below creates it.
    std::string name, state, project, what;
    std::optional<Kill> kill;  // the state is "installed" after a killed run of this operation
  };
  const std::vector<Scenario> scenarios = {
      {"update", "installed", "AAAA", "a2", {}},
      {"install", "installed", "BBBB", "-", {}},
      {"removal", "installed", "AAAA", "remove", {}},
      {"disable", "installed", "AAAA", "disable", {}},
      {"enable", "disabled", "AAAA", "enable", {}},
      {"modpack update", "installed", "PACK", "p2", {}},
      {"modpack removal", "installed", "PACK", "remove", {}},
      {"datapack install", "installed", "FFFF", "datapack:World", {}},
      {"list", "installed", "AAAA", "list", {}},
      {"list after a killed update", "killed update", "AAAA", "list", Kill{"AAAA", "a2", 2}},
      {"update after a killed removal", "killed removal", "AAAA", "a2", Kill{"AAAA", "remove", 2}},
      {"list after a killed modpack update", "killed modpack update", "AAAA", "list", Kill{"PACK", "p2", 2}},
      {"removal after a killed disable", "killed disable", "AAAA", "remove", Kill{"AAAA", "disable", 1}},
      {"datapack install after a killed one", "killed datapack", "FFFF", "datapack:World", Kill{"FFFF", "datapack:World", 2}},
  };
  std::size_t runs = 0, paths_total = 0;
  for (const auto& s : scenarios) {
    restore(saved / (s.kill ? "installed" : s.state));
    if (s.kill) {
      // If the child is not killed by a signal, the rename number no longer hits the operation,
      // and the scenario would test nothing; the ASSERT then ends the whole sweep.
      auto killed = install_in_child(killed_at("rename", s.kill->rename), s.kill->project, s.kill->what);
      ASSERT_TRUE(killed.signaled) << s.name << ": " << child_said();
      std::filesystem::remove_all(saved / s.state);
      // The half-finished state is saved once, so all runs of the scenario start from the same
      // bytes instead of from a new kill each time.
      std::filesystem::copy(root(), saved / s.state, std::filesystem::copy_options::recursive);
    }
    // This traced run carries out the operation and changes the instance, which is why each run
    // below restores the state first.
    const auto paths = looked_at(s.project, s.what);
    paths_total += paths.size();
    for (const auto& path : paths) {
      // Four errors are tried per path, so a scenario with 10 paths makes 40 runs.
      for (const char* error : {"EIO", "EACCES", "EMFILE", "ENOMEM"}) {
        const std::string moment = s.name + ", " + path.string() + ", " + error;
        restore(saved / s.state);
        // The child's result is deliberately not checked: the operation may fail or get by without
        // the look, as long as the content is whole afterwards.
        install_in_child(failing_looks(path, error), s.project, s.what);
        ++runs;
        expect_whole(moment, false);
        // A datapack operation must also succeed when it is repeated without the failure, so one
        // failed look may not block the world for good.
        if (s.what.starts_with("datapack:")) {
          EXPECT_TRUE(run(&modrinth_install_datapack_command, "modrinth_install_datapack",
                          {{"instanceId", "fab"}, {"world", "World"}, {"projectId", s.project}, {"versionId", nullptr}})
                          .ok())
              << moment;
        }
        // The second check runs the list again on content that is already settled. Only after a
        // datapack install does it also demand that the staging file is gone.
        expect_whole(moment + ", then again", s.what.starts_with("datapack:"));
      }
    }
  }
  std::printf("swept %zu paths in %zu runs\n", paths_total, runs);
}

}  // namespace
}  // namespace velmora::test
