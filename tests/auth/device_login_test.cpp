// Device-code sign-in against the loopback Microsoft fakes, through the dispatch.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "../platform/child_wait.h"
#include "auth/account_commands_fixture.h"
#include "auth/device_login.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeRequest;
using test::MicrosoftFakes;

// Fixture for the sign-in tests. A test sets how the device-code and token endpoints answer, moves
// the clock by hand and calls the commands by name, so no test sleeps through a poll interval.
class DeviceLoginTest : public test::AccountCommandsTest {
 protected:
  void SetUp() override {
    test::AccountCommandsTest::SetUp();
    // The built-in client id is of the legacy kind, which begin_login refuses, so an identity
    // platform id has to be in place before any attempt.
    use_identity_platform_id();
  }
  // The token endpoint answers these, in order; then the default success.
  void script_token_answers(std::vector<FakeReply> replies) {
    // The route handler outlives this call, so it shares ownership of the queue and the mutex
    // instead of referring to locals.
    auto queue = std::make_shared<std::deque<FakeReply>>(replies.begin(), replies.end());
    auto mutex = std::make_shared<std::mutex>();
    ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath,
                 [queue, mutex](const FakeRequest&) {
                   std::lock_guard lock(*mutex);
                   // An empty queue means success: with three scripted errors, the fourth token
                   // request is the one that signs in.
                   if (queue->empty())
                     return FakeReply::json(R"({"access_token":"ms-access","refresh_token":"M.r"})");
                   FakeReply reply = queue->front();
                   queue->pop_front();
                   return reply;
                 });
  }
  // A poll that is too early and a poll that is answered "pending" both return "false"; this count
  // tells them apart.
  std::size_t token_posts() {
    return ms.fake().count("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath);
  }
  static FakeReply oauth_error(const std::string& error) {
    return FakeReply::json(R"({"error":")" + error + R"("})", 400);
  }
};

TEST(DeviceLoginRules, IntervalAndLifetimeFromTheAnswer) {
  // The interval is held between 5 and 60 seconds: 3 becomes 5, 61 becomes 60. A value that is not
  // a non-negative whole number, such as "10" in quotes, 7.5 or -7, counts as missing and gives 5.
  const std::pair<const char*, std::uint64_t> intervals[] = {
      {"0", 5}, {"3", 5}, {"5", 5}, {"6", 6}, {"60", 60}, {"61", 60}, {"600", 60},
      {"\"10\"", 5}, {"7.5", 5}, {"-7", 5}, {"null", 5}};
  for (auto [value, expected] : intervals)
    EXPECT_EQ(device_poll_interval(json::Json::parse(std::string(R"({"interval":)") + value + "}")), expected) << value;
  EXPECT_EQ(device_poll_interval(json::Json::object()), 5u);
  // The lifetime is capped at 1800 s, so 3600 is cut while 600 is kept; without the field it is
  // 900 s.
  EXPECT_EQ(device_attempt_lifetime(json::Json{{"expires_in", 3600}}), 1800s);
  EXPECT_EQ(device_attempt_lifetime(json::Json{{"expires_in", 600}}), 600s);
  EXPECT_EQ(device_attempt_lifetime(json::Json::object()), 900s);
}

