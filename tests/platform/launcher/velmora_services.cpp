/*
 * Sets up one player in the fake service and lets control lines change that player's look or cut
 * the service's answers. The constructor and the look command both edit the state inside locked(),
 * and both reach the same account through the profile id kept here.
 */
#include "velmora_services.h"

#include <sstream>

namespace velmora::test {

VelmoraServices::VelmoraServices(HttpsFake& service, HttpsFake& session_server, const std::string& profile_id,
                                 const std::string& name)
    : velmora_(service, session_server), profile_id_(profile_id) {
  velmora_.locked([&](VelmoraState& s) {
    VelmoraAccount& player = s.account(profile_id);
    player.name = name;
    player.owned = {"cape:aurora", "wing:feather", "aura:glow", "emote:wave"};
    player.look["wing"] = "wing:feather";
    player.look["auraColors"] = {{"aura:glow", "#7fd6ff"}};
  });
}

std::optional<std::string> VelmoraServices::control(const std::string& line) {
  if (line == "velmora down" || line == "velmora up") {
    velmora_.set_down(line == "velmora down");
    return line == "velmora down" ? "Velmora service down" : "Velmora service up";
  }
  std::istringstream words(line);
  std::string first, verb, slot, item;
  words >> first >> verb;
  if (first != "velmora") return std::nullopt;
  // With a word missing, as in "velmora look wing", the read fails and the line ends up
  // unanswered.
  if (verb == "look" && words >> slot >> item) {
    if (item == "-") item.clear();
    velmora_.locked([&](VelmoraState& s) {
      VelmoraAccount& player = s.account(profile_id_);
      player.look[slot] = item;
      // Raised under the same lock as the look, so the two change together.
      ++player.loadout_revision;
    });
    return "look " + slot + " " + (item.empty() ? "-" : item);
  }
  if (verb == "drop" && words >> item) {
    velmora_.drop_next_answer(item);
    return "dropping the next answer of " + item;
  }
  return std::nullopt;
}

}  // namespace velmora::test
