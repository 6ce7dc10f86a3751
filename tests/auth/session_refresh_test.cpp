/*
 * Tests how a saved Minecraft session is handed out and renewed. Each test saves an account with a
 * chosen number of seconds left, then asks for a session while loopback fakes play the Microsoft
 * and Minecraft services. A renewal goes from the token endpoint through the Minecraft login to
 * the profile, and is stored only if the account and the selection still match. The checks
 * therefore look at three places: the returned session, the requests the fakes recorded, and the
 * store in memory or on disk.
 */
#include "auth/session_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "../platform/child_wait.h"
#include "auth/account_fixture.h"
#include "support/microsoft_fakes.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeRequest;
using test::kNowSecs;
using test::kUuidA;
using test::kUuidB;
using test::MicrosoftFakes;

// A client id in GUID form makes renewals go to the identity platform; the legacy test passes a
// 16-digit id, which goes to login.live.com.
constexpr const char* kGuidClient = "0123abcd-0000-4000-8000-00000000abcd";

class SessionRefreshTest : public ::testing::Test, public test::AccountFixture {
 protected:
  // Declared before auth, so the fakes are running when the store opens and are destroyed after
  // this reference to it is released.
  MicrosoftFakes ms;
  std::shared_ptr<Auth> auth = open();

  // Saves Steve (kUuidA) as the active account with a token `left` seconds from expiring.
  void sign_in_steve(std::int64_t left, std::string client_id = kGuidClient) {
    Credential c = credential("mc-old", static_cast<std::uint64_t>(kNowSecs + left), std::move(client_id));
    ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, c).ok());
  }
  // Success becomes "(ok)", so an unexpected success shows up as a readable mismatch against the
  // expected text.
  std::string error_of(const Result<MinecraftSession>& r) { return r ? "(ok)" : r.error().message; }
};

