// The account commands through the dispatch: listing, removal and sign-out with the two hidden
// lists, switching and renewing with the sign-in generation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../platform/child_wait.h"
#include "auth/account_bridge.h"
#include "auth/account_commands_fixture.h"

namespace velmora {
namespace {

using test::kUuidA;
using test::kUuidB;

class AccountCommands : public test::AccountCommandsTest {};

// needsLogin depends on the refresh token and the time left. Steve expired 100 seconds ago but can
// renew, so false; without a refresh token, 29 seconds left gives true and 30 gives false. Dee is
// hidden and missing from the list, yet is still reported as activeUuid.
TEST_F(AccountCommands, ListShowsLauncherViewWithNeedsLoginRule) {
  const std::string c = "cccccccccccccccccccccccccccccccc";
  const std::string d = "dddddddddddddddddddddddddddddddd";
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(-100)));  // refresh token present
  Credential short_lived = credential("b", in(29));
  short_lived.refresh_token.clear();
  add(Account{"Alex", kUuidB, true}, short_lived);
  Credential long_enough = credential("c", in(30));
  long_enough.refresh_token.clear();
  add(Account{"Cee", c, false}, long_enough);
  // Signed in last, which makes this the active account.
  add(Account{"Dee", d, false}, credential("d", in(3600)));
  {
    // Changed in memory without a save. The block releases the lock before the command runs, since
    // the command needs the same state.
    auto locked = auth->state.lock();
    (*locked)->metadata.launcher_hidden.insert(d);  // the active one, hidden
  }
  EXPECT_EQ(result_of("list_accounts"),
            R"({"accounts":[{"name":"Steve_01","uuid":")" + kUuidA + R"(","slim":false,"needsLogin":false},)"
            R"({"name":"Alex","uuid":")" + kUuidB + R"(","slim":true,"needsLogin":true},)"
            R"({"name":"Cee","uuid":")" + c + R"(","slim":false,"needsLogin":false}],)"
            R"("activeUuid":")" + d + R"(","configured":true})");

  // With no file the answer above was configured; an unusable id written while the store is open
  // turns it to false, so the file is looked at again for this call.
  test::write_file(data / "auth-config.json", R"({"clientId":"nope"})");
  EXPECT_NE(result_of("list_accounts").find(R"("configured":false)"), std::string::npos);
}

// Removal has two stages. The launcher's removal hides the account and keeps its credential for
// the client; the entry and credential go once both sides have hidden it.
TEST_F(AccountCommands, RemoveHidesFromLauncherAndDeletesOnlyWhenClientHidItToo) {
  add(Account{"Alex", kUuidB, false}, credential("b", in(3600)));
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(3600)));  // active

  // This is kUuidA in upper case: uuids are matched by exact case, so the existing account is not
  // found. A text too short to be a uuid gets the same answer.
  EXPECT_EQ(error_of("remove_account", {{"uuid", "0A1B2C3D4E5F60718293A4B5C6D7E8F9"}}), "Account not found.");
  EXPECT_EQ(error_of("remove_account", {{"uuid", "0a1b"}}), "Account not found.");

  ASSERT_EQ(result_of("remove_account", {{"uuid", kUuidA}}), "null");
  AccountState s = snapshot();
  EXPECT_FALSE(s.metadata.active);
  EXPECT_FALSE(s.session);
  EXPECT_EQ(s.metadata.launcher_hidden.count(kUuidA), 1u);
  EXPECT_EQ(s.credentials.count(kUuidA), 1u) << "still offered to the client";
  auto bridge = account_bridge_result(*auth);
  EXPECT_NE(bridge->dump().find(kUuidA), std::string::npos);
  EXPECT_EQ(result_of("list_accounts").find(kUuidA), std::string::npos);
  ASSERT_EQ(result_of("remove_account", {{"uuid", kUuidA}}), "null") << "removing twice still succeeds";

  // The client hides Alex first, so the launcher's removal completes the pair and deletes the
  // account.
  ASSERT_TRUE(hide_account_from_client(*auth, kUuidB));
  ASSERT_EQ(result_of("remove_account", {{"uuid", kUuidB}}), "null");
  // A second store reads the files, which shows that the deletion was saved. Alex has left
  // client_hidden too, while Steve's entry and launcher_hidden mark remain.
  auto reopened = open();
  auto locked = reopened->state.lock();
  EXPECT_EQ((*locked)->metadata.accounts.size(), 1u);
  EXPECT_EQ((*locked)->credentials.count(kUuidB), 0u);
  EXPECT_TRUE((*locked)->metadata.client_hidden.empty());
  EXPECT_EQ((*locked)->metadata.launcher_hidden, std::set<std::string>{kUuidA});
}

