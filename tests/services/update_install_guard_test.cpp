// What keeps an installation's steps from harming anything else: install.lock held from the
// launcher's pending marker to the installer's end, no settling of an installation that changed
// nothing, no path outside the launcher folder acted on, and every folder flushed before the next
// step relies on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using namespace test;

// Another launcher starting while the installation is handed over (its pending marker written, the
// installer not started yet) and while the installer works finds the installation busy: it neither
// rolls anything back nor writes a marker, and the installation ends as it would have.
TEST(UpdateInstallGuard, AStartDuringTheHandOverLeavesTheInstallationAlone) {
  InstallFixture f;
  f.ready();
  const auto stage = f.stage(f.release);
  auto r = f.request();
  const auto start = r.start;
  bool pending_marked = false, error_marked = true;
  std::size_t settled_in_gap = 99;
  r.start = [&](const std::vector<std::string>& argv, const std::filesystem::path& log, const platform::FileLock& lock) {
    pending_marked = std::filesystem::exists(stage / "install-pending.txt");
    settled_in_gap = installer::settle_interrupted_installs(f.data).size();
    error_marked = std::filesystem::exists(stage / "install-error.txt");
    return start(argv, log, lock);
  };
  ASSERT_EQ(answer_of(start_update_install(*f.updater, *f.store, r)), "ok");
  EXPECT_TRUE(pending_marked);
  EXPECT_EQ(settled_in_gap, 0u);
  EXPECT_FALSE(error_marked);
  // The installer holds the lock from its start to its end: a start now settles nothing either.
  EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty());
  ASSERT_EQ(f.verdict(), "success") << read_file(stage / "install.log");
  EXPECT_EQ(read_file(f.app / "velmora-launcher"), f.old_launcher + "\n");
  EXPECT_EQ(read_file(f.app / "lib/new.txt"), "new file\n");
  EXPECT_FALSE(std::filesystem::exists(stage / "install-error.txt"));
  // The lock went no further than the installer: the new launcher it started holds no copy.
  const std::string inherited = read_file(f.data / "inherited-descriptors.txt");
  EXPECT_EQ(inherited.find(installer::kLockName), std::string::npos) << inherited;
}

// An installation whose journal was never written changed no launcher file: the start that finds
// it leaves every file, rolls nothing back and does not say files were restored.
TEST(UpdateInstallGuard, AStartFindingAnInstallationThatChangedNothingRestoresNothing) {
  struct Case {
    const char* what;
    int stop_at;  // the installer's step it was stopped at; 0: never started
  };
  PreparedInstall f(false);
  for (const Case c : {Case{"the launcher ended before it started the installer", 0},
                       Case{"the installer was stopped holding the lock", 1},
                       Case{"the installer was stopped once the launcher had ended", 2}}) {
    f.reset();
    if (c.stop_at) {
      ASSERT_TRUE(f.run_installer_at(c.stop_at).signaled) << c.what;
    }
    ASSERT_FALSE(f.marked("install-journal.json")) << c.what;
    const auto settled = installer::settle_interrupted_installs(f.data);
    ASSERT_EQ(settled.size(), 1u) << c.what;
    EXPECT_FALSE(settled[0].finished) << c.what;
    EXPECT_EQ(image_of(f.app), f.old_image) << c.what;
    EXPECT_EQ(read_file(f.staged / "install-error.txt"), installer::kNotBegunText) << c.what;
    EXPECT_TRUE(f.marked("install-pending.txt")) << c.what;
    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << c.what;
  }
}

// The text of a file, or "(none)" when there is none.
std::string text_at(const std::filesystem::path& path) {
  return std::filesystem::is_regular_file(path) ? read_file(path) : "(none)";
}