TEST_F(SessionRefreshTest, HandsOutASessionWithMoreThanSixtySecondsLeft) {
  // The limit is strict: 61 s left is enough, exactly 60 s is not.
  sign_in_steve(61);
  auto fresh = require_fresh_session(*auth);
  ASSERT_TRUE(fresh.ok()) << error_of(fresh);
  EXPECT_EQ(fresh->token, "mc-old");
  EXPECT_EQ(ms.token_requests(), 0u);

  clock.advance(1s);  // 60 s left: renewed first
  fresh = require_fresh_session(*auth);
  ASSERT_TRUE(fresh.ok()) << error_of(fresh);
  EXPECT_EQ(fresh->token, "mc-token-1");
  // 86,340 s is 24 hours less 60 s, measured on the monotonic clock.
  EXPECT_EQ(fresh->expiry, clock.monotonic_now() + 86'340s);
  EXPECT_EQ(ms.token_requests(), 1u);

  // Renewed through the identity platform with the stored refresh token.
  auto request = ms.fake().requests().front();
  EXPECT_EQ(request.host, MicrosoftFakes::kIdentityHost);
  EXPECT_EQ(request.header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
  // The whole form body is compared, so the field order and the percent-encoding are fixed as
  // well.
  EXPECT_EQ(request.body, "grant_type=refresh_token&client_id=0123abcd-0000-4000-8000-00000000abcd"
                          "&refresh_token=M.refresh-mc-old&scope=XboxLive.signin%20offline_access"
                          "&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%2Fnativeclient");

  // The new tokens are saved; the old refresh token is replaced by the answer's.
  auto reopened = open();
  // Read through a newly opened store, so the tokens must have reached the disk and not just
  // memory.
  auto locked = reopened->state.lock();
  EXPECT_EQ((*locked)->credentials.at(kUuidA).token, "mc-token-1");
  EXPECT_EQ((*locked)->credentials.at(kUuidA).refresh_token, "M.refresh-new");
}

TEST_F(SessionRefreshTest, CurrentSessionHandsOutAnyUnexpiredSession) {
  EXPECT_EQ(error_of(current_session(*auth)), "Sign in to a Minecraft account first.");
  EXPECT_EQ(error_of(require_fresh_session(*auth)), "Sign in to a Minecraft account first.");
  sign_in_steve(30);
  // current_session has no 60 s margin and never renews: 30 - 29 = 1 s is still handed out, while
  // 0 s reads the same as not being signed in.
  clock.advance(29s);
  EXPECT_TRUE(current_session(*auth).ok()) << "one second left";
  clock.advance(1s);
  EXPECT_EQ(error_of(current_session(*auth)), "Sign in to a Minecraft account first.");
  // A poisoned state lock comes back as an error from both functions; neither goes on with the
  // state.
  auth->state.poison();
  EXPECT_EQ(error_of(current_session(*auth)), "Sign-in is busy.");
  EXPECT_EQ(error_of(require_fresh_session(*auth)), "Sign-in is busy.");
}

TEST_F(SessionRefreshTest, ConcurrentCallersCauseOneTokenRequest) {
  // 40 s is under the 60 s limit, so each caller would renew if it were alone.
  sign_in_steve(40);
  // The first renewal's token request is held until the second caller has been started.
  auto arrived = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath,
               [arrived, release](const FakeRequest&) {
                 arrived->store(true);
                 (void)test::wait_until([&] { return release->load(); });
                 return FakeReply::json(R"({"access_token":"ms-access","refresh_token":"M.r2"})");
               });

  auto first = std::async(std::launch::async, [&] { return require_fresh_session(*auth); });
  EXPECT_TRUE(test::wait_until([&] { return arrived->load(); }));
  // The renewal holds the refresh lock across its network request, so the second caller waits
  // for it and then finds the renewed session.
  EXPECT_FALSE(auth->refresh_lock.try_lock().has_value());
  auto second = std::async(std::launch::async, [&] { return require_fresh_session(*auth); });
  // It does not matter whether the second caller already waits for the lock: if it comes later, it
  // finds the renewed session just the same.
  release->store(true);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << error_of(a);
  ASSERT_TRUE(b.ok()) << error_of(b);
  EXPECT_EQ(a->token, "mc-token-1");
  EXPECT_EQ(b->token, "mc-token-1");
  EXPECT_EQ(ms.token_requests(), 1u);
  // One login as well, so the second caller did not repeat a later step of the chain either.
  EXPECT_EQ(ms.logins(), 1u);
}

TEST_F(SessionRefreshTest, TokenEndpointFailures) {
  // The error code decides before the status does: invalid_grant and interaction_required mean the
  // account must be added again, other errors can be retried. A body that is not JSON, an error
  // that is not a string, and a 200 without access_token each have to end in a text too.
  struct Case {
    FakeReply reply;
    std::string text;
  } cases[] = {
      {FakeReply::json(R"({"error":"invalid_grant"})", 400), "Saved session expired. Add this account again."},
      {FakeReply::json(R"({"error":"interaction_required"})", 400), "Saved session expired. Add this account again."},
      {FakeReply::text("not json", 400), "Invalid account service response."},
      {FakeReply::json(R"({"error":"server_error"})", 500), "Microsoft session refresh failed. Try again."},
      {FakeReply::json(R"({"error":5})", 500), "Microsoft session refresh failed. Try again."},
      {FakeReply::json(R"({"refresh_token":"x"})"), "The sign-in service returned an incomplete response."},
  };
  sign_in_steve(10);
  // The vault is compared byte for byte, so a failed renewal may not rewrite it, not even with the
  // same content.
  const std::string vault_before = test::read_file(data / "accounts.vault");
  for (const auto& c : cases) {
    ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath, c.reply);
    EXPECT_EQ(error_of(require_fresh_session(*auth)), c.text);
  }
  EXPECT_EQ(test::read_file(data / "accounts.vault"), vault_before);
  // Each case stops at the token step, before any Minecraft login.
  EXPECT_EQ(ms.logins(), 0u);
}

