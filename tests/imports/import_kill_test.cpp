#include <gtest/gtest.h>

#include <map>

#include "core/settings_file.h"
#include "core/settings_save.h"
#include "imports/import_fixtures.h"
#include "imports/import_instance.h"
#include "imports/unfinished_imports.h"
#include "platform/process.h"
#include "support/modrinth_pack.h"
#include "util/json_write.h"
#include "core/store.h"

namespace velmora {
namespace {

using test::read_file;
using test::tree_of;
using test::write_file;
namespace fs = std::filesystem;

// An import run by a separate process that is killed at exact system calls, then a start of the
// launcher: whatever call it died at, the instance is listed and whole or gone without a trace,
// and folders no import made are left alone.
class KilledImport : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::path instances = data / "instances";
  fs::path settings_file = data / "launcher-settings.json";
  fs::path runtimes = dir / "runtimes";
  fs::path source = dir / "pack.mrpack";

  void SetUp() override {
    write_file(runtimes / "catalog.json",
               json::Json{{"versions", json::Json::array({{{"version", "1.20.1"}, {"directory", "native-1.20.1"}}})}}.dump());
    write_file(runtimes / "loader-catalog.json", json::Json{{"1.20.1", {{"fabric-standalone", "stable"}}}}.dump());
    write_file(runtimes / "loader-instance-guard.jar", "guard");
    std::vector<test::ZipFile> members;
    for (int i = 0; i < 6; ++i) members.push_back({"overrides/config/sub" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".cfg", std::string(5000, char('a' + i))});
    members.push_back({"overrides/options.txt", "fov:70"});
    write_file(source, test::modrinth_pack(json::Json::array(), {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}}, members));
    fs::create_directories(data);
    ASSERT_TRUE(write_settings_file(settings_file, default_settings(), false));
    // What no import made: a staging-like folder without the mark and an unlisted instance folder.
    write_file(instances / ".import-1" / "mine.txt", "mine");
    write_file(instances / "unlisted" / "config" / "own.cfg", "own");
  }

  platform::ExitStatus run(const std::vector<std::string>& wrapper, const std::vector<std::string>& argv) {
    platform::ProcessOptions options;
    options.argv = wrapper;
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    options.output_file = dir / "child.log";
    fs::remove(options.output_file);
    options.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok()) << (child ? "" : child.error().message);
    if (!child) return {};
    auto status = child->wait();
    return status ? *status : platform::ExitStatus{};
  }

  platform::ExitStatus import(const std::vector<std::string>& wrapper = {}) {
    return run(wrapper, {VELMORA_TEST_HELPER_DIR "/import_child", settings_file.string(), runtimes.string(),
                         source.string(), "imported"});
  }

  // A normal start without a display: it settles the data folder, then ends for want of a display.
  platform::ExitStatus start_launcher() {
    return run({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + (dir / "home").string(),
                "XDG_CONFIG_HOME=" + (dir / "home/config").string(), "XDG_DATA_HOME=" + (dir / "home/data").string()},
               {VELMORA_LAUNCHER_EXE, "--data-dir", data.string()});
  }

  bool listed() {
    auto settings = load_settings_file(settings_file);
    EXPECT_TRUE(settings) << settings.error().message;
    return settings && find_profile(settings->profiles, "imported");
  }

  void expect_untouched_neighbours(const std::string& moment) {
    EXPECT_EQ(read_file(instances / ".import-1" / "mine.txt"), "mine") << moment;
    EXPECT_EQ(read_file(instances / "unlisted" / "config" / "own.cfg"), "own") << moment;
    for (const auto& item : fs::directory_iterator(instances)) {
      const std::string name = item.path().filename().string();
      EXPECT_TRUE(name == ".import-1" || name == "unlisted" || name == "imported") << moment << ": " << name << " was left";
    }
  }

  void reset(const std::string& settings_text) {
    fs::remove_all(instances / "imported");
    write_file(settings_file, settings_text);
  }
};

TEST_F(KilledImport, AnyKillLeavesAListedWholeInstanceOrNothingAfterTheNextStart) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  const std::string settings_before = read_file(settings_file);
  ASSERT_TRUE(import().success()) << read_file(dir / "child.log");
  const auto whole = tree_of(instances / "imported");
  ASSERT_TRUE(listed());
  EXPECT_EQ(whole.count(std::string(kImportMarkName)), 0u);
  EXPECT_EQ(whole.at("config/sub1/f3.cfg"), std::string(5000, 'd'));
  reset(settings_before);

  std::size_t kills = 0;
  for (const char* call : {"mkdir", "mkdirat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "fsync", "ftruncate"}) {
    for (int n = 1; n < 40; ++n) {
      const std::string moment = std::string(call) + " #" + std::to_string(n);
      auto status = import({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                            std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)});
      if (!status.signaled) {
        ASSERT_TRUE(status.success()) << moment << ": " << read_file(dir / "child.log");
        reset(settings_before);
        break;
      }
      ++kills;
      EXPECT_EQ(start_launcher(), (platform::ExitStatus{false, 101})) << moment << ": " << read_file(dir / "child.log");
      expect_untouched_neighbours(moment);
      if (listed()) {
        EXPECT_EQ(tree_of(instances / "imported"), whole) << moment;
      } else {
        EXPECT_FALSE(fs::exists(instances / "imported")) << moment;
        // The same import runs again to the end.
        EXPECT_TRUE(import().success()) << moment << ": " << read_file(dir / "child.log");
        EXPECT_EQ(tree_of(instances / "imported"), whole) << moment;
      }
      reset(settings_before);
    }
  }
  EXPECT_GE(kills, 6u) << "the import's folder creations, moves, flushes and the mark's removal were kill points";
}

