/*
 * Sends events through a FakeShell that records them, then checks their names, order and payloads.
 * Launch progress takes a second path as well: the step is stored in the Store, whether or not
 * there is a shell to notify.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include "core/store.h"
#include "support/fake_shell.h"

namespace velmora {
namespace {

TEST(Events, EachFunctionSendsItsEventAndTheLaunchStepIsKept) {
  test::FakeShell shell;
  Store store{"/nowhere/launcher-settings.json", default_settings()};
  const LaunchProgress step{"alpha", "downloading", "Preparing Minecraft runtime files", 0, 10};
  emit_launch_progress(store, &shell, step);
  emit_running_instances(&shell, {"alpha", "beta"});
  emit_content_progress(&shell, json::OrderedJson{{"instanceId", "alpha"}});
  emit_update_state(&shell, json::OrderedJson{{"state", "idle"}});
  // A null shell stands for having no window. These two calls record nothing, which leaves four
  // events, yet the first of them still replaces "alpha" with "beta" in the store.
  emit_launch_progress(store, nullptr, LaunchProgress{"beta", "error", "Instance not found.", {}, {}});
  emit_running_instances(nullptr, {});

  auto events = shell.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "launch-progress");
  EXPECT_EQ(events[0].payload, launch_progress_to_json(step));
  EXPECT_EQ(events[1].name, "running-instances");
  EXPECT_EQ(events[1].payload.dump(), R"(["alpha","beta"])");
  EXPECT_EQ(events[2].name, "content-progress");
  EXPECT_EQ(events[3].name, "update-state");
  EXPECT_EQ(events[3].payload.dump(), R"({"state":"idle"})");
  // Without a window the step is still the store's current progress.
  EXPECT_EQ((**store.launch_progress.lock())->instanceId, "beta");
}

}  // namespace
}  // namespace velmora
