/*
 * Tests how a stored account and its credential become a live session. The credential's expiry is
 * in wall clock seconds; the session's is a point on the monotonic clock, so later changes to the
 * wall clock do not move it. A credential with too little time left or an empty token gives no
 * session.
 */
#include "auth/session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using namespace std::chrono;
using platform::ManualClock;

constexpr std::int64_t kNow = 1'800'000'000;

struct SessionFixture {
  // An arbitrary start, unrelated to the wall time, so mixing up the two clocks would show. It is
  // declared before clock, which is built from it.
  const steady_clock::time_point mono = steady_clock::time_point(hours(5));
  ManualClock clock{system_clock::time_point(seconds(kNow)), mono};
  Account account{"Steve_01", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", true};
  Credential credential{"00960A3920436FB4", "refresh", "mc-token", "https://textures.example/s.png", 0};
};

TEST(MinecraftSession, MadeFromAccountAndCredential) {
  SessionFixture f;
  f.credential.expires_at = kNow + 3600;
  auto session = session_from_credential(f.account, f.credential, f.clock);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->name, "Steve_01");
  EXPECT_EQ(session->uuid, f.account.uuid);
  EXPECT_EQ(session->token, "mc-token");
  EXPECT_EQ(session->skin, "https://textures.example/s.png");
  EXPECT_TRUE(session->slim);
  EXPECT_EQ(session->expiry, f.mono + seconds(3600));
}

// The lifetime is expires_at minus the wall time: under 30 s gives no session, and more than
// 86,400 s is cut to a day. UINT64_MAX must end at that cap without overflowing.
TEST(MinecraftSession, LifetimeRules) {
  struct Case {
    std::int64_t wall;        // the wall clock, Unix seconds (negative: before 1970)
    std::uint64_t expires_at;
    std::optional<std::int64_t> lifetime;  // none: no session
  } cases[] = {
      {kNow, kNow + 29, std::nullopt},
      {kNow, kNow + 30, 30},
      {kNow, kNow + 31, 31},
      {kNow, kNow, std::nullopt},
      {kNow, kNow - 100, std::nullopt},
      {kNow, 0, std::nullopt},
      {kNow, kNow + 86'400, 86'400},
      {kNow, kNow + 3 * 86'400, 86'400},  // the wall clock was set back
      {kNow, UINT64_MAX, 86'400},
      {-1000, 500, 500},                  // a clock before 1970 counts from 0
      {-1000, 29, std::nullopt},
      {-1000, kNow, 86'400},
  };
  for (const auto& c : cases) {
    SessionFixture f;
    f.clock.set_wall(system_clock::time_point(seconds(c.wall)));
    f.credential.expires_at = c.expires_at;
    auto session = session_from_credential(f.account, f.credential, f.clock);
    ASSERT_EQ(session.has_value(), c.lifetime.has_value()) << c.wall << " " << c.expires_at;
    if (session) {
      EXPECT_EQ(session->expiry, f.mono + seconds(*c.lifetime)) << c.wall << " " << c.expires_at;
    }
  }
}

TEST(MinecraftSession, EmptyTokenGivesNoSession) {
  SessionFixture f;
  f.credential.expires_at = kNow + 86'400;
  // A full day is left, so the empty token is the only reason for refusal.
  f.credential.token.clear();
  EXPECT_FALSE(session_from_credential(f.account, f.credential, f.clock).has_value());
}

}  // namespace
}  // namespace velmora
