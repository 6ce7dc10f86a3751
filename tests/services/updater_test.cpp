// The update state: setters, revisions, the progress hold-back and the JSON form.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "services/updater.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The emitter captures this recorder's address, so the recorder must outlive the updater that
// holds it. Tests read events without the mutex, which works because a setter has emitted by the
// time it returns.
struct Recorder {
  std::mutex mutex;
  std::vector<UpdateState> events;
  UpdateEmitter emitter() {
    return [this](const UpdateState& state) {
      std::lock_guard lock(mutex);
      events.push_back(state);
    };
  }
};

// The updater is declared last because its initializer uses the recorder and the clock. Members
// are destroyed in reverse order, so it is also gone before the recorder its emitter points to.
struct UpdaterTest : ::testing::Test {
  platform::ManualClock clock;
  Recorder recorder;
  Updater updater{"/nonexistent", recorder.emitter(), LauncherIdentity{"1.0.1", 1, {}}, clock};
};

TEST_F(UpdaterTest, NewStateAndItsJson) {
  EXPECT_EQ(json::to_compact(update_state_json(update_state_snapshot(updater))),
            R"({"revision":0,"configured":false,"status":"unconfigured","message":"Update service is not configured.",)"
            R"("version":null,"channel":"stable","downloaded":0,"total":0})");
  set_update_checking(updater, "preview");
  EXPECT_EQ(update_state_snapshot(updater).message, "Checking for updates\xE2\x80\xA6");
  set_update_available(updater, "1.0.2", 9);
  // Two setters ran, hence revision 2. set_update_available takes no channel, so "preview" from
  // the check must survive it.
  EXPECT_EQ(json::to_compact(update_state_json(update_state_snapshot(updater))),
            R"({"revision":2,"configured":true,"status":"available","message":"An update is available.",)"
            R"("version":"1.0.2","channel":"preview","downloaded":0,"total":9})");
}

TEST_F(UpdaterTest, UnchangedStateKeepsItsRevisionAndSendsNothing) {
  set_update_current(updater);
  set_update_current(updater);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(update_state_snapshot(updater).revision, 1u);
}

TEST_F(UpdaterTest, SettersChangeOnlyTheirFields) {
  set_update_checking(updater, "preview");
  set_update_available(updater, "1.0.2", 100);
  // An error keeps the version and total of the offered update, while set_update_unconfigured
  // below drops both and takes a new channel.
  set_update_error(updater, "boom");
  auto state = update_state_snapshot(updater);
  EXPECT_EQ(state.status, "error");
  EXPECT_EQ(state.version, "1.0.2");
  EXPECT_EQ(state.total, 100u);
  set_update_unconfigured(updater, "beta");
  state = update_state_snapshot(updater);
  EXPECT_EQ(state.revision, 4u);
  EXPECT_FALSE(state.configured);
  EXPECT_FALSE(state.version);
  EXPECT_EQ(state.channel, "beta");
  EXPECT_EQ(state.total, 0u);
  // These setters take nothing but the updater, so one table of function pointers fits them. They
  // run in turn on the same state, so each message must replace the one before.
  const std::pair<void (*)(Updater&), std::string> texts[] = {
      {set_update_ready, "Update ready. Restart to install."},
      {set_update_waiting, "Update downloaded. Waiting for Minecraft to close and file operations to finish."},
      {set_update_restarting,
       "Update ready. Installing and restarting the launcher in 10 seconds. Disable Automatic updates in Settings to "
       "cancel."},
      {set_update_restart_disabled, "Update ready. Automatic restart disabled."},
      {set_update_installing, "Installing update and restarting launcher\xE2\x80\xA6"},
      {set_update_downloading, "Downloading update\xE2\x80\xA6"},
  };
  for (const auto& [setter, text] : texts) {
    setter(updater);
    EXPECT_EQ(update_state_snapshot(updater).message, text);
  }
}

TEST_F(UpdaterTest, ProgressIsHeldBackForTwoHundredMilliseconds) {
  set_update_available(updater, "1.0.2", 30);
  set_update_downloading(updater);
  const auto downloading = recorder.events.back().revision;
  for (auto step : {100ms, 50ms, 40ms}) {
    clock.advance(step);
    add_update_progress(updater, 10);
  }
  // 100 ms and 150 ms are held back; at 190 ms the download is complete and goes out.
  ASSERT_EQ(recorder.events.back().downloaded, 30u);
  // Held-back changes still raise the revision: three additions give +3, though only the last is
  // sent. The three events are available, downloading and the finished download.
  EXPECT_EQ(recorder.events.back().revision, downloading + 3);
  EXPECT_EQ(recorder.events.size(), 3u);

  // With no total every progress change waits its turn; 200 ms later it goes out.
  set_update_checking(updater, "stable");
  set_update_downloading(updater);
  const auto before = recorder.events.size();
  // The clock has not moved since the last event, so this stops one nanosecond short of 200 ms;
  // the next advance lands exactly on the limit, which already counts as due.
  clock.advance(199'999'999ns);
  add_update_progress(updater, 1);
  EXPECT_EQ(recorder.events.size(), before);
  EXPECT_EQ(update_state_snapshot(updater).downloaded, 1u);
  clock.advance(1ns);
  add_update_progress(updater, 1);
  ASSERT_EQ(recorder.events.size(), before + 1);
  // The event carries the sum 1 + 1, so the addition that was held back is not lost.
  EXPECT_EQ(recorder.events.back().downloaded, 2u);
}

TEST_F(UpdaterTest, BusyFlagAdmitsOneOperation) {
  {
    // The claim lasts as long as this object. A discarded temporary would release it before the
    // second attempt.
    auto first = claim_update_busy(updater);
    ASSERT_TRUE(first);
    EXPECT_EQ(claim_update_busy(updater).error().message, "An update operation is already running.");
  }
  EXPECT_TRUE(claim_update_busy(updater));
}

}  // namespace
}  // namespace velmora
