// The installation: the launcher's refusals and preparation, and the installer program run for
// real (a launcher stand-in hands its process over and exits; the installed launcher confirms its
// start, or exits at once and is rolled back).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/child_wait.h"
#include "core/running_client.h"
#include "platform/process.h"
#include "services/update_install.h"
#include "update_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using namespace test;

const std::filesystem::path kHelpers = VELMORA_TEST_HELPER_DIR;
const std::filesystem::path kInstaller = std::filesystem::path(VELMORA_LAUNCHER_EXE).parent_path() / "velmora-update-installer";

std::string answer_of(const Status& status) { return status ? "ok" : status.error().message; }

mode_t mode_of(const std::filesystem::path& path) {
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

  InstallRequest request() {
    InstallRequest r;
    r.start = [](const std::vector<std::string>& argv, const std::filesystem::path& log) -> Status {
      platform::ProcessOptions options;
      options.argv = {(kHelpers / "update_launcher_stub").string(), log.string(), argv[0], argv[1]};
      auto stub = platform::start_process(options);
      if (!stub) return stub.error();
      auto ended = stub->wait();
      if (!ended || !ended->success()) return error_from_message("stub failed");
      return {};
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
    return std::filesystem::exists(stage / "install-success.txt") ? "success" : read_file(error);
  }
};

TEST(UpdateInstall, RefusalsLeaveEverythingFree) {
  InstallFixture f;
  ASSERT_EQ(f.check().value().status, "available");
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())), "Download the update first.");
  EXPECT_FALSE(f.store->client_operation.load());
  EXPECT_FALSE(f.updater->busy.load());
  ASSERT_EQ(f.download().value().status, "ready");

  f.store->client_operation = true;
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
            "Wait for the client operation to finish before installing an update.");
  f.store->client_operation = false;

  auto r = f.request();
  r.content_running = [] { return true; };
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, r)),
            "Wait for content downloads to finish before installing an update.");

  f.set_channel("preview");
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
            "Update channel changed. Check for updates again.");
  f.set_channel("stable");

  // A staged file changed after the download: no plan is written.
  const auto stage = f.stage(f.release);
  write_file(stage / "lib/new.txt", "new filx\n");
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
            "Update verification failed. Download again.");
  EXPECT_FALSE(std::filesystem::exists(stage / "install-plan.json"));

  // A launcher folder the user may not write to.
  write_file(stage / "lib/new.txt", "new file\n");
  std::filesystem::permissions(f.app, std::filesystem::perms(0555));
  if (::access(f.app.c_str(), W_OK) != 0) {
    EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
              "This launcher folder is read-only. Install the latest launcher setup into your user folder.");
    EXPECT_FALSE(std::filesystem::exists(stage / "install-plan.json"));
  }
  std::filesystem::permissions(f.app, std::filesystem::perms(0755));

  // A directory where the probe goes: the probe cannot be written, and the directory stays.
  const auto probe = f.app / (".velmora-update-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(probe / "inside");
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
            "This launcher folder is read-only. Install the latest launcher setup into your user folder.");
  EXPECT_TRUE(std::filesystem::is_directory(probe / "inside"));
  EXPECT_FALSE(std::filesystem::exists(stage / "install-plan.json"));
  std::filesystem::remove_all(probe);

  // A staged file swapped for a link to an intact copy outside: the link is removed, never
  // followed, and the file counts as missing.
  const auto outside = f.dir / "outside-new.txt";
  write_file(outside, "new file\n");
  std::filesystem::remove(stage / "lib/new.txt");
  std::filesystem::create_symlink(outside, stage / "lib/new.txt");
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())), "A downloaded update file is missing.");
  EXPECT_FALSE(std::filesystem::exists(stage / "lib/new.txt"));
  EXPECT_EQ(read_file(outside), "new file\n");
  EXPECT_FALSE(std::filesystem::exists(stage / "install-plan.json"));
  EXPECT_FALSE(std::filesystem::exists(stage / "install-pending.txt"));

  // Every refusal left the launcher's files as they were.
  EXPECT_EQ(read_file(f.app / "velmora-launcher"), f.old_launcher);
  EXPECT_EQ(read_file(f.app / "velmora-launcher-window.so"), f.old_window);
  EXPECT_FALSE(std::filesystem::exists(f.app / "lib"));
  EXPECT_FALSE(std::filesystem::exists(f.app / "update-archive"));
  EXPECT_FALSE(f.store->client_operation.load());
  EXPECT_FALSE(f.left);
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "ready");
}

