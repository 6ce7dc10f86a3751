#pragma once
// Skins and capes for the window test's services: the session server and texture host, two capes
// on the signed-in profile (one worn), a player "Notch_Test" to import, and skin uploads that
// become the profile's skin.
// Control lines: "minecraft down" cuts every request to the Minecraft services, session server
// and texture host without an answer, "minecraft up" serves them again; "capes fail" makes cape
// changes take effect but answer 500, "capes work" ends that.

#include <optional>
#include <string>

#include "support/microsoft_fakes.h"
#include "support/skin_hosts.h"

namespace velmora::test {

class SkinServices {
 public:
  // `ms` serves the signed-in profile `profile_id`.
  SkinServices(MicrosoftFakes& ms, const std::string& profile_id, const std::string& name);

  // Answers the control lines above; nothing for any other line.
  std::optional<std::string> control(const std::string& line);
  // The session server's fake, for the Velmora service's sign-in joins.
  HttpsFake& session_server() { return hosts_.fake(); }

 private:
  MicrosoftFakes& ms_;
  SkinHosts hosts_{std::chrono::seconds(400)};
};

}  // namespace velmora::test
