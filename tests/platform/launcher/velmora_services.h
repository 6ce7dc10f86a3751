#pragma once
// The Velmora service's community side for the window test: the sign-in exchange and the player
// record of the signed-in profile (coins, owned cosmetics, a worn look), the shop and referrals.
// Control lines: "velmora down" cuts every request to api.velmora.eu without an answer (package,
// music and update routes included), "velmora up" serves them again; "velmora look <slot> <item>"
// wears <item> in <slot> of the signed-in profile as another launcher would ("-" empties the
// slot), raising its loadout revision; "velmora drop <path>" breaks off the next answer of <path>
// after taking its change.

#include <optional>
#include <string>

#include "support/velmora_fake.h"

namespace velmora::test {

class VelmoraServices {
 public:
  // `service` serves api.velmora.eu and `session_server` sessionserver.mojang.com; the profile
  // `profile_id` named `name` starts with a few owned cosmetics.
  VelmoraServices(HttpsFake& service, HttpsFake& session_server, const std::string& profile_id,
                  const std::string& name);

  VelmoraFake& fake() { return velmora_; }
  // Answers the control lines above; nothing for any other line.
  std::optional<std::string> control(const std::string& line);

 private:
  VelmoraFake velmora_;
  std::string profile_id_;
};

}  // namespace velmora::test
