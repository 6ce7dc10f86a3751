/*
 * Pure tests on argument text, without state or requests: fixed words are compared exactly,
 * identifiers byte by byte.
 */
#include "community/social_checks.h"

#include <algorithm>

namespace velmora {
namespace {

// Plain range comparisons, so the locale plays no part and bytes above 127 simply fail.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Case counts and nothing is trimmed: "Accept" does not match "accept".
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

}  // namespace

bool is_hyphenated_profile_id(std::string_view uuid) {
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? uuid[i] != '-' : !is_hex_digit(uuid[i])) return false;
  }
  return true;
}

bool is_friend_action(std::string_view action) { return is_one_of(action, {"accept", "remove", "block", "unblock"}); }

bool is_message_id(std::string_view id) {
  // The emptiness test is needed because all_of is true for an empty range.
  return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), is_ascii_digit);
}

bool is_inbox_action(std::string_view action) { return is_one_of(action, {"accept", "reject", "delete"}); }

bool is_arcade_game(std::string_view game) { return is_one_of(game, {"snake", "flappy"}); }

}  // namespace velmora
