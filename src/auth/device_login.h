#pragma once
// Device-code sign-in (the OAuth device authorization grant of the Microsoft identity platform):
// begin_login asks for a code the user types on Microsoft's device-login page, poll_login asks
// for the tokens no more often than Microsoft allows, and the poll that gets them signs the
// account in. It shares the sign-in generation and the pending sign-in with the browser sign-in,
// so starting either one ends the other.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/auth.h"
#include "util/guarded.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kDeviceCodeUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kDeviceLoginPageUrl = "https://www.microsoft.com/link";
inline constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

// At most this many accounts are saved; signing in again to a saved one is always possible.
inline constexpr std::size_t kMaxSavedAccounts = 20;

struct DeviceLoginPrompt {
  std::string code;
  std::uint64_t interval = 5;  // seconds between polls
};

struct DeviceAttempt {
  std::string client_id;
  std::string device_code;
  std::chrono::steady_clock::time_point expires_at;
  std::chrono::steady_clock::time_point next_poll_at;
  std::uint64_t interval = 5;  // grows by 5 with each "slow_down"
  std::uint64_t generation = 0;
};

// The device-code attempt of one store. It counts only while its generation is the store's
// current one: every start or cancel of a sign-in, switch and removal raises the generation and
// so ends it. Taken only while the store's `state` lock is held.
using DeviceLogin = Guarded<std::optional<DeviceAttempt>>;

// The polling interval from the answer's "interval": 5 below 6, the value up to 60, 60 above;
// 5 for anything that is not a non-negative integer.
std::uint64_t device_poll_interval(const json::Json& answer);
// The attempt's lifetime from "expires_in": at most 1800 s; 900 s when it is not a non-negative
// integer.
std::chrono::seconds device_attempt_lifetime(const json::Json& answer);

// Failures: the configuration's texts, "Use the Microsoft sign-in window for this application.",
// "Sign-in is busy.", "Wait for the name change to finish.", the load error,
// "Unable to contact Microsoft.", the answer's texts, "Sign-in was cancelled.".
Result<DeviceLoginPrompt> begin_device_login(Auth& auth, DeviceLogin& device);

// False while the user has not finished (or before the interval has passed, without a request);
// true once the account is signed in and saved.
Result<bool> poll_device_login(Auth& auth, DeviceLogin& device);

// Ends the sign-in in progress, if any. Fails only with "Sign-in is busy.".
Status cancel_device_login(Auth& auth);

// Whether the store can take the account `uuid`: fewer than 20 saved, or it is one of them.
bool has_room_for_account(const AccountState& state, const std::string& uuid);

}  // namespace velmora
