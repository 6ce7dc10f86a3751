// The installation: the launcher's refusals and preparation, and the installer program run for
// real (a launcher stand-in hands its process over and exits; the installed launcher confirms its
// start, or exits at once and is rolled back).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "core/running_client.h"
#include "install_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using namespace test;

// The installer stopped at each of its steps in turn: the next start of a launcher leaves the
// launcher folder whole old or whole new, file by file, with the markers saying which, and a
// second start finds nothing left to do. Until the new launcher has confirmed its start the old
// files come back; a new launcher that exits at once never keeps the new files.
TEST(UpdateInstall, AnInstallerStoppedAtAnyStepIsSettledByTheNextStart) {
  struct Mode {
    const char* what;
    bool new_launcher_exits;
  };
  for (const Mode mode : {Mode{"install", false}, Mode{"rollback", true}}) {
    PreparedInstall f(mode.new_launcher_exits);
    if (mode.new_launcher_exits) {
      ASSERT_EQ(f.new_image, f.old_image) << mode.what << differences(f.new_image, f.old_image);
    } else {
      ASSERT_NE(f.new_image, f.old_image) << mode.what;
    }
    int kept_old = 0, kept_new = 0, step = 1;
    for (;; ++step) {
      f.reset();
      const auto stopped = f.run_installer_at(step);
      if (!stopped.signaled) break;
      ASSERT_EQ(stopped.code, SIGKILL) << mode.what << " step " << step;
      const auto settled = installer::settle_interrupted_installs(f.data);
      ASSERT_EQ(settled.size(), 1u) << mode.what << " step " << step;
      const bool whole_new = settled[0].finished;
      const auto& want = whole_new ? f.new_image : f.old_image;
      const auto got = image_of(f.app);
      EXPECT_EQ(got, want) << mode.what << " step " << step << ":" << differences(got, want);
      EXPECT_EQ(f.marked("install-success.txt"), whole_new) << mode.what << " step " << step;
      EXPECT_EQ(f.marked("install-pending.txt"), !whole_new) << mode.what << " step " << step;
      EXPECT_EQ(f.marked("install-error.txt"), !whole_new) << mode.what << " step " << step;
      EXPECT_FALSE(f.marked("install-journal.json")) << mode.what << " step " << step;
      EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << mode.what << " step " << step;
      EXPECT_EQ(image_of(f.app), want) << mode.what << " step " << step;
      ++(whole_new ? kept_new : kept_old);
    }
    // Three files, each copied, backed up (when there was one) and moved, plus the steps around.
    EXPECT_GT(step, 10) << mode.what;
    EXPECT_GT(kept_old, 0) << mode.what;
    EXPECT_EQ(kept_new > 0, !mode.new_launcher_exits) << mode.what;
  }
}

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

// The installer stopped with the launcher folder a mix of old and new files; a start that is itself
// stopped at any of its steps leaves what the next start completes: whole old files, no copies.
TEST(UpdateInstall, AStartStoppedWhileUndoingAnInstallationIsCompletedByTheNextStart) {
  PreparedInstall f(false);
  struct Stopped {};
  // After the launcher and the window part were moved into place, before the new file was.
  constexpr int kMixed = 9;
  for (int step = 1;; ++step) {
    f.reset();
    ASSERT_TRUE(f.run_installer_at(kMixed).signaled);
    const auto mixed = image_of(f.app);
    ASSERT_NE(mixed, f.old_image);
    ASSERT_NE(mixed, f.new_image);
    int reached = 0;
    bool stopped = false;
    try {
      installer::settle_interrupted_installs(f.data, [&] {
        if (++reached == step) throw Stopped{};
      });
    } catch (const Stopped&) {
      stopped = true;
    }
    const auto settled = installer::settle_interrupted_installs(f.data);
    EXPECT_EQ(settled.size(), stopped ? 1u : 0u) << "step " << step;
    const auto got = image_of(f.app);
    EXPECT_EQ(got, f.old_image) << "step " << step << ":" << differences(got, f.old_image);
    EXPECT_TRUE(f.marked("install-pending.txt")) << "step " << step;
    EXPECT_EQ(read_file(f.staged / "install-error.txt"), installer::kInterruptedText) << "step " << step;
    EXPECT_FALSE(f.marked("install-journal.json")) << "step " << step;
    if (!stopped) break;
  }
}

// A launcher that starts while an installer still works (the new launcher it started, or a second
// start) leaves that installation alone; once the installer is gone, the next start settles it.
TEST(UpdateInstall, AStartLeavesAnInstallationAloneWhileItsInstallerRuns) {
  PreparedInstall f(false);
  f.reset();
  ASSERT_TRUE(f.run_installer_at(9).signaled);
  const auto mixed = image_of(f.app);
  {
    auto installer_at_work = platform::lock_file(f.staged / "install.lock");
    ASSERT_TRUE(installer_at_work);
    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty());
    EXPECT_EQ(image_of(f.app), mixed);
    EXPECT_TRUE(f.marked("install-journal.json"));
  }
  EXPECT_EQ(installer::settle_interrupted_installs(f.data).size(), 1u);
  EXPECT_EQ(image_of(f.app), f.old_image);
}

// The launcher itself settles before it loads its window part: started on the data folder of an
// installation stopped half-way, it leaves the old files in place and the update refused.
TEST(UpdateInstall, TheLauncherSettlesAStoppedInstallationWhenItStarts) {
  PreparedInstall f(false);
  f.reset();
  ASSERT_TRUE(f.run_installer_at(9).signaled);
  ASSERT_NE(image_of(f.app), f.old_image);
  const std::string said = start_launcher_once(f.data);
  EXPECT_NE(said.find("no display"), std::string::npos) << said;
  const auto got = image_of(f.app);
  EXPECT_EQ(got, f.old_image) << differences(got, f.old_image);
  EXPECT_EQ(read_file(f.staged / "install-error.txt"), installer::kInterruptedText);
  EXPECT_FALSE(f.marked("install-journal.json"));
  auto again = f.check();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message.size(), 220u);
}

// An update may bring a new installer: it replaces the installed one like any other file, while
// the installation runs a copy of the installed one under a name of its own.
TEST(UpdateInstall, AnUpdateReplacesTheInstaller) {
  InstallFixture f;
  const std::string old_installer = read_file(f.app / "velmora-update-installer");
  f.release.files.push_back(UpdateFakeFile{"velmora-update-installer", "installer 1.0.2\n"});
  f.fake.publish(f.release);
  f.ready();
  ASSERT_EQ(answer_of(start_update_install(*f.updater, *f.store, f.request())), "ok");
  const auto stage = f.stage(f.release);
  ASSERT_EQ(f.verdict(), "success") << read_file(stage / "install.log");
  EXPECT_EQ(read_file(stage / "install-runner"), old_installer);
  EXPECT_EQ(read_file(f.app / "velmora-update-installer"), "installer 1.0.2\n");
  EXPECT_EQ(mode_of(f.app / "velmora-update-installer") & 0111, 0111u);
  EXPECT_EQ(read_file(f.app / "velmora-launcher"), f.old_launcher + "\n");
}

}  // namespace
}  // namespace velmora
