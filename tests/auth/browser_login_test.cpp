/*
 * Checks how the sign-in window and the shared BrowserLogin work together, using a fake shell and
 * no network. Each test begins with an attempt owned by generation 7. The window's navigation
 * handler takes that attempt when a redirect arrives for the same generation and passes it to a
 * callback, which here only records it. finish_browser_attempt later stores the outcome, closes
 * the window and focuses "main". Comparing generations keeps late events of an older window from
 * touching a newer attempt.
 */
#include "auth/browser_login.h"

#include <gtest/gtest.h>

#include <vector>

#include "auth/auth_constants.h"
#include "auth/browser_sign_in.h"
#include "support/fake_shell.h"

namespace velmora {
namespace {

using test::FakeShell;

// What the handler passed on: the code or the reason it was refused, the attempt taken out of the
// shared state, and the generation of the window.
struct Exchange {
  Result<std::string> code;
  BrowserAttempt attempt;
  std::uint64_t generation;
};

class BrowserLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = login->lock();
    (*state)->window_generation = 7;
    (*state)->attempt = BrowserAttempt{"000000004C1F7A2E", "verifier", "S1", {}, 7};
    // The default options create the "main" window, which finishing an attempt brings to the
    // front.
    ASSERT_TRUE(shell.create_window(WindowOptions{}));
  }

  // Opens the sign-in window for generation `g` the way the sign-in start does.
  Status open_window(std::uint64_t g) {
    // Both callbacks capture the fixture. The exchange is recorded instead of run, so a test can
    // inspect it as soon as navigate returns.
    auto handler = sign_in_navigation_handler(login, std::string(kLegacyRedirectUri), g, [this](auto code, auto a, auto gen) {
      exchanges.push_back({std::move(code), std::move(a), gen});
    });
    return shell.create_external_window(
        sign_in_window_options(authorize_url("000000004C1F7A2E", "S1", "challenge"), handler, [this] { ++destroyed; }));
  }

  std::shared_ptr<BrowserLogin> login = std::make_shared<BrowserLogin>();
  FakeShell shell;
  std::vector<Exchange> exchanges;
  int destroyed = 0;
};

TEST_F(BrowserLoginTest, WindowHasTheSignInValuesAndLoadsTheAuthorizePage) {
  ASSERT_TRUE(open_window(7));
  auto w = shell.window("microsoft-sign-in");
  EXPECT_TRUE(w.external);
  EXPECT_EQ(w.options.title, "Microsoft sign-in \xE2\x80\x94 Velmora Client");
  EXPECT_EQ(w.options.width, 520);
  EXPECT_EQ(w.options.height, 720);
  EXPECT_EQ(w.options.min_width, 440);
  EXPECT_EQ(w.options.min_height, 580);
  EXPECT_TRUE(w.external_options.url.starts_with("https://login.live.com/oauth20_authorize.srf?client_id="));
  EXPECT_TRUE(exchanges.empty());
}

TEST_F(BrowserLoginTest, NavigationsAreAllowedOrBlockedAndTheRedirectIsExchangedOnce) {
  ASSERT_TRUE(open_window(7));
  const std::string label(kSignInWindowLabel);
  EXPECT_EQ(shell.navigate(label, "https://account.live.com/ResetPassword.aspx"), NavigationDecision::allow);
  EXPECT_EQ(shell.navigate(label, "about:blank"), NavigationDecision::allow);
  EXPECT_EQ(shell.navigate(label, "http://login.live.com/ppsecure/post.srf"), NavigationDecision::block);
  EXPECT_EQ(shell.navigate(label, "velmora://app/index.html"), NavigationDecision::block);
  EXPECT_TRUE(exchanges.empty());

  const std::string redirect = std::string(kLegacyRedirectUri) + "?code=M.first&state=S1";
  EXPECT_EQ(shell.navigate(label, redirect), NavigationDecision::block);
  // The second redirect has a valid state too, but the attempt is gone by then. It is blocked
  // without a second callback, so "M.first" stays the only code.
  EXPECT_EQ(shell.navigate(label, std::string(kLegacyRedirectUri) + "?code=M.second&state=S1"), NavigationDecision::block);
  ASSERT_EQ(exchanges.size(), 1u);
  ASSERT_TRUE(exchanges[0].code.ok());
  EXPECT_EQ(*exchanges[0].code, "M.first");
  EXPECT_EQ(exchanges[0].attempt.code_verifier, "verifier");
  EXPECT_EQ(exchanges[0].generation, 7u);
  EXPECT_FALSE((*login->lock())->attempt.has_value());
}

