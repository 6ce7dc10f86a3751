#pragma once
// Handing out the active account's Minecraft session and renewing saved accounts through
// Microsoft with their refresh tokens, one renewal at a time.

#include <cstdint>
#include <string>

#include "auth/auth.h"
#include "util/result.h"

namespace velmora {

// `require_fresh_session` hands out only a session with more than this much time left.
inline constexpr std::int64_t kFreshSessionSecs = 60;

// A copy of the session while it has not expired. Failures: "Sign-in is busy.",
// "Sign in to a Minecraft account first.".
Result<MinecraftSession> current_session(Auth& auth);

// A session valid for more than 60 seconds, renewing the active account first when needed. A
// caller that finds another renewal running waits for it and then uses its result. The
// renewal's failure text passes through.
Result<MinecraftSession> require_fresh_session(Auth& auth);

// Renews the saved account `uuid` (without a request when `force` is clear and its stored token
// still has 30 seconds) and stores the result unless `generation` moved meanwhile. The caller
// holds refresh_lock.
Result<Account> refresh_account_session(Auth& auth, const std::string& uuid, std::uint64_t generation, bool force,
                                        bool make_active);

}  // namespace velmora
