/*
 * Carries out the device-code sign-in over separate begin, poll and cancel calls, keeping the
 * attempt in DeviceLogin between them. Starting raises the store's generation and stores the
 * attempt under that number; a poll sends at most one token request and, once it has tokens, signs
 * the account in and saves it. The state and device locks are not held during requests, so the
 * generation is compared again before an attempt or account is stored. Where both locks are
 * needed, state is taken before device.
 */
#include "auth/device_login.h"

#include <algorithm>

#include "auth/auth_constants.h"
#include "auth/browser_sign_in.h"
#include "auth/sign_in_chain.h"
#include "auth/sign_in_config.h"

namespace velmora {
namespace {

constexpr std::string_view kSignInBusy = "Sign-in is busy.";
constexpr std::string_view kCancelled = "Sign-in was cancelled.";
constexpr std::string_view kExpired = "Sign-in expired. Try again.";
constexpr std::string_view kNoContact = "Unable to contact Microsoft.";

std::optional<std::uint64_t> non_negative_integer(const json::Json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  if (it == answer.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Covers non-negative values held as signed integers. Negative numbers, fractions such as 5.0
  // and strings such as "5" count as absent.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

net::Request form_post(std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::string(url);
  request.content_type = "application/x-www-form-urlencoded";
  request.body = form_urlencode_pairs(pairs);
  return request;
}

// The attempt while it still belongs to the current sign-in generation.
DeviceAttempt* live_attempt(const AccountState& s, DeviceLogin::Access& device) {
  auto& attempt = *device;
  if (!attempt || attempt->generation != s.generation) return nullptr;
  // Points into the guarded optional, so it is valid only while the caller holds the device lock.
  return &*attempt;
}

// An attempt that has ended without an account no longer holds the store's pending sign-in, so
// reloads, saves and name changes are not held back by it.
void release_pending(Auth& auth, std::uint64_t generation) {
  auto locked = auth.state.lock();
  // The comparison protects a newer sign-in: if attempt 7 has expired but 8 has begun, the pending
  // value is 8 and stays.
  if (locked && (*locked)->pending_sign_in == generation) (*locked)->pending_sign_in.reset();
}

}  // namespace

std::uint64_t device_poll_interval(const json::Json& answer) {
  auto value = non_negative_integer(answer, "interval");
  if (!value || *value < 6) return 5;
  return std::min<std::uint64_t>(*value, 60);
}

std::chrono::seconds device_attempt_lifetime(const json::Json& answer) {
  auto value = non_negative_integer(answer, "expires_in");
  if (!value) return std::chrono::seconds(900);
  // The cap is applied before the cast, so a huge value cannot turn into a negative lifetime.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*value, 1800)));
}

// The caller must hold the state lock. The uuid is known only after the Xbox sign-in, so a full
// list is noticed at the end of the flow.
bool has_room_for_account(const AccountState& state, const std::string& uuid) {
  const auto& accounts = state.metadata.accounts;
  return accounts.size() < kMaxSavedAccounts ||
         std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uuid == uuid; });
}

Result<DeviceLoginPrompt> begin_device_login(Auth& auth, DeviceLogin& device) {
  auto client_id = read_sign_in_config(auth.data_dir());
  if (!client_id) return client_id.error();
  // Refused before the generation changes, so an attempt already in progress carries on. The same
  // holds for the two checks under the lock below.
  if (is_legacy_client_id(*client_id)) return error_from_message("Use the Microsoft sign-in window for this application.");

  std::uint64_t generation = 0;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    if (s.name_change_in_progress) return error_from_message("Wait for the name change to finish.");
    if (s.load_error) return error_from_message(*s.load_error);
    // If the generation was 4, it becomes 5, and live_attempt no longer accepts an attempt stored
    // under 4.
    generation = ++s.generation;  // also ends any earlier attempt
    s.pending_sign_in = generation;
  }

  auto answer = auth.web_client().send(
      form_post(kDeviceCodeUrl, {{"client_id", *client_id}, {"scope", std::string(kIdentityScope)}}));
  if (no_answer(answer)) return error_from_message(kNoContact);
  auto body = read_sign_in_response(answer, "Microsoft authorization");
  if (!body) return body.error();
  auto user_code = require_response_field(*body, "user_code");
  if (!user_code) return user_code.error();
  auto device_code = require_response_field(*body, "device_code");
  if (!device_code) return device_code.error();
  const std::uint64_t interval = device_poll_interval(*body);

  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  // Another start or a cancel may have happened during the request; the codes just received are
  // then dropped.
  if ((*locked)->generation != generation) return error_from_message(kCancelled);
  auto attempt = device.lock_or(kSignInBusy);
  if (!attempt) return attempt.error();
  // Both times count from the handling of the answer. The first poll is due one interval later, so
  // an immediate one returns false without a request.
  const auto now = auth.clock().monotonic_now();
  **attempt = DeviceAttempt{*client_id,
                            *device_code,
                            now + device_attempt_lifetime(*body),
                            now + std::chrono::seconds(interval),
                            interval,
                            generation};
  return DeviceLoginPrompt{*user_code, interval};
}

