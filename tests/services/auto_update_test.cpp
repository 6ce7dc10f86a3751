// Passes of the automatic-update task on a hand-moved clock.

#include <gtest/gtest.h>

#include "core/running_client.h"
#include "platform/process.h"
#include "services/auto_update.h"
#include "update_fixture.h"

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Drives the update task one pass at a time, with time moving only when a test advances the clock.
// The plan lives in the fixture and goes into each pass, so what one pass leaves there is seen by
// the next. Tests change the published release, the settings or the clock, run a pass, then read
// the outcome from the updater's state snapshot and from the request count of the fake server.
// Installation ends in callbacks that count the attempts and can refuse them.
struct AutoFixture : UpdateFixture {
  platform::ManualClock clock;
  AutoUpdatePlan plan;
  int installs = 0;
  bool install_fails = false;
  InstallRequest install;

  AutoFixture() {
    // The callback captures this, so the fixture has to stay where it was built for as long as
    // passes run.
    install.start = [this](const std::vector<std::string>&, const std::filesystem::path&, const platform::FileLock&) -> Status {
      // Counted before the refusal is decided, so installs holds attempts, refused ones included.
      ++installs;
      if (install_fails) return error_from_message("no");
      return {};
    };
    install.leave = [](Shell*) {};
    // The launcher half needs an installer beside the launcher to copy.
    write_file(app / "velmora-update-installer", "#!/bin/sh\n");
  }
  bool pass() { return auto_update_pass(plan, *updater, *store, install, clock); }
  std::string status() { return update_state_snapshot(*updater).status; }
  std::string message() { return update_state_snapshot(*updater).message; }
  void set_automatic(bool on) { (**store->settings.lock()).automaticUpdates = on; }
  std::size_t manifest_requests() { return fake.https().count("GET", "api.velmora.eu", "/launcher/updates/stable.json"); }
};

// Keeps the default version of a release and derives the file list from it, so the two always
// match.
UpdateRelease offered() {
  UpdateRelease r;
  r.files = launcher_update_files(r.version);
  return r;
}

TEST(AutoUpdate, ChecksAtOnceThenEveryHalfHour) {
  AutoFixture f;
  EXPECT_FALSE(f.pass());
  EXPECT_EQ(f.status(), "current");
  EXPECT_EQ(f.manifest_requests(), 1u);
  // 1799 s is one second short of the half hour, so no request may follow; the next second
  // completes 1800 s.
  f.clock.advance(1799s);
  f.pass();
  EXPECT_EQ(f.manifest_requests(), 1u);
  f.clock.advance(1s);
  f.pass();
  EXPECT_EQ(f.manifest_requests(), 2u);
}

TEST(AutoUpdate, UnreadableChannelSettingsWaitTheirPauseToo) {
  AutoFixture f;
  f.set_channel("preview");
  // A lone brace is incomplete JSON, so the channel can no longer be read from the file and the
  // snapshot keeps "preview".
  write_file(f.app / "launcher-update.json", "{");
  f.pass();
  EXPECT_EQ(f.message(), "Invalid update settings.");
  EXPECT_EQ(update_state_snapshot(*f.updater).channel, "preview");
  const auto revision = update_state_snapshot(*f.updater).revision;
  f.clock.advance(1s);
  f.pass();
  // An unchanged revision shows that the pass one second later published nothing new.
  EXPECT_EQ(update_state_snapshot(*f.updater).revision, revision);
}

TEST(AutoUpdate, DownloadsCountsDownAndInstalls) {
  AutoFixture f;
  f.fake.publish(offered());
  // Each of the first three passes makes one step without the clock moving: available, ready,
  // restarting.
  f.pass();
  EXPECT_EQ(f.status(), "available");
  f.pass();
  EXPECT_EQ(f.status(), "ready");
  f.pass();
  EXPECT_EQ(f.status(), "restarting");
  f.clock.advance(5s);
  f.pass();
  EXPECT_EQ(f.status(), "restarting");

  // Switched off five seconds in; on again, a fresh countdown.
  f.set_automatic(false);
  f.pass();
  EXPECT_EQ(f.message(), "Update ready. Automatic restart disabled.");
  f.set_automatic(true);
  f.pass();
  EXPECT_EQ(f.status(), "restarting");
  // Nine seconds into the new countdown. Had the earlier five been carried over, 14 s would have
  // passed the ten-second limit and installed.
  f.clock.advance(9s);
  f.pass();
  EXPECT_EQ(f.installs, 0);

  // A client operation stops the countdown; it starts again once it is over.
  f.store->client_operation = true;
  f.pass();
  EXPECT_EQ(f.message(), "Update downloaded. Waiting for Minecraft to close and file operations to finish.");
  f.store->client_operation = false;
  f.pass();
  EXPECT_EQ(f.status(), "restarting");
  // The countdown began anew with the previous pass, so it needs its full ten seconds; the pass
  // that starts the installation answers true.
  f.clock.advance(10s);
  EXPECT_TRUE(f.pass());
  EXPECT_EQ(f.installs, 1);
  EXPECT_EQ(f.status(), "installing");
}

TEST(AutoUpdate, ARefusedInstallationWaitsForTheNextCheck) {
  AutoFixture f;
  f.fake.publish(offered());
  f.pass();
  f.pass();
  f.pass();
  f.clock.advance(10s);
  f.install_fails = true;
  EXPECT_FALSE(f.pass());
  EXPECT_EQ(f.status(), "error");
  EXPECT_EQ(f.message(), "Unable to start update installation.");
  const auto requests = f.manifest_requests();
  // The wait runs from the refusal. The first check was at 0 s and the refusal at 10 s, so nothing
  // is requested at 1809 s and the next request comes at 1810 s.
  f.clock.advance(1799s);
  f.pass();
  EXPECT_EQ(f.manifest_requests(), requests);
  f.clock.advance(1s);
  f.pass();
  EXPECT_EQ(f.manifest_requests(), requests + 1);
}

TEST(AutoUpdate, ChannelChangeChecksAtOnceAndBusyPassesDoNothing) {
  AutoFixture f;
  f.fake.publish(offered());
  f.pass();
  f.pass();
  ASSERT_EQ(f.status(), "ready");
  // While the updater is busy, a pass must leave the state alone, which the unchanged revision
  // proves.
  f.updater->busy = true;
  const auto revision = update_state_snapshot(*f.updater).revision;
  f.pass();
  EXPECT_EQ(update_state_snapshot(*f.updater).revision, revision);
  f.updater->busy = false;
  f.set_channel("preview");
  // The clock has not moved since the first check, so only the changed channel can have caused
  // this one.
  f.pass();
  EXPECT_EQ(update_state_snapshot(*f.updater).channel, "preview");
}

}  // namespace
}  // namespace velmora
