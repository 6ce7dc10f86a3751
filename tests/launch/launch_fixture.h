/*
 * Runs launcher commands end to end against fakes and lets a test read back what they did. SetUp
 * prepares the folder and packages through the base class, then start() puts the store, account,
 * environment and content checks into managed_states for the commands. A command goes in through
 * invoke(), which turns its callback into a future, and its progress is read from the fake shell's
 * events. Games are told to end by a file named stop in the instance folder, and TearDown waits
 * for them before it clears the state.
 */
#pragma once
// The core as set-up leaves it, with a signed-in account whose Minecraft token is about to expire
// (the launch renews it through the Microsoft fakes), the installed-content checks and the
// instance commands registered and the distribution fixture's packages served. Commands run through the process-wide dispatch.

#include <chrono>
#include <future>

#include "../platform/child_wait.h"
#include "core/core_environment.h"
#include "core/dispatch.h"
#include "core/managed_states.h"
#include "core/settings_save.h"
#include "core/store.h"
#include "auth/auth.h"
#include "app/command_table.h"
#include "content/required_projects.h"
#include "core/running_instances.h"
#include "launch_support.h"
#include "support/fake_shell.h"
#include "support/microsoft_fakes.h"

namespace velmora::test {

inline Profile native_profile(const std::string& id) {
  Profile p = default_profile();
  p.id = id;
  p.name = "Instance " + id;
  p.memory = 2;
  return p;
}

class LaunchFixture : public DistributionFixture {
 protected:
  void SetUp() override {
    // start() is separate from SetUp, so a derived fixture such as ForgeLaunch can run this base
    // SetUp itself and start with other settings.
    DistributionFixture::SetUp();
    Settings settings = default_settings();
    settings.profiles = {native_profile("alpha"), native_profile("beta")};
    settings.activeProfile = "alpha";
    settings.postLaunchAction = "stay";
    start(std::move(settings));
  }
  void TearDown() override {
    for (const auto& id : {"alpha", "beta"}) {
      if (std::filesystem::exists(data() / "instances" / id)) write_file(data() / "instances" / id / "stop", "");
    }
    // store is null when SetUp gave up before start() made it. The games are waited for before the
    // state is cleared, while the store can still tell which are running.
    if (store) wait_until([&] { return running_instance_ids(*store).value().empty(); });
    managed_states().clear();
    DistributionFixture::TearDown();
  }

  void start(Settings settings) {
    ASSERT_TRUE(write_settings_file(settings_path(), settings, false).ok());
    store = std::make_shared<Store>(settings_path(), std::move(settings));
    AuthOptions options;
    options.protector = platform::DataProtector(dir / "keys" / "vault.key");
    auto auth = open_account_store(data(), std::move(options));
    {
      auto state = auth->state.lock();
      // The token has ten seconds left, so the launch renews it rather than using it; the launch
      // test expects one login from this.
      const auto soon = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 10);
      add_signed_in_account(*auth, **state, Account{"Steve_01", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", false},
                            Credential{"0123abcd-0000-4000-8000-00000000abcd", "M.refresh-old", "mc-old", "", soon});
      ASSERT_TRUE(save_account_store(*auth, **state).ok());
    }
    auto env = std::make_shared<CoreEnvironment>();
    env->shell = &shell;
    managed_states().put(store);
    managed_states().put(auth);
    managed_states().put(std::move(env));
    managed_states().put(std::make_shared<LaunchContent>(installed_launch_content()));
  }

  std::filesystem::path settings_path() const { return data() / "launcher-settings.json"; }

  // Starts an asynchronous command; the future holds its answer.
  std::future<CommandAnswer> invoke(std::string name, json::Json args) {
    // std::promise cannot be copied, so the callback shares it; that also keeps it alive after
    // invoke() has returned.
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(Invoke{std::move(name), std::move(args), "main",
                                        [promise](CommandAnswer a) { promise->set_value(std::move(a)); }}));
    return answer;
  }
  CommandAnswer launch(const std::string& id) {
    return invoke("launch_instance", {{"instanceId", id}, {"localTest", false}}).get();
  }

  std::vector<json::Json> progress_events() const {
    std::vector<json::Json> out;
    for (const auto& e : shell.events())
      if (e.name == "launch-progress") out.push_back(json::Json(e.payload));
    return out;
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : progress_events()) {
      const auto stage = e["stage"].get<std::string>();
      // Repeats in a row count once, but a stage that comes back later is listed again: preparing,
      // preparing, verifying, preparing gives preparing, verifying, preparing.
      if (out.empty() || out.back() != stage) out.push_back(stage);
    }
    return out;
  }
  void stop_game(const std::string& id) {
    write_file(data() / "instances" / id / "stop", "");
    // Waits until no instance at all runs, not just this one. The stop file is removed afterwards,
    // or it would still be there at the instance's next launch.
    ASSERT_TRUE(wait_until([&] { return running_instance_ids(*store).value().empty(); }));
    std::filesystem::remove(data() / "instances" / id / "stop");
  }

  FakeShell shell;
  MicrosoftFakes microsoft;
  std::shared_ptr<Store> store;
};

}  // namespace velmora::test
