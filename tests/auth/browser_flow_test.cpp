// The browser sign-in through the dispatch with a FakeShell standing in for the sign-in window,
// against the loopback Microsoft fakes; and the sign-in-only mode's document.
#include <gtest/gtest.h>

#include <thread>

#include "../platform/child_wait.h"
#include "auth/account_commands_fixture.h"
#include "auth/auth_constants.h"
#include "auth/browser_flow.h"
#include "auth/sign_in_only_mode.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::MicrosoftFakes;

// Tests start attempts through commands, then play the user by navigating or destroying the fake
// window. The exchange finishes in the background, so results are awaited by polling rather than
// read straight after a navigation. The commands and the window handler meet in the shared `login`
// state.
class BrowserFlowTest : public test::AccountCommandsTest {
 protected:
  // The state value is created afresh for each attempt, so a test has to fetch it to build a
  // redirect that matches. An empty result means that no attempt is waiting for a redirect.
  std::string attempt_state() {
    auto locked = login->lock();
    return (*locked)->attempt ? (*locked)->attempt->state : "";
  }
  // Nothing is escaped here, so both arguments must already be legal in a query.
  std::string redirect(const std::string& state, const std::string& code = "auth-code") {
    return std::string(kLegacyRedirectUri) + "?code=" + code + "&state=" + state;
  }
  // Polls until the outcome is no longer pending.
  CommandAnswer wait_outcome() {
    CommandAnswer answer = error_from_message("still pending");
    (void)test::wait_until([&] {
      answer = call("poll_browser_login");
      // A poll answers false while pending, true once signed in and an error when the attempt
      // ended otherwise. If the wait times out, the last false is returned and the caller's own
      // check fails.
      return !answer.ok() || answer.value() != false;
    });
    return answer;
  }
  BrowserSignIn context() { return BrowserSignIn{auth, login, &shell, {}}; }
  // Waits until `n` exchanges have finished with the windows (the last step focuses "main"), so
  // no exchange task still uses the shell when the test ends.
  void settle(std::size_t n) {
    // The shell's call log covers the whole test, so `n` is a running total: a test's second
    // attempt needs settle(2), because settle(1) would be satisfied by the first.
    bool finished = test::wait_until([&] {
      auto calls = shell.calls();
      return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "focus main")) >= n;
    });
    if (!finished) ADD_FAILURE() << "the exchange did not finish";
  }
};

TEST_F(BrowserFlowTest, RedirectIsBlockedAndExchangedExactlyOnce) {
  // Idle and pending look the same to the poller: both answer false.
  EXPECT_EQ(result_of("poll_browser_login"), "false") << "idle";
  ASSERT_EQ(result_of("begin_browser_login"), "null");
  auto window = shell.window(kSignInWindowLabel);
  EXPECT_EQ(window.external_options.title, "Microsoft sign-in \u2014 Velmora Client");
  EXPECT_EQ(window.external_options.url.rfind(std::string(kLegacyAuthorizeUrl) + "?client_id=", 0), 0u);
  EXPECT_TRUE(snapshot().pending_sign_in);

  EXPECT_EQ(shell.navigate(kSignInWindowLabel, "https://login.live.com/ppsecure/post.srf"), NavigationDecision::allow);
  EXPECT_EQ(shell.navigate(kSignInWindowLabel, "about:blank"), NavigationDecision::allow);
  EXPECT_EQ(shell.navigate(kSignInWindowLabel, "http://login.live.com/x"), NavigationDecision::block);
  // Keep the state in a variable: the first redirect takes the attempt out of `login`, after which
  // attempt_state() would return an empty string.
  const std::string state = attempt_state();
  EXPECT_EQ(shell.navigate(kSignInWindowLabel, redirect(state)), NavigationDecision::block);
  // The repeated redirect is blocked like the first but finds no attempt left, which is why only
  // one token request is counted below.
  EXPECT_EQ(shell.navigate(kSignInWindowLabel, redirect(state)), NavigationDecision::block);

  auto outcome = wait_outcome();
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome.value(), true);
  settle(1);
  EXPECT_EQ(ms.token_requests(), 1u) << "the code is exchanged once";
  const auto body = ms.fake().requests()[0].body;
  // rfind with position 0 tests for a prefix, so the check stops before the escaped redirect
  // address.
  EXPECT_EQ(body.rfind("client_id=000000004C1F7A2E&grant_type=authorization_code&code=auth-code&redirect_uri=", 0), 0u);
  EXPECT_FALSE(shell.has_window(kSignInWindowLabel));
  auto calls = shell.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "focus main"), calls.end());
  AccountState s = snapshot();
  EXPECT_EQ(s.metadata.active, test::kUuidA);
  EXPECT_FALSE(s.pending_sign_in);
  EXPECT_EQ(result_of("poll_browser_login"), "true") << "closing after success keeps the answer";
}