Result<bool> poll_device_login(Auth& auth, DeviceLogin& device) {
  // A snapshot, so that both locks can be released before the request is sent. Its generation
  // later tells whether the attempt is still the same.
  DeviceAttempt copy;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    auto access = device.lock_or(kSignInBusy);
    if (!access) return access.error();
    DeviceAttempt* attempt = live_attempt(**locked, *access);
    if (!attempt) return error_from_message(kCancelled);
    const auto now = auth.clock().monotonic_now();
    // Tested before the interval, so an expired attempt is reported at once even when no poll is
    // due.
    if (now > attempt->expires_at) {
      if ((*locked)->pending_sign_in == attempt->generation) (*locked)->pending_sign_in.reset();
      return error_from_message(kExpired);
    }
    if (now < attempt->next_poll_at) return false;
    // Moved forward before the request goes out: with an interval of 5, a poll at 100 s sets 105
    // s, and a second call in between returns false instead of sending again.
    attempt->next_poll_at = now + std::chrono::seconds(attempt->interval);
    copy = *attempt;
  }

  auto answer = auth.web_client().send(form_post(
      kIdentityTokenUrl,
      {{"grant_type", std::string(kDeviceCodeGrant)}, {"client_id", copy.client_id}, {"device_code", copy.device_code}}));
  if (no_answer(answer)) return error_from_message(kNoContact);
  auto body = read_account_service_response(answer);
  if (!body) return body.error();
  // A failure status is a normal part of waiting here, so the error name decides what happens.
  if (answer->status < 200 || answer->status > 299) {
    std::string error;
    if (body->is_object()) {
      auto it = body->find("error");
      if (it != body->end() && it->is_string()) error = it->get<std::string>();
    }
    if (error == "authorization_pending") return false;
    if (error == "slow_down") {
      auto locked = auth.state.lock_or(kSignInBusy);
      if (!locked) return locked.error();
      auto access = device.lock_or(kSignInBusy);
      if (!access) return access.error();
      // The attempt may have been replaced during the request, and a new one must not inherit the
      // slower pace. Otherwise an interval of 5 becomes 10, and the next poll is due 10 s from
      // now.
      if (auto& attempt = **access; attempt && attempt->generation == copy.generation) {
        attempt->interval += 5;
        attempt->next_poll_at = auth.clock().monotonic_now() + std::chrono::seconds(attempt->interval);
      }
      return false;
    }
    if (error == "expired_token") {
      release_pending(auth, copy.generation);
      return error_from_message(kExpired);
    }
    if (error == "authorization_declined") {
      release_pending(auth, copy.generation);
      return error_from_message("Sign-in was declined.");
    }
    return error_from_message("Microsoft sign-in failed. Check the application registration.");
  }

  // Taken before the state lock and held until the function returns, through the Xbox sign-in and
  // the save. Code that needs both locks must keep this order to avoid a deadlock.
  RefreshGuard refresh = auth.refresh_lock.lock();
  auto access_token = require_response_field(*body, "access_token");
  if (!access_token) return access_token.error();
  std::string refresh_token;
  // A missing refresh token is not an error; an empty string is passed on.
  if (auto it = body->find("refresh_token"); it != body->end() && it->is_string()) refresh_token = it->get<std::string>();
  auto signed_in = sign_in_with_xbox(auth, *access_token, copy.client_id, refresh_token);
  if (!signed_in) return signed_in.error();
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    // Signing in takes further requests, so a cancel can still arrive meanwhile; the account is
    // then not added.
    if (s.generation != copy.generation) return error_from_message(kCancelled);
    if (!has_room_for_account(s, signed_in->account.uuid))
      return error_from_message("Remove an account before adding another.");
    add_signed_in_account(auth, s, signed_in->account, signed_in->credential);
    if (auto access = device.lock()) (*access)->reset();
    if (auto saved = save_account_store(auth, s); !saved) return saved.error();
  }
  clear_service_session(auth);
  return true;
}

Status cancel_device_login(Auth& auth) {
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  AccountState& s = **locked;
  // With nothing pending, this succeeds and leaves the generation alone. Otherwise the attempt
  // stays in DeviceLogin, but live_attempt rejects it from now on.
  if (s.pending_sign_in) {
    s.generation += 1;
    s.pending_sign_in.reset();
  }
  return {};
}

}  // namespace velmora