TEST_F(SessionRefreshTest, LegacyAccountsRenewAtLoginLiveAndKeepTheirRefreshToken) {
  sign_in_steve(10, "000000004C1F7A2E");
  ms.set_next_refresh_token("");  // the answer carries no refresh token
  ASSERT_TRUE(require_fresh_session(*auth).ok());
  auto request = ms.fake().requests().front();
  EXPECT_EQ(request.host, MicrosoftFakes::kLiveHost);
  EXPECT_EQ(request.path, MicrosoftFakes::kLegacyTokenPath);
  EXPECT_NE(request.body.find("&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL"
                              "&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"),
            std::string::npos);
  // The second request, right after the token one, carries the legacy access token as it is, with
  // nothing put in front of it.
  EXPECT_NE(ms.fake().requests()[1].body.find(R"("RpsTicket":"ms-access")"), std::string::npos);
  // With no new refresh token in the answer the old one has to stay, or the next renewal would
  // have nothing to send.
  EXPECT_EQ((*auth->state.lock())->credentials.at(kUuidA).refresh_token, "M.refresh-mc-old");
}

TEST_F(SessionRefreshTest, RefreshThatCannotOrMustNotStore) {
  sign_in_steve(10);
  // The token answer is good, but the profile names another account; storing it would put Alex's
  // token under Steve's id.
  ms.set_profile(kUuidB, "Alex");
  EXPECT_EQ(error_of(require_fresh_session(*auth)),
            "The saved session belongs to a different account. Add this account again.");
  EXPECT_EQ((*auth->state.lock())->credentials.at(kUuidA).token, "mc-old");

  // A change of the selection during the network work discards the result.
  ms.set_profile(kUuidA, "Steve_01");
  // The handler takes the state lock in the middle of a renewal. That works only because the
  // renewal does not hold this lock during network work; if it did, both sides would wait for each
  // other.
  ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath, [&](const FakeRequest&) {
    (*auth->state.lock())->generation += 1;
    return FakeReply::json(R"({"access_token":"ms-access"})");
  });
  EXPECT_EQ(error_of(require_fresh_session(*auth)), "Account selection changed.");
  // The result was discarded as a whole: the token from before the renewal is still in place.
  EXPECT_EQ((*auth->state.lock())->credentials.at(kUuidA).token, "mc-old");

  // Without a refresh token the account must be added again.
  (*auth->state.lock())->credentials.at(kUuidA).refresh_token.clear();
  EXPECT_EQ(error_of(require_fresh_session(*auth)), "Add this account again to sign in.");

  // The account is looked up by id, so one that was never saved gives an error even when a refresh
  // is forced.
  auto missing = refresh_account_session(*auth, kUuidB, 0, true, true);
  EXPECT_EQ(missing.error().message, "Account not found.");
}

TEST_F(SessionRefreshTest, SwitchWithoutForceUsesTheStoredToken) {
  sign_in_steve(3600);
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("b-old", kNowSecs + 3600)).ok());
  // Read after both sign-ins, because a refresh started with an outdated generation is refused as
  // a changed selection.
  const auto generation = (*auth->state.lock())->generation;
  // Alex signed in last and is active. Steve's token has an hour left and no refresh is forced, so
  // the switch is purely local.
  auto switched = refresh_account_session(*auth, kUuidA, generation, false, true);
  ASSERT_TRUE(switched.ok());
  EXPECT_EQ(ms.fake().requests().size(), 0u);
  EXPECT_EQ(auth->active_account()->uuid, kUuidA);
  EXPECT_EQ(current_session(*auth)->token, "mc-old");

  // A store whose files could not be read renews nothing.
  (*auth->state.lock())->load_error = "Saved accounts are invalid.";
  EXPECT_EQ(refresh_account_session(*auth, kUuidA, generation, true, true).error().message, "Saved accounts are invalid.");
}

}  // namespace
}  // namespace velmora
