// The account store shared by separate launcher processes on one data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "auth/account_fixture.h"
#include "platform/process.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::ProcessOptions;
using test::kNowSecs;
using test::kUuidA;
using test::kUuidB;

std::string helper(const std::string& name) { return std::string(VELMORA_TEST_HELPER_DIR) + "/" + name; }

class AccountProcessesTest : public ::testing::Test, public test::AccountFixture {
 protected:
  // Runs the saver helper to its end; answers what it printed.
  std::string save_in_other_process(const std::string& uuid, const std::string& name) {
    ProcessOptions options;
    // The helper receives the same folder and key, so it can open this vault.
    options.argv = {helper("account_saver"), data.string(), key.string(), uuid, name};
    options.output_file = dir / ("saver-" + name + ".log");
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok());
    // EXPECT_TRUE does not leave the function, so a failed start has to return before child is
    // used.
    if (!child) return "";
    EXPECT_TRUE(child->wait().ok());
    return test::read_file(options.output_file);
  }
};

TEST_F(AccountProcessesTest, SaveAfterAnotherProcessSavedIsRefusedUntilReload) {
  auto a = open();
  ASSERT_TRUE(sign_in(*a, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());

  ASSERT_EQ(save_in_other_process(kUuidB, "Alex"), "saved");

  // This store last saw the files before Alex was saved, so writing now would drop Alex.
  auto refused = sign_in(*a, Account{"Steve_01", kUuidA, true}, credential("a2", kNowSecs + 3600));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Accounts changed in another Velmora window. Refresh and retry.");

  a->reload_accounts_if_changed();
  EXPECT_EQ(a->active_account()->uuid, kUuidB) << "the other process's sign-in is adopted";
  ASSERT_TRUE(sign_in(*a, Account{"Steve_01", kUuidA, true}, credential("a3", kNowSecs + 3600)).ok());

  // And the other process sees both accounts and can save after this one.
  EXPECT_EQ(save_in_other_process(kUuidB, "Alex_2"), "saved");
  // Reads the files anew. Alex_2 replaced Alex under the same uuid, so there are two accounts, and
  // a3 survived the other process's save.
  auto fresh = open();
  auto locked = fresh->state.lock();
  EXPECT_EQ((*locked)->metadata.accounts.size(), 2u);
  EXPECT_EQ((*locked)->credentials.at(kUuidA).token, "a3");
}

TEST_F(AccountProcessesTest, OpeningWaitsForTheLockFileWhileReloadGivesUp) {
  {
    auto first = open();
    ASSERT_TRUE(sign_in(*first, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  }
  // Opened before the helper saves, so it stays one save behind: Steve is active in memory, Alex
  // on disk.
  auto a = open();
  ASSERT_EQ(save_in_other_process(kUuidB, "Alex"), "saved");

  ProcessOptions hold;
  hold.argv = {helper("lock_holder"), (data / "accounts.lock").string(), (dir / "held").string()};
  // The helper keeps the lock until this pipe is closed.
  hold.input_pipe = true;
  hold.output_file = dir / "holder.log";
  auto holder = platform::start_process(hold);
  ASSERT_TRUE(holder.ok());
  // The helper's file signals that the lock is taken. The loop waits up to 2000 times 10 ms, about
  // 20 seconds.
  for (int i = 0; i < 2000 && !std::filesystem::exists(dir / "held"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(dir / "held"));

  // The reload only tries the lock: it returns at once and keeps the old state.
  const auto started = std::chrono::steady_clock::now();
  a->reload_accounts_if_changed();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(a->active_account()->uuid, kUuidA);

  // Opening blocks while the lock is held, so it runs on another thread and leaves this one free
  // to release the holder.
  auto opening = std::async(std::launch::async, [this] { return open(); });
  EXPECT_EQ(opening.wait_for(400ms), std::future_status::timeout) << "opening must wait for accounts.lock";
  // Has to come before opening.get() and holder->wait(), which would otherwise wait for a lock
  // holder that is never told to stop.
  holder->close_input();
  ASSERT_EQ(opening.wait_for(20s), std::future_status::ready);
  auto opened = opening.get();
  EXPECT_EQ(opened->active_account()->uuid, kUuidB);
  EXPECT_TRUE(holder->wait().ok());

  // The same call that gave up above now gets the lock and adopts Alex.
  a->reload_accounts_if_changed();
  EXPECT_EQ(a->active_account()->uuid, kUuidB);
}

}  // namespace
}  // namespace velmora
