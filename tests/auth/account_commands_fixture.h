/*
 * Builds a complete command environment in a temporary folder for each test and turns a command's
 * callback into a plain return value. SetUp writes the settings file, opens the account store on
 * the same folder and registers the shared objects; TearDown empties the registry again. A test
 * seeds accounts with add, runs a command with call, result_of or error_of, and then reads the
 * outcome with snapshot, which looks at the same Auth object that was registered.
 */
#pragma once
// The account commands as the launcher runs them: a data folder with its settings, the Store,
// the account store (hand-moved clocks, per-test protection key), BrowserLogin, DeviceLogin and a
// CoreEnvironment with a FakeShell, all registered in the process-wide managed states; answers
// collected through the real dispatch.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/core_environment.h"
#include "core/dispatch.h"
#include "core/managed_states.h"
#include "core/settings_save.h"
#include "core/store.h"
#include "app/command_table.h"
#include "auth/account_fixture.h"
#include "auth/browser_login.h"
#include "auth/device_login.h"
#include "runtime/runtime_cache.h"
#include "support/fake_shell.h"
#include "support/microsoft_fakes.h"

namespace velmora::test {

class AccountCommandsTest : public ::testing::Test, public AccountFixture {
 protected:
  // The folder has to exist before the settings file is written into it, and the Store is given
  // that same path.
  void SetUp() override {
    std::filesystem::create_directories(data);
    reset_runtime_cache_for_tests();
    ASSERT_TRUE(init_runtime_cache(data));
    ASSERT_TRUE(write_settings_file(data / "launcher-settings.json", default_settings(), false));
    store = std::make_shared<Store>(data / "launcher-settings.json", default_settings());
    auth = open();
    login = std::make_shared<BrowserLogin>();
    device = std::make_shared<DeviceLogin>();
    auto env = std::make_shared<CoreEnvironment>();
    env->shell = &shell;
    // Records the target in opened and reports success, so a test can check what would have been
    // opened.
    env->open = [this](std::string_view target) -> Status {
      opened.emplace_back(target);
      return {};
    };
    managed_states().put(login);
    managed_states().put(auth);
    managed_states().put(device);
    managed_states().put(store);
    managed_states().put(std::move(env));
  }
  // The registry outlives the test, and the environment in it points at shell and captures this
  // fixture, so it is emptied before those members are destroyed.
  void TearDown() override { managed_states().clear(); }

  // Runs a command through the dispatch and waits for its answer.
  CommandAnswer call(std::string name, json::Json args = json::Json::object()) {
    // Shared with the callback, because a late answer may arrive after the wait below has given up
    // and call has returned.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatch_command(Invoke{name, std::move(args), "main", [answer](CommandAnswer a) {
                                          answer->set_value(std::move(a));
                                        }}));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return error_from_message("no answer");
    }
    return future.get();
  }
  // On an unexpected success it returns the dumped value, so the caller's comparison shows what
  // came back.
  std::string error_of(std::string name, json::Json args = json::Json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok()) << name << " answered " << (answer.ok() ? answer.value().dump() : "");
    return answer.ok() ? answer.value().dump() : answer.error().message;
  }
  std::string result_of(std::string name, json::Json args = json::Json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error().message);
    return answer.ok() ? answer.value().dump() : answer.error().message;
  }

  // Counts from kNowSecs, not from the clock's present reading: in(-100) is 1'799'999'900, already
  // expired at the start.
  std::uint64_t in(std::int64_t secs) const { return static_cast<std::uint64_t>(kNowSecs + secs); }
  // A failed assertion leaves add but not the test that called it.
  void add(const Account& account, const Credential& credential) { ASSERT_TRUE(sign_in(*auth, account, credential)); }
  AccountState snapshot() {
    auto locked = auth->state.lock();
    return **locked;
  }
  // Writes auth-config.json with an identity-platform application id.
  void use_identity_platform_id() {
    write_file(data / "auth-config.json", R"({"clientId":"3f1c2a7e-8b4d-4e2a-9c1b-0d5e6f7a8b9c"})");
  }

  MicrosoftFakes ms;
  FakeShell shell;
  std::shared_ptr<Store> store;
  std::shared_ptr<Auth> auth;
  std::shared_ptr<BrowserLogin> login;
  std::shared_ptr<DeviceLogin> device;
  std::vector<std::string> opened;
};

}  // namespace velmora::test