TEST(UpdateInstall, RefusedWhileAGameRuns) {
  InstallFixture f;
  f.ready();
  platform::ProcessOptions options;
  options.argv = {"sleep", "30"};
  auto started = platform::start_process(options);
  ASSERT_TRUE(started);
  auto game = std::make_shared<platform::ChildProcess>(std::move(*started));
  (**f.store->running_clients.lock()).push_back(RunningClient{"inst", game, "", nullptr});
  EXPECT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())),
            "Close client instances before installing an update.");
  EXPECT_TRUE(game->kill());
}

TEST(UpdateInstall, InstallsAndStartsTheNewLauncher) {
  InstallFixture f;
  f.ready();
  ASSERT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())), "ok");
  EXPECT_TRUE(f.left);
  EXPECT_TRUE(f.store->client_operation.load());
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "installing");
  const auto stage = f.stage(f.release);
  auto plan = json::parse_value(read_file(stage / "install-plan.json")).value();
  EXPECT_EQ(plan.at("entries").size(), 3u);
  EXPECT_EQ(plan.at("exe"), (f.app / "velmora-launcher").string());

  ASSERT_EQ(f.verdict(), "success") << read_file(stage / "install.log");
  EXPECT_EQ(read_file(f.app / "velmora-launcher"), f.old_launcher + "\n");
  EXPECT_EQ(read_file(f.app / "velmora-launcher-window.so"), "window part 1.0.2\n");
  EXPECT_EQ(read_file(f.app / "lib/new.txt"), "new file\n");
  EXPECT_EQ(mode_of(f.app / "velmora-launcher"), 0755u);
  EXPECT_EQ(mode_of(f.app / "velmora-launcher-window.so"), 0640u);
  EXPECT_EQ(mode_of(f.app / "lib/new.txt"), 0644u);
  EXPECT_FALSE(std::filesystem::exists(stage / "install-pending.txt"));
  EXPECT_EQ(read_file(f.data / "started-with.txt"), "--data-dir " + f.data.string() + "\n");
  // The old files wait in the archive.
  std::vector<std::filesystem::path> archives;
  for (const auto& entry : std::filesystem::directory_iterator(f.app / "update-archive")) archives.push_back(entry);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(read_file(archives[0] / "velmora-launcher"), f.old_launcher);
  EXPECT_EQ(read_file(archives[0] / "velmora-launcher-window.so"), f.old_window);
  EXPECT_FALSE(std::filesystem::exists(archives[0] / "lib/new.txt"));
}

TEST(UpdateInstall, ANewLauncherThatExitsAtOnceIsRolledBack) {
  InstallFixture f;
  f.ready();
  write_file(f.app / "exit-at-once", "");
  ASSERT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())), "ok");
  const auto verdict = f.verdict();
  EXPECT_TRUE(verdict.starts_with("The updated launcher did not start.")) << verdict;
  EXPECT_EQ(read_file(f.app / "velmora-launcher"), f.old_launcher);
  EXPECT_EQ(read_file(f.app / "velmora-launcher-window.so"), f.old_window);
  EXPECT_EQ(mode_of(f.app / "velmora-launcher-window.so"), 0640u);
  EXPECT_FALSE(std::filesystem::exists(f.app / "lib/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.data / "started-with.txt"));
  const auto stage = f.stage(f.release);
  EXPECT_TRUE(std::filesystem::exists(stage / "install-pending.txt"));
  EXPECT_FALSE(std::filesystem::exists(stage / "install-success.txt"));

  // The next launcher refuses that update for good.
  auto again = f.check();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message.size(), 220u);
}

}  // namespace
}  // namespace velmora
