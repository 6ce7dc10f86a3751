#pragma once
// The Velmora service commands through the real dispatch, against the service fake and the
// Minecraft session server it joins at. No account is signed in until a test signs one in.

#include <string>

#include "auth/account_commands_fixture.h"
#include "support/skin_hosts.h"
#include "support/velmora_fake.h"

namespace velmora::test {

inline constexpr const char* kSteveToken = "mc-token-steve";
inline const std::string kUuidAHyphens = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

class VelmoraTest : public AccountCommandsTest {
 protected:
  void sign_in_steve() { add(Account{"Steve_01", kUuidA, false}, credential(kSteveToken, in(3600))); }
  void sign_in_alex() { add(Account{"Alex_02", kUuidB, false}, credential("mc-token-alex", in(3600))); }
  // Requests that reached the Velmora service or the session server.
  std::size_t sent() { return service.requests().size() + hosts.fake().requests().size(); }
  std::optional<ServiceSession> held_session() {
    auto slot = auth->service_session.lock();
    return **slot;
  }
  std::int64_t coins(const std::string& uuid) {
    return velmora.locked([&](VelmoraState& s) { return s.account(uuid).coins; });
  }

  SkinHosts hosts;
  HttpsFake service{std::vector<std::string>{kVelmoraServiceHost}};
  VelmoraFake velmora{service, hosts.fake()};
};

}  // namespace velmora::test