TEST_F(DeviceLoginTest, PollsRespectTheIntervalSlowDownAndSignIn) {
  ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kDeviceCodePath,
               FakeReply::json(R"({"user_code":"WXYZ","device_code":"dc","interval":7})"));
  script_token_answers({oauth_error("authorization_pending"), oauth_error("slow_down"), oauth_error("slow_down")});

  EXPECT_EQ(result_of("begin_login"), R"({"code":"WXYZ","interval":7})");
  auto request = ms.fake().requests().back();
  EXPECT_EQ(request.body, "client_id=3f1c2a7e-8b4d-4e2a-9c1b-0d5e6f7a8b9c&scope=XboxLive.signin+offline_access");

  // The first wait starts at begin_login, so a poll at 0 s of 7 is answered without asking the
  // service.
  EXPECT_EQ(result_of("poll_login"), "false");
  EXPECT_EQ(token_posts(), 0u) << "too early: no request";
  clock.advance(7s);
  EXPECT_EQ(result_of("poll_login"), "false");  // pending
  EXPECT_EQ(token_posts(), 1u);
  clock.advance(7s);
  EXPECT_EQ(result_of("poll_login"), "false");  // slow_down: 12 s from now on
  // slow_down adds 5 s to the interval, 7 + 5 = 12. The poll at 11 s sends nothing and does not
  // restart the wait, so one more second is enough.
  clock.advance(11s);
  EXPECT_EQ(result_of("poll_login"), "false");
  EXPECT_EQ(token_posts(), 2u);
  clock.advance(1s);
  EXPECT_EQ(result_of("poll_login"), "false");  // slow_down again: 17 s
  EXPECT_EQ(token_posts(), 3u);
  // The increases add up: 12 + 5 = 17, checked on both sides at 16 s and 17 s.
  clock.advance(16s);
  EXPECT_EQ(result_of("poll_login"), "false");
  EXPECT_EQ(token_posts(), 3u);
  clock.advance(1s);
  EXPECT_EQ(result_of("poll_login"), "true");
  // The successful poll runs the whole chain within one call, from the token request to the
  // profile that names the account.
  EXPECT_EQ(ms.fake().requests().back().path, "/minecraft/profile");
  auto token_request = ms.fake().requests();
  AccountState s = snapshot();
  EXPECT_EQ(s.metadata.active, test::kUuidA);
  EXPECT_FALSE(s.pending_sign_in);
  EXPECT_EQ(s.credentials.at(test::kUuidA).refresh_token, "M.r");
  // Success also ends the attempt, so a further poll gets the same answer as one without any
  // attempt.
  EXPECT_EQ(error_of("poll_login"), "Sign-in was cancelled.");
}

TEST_F(DeviceLoginTest, SecondBeginCancelsTheFirstInFlight) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kDeviceCodePath, [calls](const FakeRequest&) {
    int n = ++*calls;
    // The first answer comes only once the second request has arrived: the first is in flight
    // for the whole time the second begin runs, however slow the machine.
    if (n == 1) (void)test::wait_until([&] { return calls->load() >= 2; });
    return FakeReply::json(R"({"user_code":"CODE-)" + std::to_string(n) + R"(","device_code":"d)" +
                           std::to_string(n) + R"("})");
  });
  // The first call runs on its own thread because its answer is held back until the second request
  // arrives; made here, it would block the second begin.
  auto first = std::async(std::launch::async, [&] { return call("begin_login"); });
  // Only when the first request has arrived is it certain that it is number 1 and that the second
  // begin is the later one.
  ASSERT_TRUE(test::wait_until([&] { return calls->load() >= 1; }));
  EXPECT_EQ(result_of("begin_login"), R"({"code":"CODE-2","interval":5})");
  auto first_answer = first.get();
  // The first call did receive CODE-1, but by then a newer attempt had taken over, so the late
  // answer is dropped and reported as cancelled.
  ASSERT_FALSE(first_answer.ok());
  EXPECT_EQ(first_answer.error().message, "Sign-in was cancelled.");

  script_token_answers({oauth_error("authorization_pending")});
  clock.advance(5s);
  EXPECT_EQ(result_of("poll_login"), "false");
  EXPECT_NE(ms.fake().requests().back().body.find("device_code=d2"), std::string::npos) << "only the second stays";
}

TEST_F(DeviceLoginTest, CancelLegacyIdAndNoAttempt) {
  EXPECT_EQ(error_of("poll_login"), "Sign-in was cancelled.");
  // Cancelling with no attempt is not an error.
  EXPECT_EQ(result_of("cancel_login"), "null");
  ASSERT_EQ(result_of("begin_login"), R"({"code":"ABCD-EFGH","interval":5})");
  EXPECT_EQ(result_of("cancel_login"), "null");
  EXPECT_FALSE(snapshot().pending_sign_in);
  EXPECT_EQ(error_of("poll_login"), "Sign-in was cancelled.");

  std::filesystem::remove(data / "auth-config.json");  // the built-in id is of the legacy kind
  EXPECT_EQ(error_of("begin_login"), "Use the Microsoft sign-in window for this application.");
  // Opening the page needs neither an attempt nor an identity platform id, and the address is the
  // fixed constant.
  EXPECT_EQ(result_of("open_login_page"), "null");
  EXPECT_EQ(opened, std::vector<std::string>{std::string(kDeviceLoginPageUrl)});
}

