// Two launcher processes on one data folder: one makes an import's staging folder while the other
// starts and settles what interrupted imports left there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "core/settings_save.h"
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
