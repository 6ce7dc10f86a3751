/*
 * Sets up skins and capes on two fakes, then switches how these behave by control line. The
 * constructor publishes each picture first, because the profiles and capes refer to it by what
 * publish returns. The same skin goes to the Minecraft profile and to the public one, so both show
 * the same player.
 */
#include "skin_services.h"

#include "support/png_maker.h"

namespace velmora::test {

SkinServices::SkinServices(MicrosoftFakes& ms, const std::string& profile_id, const std::string& name) : ms_(ms) {
  const std::string skin = hosts_.publish(make_png({.seed = 21}));
  ms.set_profile(profile_id, name, false, skin);
  hosts_.set_public_profile(profile_id, name, skin, false);
  const std::string cape_one = hosts_.publish(make_png({.width = 64, .height = 32, .seed = 22}));
  const std::string cape_two = hosts_.publish(make_png({.width = 64, .height = 32, .seed = 23}));
  ms.set_capes({{"cape-migrator", cape_one, "Migrator", true}, {"cape-vanilla", cape_two, "Vanilla", false}});
  const std::string notch = "069a79f444e94726a5befca90e38aaf5";
  ms.add_player("Notch_Test", notch);
  hosts_.set_public_profile(notch, "Notch_Test", hosts_.publish(make_png({.height = 32, .seed = 24})), false);
  hosts_.attach(ms);
}

std::optional<std::string> SkinServices::control(const std::string& line) {
  if (line == "minecraft down" || line == "minecraft up") {
    const bool down = line == "minecraft down";
    // The Minecraft host belongs to one fake and the session and texture hosts to the other, so an
    // outage has to be set on both.
    ms_.fake().set_unreachable(MicrosoftFakes::kMinecraftHost, down);
    hosts_.fake().set_unreachable(SkinHosts::kSessionHost, down);
    hosts_.fake().set_unreachable(SkinHosts::kTextureHost, down);
    return down ? "Minecraft services down" : "Minecraft services up";
  }
  if (line == "capes fail" || line == "capes work") {
    ms_.fail_cape_changes(line == "capes fail");
    return line == "capes fail" ? "cape changes fail" : "cape changes work";
  }
  return std::nullopt;
}

}  // namespace velmora::test