// A failed exchange gives up the pending sign-in, so later saves, reloads and name changes are
// not refused until the next start.
TEST_F(BrowserFlowTest, FailedExchangeReleasesThePendingSignIn) {
  ms.fake().on("POST", MicrosoftFakes::kLiveHost, MicrosoftFakes::kLegacyTokenPath, FakeReply::json("{}", 400));
  ASSERT_EQ(result_of("begin_browser_login"), "null");
  shell.navigate(kSignInWindowLabel, redirect(attempt_state()));
  auto outcome = wait_outcome();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message, "Microsoft authorization failed (HTTP 400).");
  // The outcome can be polled before the exchange task has finished with the windows, so wait for
  // its last step before going on.
  settle(1);
  EXPECT_FALSE(snapshot().pending_sign_in);

  ASSERT_EQ(result_of("begin_browser_login"), "null");
  // A state mismatch is found before anything is sent, so the token request count at the end is
  // still the 1 from the first attempt.
  shell.navigate(kSignInWindowLabel, redirect("wrong-state"));
  EXPECT_EQ(wait_outcome().error().message, "Sign-in response did not match this attempt. Please try again.");
  settle(2);
  EXPECT_FALSE(snapshot().pending_sign_in);
  EXPECT_EQ(ms.token_requests(), 1u);
}

TEST_F(BrowserFlowTest, ClosedCancelledAndExpiredAttempts) {
  ASSERT_EQ(result_of("begin_browser_login"), "null");
  // Stands for the user closing the window, which ends the attempt with its own text rather than
  // the one for cancelling.
  ASSERT_TRUE(shell.destroy(kSignInWindowLabel));
  EXPECT_EQ(error_of("poll_browser_login"), "Sign-in window was closed.");
  EXPECT_FALSE(snapshot().pending_sign_in);

  ASSERT_EQ(result_of("begin_browser_login"), "null");
  // Cancelling must raise the generation by exactly one, so it is read while the attempt is still
  // open.
  const auto generation = snapshot().generation;
  EXPECT_EQ(result_of("cancel_browser_login"), "null");
  EXPECT_EQ(error_of("poll_browser_login"), "Sign-in was cancelled.");
  EXPECT_EQ(snapshot().generation, generation + 1);
  EXPECT_FALSE(shell.has_window(kSignInWindowLabel));

  ASSERT_EQ(result_of("begin_browser_login"), "null");
  // An attempt lasts 900 seconds, so 901 is just past the limit. The expiry is noticed by the next
  // poll, which also closes the window; the poll after that finds the attempt already ended and
  // reports it as cancelled.
  clock.advance(901s);
  EXPECT_EQ(error_of("poll_browser_login"), "Sign-in expired. Please try again.");
  EXPECT_FALSE(shell.has_window(kSignInWindowLabel));
  EXPECT_EQ(error_of("poll_browser_login"), "Sign-in was cancelled.");
}

TEST_F(BrowserFlowTest, DeviceStartEndsTheBrowserAttempt) {
  ASSERT_EQ(result_of("begin_browser_login"), "null");
  // Taken before the device sign-in starts, because that ends the browser attempt. The late
  // redirect then carries the right state and must still not sign anyone in.
  const std::string state = attempt_state();
  use_identity_platform_id();
  ASSERT_TRUE(call("begin_login").ok());
  shell.navigate(kSignInWindowLabel, redirect(state));
  EXPECT_EQ(wait_outcome().error().message, "Sign-in was cancelled.");
  EXPECT_FALSE(snapshot().metadata.active);
  settle(1);
}

TEST_F(BrowserFlowTest, SignInOnlyDocumentAfterCloseOrSuccess) {
  add(Account{"Alex", test::kUuidB, false}, credential("b", in(3600)));  // active before
  auth->sign_in_only = true;
  {
    auto locked = auth->state.lock();
    (*locked)->metadata.client_hidden.insert(test::kUuidA);  // hidden earlier by the client
  }
  std::promise<std::string> closed;
  // The mode runs on its own thread because the test has to act on the window while the call waits
  // for an outcome. The promise hands the document back, and get() blocks until it is delivered.
  std::thread first([&] { run_login_mode(context(), [&](const std::string& d) { closed.set_value(d); }); });
  // A window that never comes fails the test (the thread left running ends the program).
  ASSERT_TRUE(test::wait_until([&] { return shell.has_window(kSignInWindowLabel); }));
  shell.destroy(kSignInWindowLabel);
  EXPECT_EQ(closed.get_future().get(), R"({"error":"Sign-in window was closed."})");
  first.join();

  std::promise<std::string> signed_in;
  std::thread second([&] { run_login_mode(context(), [&](const std::string& d) { signed_in.set_value(d); }); });
  // The attempt is recorded before its window opens: wait for both.
  ASSERT_TRUE(test::wait_until([&] { return !attempt_state().empty() && shell.has_window(kSignInWindowLabel); }));
  shell.navigate(kSignInWindowLabel, redirect(attempt_state()));
  const std::string document = signed_in.get_future().get();
  second.join();
  settle(1);
  EXPECT_EQ(document.find("{\"accounts\":[{\"expiresAt\":"), 0u) << document;
  EXPECT_LT(document.find(test::kUuidB), document.find(test::kUuidA)) << "the new account comes last";
  // The expected tail `,"protocol":2}` is 14 characters long, which is where the offset comes
  // from.
  EXPECT_EQ(document.substr(document.size() - 14), R"(,"protocol":2})");
  EXPECT_EQ(snapshot().metadata.active, test::kUuidB) << "the sign-in-only mode keeps the active account";
}

}  // namespace
}  // namespace velmora
