#pragma once
// An update installation in a temporary folder: a launcher folder with an old launcher (a copy of
// the stand-in that confirms its start), its window part and the installer, a release 1.0.2 ready
// to install, the installer program run for real, and pictures of the launcher folder to compare.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_wait.h"
#include "platform/detached_start.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "services/install_steps.h"
#include "services/update_install.h"
#include "update_fixture.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora::test {

inline const std::filesystem::path kHelpers = VELMORA_TEST_HELPER_DIR;
inline const std::filesystem::path kInstaller = std::filesystem::path(VELMORA_LAUNCHER_EXE).parent_path() / "velmora-update-installer";

inline std::string answer_of(const Status& status) { return status ? "ok" : status.error().message; }

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A launcher folder with an old launcher (a copy of the stand-in that confirms its start), its
// window part and the installer; a release 1.0.2 whose launcher is the same stand-in plus a line.
struct InstallFixture : UpdateFixture {
  UpdateRelease release;
  std::string old_launcher, old_window = "window part 1.0.1\n";
  bool left = false;

  InstallFixture() {
    // No failure dialog in tests.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    old_launcher = read_file(kHelpers / "updated_launcher");
    write_file(app / "velmora-launcher", old_launcher);
    std::filesystem::permissions(app / "velmora-launcher", std::filesystem::perms(0755));
    write_file(app / "velmora-launcher-window.so", old_window);
    std::filesystem::permissions(app / "velmora-launcher-window.so", std::filesystem::perms(0640));
    std::filesystem::copy_file(kInstaller, app / "velmora-update-installer");
    release.files = {UpdateFakeFile{"velmora-launcher", old_launcher + "\n", "launcher"},
                     UpdateFakeFile{"velmora-launcher-window.so", "window part 1.0.2\n"},
                     UpdateFakeFile{"lib/new.txt", "new file\n"}};
    fake.publish(release);
  }

  // Starts the installer through a stand-in launcher process, which the installer waits for and
  // which hands the held install.lock down to it, as the launcher does.
  InstallRequest request() {
    InstallRequest r;
    r.start = [](const std::vector<std::string>& argv, const std::filesystem::path& log,
                 const platform::FileLock& lock) -> Status {
      return platform::start_detached_with_pidfd({(kHelpers / "update_launcher_stub").string(), log.string(), argv[0], argv[1]},
                                                 log, lock);
    };
    r.leave = [this](Shell*) { left = true; };
    return r;
  }

  void ready() {
    ASSERT_EQ(check().value().status, "available");
    ASSERT_EQ(download().value().status, "ready");
  }

  // Waits for the installer's verdict in the stage folder.
  std::string verdict() {
    const auto stage = this->stage(release);
    // The error marker is created, then filled by one write: it counts once it holds its text.
    const auto error = stage / "install-error.txt";
    std::error_code ec;
    const bool decided = test::wait_until(
        [&] { return std::filesystem::exists(stage / "install-success.txt") || (std::filesystem::file_size(error, ec) > 0 && !ec); },
        std::chrono::seconds(60));
    if (!decided) return "no verdict";
    // The markers are written one after another while the installer still runs; it holds
    // install.lock until it has written its last one.
    const bool ended = test::wait_until(
        [&] {
          const auto locked = platform::is_locked_by_other(stage / std::string(installer::kLockName));
          return locked && !*locked;
        },
        std::chrono::seconds(60));
    if (!ended) return "the installer wrote its verdict and did not end";
    return std::filesystem::exists(stage / "install-success.txt") ? "success" : read_file(error);
  }
};

// Every file and folder below a launcher folder but the archive: relative path -> mode and the
// content's SHA-256.
using FolderImage = std::map<std::string, std::string>;

inline FolderImage image_of(const std::filesystem::path& folder) {
  FolderImage image;
  for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const auto relative = it->path().lexically_relative(folder).string();
    if (relative == "update-archive") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || !(it->is_directory() || it->is_regular_file())) image[relative] = "special";
    else if (it->is_directory()) image[relative + "/"] = "folder";
    else image[relative] = std::to_string(mode_of(it->path())) + " " + sha256_hex(read_file(it->path()));
  }
  return image;
}

// The differences of two images, for failure messages.
inline std::string differences(const FolderImage& got, const FolderImage& want) {
  std::string text;
  for (const auto& [path, value] : got) {
    auto other = want.find(path);
    if (other == want.end()) text += " extra " + path + ";";
    else if (other->second != value) text += " changed " + path + ";";
  }
  for (const auto& [path, value] : want)
    if (!got.contains(path)) text += " missing " + path + ";";
  return text;
}