// Without an active account, sign_out clears the pending sign-in and raises the generation by one.
// With nothing pending either, it succeeds and leaves the generation alone.
TEST_F(AccountCommands, SignOutWithoutActiveAccountEndsPendingSignIn) {
  std::uint64_t before = 0;
  {
    // Imitates a sign-in in progress, which is marked by the generation it started at. In this new
    // store both become 1, and sign_out then moves the generation to 2.
    auto locked = auth->state.lock();
    (*locked)->pending_sign_in = ++(*locked)->generation;
    before = (*locked)->generation;
  }
  EXPECT_EQ(result_of("sign_out"), "null");
  AccountState s = snapshot();
  EXPECT_FALSE(s.pending_sign_in);
  EXPECT_EQ(s.generation, before + 1);
  EXPECT_EQ(result_of("sign_out"), "null");
  EXPECT_EQ(snapshot().generation, before + 1) << "nothing pending: nothing changes";

  // With an active account, sign_out acts like a removal from the launcher: the account stops
  // being active and is hidden.
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(3600)));
  EXPECT_EQ(result_of("sign_out"), "null");
  EXPECT_FALSE(snapshot().metadata.active);
  EXPECT_EQ(snapshot().metadata.launcher_hidden.count(kUuidA), 1u);
}

// The flag is set in memory only. The three commands refuse with one text, and switching is
// refused even to the account that is already active.
TEST_F(AccountCommands, NameChangeRunningBlocksRemovalAndSignOut) {
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(3600)));
  (*auth->state.lock())->name_change_in_progress = true;
  EXPECT_EQ(error_of("remove_account", {{"uuid", kUuidA}}), "Wait for the name change to finish.");
  EXPECT_EQ(error_of("sign_out"), "Wait for the name change to finish.");
  EXPECT_EQ(error_of("switch_account", {{"uuid", kUuidA}}), "Wait for the name change to finish.");
}

TEST_F(AccountCommands, SwitchReusesAUsableTokenWhileRefreshAlwaysRenews) {
  ms.set_profile(kUuidB, "Alex");
  // Forty seconds left is enough for a switch to reuse the token, so the fake counts no token
  // request until refresh_account asks for one.
  add(Account{"Alex", kUuidB, false}, credential("b", in(40)));
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(3600)));

  // The form of the uuid is checked before the lookup, so a malformed one gets a different text
  // from an unknown one.
  EXPECT_EQ(error_of("switch_account", {{"uuid", "not-a-uuid"}}), "Invalid account.");
  EXPECT_EQ(error_of("switch_account", {{"uuid", "cccccccccccccccccccccccccccccccc"}}), "Account not found.");

  EXPECT_EQ(result_of("switch_account", {{"uuid", kUuidB}}),
            R"({"name":"Alex","uuid":")" + kUuidB + R"(","slim":false})");
  EXPECT_EQ(ms.token_requests(), 0u);
  EXPECT_EQ(snapshot().metadata.active, kUuidB);

  // Read after the switch, so a difference later could come only from the refresh.
  const auto generation = snapshot().generation;
  EXPECT_EQ(result_of("refresh_account"), R"({"name":"Alex","uuid":")" + kUuidB + R"(","slim":false})");
  EXPECT_EQ(ms.token_requests(), 1u);
  EXPECT_EQ(snapshot().generation, generation) << "a refresh does not end a sign-in in progress";
  EXPECT_EQ(snapshot().credentials.at(kUuidB).token, "mc-token-1");
}

// Holds a switch inside its token request, removes the active account meanwhile, and then lets the
// switch finish. The switch has to notice that the selection changed and must not make Alex
// active.
TEST_F(AccountCommands, RefreshWithoutActiveAccountAndRemovalDuringSwitch) {
  EXPECT_EQ(error_of("refresh_account"), "Select an account first.");

  ms.set_profile(kUuidB, "Alex");
  add(Account{"Alex", kUuidB, false}, credential("b", in(10)));  // needs a renewal
  add(Account{"Steve_01", kUuidA, false}, credential("a", in(3600)));
  // The renewal's token request is held until the removal is done.
  auto requested = std::make_shared<std::atomic<bool>>(false);
  // The flags are shared pointers because the handler is stored in ms, a fixture member that
  // outlives the locals of this test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  ms.fake().on("POST", test::MicrosoftFakes::kLiveHost, test::MicrosoftFakes::kLegacyTokenPath,
               [requested, release](const test::FakeRequest&) {
                 requested->store(true);
                 (void)test::wait_until([&] { return release->load(); });
                 return test::FakeReply::json(R"({"access_token":"ms","refresh_token":"r"})");
               });
  // Dispatched by hand, since call would wait for an answer that cannot come before release is
  // set.
  auto answer = std::make_shared<std::promise<CommandAnswer>>();
  auto switched = answer->get_future();
  ASSERT_TRUE(dispatch_command(Invoke{"switch_account", {{"uuid", kUuidB}}, "main",
                                      [answer](CommandAnswer a) { answer->set_value(std::move(a)); }}));
  // The removal may start only once the switch is inside its request; earlier, it could run before
  // the switch and cause no conflict.
  EXPECT_TRUE(test::wait_until([&] { return requested->load(); }));
  // The result is kept and checked after release is set, because an assertion that left the test
  // here would keep the handler waiting.
  auto removed = result_of("remove_account", {{"uuid", kUuidA}});
  release->store(true);
  ASSERT_EQ(removed, "null");
  auto result = switched.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Account selection changed.");
  EXPECT_FALSE(snapshot().metadata.active) << "the removal stays in effect";
}

}  // namespace
}  // namespace velmora