// A plan or journal changed to name a place outside the launcher folder (through "..", outside it
// altogether, or through a linked folder) is never acted on: the installer refuses the plan before
// it changes anything, and a start leaves the installation, its files and that place alone.
TEST(UpdateInstallGuard, PathsOutsideTheLauncherFolderAreNeverActedOn) {
  PreparedInstall f(false);
  const auto victim = f.dir / "victim.txt";
  const auto outside = f.dir / "outside";
  const auto app = f.app.string();
  struct Case {
    const char* what;
    std::size_t entry;  // the plan entry changed (with its journal line when it names a new file)
    std::string target, backup, new_folder;  // empty: unchanged
  };
  const Case cases[] = {
      {"a target climbing out through ..", 2, app + "/lib/../../victim.txt", "", ""},
      {"a target through .. that stays inside", 2, app + "/lib/../lib/new.txt", "", ""},
      {"a backup climbing out through ..", 1, "", app + "/update-archive/../../victim.txt", ""},
      {"a target in a linked folder", 2, app + "/linked/victim.txt", "", ""},
      {"a target that is the launcher folder", 2, app + "/.", "", ""},
      {"a new folder climbing out through ..", 0, "", "", app + "/../outside/empty"},
      {"a new folder outside", 0, "", "", (outside / "empty").string()},
      {"a new folder in a linked folder", 0, "", "", app + "/linked/empty"},
  };
  const std::string original_plan = read_file(f.staged / "install-plan.json");
  for (const Case& c : cases) {
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside / "empty");
    write_file(victim, "victim\n");
    auto plan = json::parse_value(original_plan).value();
    auto& entry = plan["entries"][c.entry];
    const std::string old_target = entry["target"].get<std::string>();
    if (!c.target.empty()) entry["target"] = c.target;
    if (!c.backup.empty()) entry["backup"] = c.backup;
    const bool plan_changed = !c.target.empty() || !c.backup.empty();
    write_file(f.staged / "install-plan.json", plan_changed ? json::to_pretty(plan) : original_plan);

    // The installer refuses such a plan before it changes anything.
    f.reset();
    std::filesystem::create_directory_symlink(outside, f.app / "linked");
    const auto untouched = image_of(f.app);
    if (plan_changed) {
      EXPECT_EQ(f.run_installer_at(0), (platform::ExitStatus{false, 1})) << c.what;
      EXPECT_EQ(text_at(f.staged / "install-error.txt"), "Update verification failed.") << c.what;
      EXPECT_EQ(image_of(f.app), untouched) << c.what;
      EXPECT_EQ(text_at(victim), "victim\n") << c.what;
    }

    // A journal of a mixed launcher folder, written as the installer writes it, then changed.
    write_file(f.staged / "install-plan.json", original_plan);
    f.reset();
    std::filesystem::create_directory_symlink(outside, f.app / "linked");
    constexpr int kMixed = 9;  // the launcher and the window part moved in, the new file not yet
    ASSERT_TRUE(f.run_installer_at(kMixed).signaled) << c.what;
    write_file(f.staged / "install-plan.json", plan_changed ? json::to_pretty(plan) : original_plan);
    auto journal = json::parse_value(read_file(f.staged / "install-journal.json")).value();
    for (auto& file : journal["newFiles"]) {
      if (file == old_target && !c.target.empty()) file = c.target;
    }
    if (!c.new_folder.empty()) journal["newFolders"].push_back(c.new_folder);
    const std::string journal_text = json::to_pretty(journal);
    write_file(f.staged / "install-journal.json", journal_text);
    const auto mixed = image_of(f.app);

    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << c.what;
    EXPECT_EQ(image_of(f.app), mixed) << c.what;
    EXPECT_EQ(text_at(f.staged / "install-journal.json"), journal_text) << c.what;
    EXPECT_FALSE(f.marked("install-error.txt")) << c.what;
    EXPECT_EQ(text_at(victim), "victim\n") << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(outside / "empty")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(outside / "victim.txt")) << c.what;
    std::filesystem::remove(f.app / "linked");
  }
}

// One system call of a traced installer run: its name and the paths it names (a descriptor's
// path for fsync).
struct Call {
  std::string name;
  std::vector<std::filesystem::path> paths;
};

// The successful calls in an `strace -y` log.
std::vector<Call> calls_in(const std::string& log) {
  static const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+0$)");
  static const std::regex quoted(R"re("([^"]*)")re");
  static const std::regex descriptor(R"(\d+<([^>]*)>)");
  std::vector<Call> calls;
  std::istringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    Call call{match[1].str(), {}};
    const std::string args = match[2].str();
    const auto& pattern = call.name == "fsync" ? descriptor : quoted;
    for (auto it = std::sregex_iterator(args.begin(), args.end(), pattern); it != std::sregex_iterator(); ++it) {
      call.paths.emplace_back((*it)[1].str());
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

bool below(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Each change inside the launcher folder (a folder made, a link, a move, a removal) is flushed in
// its folder before the installer relies on it: before the next copy moves over its target, and
// before the journal moves on or goes. Checked on the system calls of a real installer, once
// installing and once rolling back.
TEST(UpdateInstallGuard, EachStepsFolderIsFlushedBeforeTheNextStepReliesOnIt) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  for (const bool rolls_back : {false, true}) {
    const char* what = rolls_back ? "rolling back" : "installing";
    PreparedInstall f(rolls_back);
    f.reset();
    const auto log = f.dir / "trace.log";
    const auto ended = run_installer(
        f.staged, 0,
        {"strace", "-f", "-qq", "-y", "-s", "4096", "-o", log.string(), "-e",
         "trace=mkdir,mkdirat,link,linkat,rename,renameat,renameat2,unlink,unlinkat,rmdir,fsync"},
        {{"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(ended, (platform::ExitStatus{false, rolls_back ? 1 : 0})) << what << read_file(f.staged / "install.log");
    const auto calls = calls_in(read_file(log));
    std::vector<std::filesystem::path> unflushed;  // folders changed since their last flush
    std::size_t changes = 0, checked_moves = 0, checked_journal_steps = 0;
    for (const Call& call : calls) {
      if (call.paths.empty()) continue;
      const auto& last = call.paths.back();
      if (call.name == "fsync") {
        std::erase(unflushed, call.paths[0]);
        continue;
      }
      const bool journal_step = last.filename() == installer::kJournalName;
      const bool onto_target = call.name.starts_with("rename") && call.paths.size() == 2 &&
                               call.paths[0].string().ends_with(".velm-new") && below(f.app, last);
      if (journal_step || onto_target) {
        // A move needs nothing of its own folder (the entry it moves there included) flushed yet.
        auto pending = unflushed;
        if (onto_target) std::erase(pending, call.paths[0].parent_path());
        EXPECT_TRUE(pending.empty()) << what << ": " << call.name << " " << last << " while "
                                     << (pending.empty() ? "" : pending.front().string()) << " is not flushed";
        ++(journal_step ? checked_journal_steps : checked_moves);
      }
      if (below(f.app, last)) {
        ++changes;
        const auto folder = last.parent_path();
        if (std::find(unflushed.begin(), unflushed.end(), folder) == unflushed.end()) unflushed.push_back(folder);
      }
    }
    EXPECT_GE(changes, 8u) << what;
    EXPECT_GE(checked_moves, 3u) << what;
    EXPECT_GE(checked_journal_steps, 3u) << what;
  }
}

}  // namespace
}  // namespace velmora
