// The local checks the friend, inbox and arcade commands make before anything is sent.

#include <gtest/gtest.h>

#include "community/social_checks.h"
#include "util/names.h"

namespace velmora {
namespace {

TEST(SocialChecks, ProfileIdsAreHyphenatedHexOfEitherCase) {
  EXPECT_TRUE(is_hyphenated_profile_id("069a79f4-44e9-4726-a5be-fca90e38aaf5"));
  EXPECT_TRUE(is_hyphenated_profile_id("069A79F4-44e9-4726-A5BE-fca90e38aaf5"));
  // Several cases keep the right length of 36, so counting alone cannot refuse them: a hyphen one
  // place too late, the letter g, a leading space in place of a digit, and a two-byte character in
  // place of the last two digits.
  for (const char* bad : {"069a79f444e94726a5befca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf", "069a79f4-44e9-4726-a5be-fca90e38aaf55",
                          "069a79f4-44e94-726-a5be-fca90e38aaf5", "069a79g4-44e9-4726-a5be-fca90e38aaf5", " 69a79f4-44e9-4726-a5be-fca90e38aaf5",
                          "069a79f4-44e9-4726-a5be-fca90e38aa\xc3\xa9", ""})
    EXPECT_FALSE(is_hyphenated_profile_id(bad)) << bad;
}

TEST(SocialChecks, ActionsAreExactLowerCaseWords) {
  for (const char* a : {"accept", "remove", "block", "unblock"}) EXPECT_TRUE(is_friend_action(a)) << a;
  // The two action lists share only "accept". "reject" and "delete" belong to the inbox and
  // "remove" to friends, so each is refused on the other side.
  for (const char* a : {"Accept", " accept", "accept ", "reject", "delete", ""}) EXPECT_FALSE(is_friend_action(a)) << a;
  for (const char* a : {"accept", "reject", "delete"}) EXPECT_TRUE(is_inbox_action(a)) << a;
  for (const char* a : {"Accept", "remove", "read", "delete\n", ""}) EXPECT_FALSE(is_inbox_action(a)) << a;
  EXPECT_TRUE(is_arcade_game("snake"));
  EXPECT_TRUE(is_arcade_game("flappy"));
  for (const char* g : {"Snake", "FLAPPY", "tetris", "snake ", ""}) EXPECT_FALSE(is_arcade_game(g)) << g;
}

TEST(SocialChecks, MessageIdsAreUpToThirtyTwoDigits) {
  EXPECT_TRUE(is_message_id("0"));
  EXPECT_TRUE(is_message_id("007"));
  // Thirty-two digits do not fit a 64-bit integer, so ids must be checked as text.
  EXPECT_TRUE(is_message_id(std::string(32, '9')));
  for (const std::string& bad : {std::string(33, '1'), std::string(""), std::string("-1"), std::string("+1"), std::string("1 "),
                                std::string("1a"), std::string("1.0"), std::string("\xd9\xa1")})
    EXPECT_FALSE(is_message_id(bad)) << bad;
}

TEST(SocialChecks, PlayerNamesAreUpToSixteenAsciiWordCharacters) {
  // "Velmora_Tester_1" is exactly 16 characters and "Velmora_Tester_12" is 17. There is no lower
  // limit beyond one character.
  for (const char* good : {"a", "Notch", "Velmora_Tester_1", "____"}) EXPECT_TRUE(is_player_name(good)) << good;
  for (const char* bad : {"", "Velmora_Tester_12", "No tch", "Jos\xc3\xa9", "a-b", "<img>"}) EXPECT_FALSE(is_player_name(bad)) << bad;
}

}  // namespace
}  // namespace velmora
