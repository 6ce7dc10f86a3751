/*
 * Drives a browser sign-in from opening the window to storing the account. Opening takes a new
 * generation number and records it in both the account state and the login state; the navigation
 * handler later starts the code exchange as a task, and polls read the outcome. Each later step
 * compares its own generation with the recorded one, so work left over from an ended attempt is
 * dropped. Where both locks are held together, the login lock is taken before the account state
 * lock, and new code must keep that order.
 */
#include "auth/browser_flow.h"

#include "core/async_runtime.h"
#include "auth/device_login.h"
#include "auth/sign_in_chain.h"
#include "auth/sign_in_config.h"

namespace velmora {
namespace {

constexpr std::string_view kSignInBusy = "Sign-in is busy.";
constexpr std::string_view kCancelled = "Sign-in was cancelled.";

// Records the attempt's final outcome. A failed attempt also gives up the store's pending
// sign-in, so that reloads, saves and name changes are not held back until the next start.
void end_attempt(const BrowserSignIn& s, std::uint64_t generation, BrowserOutcome outcome) {
  if (outcome.kind == BrowserOutcome::Kind::failed) {
    auto locked = s.auth->state.lock();
    // The comparison protects a newer attempt: if attempt 5 fails after attempt 6 has begun, the
    // pending value is 6 and stays.
    if (locked && (*locked)->pending_sign_in == generation) (*locked)->pending_sign_in.reset();
  }
  // The state lock has been released by now, so the login lock taken in this call is never
  // requested while holding it.
  finish_browser_attempt(*s.login, *s.shell, generation, std::move(outcome));
}

// Whether the attempt of `generation` is still the sign-in in progress.
Status check_still_current(Auth& auth, std::uint64_t generation) {
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  // An empty pending_sign_in never equals a number, so an attempt whose pending mark was cleared
  // fails here even if the generation still matches.
  if ((*locked)->generation != generation || (*locked)->pending_sign_in != generation)
    return error_from_message(kCancelled);
  return {};
}

// The exchange's steps up to the stored account; its failure text, if any.
Status sign_in_with_code(const BrowserSignIn& s, const std::string& code, const BrowserAttempt& attempt,
                         std::uint64_t generation) {
  Auth& auth = *s.auth;
  if (attempt_expired(attempt.expires_at, auth.clock().monotonic_now())) return error_from_message(kSignInExpiredText);
  // Held until this function returns, across all the requests below. Waiting for it can take a
  // while, so the attempt is checked only afterwards and a cancelled one sends nothing.
  RefreshGuard refresh = auth.refresh_lock.lock();
  if (auto current = check_still_current(auth, generation); !current) return current;

  const ClientEndpoints& endpoints = endpoints_for(client_kind_of(attempt.client_id));
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::string(endpoints.token_url);
  request.content_type = "application/x-www-form-urlencoded";
  // The client id and verifier come from the attempt, not from the configuration again: the server
  // ties the code to the client id and challenge the authorize page was opened with.
  request.body = authorization_code_request_body(attempt.client_id, code, attempt.code_verifier);
  auto answer = auth.web_client().send(request);
  if (no_answer(answer)) return error_from_message("Unable to contact Microsoft.");
  auto body = read_sign_in_response(answer, "Microsoft authorization");
  if (!body) return body.error();
  auto access_token = require_response_field(*body, "access_token");
  if (!access_token) return access_token.error();
  auto refresh_token = require_response_field(*body, "refresh_token");
  if (!refresh_token) return refresh_token.error();
  auto signed_in = sign_in_with_xbox(auth, *access_token, attempt.client_id, *refresh_token);
  if (!signed_in) return signed_in.error();

  {
    // The state is not locked during the network requests, so the attempt may have been cancelled
    // or replaced meanwhile. The second check, the room check, the addition and the save share one
    // lock, so no other holder can change the state between them.
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& state = **locked;
    if (state.generation != generation || state.pending_sign_in != generation) return error_from_message(kCancelled);
    if (!has_room_for_account(state, signed_in->account.uuid))
      return error_from_message("Remove an account before adding another.");
    add_signed_in_account(auth, state, signed_in->account, signed_in->credential);
    if (auto saved = save_account_store(auth, state); !saved) return saved;
  }
  // Reached only after a successful save; every failure above returns first and leaves the service
  // session as it was.
  clear_service_session(auth);
  return {};
}

}  // namespace

Status cancel_browser_attempt(const BrowserSignIn& s) {
  {
    // This lock ends with the block, before the window is asked to close, because the window's
    // destroyed handler takes the same lock.
    auto login = s.login->lock_or(kSignInBusy);
    if (!login) return login.error();
    // Emptying window_generation disowns the window: a late outcome or destroyed event of that
    // attempt no longer matches, and a second cancel finds nothing to end.
    auto generation = std::exchange((*login)->window_generation, std::nullopt);
    if (generation) {
      auto locked = s.auth->state.lock_or(kSignInBusy);
      if (!locked) return locked.error();
      // Raising the number makes a running exchange fail its next check: with attempt 7 cancelled,
      // the state holds 8. If another sign-in has already raised the generation, the account state
      // is left alone.
      if ((*locked)->generation == *generation && (*locked)->pending_sign_in) {
        (*locked)->generation = *generation + 1;
        (*locked)->pending_sign_in.reset();
      }
    }
    (*login)->attempt.reset();
    (*login)->outcome_expires_at.reset();
    (*login)->outcome = BrowserOutcome::failed(std::string(kCancelled));
  }
  (void)s.shell->request_close(kSignInWindowLabel);  // an error only means there is no window
  return {};
}

Status open_sign_in_window(const BrowserSignIn& s) {
  // This sets the outcome to cancelled even when no attempt was running, so if a step below fails
  // before the new attempt is recorded, polls report a cancelled sign-in.
  if (auto cancelled = cancel_browser_attempt(s); !cancelled) return cancelled;
  auto client_id = read_sign_in_config(s.auth->data_dir());
  if (!client_id) return client_id.error();
  auto pkce = s.random ? make_pkce_values(s.random) : make_pkce_values();
  if (!pkce) return pkce.error();

  std::uint64_t generation = 0;
  {
    auto locked = s.auth->state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& state = **locked;
    // Both refusals come before the generation is raised, so they leave the account state
    // unchanged.
    if (state.name_change_in_progress) return error_from_message("Wait for the name change to finish.");
    if (state.load_error) return error_from_message(*state.load_error);
    generation = ++state.generation;  // also ends a device-code attempt
    state.pending_sign_in = generation;
  }

  // One deadline serves both the attempt and the outcome, so the exchange and the polls agree on
  // when the sign-in expires.
  const auto expires_at = attempt_expiry(s.auth->clock().monotonic_now());
  const ClientEndpoints& endpoints = endpoints_for(client_kind_of(*client_id));
  std::string url = authorize_url(*client_id, pkce->state, code_challenge_for(pkce->code_verifier));
  {
    // Must be filled in before the window is created, since the navigation handler finds the
    // attempt through window_generation.
    auto login = s.login->lock_or(kSignInBusy);
    if (!login) return login.error();
    (*login)->window_generation = generation;
    (*login)->attempt = BrowserAttempt{*client_id, pkce->code_verifier, pkce->state, expires_at, generation};
    (*login)->outcome = BrowserOutcome{};
    (*login)->outcome_expires_at = expires_at;
  }

  // The handlers outlive this call, so they capture a copy, which keeps the account store and
  // login state alive. The shell is copied only as a pointer.
  BrowserSignIn context = s;
  auto on_navigation = sign_in_navigation_handler(
      s.login, std::string(endpoints.redirect_uri), generation,
      [context](Result<std::string> code, BrowserAttempt attempt, std::uint64_t gen) {
        spawn([context, code = std::move(code), attempt = std::move(attempt), gen] {
          exchange_authorization_code(context, code, attempt, gen);
        });
      });
  auto options = sign_in_window_options(std::move(url), std::move(on_navigation),
                                        [context, generation] { on_sign_in_window_destroyed(context, generation); });
  // The attempt is already recorded at this point, so it has to be ended here, or polls would see
  // it as pending until it expires.
  if (auto created = s.shell->create_external_window(options); !created) {
    end_attempt(s, generation, BrowserOutcome::failed(std::string(kSignInWindowUnavailableText)));
    return error_from_message(kSignInWindowUnavailableText);
  }
  return {};
}

void exchange_authorization_code(const BrowserSignIn& s, const Result<std::string>& code,
                                 const BrowserAttempt& attempt, std::uint64_t generation) {
  // A redirect without a usable code skips the exchange but still passes through end_attempt, so
  // the pending sign-in is released either way.
  Status done = code ? sign_in_with_code(s, *code, attempt, generation) : Status(code.error());
  end_attempt(s, generation, done ? BrowserOutcome::signed_in() : BrowserOutcome::failed(done.error().message));
}

Result<bool> browser_login_status(const BrowserSignIn& s) {
  // Copied out under the lock and judged after its release, because cancel_browser_attempt takes
  // the same lock.
  BrowserOutcome outcome;
  bool expired = false;
  {
    auto login = s.login->lock_or(kSignInBusy);
    if (!login) return login.error();
    outcome = (*login)->outcome;
    const auto& expires_at = (*login)->outcome_expires_at;
    expired = expires_at && *expires_at < s.auth->clock().monotonic_now();
  }
  if (outcome.kind == BrowserOutcome::Kind::pending && expired) {
    // Only this poll reports the expiry; the cancellation stores its own text, which later polls
    // return.
    if (auto cancelled = cancel_browser_attempt(s); !cancelled) return cancelled.error();
    return error_from_message(kSignInExpiredText);
  }
  if (outcome.kind == BrowserOutcome::Kind::failed) return error_from_message(outcome.message);
  return outcome.kind == BrowserOutcome::Kind::signed_in;
}

void on_sign_in_window_destroyed(const BrowserSignIn& s, std::uint64_t generation) {
  auto login = s.login->lock();
  // The window also closes after a finished sign-in. Requiring a pending outcome keeps that result
  // from being overwritten.
  if (!login || (*login)->window_generation != generation || (*login)->outcome.kind != BrowserOutcome::Kind::pending)
    return;
  (*login)->attempt.reset();
  (*login)->outcome = BrowserOutcome::failed(std::string(kSignInWindowClosedText));
  // An exchange may already be running when the window goes away; the raised generation makes its
  // next check fail.
  if (auto locked = s.auth->state.lock(); locked && (*locked)->generation == generation) {
    (*locked)->generation = generation + 1;
    (*locked)->pending_sign_in.reset();
  }
}

}  // namespace velmora