// An attempt that expires or is declined gives up the pending sign-in, so the store does not stay
// blocked for reloads, saves and name changes until the next start.
TEST_F(DeviceLoginTest, ExpiredOrDeclinedAttemptReleasesThePendingSignIn) {
  ms.fake().on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kDeviceCodePath,
               FakeReply::json(R"({"user_code":"C","device_code":"d","expires_in":0})"));
  ASSERT_TRUE(call("begin_login").ok());
  EXPECT_TRUE(snapshot().pending_sign_in);
  // One second is past the lifetime but short of the 5 s interval, so expiry has to be judged
  // before the "too early" rule; otherwise this poll would return "false".
  clock.advance(1s);
  EXPECT_EQ(error_of("poll_login"), "Sign-in expired. Try again.");
  EXPECT_FALSE(snapshot().pending_sign_in);
  EXPECT_EQ(error_of("poll_login"), "Sign-in expired. Try again.") << "the attempt stays";

  // The usual routes come back first, since an attempt with expires_in 0 would be over before the
  // 5 s wait below ends.
  ms.restore_routes();
  // Each round of the loop starts a new attempt and uses up one answer. "bad" stands for any error
  // code without a text of its own.
  script_token_answers({oauth_error("bad"), oauth_error("authorization_declined"), oauth_error("expired_token")});
  for (const char* expected : {"Microsoft sign-in failed. Check the application registration.",
                               "Sign-in was declined.", "Sign-in expired. Try again."}) {
    ASSERT_TRUE(call("begin_login").ok());
    clock.advance(5s);
    EXPECT_EQ(error_of("poll_login"), expected);
    if (std::string(expected) != "Microsoft sign-in failed. Check the application registration.") {
      EXPECT_FALSE(snapshot().pending_sign_in) << expected;
    }
  }

  // With nothing pending, another process's save is adopted by the next reload.
  ms.restore_routes();
  auto other = open();
  ASSERT_TRUE(sign_in(*other, Account{"Alex", test::kUuidB, false}, credential("b", in(3600))));
  clock.advance(1s);
  auth->reload_accounts_if_changed();
  EXPECT_EQ(snapshot().metadata.active, test::kUuidB);
}

TEST_F(DeviceLoginTest, TwentyAccountLimit) {
  for (int i = 0; i < 20; ++i) {
    // Room for 32 hex digits and the terminating zero. The ids run from 1 to 20, so P6 has the id
    // ending in 07.
    char uuid[33];
    std::snprintf(uuid, sizeof uuid, "%032x", i + 1);
    add(Account{"P" + std::to_string(i), uuid, false}, credential("t", in(3600)));
  }
  ASSERT_TRUE(call("begin_login").ok());
  clock.advance(5s);
  // The limit is applied when the sign-in completes, as only the profile shows whether the account
  // is new or already saved.
  EXPECT_EQ(error_of("poll_login"), "Remove an account before adding another.");

  ms.set_profile("00000000000000000000000000000007", "P6_again");
  // There is no second begin_login: the refusal left the attempt alive, so the next poll after 5 s
  // can finish it.
  clock.advance(5s);
  EXPECT_EQ(result_of("poll_login"), "true") << "signing in again to a saved account replaces it";
  EXPECT_EQ(snapshot().metadata.accounts.size(), 20u);
  // The renewed account moves to the end of the list, and P6 is gone, so the count stays at 20.
  EXPECT_EQ(snapshot().metadata.accounts.back().name, "P6_again");
}

}  // namespace
}  // namespace velmora
