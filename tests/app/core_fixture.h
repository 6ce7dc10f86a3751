#pragma once
// A core as set-up leaves it, without a window system: a data folder with its settings file, the
// Store, Auth and a CoreEnvironment whose shell, autostart switch and opener are recording fakes,
// all registered in the process-wide managed states (cleared again after each test).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "core/core_environment.h"
#include "core/dispatch.h"
#include "core/managed_states.h"
#include "core/settings_save.h"
#include "core/store.h"
#include "auth/auth.h"
#include "runtime/runtime_status.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace velmora::test {

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(default_settings()); }
  void TearDown() override { managed_states().clear(); }

  // (Re)registers the states around `settings`, which are also written to the settings file.
  void start(Settings settings) {
    reset_runtime_cache_for_tests();
    ASSERT_TRUE(init_runtime_cache(dir.path()));
    ASSERT_TRUE(write_settings_file(settings_path(), settings, false));
    store = std::make_shared<Store>(settings_path(), std::move(settings));
    auto env = std::make_shared<CoreEnvironment>();
    env->shell = &shell;
    env->autostart = [this](bool enable) -> Status {
      autostart_calls.push_back(enable);
      if (!autostart_failure.empty()) return error_from_message(autostart_failure);
      return {};
    };
    env->open = [this](std::string_view target) -> Status {
      opened.emplace_back(target);
      if (!open_failure.empty()) return error_from_message(open_failure);
      return {};
    };
    managed_states().put(store);
    managed_states().put(std::make_shared<Auth>(dir.path()));
    managed_states().put(std::move(env));
  }

  std::filesystem::path settings_path() const { return dir / "launcher-settings.json"; }

  // Runs a synchronous command through the process-wide dispatch; answers its result.
  CommandAnswer call(std::string name, json::Json args = json::Json::object()) {
    CommandAnswer answer = error_from_message("no answer");
    bool answered = false;
    EXPECT_TRUE(dispatch_command(Invoke{name, std::move(args), "main", [&](CommandAnswer a) {
                                          answer = std::move(a);
                                          answered = true;
                                        }}));
    EXPECT_TRUE(answered) << name << " did not answer at once";
    return answer;
  }
  // The error text of a call that must fail.
  std::string error_of(std::string name, json::Json args = json::Json::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_FALSE(answer.ok());
    return answer.ok() ? answer.value().dump() : answer.error().message;
  }

  TempDir dir;
  FakeShell shell;
  std::shared_ptr<Store> store;
  std::vector<bool> autostart_calls;
  std::string autostart_failure;
  std::vector<std::string> opened;
  std::string open_failure;
};

}  // namespace velmora::test
