#pragma once
// The local checks of the friend, inbox and arcade commands: each decides whether an argument may
// be sent to the Velmora service at all.

#include <string_view>

namespace velmora {

// 36 bytes: '-' at the 9th, 14th, 19th and 24th, a hexadecimal digit of either case elsewhere.
bool is_hyphenated_profile_id(std::string_view uuid);
// "accept", "remove", "block" or "unblock".
bool is_friend_action(std::string_view action);
// 1 to 32 ASCII digits; leading zeros allowed.
bool is_message_id(std::string_view id);
// "accept", "reject" or "delete".
bool is_inbox_action(std::string_view action);
// "snake" or "flappy".
bool is_arcade_game(std::string_view game);

}  // namespace velmora
