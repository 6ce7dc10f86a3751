/*
 * Connects the sign-in window to the attempt held in BrowserLogin. The navigation handler takes
 * the attempt out when the redirect arrives and passes it on with the parsed code;
 * finish_browser_attempt later records the result and closes the window. Both act only while their
 * generation still owns the window.
 */
#include "auth/browser_login.h"

#include <utility>

#include "auth/browser_sign_in.h"

namespace velmora {

NavigationHandler sign_in_navigation_handler(std::shared_ptr<BrowserLogin> login, std::string redirect_uri,
                                             std::uint64_t generation, StartCodeExchange start_exchange) {
  return [login = std::move(login), redirect_uri = std::move(redirect_uri), generation,
          start_exchange = std::move(start_exchange)](const std::string& url) {
    switch (classify_sign_in_navigation(url, redirect_uri)) {
      case SignInNavigation::allowed:
        return NavigationDecision::allow;
      case SignInNavigation::blocked:
        return NavigationDecision::block;
      case SignInNavigation::redirect:
        break;
    }
    std::optional<BrowserAttempt> attempt;
    // The lock lasts only for this statement, so start_exchange runs without it. Taking the
    // attempt out leaves the outcome pending, and polls keep waiting.
    if (auto state = login->lock()) {
      if ((*state)->window_generation == generation) attempt = std::exchange((*state)->attempt, std::nullopt);
    }
    if (attempt) {
      // Reads attempt->state, so it must come before the attempt is moved away.
      auto code = parse_sign_in_redirect(url, attempt->state, redirect_uri);
      if (start_exchange) start_exchange(std::move(code), std::move(*attempt), generation);
    }
    return NavigationDecision::block;  // the redirect page itself is never loaded
  };
}

void finish_browser_attempt(BrowserLogin& login, Shell& shell, std::uint64_t generation, BrowserOutcome outcome) {
  {
    auto state = login.lock();
    // Returning here also skips the window calls below, so a late result cannot close a newer
    // attempt's window.
    if (!state || (*state)->window_generation != generation) return;
    (*state)->attempt.reset();
    (*state)->outcome = std::move(outcome);
  }
  // Errors only mean the window is already gone.
  (void)shell.request_close(kSignInWindowLabel);
  (void)shell.focus(kMainWindowLabel);
}

ExternalWindowOptions sign_in_window_options(std::string authorize_url, NavigationHandler on_navigation,
                                             std::function<void()> on_destroyed) {
  ExternalWindowOptions options;
  // The same label is used to request closing, which is how the window is found again.
  options.label = std::string(kSignInWindowLabel);
  options.title = std::string(kSignInWindowTitle);
  options.url = std::move(authorize_url);
  options.width = kSignInWindowWidth;
  options.height = kSignInWindowHeight;
  options.min_width = kSignInWindowMinWidth;
  options.min_height = kSignInWindowMinHeight;
  options.on_navigation = std::move(on_navigation);
  options.on_destroyed = std::move(on_destroyed);
  return options;
}

}  // namespace velmora
