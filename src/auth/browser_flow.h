#pragma once
// The browser sign-in on the account store: starting an attempt in the sign-in window, the code
// exchange that runs once the window reaches the redirect address, its status for the polls and
// its cancellation. Used by the begin/poll/cancel_browser_login commands and by the sign-in-only
// start mode.

#include <cstdint>
#include <memory>
#include <string>

#include "auth/auth.h"
#include "auth/browser_login.h"
#include "auth/browser_sign_in.h"
#include "platform/shell.h"
#include "util/result.h"

namespace velmora {

// What one browser sign-in works with. The shell must outlive every attempt's exchange.
struct BrowserSignIn {
  std::shared_ptr<Auth> auth;
  std::shared_ptr<BrowserLogin> login;
  Shell* shell = nullptr;
  RandomSource random;  // empty: the system's random source
};

// Ends any earlier attempt, starts a new one (raising the sign-in generation, which also ends a
// device-code attempt) and opens the sign-in window on the authorize page.
// Failures: "Sign-in is busy.", the configuration's texts, "Unable to initialize secure sign-in.",
// "Wait for the name change to finish.", the load error, "Unable to open the Microsoft sign-in window.".
Status open_sign_in_window(const BrowserSignIn& sign_in);

// False while pending, true once signed in, or the failure text. A pending attempt past its
// 900 s is cancelled and answers "Sign-in expired. Please try again.".
Result<bool> browser_login_status(const BrowserSignIn& sign_in);

// Ends the current attempt ("Sign-in was cancelled." becomes the outcome) and closes its window.
Status cancel_browser_attempt(const BrowserSignIn& sign_in);

// Trades the authorization code for tokens, runs the sign-in chain and stores the account; the
// outcome reaches BrowserLogin through finish_browser_attempt. Runs as a task, never awaited.
void exchange_authorization_code(const BrowserSignIn& sign_in, const Result<std::string>& code,
                                 const BrowserAttempt& attempt, std::uint64_t generation);

// The sign-in window of `generation` is gone: a pending outcome becomes
// "Sign-in window was closed." and the sign-in ends.
void on_sign_in_window_destroyed(const BrowserSignIn& sign_in, std::uint64_t generation);

}  // namespace velmora