// Runs the stage folder's installer on its plan as a child of the test (descriptor 3 is no process
// handle, so the installer waits for the plan's pid, a launcher that has ended already), stopped at its n-th step when n > 0; `tracer` goes in front
// (strace with its options), `env` is added.
inline platform::ExitStatus run_installer(const std::filesystem::path& stage, int stop_at,
                                          const std::vector<std::string>& tracer = {},
                                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
  platform::ProcessOptions options;
  options.argv = tracer;
  for (std::string part : {"/bin/sh", "-c", "exec \"$0\" \"$1\" 3</dev/null"}) options.argv.push_back(part);
  options.argv.push_back((stage / "install-runner").string());
  options.argv.push_back((stage / "install-plan.json").string());
  options.extra_env = {{"VELMORA_INSTALLER_STOP_AT_STEP", std::to_string(stop_at)}};
  options.extra_env.insert(options.extra_env.end(), env.begin(), env.end());
  options.output_file = stage / "install.log";
  auto child = platform::start_process(options);
  if (!child) return {true, -1};
  auto ended = child->wait();
  return ended ? *ended : platform::ExitStatus{true, -1};
}

// Starts the real launcher once on `data` (it settles installations, then ends: no display);
// answers what it printed. `tracer` goes in front (strace with its options).
inline std::string start_launcher_once(const std::filesystem::path& data, const std::vector<std::string>& tracer = {}) {
  TempDir home;
  platform::ProcessOptions options;
  options.argv = tracer;
  for (std::string part : {std::string(VELMORA_LAUNCHER_EXE), std::string("--data-dir"), data.string()}) options.argv.push_back(part);
  options.extra_env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.output_file = home / "output.txt";
  auto launcher = platform::start_process(options);
  if (!launcher) return "not started: " + launcher.error().message;
  auto ended = launcher->wait();
  if (!ended) return "not waited for";
  return read_file(home / "output.txt");
}

// An installation prepared by the launcher (plan, installer copy, pending marker) and not yet
// started, with the launcher folder as it was kept aside, so that each run starts from the same disk.
// `arrange`, when given, changes the old files and the release before the download.
struct PreparedInstall : InstallFixture {
  std::filesystem::path staged;
  std::filesystem::path kept = dir / "kept-app";
  pid_t ended_launcher = -1;
  FolderImage old_image, new_image;

  explicit PreparedInstall(bool new_launcher_exits, const std::function<void(InstallFixture&)>& arrange = {}) {
    if (arrange) {
      arrange(*this);
      fake.publish(release);
    }
    staged = stage(release);
    if (new_launcher_exits) write_file(app / "exit-at-once", "");
    ready();
    auto r = request();
    r.start = [](const std::vector<std::string>&, const std::filesystem::path&, const platform::FileLock&) { return Status{}; };
    EXPECT_EQ(answer_of(start_update_install(*updater, *store, r)), "ok");
    // The plan names a launcher that has ended: a child of this process that exited and is not
    // reaped yet, so its pid names no other process while the fixture lives.
    ended_launcher = ::fork();
    if (ended_launcher == 0) ::_exit(0);
    auto plan = json::parse_value(read_file(staged / "install-plan.json")).value();
    plan["pid"] = ended_launcher;
    write_file(staged / "install-plan.json", json::to_pretty(plan));
    std::filesystem::copy(app, kept, std::filesystem::copy_options::recursive);
    old_image = image_of(app);
    const auto full = run_installer(staged, 0);
    EXPECT_EQ(full, (platform::ExitStatus{false, new_launcher_exits ? 1 : 0})) << read_file(staged / "install.log");
    new_image = image_of(app);
  }

  ~PreparedInstall() {
    if (ended_launcher > 0) ::waitpid(ended_launcher, nullptr, 0);
  }

  // The launcher folder's content as kept (the folder itself stays: it may be a mount point).
  void reset() {
    for (const auto& entry : std::filesystem::directory_iterator(app)) std::filesystem::remove_all(entry.path());
    std::filesystem::copy(kept, app, std::filesystem::copy_options::recursive);
    for (const char* name : {"install-error.txt", "install-success.txt", "install-journal.json", "install.log",
                             "install-confirmed.txt", "install-journal.tmp", "install-success.tmp", "install-error.tmp"})
      std::filesystem::remove(staged / name);
    write_file(staged / "install-pending.txt", "Update installation started");
  }

  bool marked(const char* name) const { return std::filesystem::exists(staged / name); }
  platform::ExitStatus run_installer_at(int step) const { return run_installer(staged, step); }
};

}  // namespace velmora::test