// A later import settles what a killed one left, as a start does, and leaves a running import's
// folders and unmarked folders alone.
TEST_F(KilledImport, LeftoversAreSettledByTheNextImportOnlyWhenNoImportHoldsThem) {
  auto marked = [&](const fs::path& folder) {
    write_file(folder / "config" / "x.cfg", "x");
    write_file(folder / kImportMarkName, "");
  };
  marked(instances / ".import-2");                 // a killed import's staging folder
  // Renamed into place, never recorded, holding just what the import staged.
  write_file(instances / "orphan" / "config" / "x.cfg", "x");
  ASSERT_TRUE(test::mark_as_staged(instances / "orphan"));
  fs::create_directories(instances / ".import-3");  // a removal killed before its last step
  // Recorded in the settings, killed before the mark went: the instance stays, the mark goes.
  Settings settings = default_settings();
  Profile kept = test::profile_of("1.20.1", "fabric-standalone");
  kept.id = "recorded";
  settings.profiles.push_back(kept);
  ASSERT_TRUE(write_settings_file(settings_file, settings, true));
  marked(instances / "recorded");
  // A running import (this process stands in for it) holds its mark.
  auto running = ImportMark::make_folder(instances / ".import-4");
  ASSERT_TRUE(running) << running.error().message;
  write_file(instances / ".import-4" / "config" / "y.cfg", "y");

  ASSERT_TRUE(import().success()) << read_file(dir / "child.log");
  EXPECT_FALSE(fs::exists(instances / ".import-2"));
  EXPECT_FALSE(fs::exists(instances / ".import-3"));
  EXPECT_FALSE(fs::exists(instances / "orphan"));
  EXPECT_EQ(read_file(instances / "recorded" / "config" / "x.cfg"), "x");
  EXPECT_FALSE(fs::exists(instances / "recorded" / kImportMarkName));
  EXPECT_EQ(read_file(instances / ".import-4" / "config" / "y.cfg"), "y");
  EXPECT_TRUE(fs::exists(instances / ".import-4" / kImportMarkName));
  EXPECT_EQ(read_file(instances / ".import-1" / "mine.txt"), "mine");
  EXPECT_EQ(read_file(instances / "unlisted" / "config" / "own.cfg"), "own");
  EXPECT_TRUE(fs::exists(instances / "imported" / "config" / "sub0" / "f0.cfg"));
  EXPECT_FALSE(fs::exists(instances / "imported" / kImportMarkName));

  // Once the running import lets go without finishing, its folder goes with it.
  { auto gone = std::move(*running); }
  EXPECT_FALSE(fs::exists(instances / ".import-4"));
}

// An export run by a separate process that is killed at exact system calls: whatever call it died
// at, the same export run again succeeds and leaves only finished archives in the exports folder.
TEST(KilledExport, TheNextExportLeavesOnlyFinishedArchives) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  test::TempDir dir;
  const fs::path data = dir / "data", settings_file = data / "launcher-settings.json", exports = data / "exports";
  Settings settings = default_settings();
  Profile plain = test::profile_of("1.20.1", "vanilla");
  plain.id = "plain";
  settings.profiles.push_back(plain);
  fs::create_directories(data);
  ASSERT_TRUE(write_settings_file(settings_file, settings, false));
  for (int i = 0; i < 40; ++i) write_file(data / "instances/plain/config" / ("c" + std::to_string(i) + ".toml"), std::string(20000, char('a' + i % 26)));
  write_file(exports / "notes.txt", "mine");

  auto run = [&](const std::vector<std::string>& wrapper) {
    platform::ProcessOptions options;
    options.argv = wrapper;
    for (std::string arg : {std::string(VELMORA_TEST_HELPER_DIR "/export_child"), settings_file.string(), std::string("plain")})
      options.argv.push_back(arg);
    options.output_file = dir / "child.log";
    fs::remove(options.output_file);
    options.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok());
    if (!child) return platform::ExitStatus{};
    auto status = child->wait();
    return status ? *status : platform::ExitStatus{};
  };
  // Only finished archives of "plain" and the user's own file.
  auto expect_only_finished = [&](const std::string& moment) {
    for (const auto& item : fs::directory_iterator(exports)) {
      const std::string name = item.path().filename().string();
      EXPECT_TRUE(name == "notes.txt" || (name.starts_with("plain-") && name.ends_with(".mrpack"))) << moment << ": " << name;
    }
    EXPECT_EQ(read_file(exports / "notes.txt"), "mine") << moment;
  };

  ASSERT_TRUE(run({}).success()) << read_file(dir / "child.log");
  std::size_t kills = 0;
  for (const char* call : {"rename", "renameat2", "fsync", "ftruncate"}) {
    for (int n = 1; n < 20; ++n) {
      const std::string moment = std::string(call) + " #" + std::to_string(n);
      auto status = run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                         std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)});
      if (!status.signaled) break;
      ++kills;
      ASSERT_TRUE(run({}).success()) << moment << ": " << read_file(dir / "child.log");
      expect_only_finished(moment);
    }
  }
  EXPECT_GE(kills, 2u) << "libzip's move of its copy and the archive's move into place were kill points";
}

}  // namespace
}  // namespace velmora
