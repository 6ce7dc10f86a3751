#pragma once
// The state of the browser sign-in (`BrowserLogin`, one per process) and the parts of the sign-in
// window's life that need no account store: its navigation handler, which hands the redirect to
// the code exchange exactly once, and recording an attempt's final outcome.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "util/guarded.h"
#include "util/result.h"

namespace velmora {

// One sign-in in the window; its texts are dropped with it.
struct BrowserAttempt {
  std::string client_id;
  std::string code_verifier;  // leaves the process only in the token request
  std::string state;
  std::chrono::steady_clock::time_point expires_at;  // 900 s after the start
  std::uint64_t generation = 0;                      // the sign-in generation taken at the start
};

struct BrowserOutcome {
  enum class Kind { pending, signed_in, failed };
  Kind kind = Kind::pending;
  std::string message;  // the failure's text

  static BrowserOutcome signed_in() { return {Kind::signed_in, {}}; }
  static BrowserOutcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
};

struct BrowserLoginState {
  std::optional<std::uint64_t> window_generation;  // the generation whose window owns the attempt
  std::optional<BrowserAttempt> attempt;           // until the redirect is intercepted or the attempt ends
  BrowserOutcome outcome;
  std::optional<std::chrono::steady_clock::time_point> outcome_expires_at;
};

// The managed state; its default value is idle.
using BrowserLogin = Guarded<BrowserLoginState>;

// Starts the code exchange (a task on the asynchronous runtime, never awaited) with the read
// redirect (the code or a failure text), the attempt taken out of BrowserLogin and its generation.
using StartCodeExchange =
    std::function<void(Result<std::string> code, BrowserAttempt attempt, std::uint64_t generation)>;

// The sign-in window's navigation handler for the attempt of `generation`. The redirect address is
// always blocked; the first time it is seen while this generation owns the window, the attempt is
// taken out of `login` and handed to `start_exchange` (later redirects find no attempt). Other
// navigations: https pages and "about:blank" load, everything else is blocked. A poisoned
// BrowserLogin blocks the redirect and does nothing else.
NavigationHandler sign_in_navigation_handler(std::shared_ptr<BrowserLogin> login, std::string redirect_uri,
                                             std::uint64_t generation, StartCodeExchange start_exchange);

// Records the final outcome of the attempt of `generation` when that attempt still owns the
// window, then closes the sign-in window and focuses "main" (each when it exists). A late
// outcome of an ended attempt, or a poisoned BrowserLogin, changes nothing.
void finish_browser_attempt(BrowserLogin& login, Shell& shell, std::uint64_t generation, BrowserOutcome outcome);

// The sign-in window's options for an authorize address, with the given handlers.
ExternalWindowOptions sign_in_window_options(std::string authorize_url, NavigationHandler on_navigation,
                                             std::function<void()> on_destroyed);

}  // namespace velmora
