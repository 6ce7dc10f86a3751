// The settlement of what interrupted imports left, and two launcher processes on one data folder:
// one makes an import's staging folder while the other starts and settles what was left there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "core/settings_save.h"
#include "imports/import_fixtures.h"
#include "imports/unfinished_imports.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// True when some open file description holds the lock on the folder's mark.
bool mark_held(const fs::path& folder) {
  const int fd = ::open((folder / kImportMarkName).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool free = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  ::close(fd);
  return !free;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// A folder an import moved in under an instance's name and never recorded in the settings goes
// only while it holds exactly what the import's mark records it staged; anything else, or a mark
// with no record, keeps it whole, and only the mark goes. A listed one always stays.
TEST(UnfinishedImports, AMovedInFolderGoesOnlyWhileItHoldsExactlyWhatTheImportStaged) {
  using test::read_file;
  using test::write_file;
  const struct {
    std::string name;
    std::function<void(const fs::path&)> since;  // what happened to the folder after the import moved it in
    bool listed;
    bool removed;
  } cases[] = {
      {"untouched", [](const fs::path&) {}, false, true},
      {"a world added", [](const fs::path& f) { write_file(f / "saves/world/level.dat", "played"); }, false, false},
      {"a file added at the top", [](const fs::path& f) { write_file(f / "notes.txt", "mine"); }, false, false},
      {"an empty folder added", [](const fs::path& f) { fs::create_directories(f / "screenshots"); }, false, false},
      {"a file changed in place",
       [](const fs::path& f) {
         write_file(f / "config/a.cfg", "A");  // same size, same inode
         fs::last_write_time(f / "config/a.cfg", fs::last_write_time(f / "config/a.cfg") + std::chrono::seconds(5));
       },
       false, false},
      {"a file replaced by a copy",
       [](const fs::path& f) {
         const auto when = fs::last_write_time(f / "options.txt");
         fs::rename(f / "options.txt", f / "options.old");  // kept meanwhile, so its inode is not reused
         write_file(f / "options.txt", "fov:71");  // same size and time, another inode
         fs::last_write_time(f / "options.txt", when);
         fs::remove(f / "options.old");
       },
       false, false},
      {"a file removed", [](const fs::path& f) { fs::remove(f / "mods/m.jar"); }, false, false},
      {"a link retargeted",
       [](const fs::path& f) {
         fs::remove(f / "latest");
         fs::create_symlink("/elsewhere", f / "latest");
       },
       false, false},
      {"a garbage record", [](const fs::path& f) { write_file(f / kImportMarkName, "velmora-import-record 1\nnonsense\nend\n"); }, false, false},
      {"a record cut short",
       [](const fs::path& f) {
         std::string record = read_file(f / kImportMarkName);
         write_file(f / kImportMarkName, record.substr(0, record.size() - 4));
       },
       false, false},
      {"an empty record (an older import's mark)", [](const fs::path& f) { write_file(f / kImportMarkName, ""); }, false, false},
      {"untouched but listed", [](const fs::path&) {}, true, false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path instances = dir / "instances", folder = instances / "moved";
    write_file(folder / "config/a.cfg", "a");
    write_file(folder / "config/sub/b.cfg", "b");
    write_file(folder / "mods/m.jar", "m");
    write_file(folder / "options.txt", "fov:70");
    fs::create_symlink("config/a.cfg", folder / "latest");
    ASSERT_TRUE(test::mark_as_staged(folder)) << c.name;
    write_file(instances / "mine/saves/world/level.dat", "mine");  // no import's
    c.since(folder);
    auto before = test::tree_of(folder);
    before.erase(std::string(kImportMarkName));
    std::vector<Profile> listed;
    if (c.listed) {
      listed.push_back(test::profile_of("1.20.1", "vanilla"));
      listed.back().id = "moved";
    }

    const auto problems = remove_unfinished_imports(instances, listed);
    EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front().message;
    if (c.removed) {
      EXPECT_FALSE(fs::exists(folder)) << c.name;
    } else {
      EXPECT_EQ(test::tree_of(folder), before) << c.name;
      EXPECT_FALSE(fs::exists(folder / kImportMarkName)) << c.name;
    }
    EXPECT_EQ(read_file(instances / "mine/saves/world/level.dat"), "mine") << c.name;
  }
}

// The other launcher is started at each step of the making in turn and runs its whole start there
// (it settles the instances folder, then ends for want of a display): the import's folder stays,
// under its own name with its mark inside and held, and nothing else is left beside it.
TEST(ImportStaging, ALauncherStartedWhileAnImportMakesItsFolderLeavesIt) {
  test::TempDir dir;
  const fs::path data = dir / "data", instances = data / "instances";
  fs::create_directories(instances);
  ASSERT_TRUE(write_settings_file(data / "launcher-settings.json", default_settings(), false));
  auto start_launcher = [&] {
    platform::ProcessOptions options;
    options.argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + (dir / "home").string(),
                    "XDG_CONFIG_HOME=" + (dir / "home/config").string(), "XDG_DATA_HOME=" + (dir / "home/data").string(),
                    VELMORA_LAUNCHER_EXE, "--data-dir", data.string()};
    options.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    options.output_file = dir / "launcher.log";
    auto child = platform::start_process(options);
    if (!child) return platform::ExitStatus{true, -1};
    auto ended = child->wait();
    return ended ? *ended : platform::ExitStatus{true, -1};
  };

  int stops = 0;
  for (int stop = 1;; ++stop) {
    const std::string name = ".import-" + std::to_string(stop);
    int reached = 0;
    bool stopped = false;
    auto made = ImportMark::make_folder(instances / name, [&] {
      if (++reached != stop) return;
      stopped = true;
      EXPECT_EQ(start_launcher(), (platform::ExitStatus{false, 101})) << "step " << stop << ": " << test::read_file(dir / "launcher.log");
    });
    ASSERT_TRUE(made) << "step " << stop << ": " << made.error().message;
    if (!stopped) break;
    ++stops;
    EXPECT_EQ(names_in(instances), std::set<std::string>{name}) << "step " << stop;
    EXPECT_TRUE(mark_held(instances / name)) << "step " << stop;
    // Let go unfinished, the folder goes.
    { auto gone = std::move(*made); }
    EXPECT_TRUE(names_in(instances).empty()) << "step " << stop;
  }
  EXPECT_EQ(stops, 3) << "the folder made, its mark placed, the folder under its own name";
}

}  // namespace
}  // namespace velmora
