/*
 * Turns a saved account's credential into a session by carrying the wall-clock time left over to
 * the monotonic clock.
 */
#include "auth/session.h"

#include <algorithm>

#include "platform/time.h"

namespace velmora {

std::optional<MinecraftSession> session_from_credential(const Account& account, const Credential& credential,
                                                        const platform::Clock& clock) {
  const std::uint64_t now = unix_time_secs(clock);
  // Unsigned, so an expiry already past must become 0; 1000 - 1010 would wrap to a huge lifetime.
  const std::uint64_t remaining = credential.expires_at > now ? credential.expires_at - now : 0;
  if (remaining < kMinSessionSecs || credential.token.empty()) return std::nullopt;
  // Capping first keeps the signed conversion in range.
  const auto lifetime = std::chrono::seconds(static_cast<std::int64_t>(std::min(remaining, kMaxSessionSecs)));
  return MinecraftSession{
      .name = account.name,
      .uuid = account.uuid,
      .token = credential.token,
      .skin = credential.skin,
      .slim = account.slim,
      .expiry = clock.monotonic_now() + lifetime,
  };
}

}  // namespace velmora
