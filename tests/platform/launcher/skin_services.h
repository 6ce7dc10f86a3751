#pragma once
// Skins and capes for the window test's services: the session server and texture host, two capes
// on the signed-in profile (one worn), a player "Notch_Test" to import, and skin uploads that
// become the profile's skin.

#include "support/microsoft_fakes.h"
#include "support/skin_hosts.h"

namespace velmora::test {

class SkinServices {
 public:
  // `ms` serves the signed-in profile `profile_id`.
  SkinServices(MicrosoftFakes& ms, const std::string& profile_id, const std::string& name);

 private:
  SkinHosts hosts_{std::chrono::seconds(400)};
};

}  // namespace velmora::test
