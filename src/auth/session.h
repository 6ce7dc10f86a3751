#pragma once
// The Minecraft session handed to everything that acts for the active account, and the one rule
// that makes it from a saved account and its stored credential.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/account.h"
#include "auth/vault.h"
#include "platform/clock.h"

namespace velmora {

// A derived copy, never written anywhere. Its expiry is on the monotonic clock so that changes of
// the wall clock cannot stretch or shorten it, and it is never moved once made.
struct MinecraftSession {
  std::string name;
  std::string uuid;   // 32 hexadecimal digits without hyphens
  std::string token;  // the Minecraft access token
  std::string skin;   // address of the active skin; may be empty
  bool slim = false;
  std::chrono::steady_clock::time_point expiry;
};

// A stored token becomes a session only with at least this much time left.
inline constexpr std::uint64_t kMinSessionSecs = 30;
// However far the stored expiry lies ahead, a session lasts at most this long.
inline constexpr std::uint64_t kMaxSessionSecs = 86'400;

// The session of `account` from its `credential`: none when the token is empty or has less than
// 30 seconds left by the wall clock; otherwise one that ends after the remaining time, capped at
// 86,400 seconds, counted on the monotonic clock.
std::optional<MinecraftSession> session_from_credential(const Account& account, const Credential& credential,
                                                        const platform::Clock& clock = platform::real_clock());

}  // namespace velmora