// A mismatched state uses up the attempt and reaches the callback as an error, so success and
// failure end through the same path.
TEST_F(BrowserLoginTest, BadRedirectStillGoesToTheExchangeAsItsFailure) {
  ASSERT_TRUE(open_window(7));
  EXPECT_EQ(shell.navigate(std::string(kSignInWindowLabel), std::string(kLegacyRedirectUri) + "?code=x&state=other"),
            NavigationDecision::block);
  ASSERT_EQ(exchanges.size(), 1u);
  ASSERT_FALSE(exchanges[0].code.ok());
  EXPECT_EQ(exchanges[0].code.error().message, "Sign-in response did not match this attempt. Please try again.");
}

TEST_F(BrowserLoginTest, RedirectOfAnOlderWindowOrAPoisonedStateIsBlockedAndIgnored) {
  ASSERT_TRUE(open_window(6));  // generation 7 owns the attempt now
  EXPECT_EQ(shell.navigate(std::string(kSignInWindowLabel), std::string(kLegacyRedirectUri) + "?code=x&state=S1"),
            NavigationDecision::block);
  EXPECT_TRUE(exchanges.empty());
  // The stale redirect leaves the attempt in place, so the window of generation 7 could still
  // complete it.
  EXPECT_TRUE((*login->lock())->attempt.has_value());

  // This handler has the matching generation, so only the poisoned state can stop it.
  auto handler = sign_in_navigation_handler(login, std::string(kLegacyRedirectUri), 7, [this](auto c, auto a, auto g) {
    exchanges.push_back({std::move(c), std::move(a), g});
  });
  login->poison();
  EXPECT_EQ(handler(std::string(kLegacyRedirectUri) + "?code=x&state=S1"), NavigationDecision::block);
  // Ordinary pages are still allowed after poisoning, while the redirect is blocked because it
  // needs the shared state.
  EXPECT_EQ(handler("https://login.live.com/"), NavigationDecision::allow);
  EXPECT_TRUE(exchanges.empty());
}

TEST_F(BrowserLoginTest, FinishRecordsTheOutcomeOnlyForTheOwningGeneration) {
  ASSERT_TRUE(open_window(7));
  // A finish from generation 6 arrives late: it must neither close the newer window nor replace
  // the pending outcome.
  finish_browser_attempt(*login, shell, 6, BrowserOutcome::failed("late"));
  EXPECT_TRUE(shell.has_window(kSignInWindowLabel));
  EXPECT_EQ((*login->lock())->outcome.kind, BrowserOutcome::Kind::pending);

  ASSERT_TRUE(shell.unminimize("main"));
  shell.window("main");
  finish_browser_attempt(*login, shell, 7, BrowserOutcome::signed_in());
  {
    auto state = login->lock();
    EXPECT_EQ((*state)->outcome.kind, BrowserOutcome::Kind::signed_in);
    EXPECT_FALSE((*state)->attempt.has_value());
    // Finishing keeps the generation, which is why the second finish for 7 below is still accepted
    // and overwrites the outcome.
    EXPECT_EQ((*state)->window_generation, 7u);
  }
  EXPECT_FALSE(shell.has_window(kSignInWindowLabel));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(shell.calls().back(), "focus main");

  // Without any window (the sign-in-only mode) finishing is quiet.
  finish_browser_attempt(*login, shell, 7, BrowserOutcome::failed("Sign-in window was closed."));
  EXPECT_EQ((*login->lock())->outcome.message, "Sign-in window was closed.");
}

TEST_F(BrowserLoginTest, DestroyedHandlerRunsOncePerWindow) {
  ASSERT_TRUE(open_window(7));
  EXPECT_TRUE(shell.destroy(kSignInWindowLabel));
  // The second destroy finds no window and returns false, so the counter stays at 1 and the close
  // is not reported twice.
  EXPECT_FALSE(shell.destroy(kSignInWindowLabel));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(shell.has_window("main"));
}

}  // namespace
}  // namespace velmora
