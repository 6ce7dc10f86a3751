#pragma once
// Friends, inbox and arcade runs for the window test's Velmora service: the signed-in player starts
// with an online friend "Notch_Test" (playing on "Velmora Island"), a friend request from
// "Alex_Builder", a welcome message and a pending gift of 250 coins; "Steve_Miner" can be added.
// Control lines:
//   "send-gift <coins> <title>": a gift of coins from "Velmora"; answers "gift <id>"
//   "send-message <title>": a plain message from "Velmora"; answers "message <id>"
//   "friend-online <name> [server]", "friend-offline <name>": a friend's presence
//   "friend-request <name>": a friend request from a known player
//   "checkpoints refuse", "checkpoints accept": arcade checkpoints refused (409) or taken

#include <optional>
#include <string>

#include "support/velmora_social_fake.h"

namespace velmora::test {

class SocialServices {
 public:
  // `velmora` serves the signed-in profile `profile_id`.
  SocialServices(VelmoraFake& velmora, const std::string& profile_id);

  // Answers the control lines above; nothing for any other line.
  std::optional<std::string> control(const std::string& line);

 private:
  std::string profile_id_;
  SocialFake social_;
};

}  // namespace velmora::test
