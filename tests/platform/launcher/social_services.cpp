/*
 * Turns control lines into changes to the signed-in player's friends, inbox and arcade runs. The
 * constructor sets the starting state; control then splits off the command word, acts through
 * social_ and returns one line of answer. A known command with unusable arguments gets an answer
 * that begins with "refused", while no value means the line is not one of these commands, so a
 * caller can try the next service.
 */
#include "social_services.h"

#include <cstdlib>

namespace velmora::test {
namespace {

// The first word of `rest` and what follows it (one blank taken off).
std::pair<std::string, std::string> first_word(const std::string& rest) {
  // What follows stays whole: "250 A welcome gift" gives "250" and "A welcome gift". Without a
  // blank the second part is empty.
  const auto space = rest.find(' ');
  if (space == std::string::npos) return {rest, ""};
  return {rest.substr(0, space), rest.substr(space + 1)};
}

}  // namespace

SocialServices::SocialServices(VelmoraFake& velmora, const std::string& profile_id)
    : profile_id_(profile_id), social_(velmora) {
  // The players are added before the lines below name them as friend or requester.
  social_.add_player("Notch_Test", "069a79f444e94726a5befca90e38aaf5");
  social_.add_player("Alex_Builder", "2b8e4c1d9f3a4e7b8c6d5e4f3a2b1c0d");
  social_.add_player("Steve_Miner", "7c6b5a4938271605f4e3d2c1b0a99887");
  social_.befriend(profile_id_, "Notch_Test", true, "Velmora Island");
  social_.request_from(profile_id_, "Alex_Builder");
  social_.send(profile_id_, {.sender = "Velmora", .title = "Welcome to Velmora", .body = "Thanks for playing. Have fun!"});
  social_.send(profile_id_, {.sender = "Velmora", .title = "A welcome gift", .body = "250 coins to start with.", .coins = 250});
}

std::optional<std::string> SocialServices::control(const std::string& line) {
  const auto [command, rest] = first_word(line);
  if (command == "send-gift") {
    const auto [amount, title] = first_word(rest);
    // atoll gives 0 for text that does not start with a number, so "send-gift many Thanks" is
    // refused along with zero and negative amounts.
    const long long coins = std::atoll(amount.c_str());
    if (coins <= 0 || title.empty()) return "refused: send-gift <coins> <title>";
    return "gift " + social_.send(profile_id_, {.sender = "Velmora", .title = title, .body = amount + " coins.", .coins = coins});
  }
  if (command == "send-message") {
    if (rest.empty()) return "refused: send-message <title>";
    return "message " + social_.send(profile_id_, {.sender = "Velmora", .title = rest, .body = rest});
  }
  if (command == "friend-online" || command == "friend-offline") {
    const auto [name, server] = first_word(rest);
    if (!social_.set_online(name, command == "friend-online", server)) return "refused: no friend " + name;
    return name + (command == "friend-online" ? " online" : " offline");
  }
  if (command == "friend-request") {
    if (!social_.request_from(profile_id_, rest)) return "refused: no player " + rest;
    return "friend request from " + rest;
  }
  if (line == "checkpoints refuse" || line == "checkpoints accept") {
    social_.refuse_checkpoints(line == "checkpoints refuse");
    return line == "checkpoints refuse" ? "checkpoints refused" : "checkpoints accepted";
  }
  return std::nullopt;
}

}  // namespace velmora::test
