// The friend list, inbox and arcade commands through the real dispatch against the service fake:
// what each sends byte for byte, that refused arguments send nothing, and that the service's
// documents come back as they were sent, whatever they hold.

#include <gtest/gtest.h>

#include "support/arcade_round.h"
#include "support/velmora_social_fake.h"
#include "velmora_fixture.h"

namespace velmora::test {
namespace {

constexpr const char* kNotch = "069a79f444e94726a5befca90e38aaf5";
// The same id as kNotch. The fake registers the player under the bare form, while the friend
// commands accept and the lists return only the hyphenated one.
constexpr const char* kNotchHyphens = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
// Stands in for text that a page could run as HTML. It is refused as a player name but must pass
// through unchanged when the service sends it.
constexpr const char* kMarkup = "<img src=x onerror=alert(1)>";

// Adds the social service fake and one known player to the signed-in launcher setup. Tests act
// through the commands and then compare both the answer and the requests that the fake recorded.
class SocialTest : public VelmoraTest {
 protected:
  // The base setup runs first, then the player is added, so each test starts with Notch_Test known
  // to the service but not yet a friend.
  void SetUp() override {
    VelmoraTest::SetUp();
    social.add_player("Notch_Test", kNotch);
  }
  // The service requests after the sign-in exchange, as "METHOD path".
  std::vector<std::string> session_requests() {
    // Leaving out the auth paths lets tests compare exact request lists without counting the
    // sign-in exchange that the first command may cause.
    std::vector<std::string> out;
    for (const auto& r : service.requests())
      if (!r.path.starts_with("/v1/auth/")) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Built on the inherited velmora fake, which exists by then because base members are constructed
  // first.
  SocialFake social{velmora};
};

TEST_F(SocialTest, RefusedArgumentsSendNothing) {
  sign_in_steve();
  const std::string long_id(33, '1');
  // Two layers answer here. Well-typed but unacceptable values get the command's own short text: a
  // trace whose ticks go back from 6 to 5, an input at tick 11 of a 10-tick run, or a key of two
  // letters. Values of the wrong type or count get the longer "invalid args" text that names the
  // argument and the command, so a numeric message id fails there and not as "Invalid message."
  const struct {
    const char* command;
    json::Json args;
    std::string error;
  } cases[] = {
      {"launcher_friend_action", {{"uuid", kNotch}, {"action", "block"}}, "Invalid friend action."},
      {"launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", "Block"}}, "Invalid friend action."},
      {"launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", " block"}}, "Invalid friend action."},
      {"launcher_friend_action", {{"uuid", std::string(kNotchHyphens) + " "}, {"action", "block"}}, "Invalid friend action."},
      {"launcher_friend_request", {{"name", ""}}, "Enter a Minecraft player name."},
      {"launcher_friend_request", {{"name", " \t\u3000"}}, "Enter a Minecraft player name."},
      {"launcher_friend_request", {{"name", "Velmora_Tester_12"}}, "Enter a Minecraft player name."},
      {"launcher_friend_request", {{"name", "Jos\u00e9"}}, "Enter a Minecraft player name."},
      {"launcher_friend_request", {{"name", kMarkup}}, "Enter a Minecraft player name."},
      {"read_inbox", {{"id", long_id}}, "Invalid message."},
      {"read_inbox", {{"id", "-1"}}, "Invalid message."},
      {"read_inbox", {{"id", "1 "}}, "Invalid message."},
      {"read_inbox", {{"id", "1a"}}, "Invalid message."},
      {"inbox_action", {{"id", ""}, {"action", "accept"}}, "Invalid inbox action."},
      {"inbox_action", {{"id", "7"}, {"action", "Accept"}}, "Invalid inbox action."},
      {"inbox_action", {{"id", "7"}, {"action", "remove"}}, "Invalid inbox action."},
      {"arcade_start", {{"game", "Snake"}}, "Unknown game."},
      {"arcade_start", {{"game", "tetris"}}, "Unknown game."},
      {"arcade_checkpoint", {{"id", "run.1"}, {"ticks", 10}, {"inputs", json::Json::array()}}, "Invalid game checkpoint."},
      {"arcade_checkpoint", {{"id", "r"}, {"ticks", 108001}, {"inputs", json::Json::array()}}, "Invalid game checkpoint."},
      {"arcade_finish", {{"id", "r"}, {"ticks", 10}, {"inputs", json::Json::parse(R"([[6,"u"],[5,"l"]])")}}, "Invalid game checkpoint."},
      {"arcade_finish", {{"id", "r"}, {"ticks", 10}, {"inputs", json::Json::parse(R"([[11,"u"]])")}}, "Invalid game checkpoint."},
      {"arcade_finish", {{"id", "r"}, {"ticks", 10}, {"inputs", json::Json::parse(R"([[1,"ud"]])")}}, "Invalid game checkpoint."},
      // Arguments that do not decode are the command layer's.
      {"arcade_checkpoint", {{"id", "r"}, {"ticks", -1}, {"inputs", json::Json::array()}},
       "invalid args `ticks` for command `arcade_checkpoint`: invalid value: integer `-1`, expected u32"},
      {"arcade_finish", {{"id", "r"}, {"ticks", 1.5}, {"inputs", json::Json::array()}},
       "invalid args `ticks` for command `arcade_finish`: invalid type: floating point `1.5`, expected u32"},
      {"arcade_checkpoint", {{"id", "r"}, {"ticks", 5}, {"inputs", json::Json::parse(R"([[1,"f",2]])")}},
       "invalid args `inputs` for command `arcade_checkpoint`: invalid length 3, expected fewer elements in array"},
      {"arcade_checkpoint", {{"id", "r"}, {"ticks", 5}}, "invalid args `inputs` for command `arcade_checkpoint`: command arcade_checkpoint missing required key inputs"},
      {"read_inbox", {{"id", 7}}, "invalid args `id` for command `read_inbox`: invalid type: integer `7`, expected a string"},
  };
  // The arguments are printed with a failure because many cases share one command.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  // Even the sign-in exchange is absent, so a refused command must stop before it asks for a
  // service session. One check after the loop covers all cases.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(hosts.fake().requests().empty());
}

TEST_F(SocialTest, WithoutAnAccountNothingIsSent) {
  for (const char* command : {"launcher_inbox", "arcade_session"})
    EXPECT_EQ(error_of(command), "Sign in to a Minecraft account first.") << command;
  // The name is a valid one, so the missing account is the only reason left to refuse.
  EXPECT_EQ(error_of("launcher_friend_request", {{"name", "Notch_Test"}}), "Sign in to a Minecraft account first.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SocialTest, FriendChangesSendTheirBodyThenReadTheListAgain) {
  sign_in_steve();
  // The tab, the space and the wide space U+3000 around the name are trimmed before it is checked
  // and sent, as the recorded body below shows.
  const std::string listed = result_of("launcher_friend_request", {{"name", " \u3000Notch_Test\t"}});
  EXPECT_EQ(listed, R"({"friends":[{"uuid":")" + std::string(kNotchHyphens) +
                        R"(","name":"Notch_Test","accepted":false,"incoming":false,"online":false,"server":""}],"blocks":[]})");
  EXPECT_EQ(velmora.bodies("/v1/friends/request"), std::vector<std::string>{R"({"name":"Notch_Test"})"});
  // The order matters: reading the list before the change would return it without the new request.
  EXPECT_EQ(session_requests(), (std::vector<std::string>{"POST /v1/friends/request", "GET /v1/friends"}));

  // The id goes out exactly as given, upper case included; the answer is the list, not the change's {"ok":true}.
  const std::string upper = "069A79F4-44E9-4726-A5BE-FCA90E38AAF5";
  // Blocking also ends the pending request, so friends is empty while the player moves to blocks.
  // The service answers with the lower-case id even though capitals were sent.
  const std::string blocked = result_of("launcher_friend_action", {{"uuid", upper}, {"action", "block"}});
  EXPECT_EQ(blocked, R"({"friends":[],"blocks":[{"uuid":")" + std::string(kNotchHyphens) + R"(","name":"Notch_Test"}]})");
  // Body keys are in alphabetical order, action before uuid, although the arguments were given the
  // other way round.
  EXPECT_EQ(velmora.bodies("/v1/friends/action"), std::vector<std::string>{R"({"action":"block","uuid":")" + upper + "\"}"});
  // Unblocking only clears the block; the friend request made before it does not return.
  EXPECT_EQ(result_of("launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", "unblock"}}), R"({"friends":[],"blocks":[]})");

  // A refused change answers the service's text and skips the read.
  service.clear_requests();
  EXPECT_EQ(error_of("launcher_friend_request", {{"name", "Nobody_Here"}}), "Player not found.");
  EXPECT_EQ(error_of("launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", "accept"}}), "No friend request from this player.");
  // One POST for each refusal and no GET after either, which shows that the list is not read
  // again.
  EXPECT_EQ(session_requests(), (std::vector<std::string>{"POST /v1/friends/request", "POST /v1/friends/action"}));
}

TEST_F(SocialTest, AcceptingAndRemovingAFriendRequest) {
  sign_in_steve();
  // The request comes from the other player this time, so the account sees it as incoming and can
  // accept it.
  social.request_from(kUuidA, "Notch_Test");
  auto list = call("launcher_friends");
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ((*list)["friends"][0]["incoming"], true);
  auto accepted = call("launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", "accept"}});
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ((*accepted)["friends"][0]["accepted"], true);
  // Presence is set on the service side, so the launcher sees it only when it reads the list
  // again.
  EXPECT_TRUE(social.set_online("Notch_Test", true, "play.example.net"));
  auto online = call("launcher_friends");
  ASSERT_TRUE(online);
  EXPECT_EQ((*online)["friends"][0]["server"], "play.example.net");
  EXPECT_EQ(result_of("launcher_friend_action", {{"uuid", kNotchHyphens}, {"action", "remove"}}), R"({"friends":[],"blocks":[]})");
}

TEST_F(SocialTest, DocumentsComeBackAsSentWhateverTheyHold) {
  sign_in_steve();
  // The document holds what a typed reader would lose or alter: unknown keys, a key order that is
  // not alphabetical, a null and a number close to the limit of a double. If the launcher sorted
  // its keys, "a" would come out ahead of "z" and the comparison would fail.
  const std::string odd_friends = std::string(R"({"z":1,"friends":[{"uuid":"x","name":")") + kMarkup +
                                  R"(","server":"<b>srv</b>","lastSeen":1e308}],"a":null})";
  const std::string odd_inbox = std::string(R"({"inbox":[{"title":")") + kMarkup + R"(","body":"<script>x</script>","senderName":")" +
                                kMarkup + R"(","id":"7"}]})";
  // Besides markup, the cases cover missing lists, an array where an object is usual and a string
  // where a list is usual. None is filled in, repaired or refused.
  const struct {
    const char* key;
    std::string document;
    const char* command;
  } cases[] = {
      {"friends", odd_friends, "launcher_friends"},
      {"friends", R"({"blocks":[]})", "launcher_friends"},
      {"friends", R"({})", "launcher_friends"},
      {"friends", R"([])", "launcher_friends"},
      {"inbox", odd_inbox, "launcher_inbox"},
      {"inbox", R"({"inbox":"not a list"})", "launcher_inbox"},
      {"inbox", R"({"messages":[]})", "launcher_inbox"},
  };
  for (const auto& c : cases) {
    social.set_document(kUuidA, c.key, nlohmann::ordered_json::parse(c.document));
    // The expected text goes through the same ordered parse and dump, so spacing and number
    // spelling do not matter but key order and values do.
    EXPECT_EQ(result_of(c.command), nlohmann::ordered_json::parse(c.document).dump()) << c.document;
  }
}

TEST_F(SocialTest, InboxReadsAndGiftsTakeOneRequestEach) {
  sign_in_steve();
  // Later checks are relative to this balance, so the test does not depend on the starting coins.
  const auto before = coins(kUuidA);
  const std::string gift = social.send(kUuidA, {.sender = kMarkup, .title = "A gift", .body = "For you", .coins = 150});
  // Sent after the gift, and the inbox lists the newest message first: the note is at index 0 and
  // the gift at index 1 in the checks below.
  const std::string note = social.send(kUuidA, {.sender = "", .title = kMarkup, .body = "Hello"});
  auto inbox = call("launcher_inbox");
  ASSERT_TRUE(inbox) << inbox.error().message;
  // Has to be an assertion that stops the test, since the next lines index both entries.
  ASSERT_EQ((*inbox)["inbox"].size(), 2u);
  EXPECT_EQ((*inbox)["inbox"][0]["title"], kMarkup);
  EXPECT_EQ((*inbox)["inbox"][1]["senderName"], kMarkup);

  service.clear_requests();
  auto read = call("read_inbox", {{"id", note}});
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["inbox"][0]["read"], true);
  auto accepted = call("inbox_action", {{"id", gift}, {"action", "accept"}});
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ((*accepted)["inbox"][1]["state"], "accepted");
  EXPECT_EQ(coins(kUuidA), before + 150);
  EXPECT_EQ(error_of("inbox_action", {{"id", gift}, {"action", "reject"}}), "This gift was already answered.");
  // The second answer must not pay again or take the coins back.
  EXPECT_EQ(coins(kUuidA), before + 150);
  // Unlike friend changes, no read follows: the reply to the POST already holds the updated inbox.
  // The refused second answer also appears, because only the service knows that the gift was
  // settled.
  EXPECT_EQ(session_requests(), (std::vector<std::string>{"POST /v1/inbox/read", "POST /v1/inbox/action", "POST /v1/inbox/action"}));
  EXPECT_EQ(velmora.bodies("/v1/inbox/read"), std::vector<std::string>{R"({"id":")" + note + "\"}"});
  EXPECT_EQ(velmora.bodies("/v1/inbox/action")[0], R"({"action":"accept","id":")" + gift + "\"}");

  // Ids go out as texts, leading zeros and all, however long.
  EXPECT_EQ(error_of("read_inbox", {{"id", "007"}}), "Message not found.");
  const std::string longest(32, '9');
  EXPECT_EQ(error_of("inbox_action", {{"id", longest}, {"action", "delete"}}), "Message not found.");
  EXPECT_EQ(velmora.bodies("/v1/inbox/read").back(), R"({"id":"007"})");
  EXPECT_EQ(velmora.bodies("/v1/inbox/action").back(), R"({"action":"delete","id":")" + longest + "\"}");

  auto returned_gift = social.send(kUuidA, {.title = "Another", .item = "cape:ember"});
  auto returned = call("inbox_action", {{"id", returned_gift}, {"action", "reject"}});
  ASSERT_TRUE(returned);
  // The returned gift is the newest message, so it is at index 0.
  EXPECT_EQ((*returned)["inbox"][0]["state"], "returned");
  auto deleted = call("inbox_action", {{"id", note}, {"action", "delete"}});
  ASSERT_TRUE(deleted);
  // Three messages were sent and the note is deleted, which leaves the two gifts; answered gifts
  // stay in the list.
  EXPECT_EQ((*deleted)["inbox"].size(), 2u);
}

// Plays a round of `game` from the service's seed, sending a checkpoint every 240 steps, and
// answers the finish.
TEST_F(SocialTest, AVerifiedRoundIsCheckpointedAndFinished) {
  sign_in_steve();
  // Must come before arcade_start, which hands this seed out. The local round uses the same
  // number, so both sides simulate the same game.
  social.set_next_seed(2024);
  auto session = call("arcade_session");
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->dump(), R"({"coins":2500,"dailyRemaining":500,"records":{"flappy":0,"snake":0}})");
  auto run = call("arcade_start", {{"game", "flappy"}});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->dump(), R"({"id":"run-1","seed":2024,"best":0})");
  EXPECT_EQ(velmora.bodies("/v1/arcade/runs"), std::vector<std::string>{R"({"game":"flappy"})"});

  ArcadeRound round("flappy", 2024);
  // Builds the whole list of [tick, key] pairs since the start of the round. Checkpoints therefore
  // repeat earlier inputs and do not send only the new ones.
  auto trace = [&] {
    json::Json list = json::Json::array();
    for (const auto& input : round.trace()) list.push_back({input.tick, input.key});
    return list;
  };
  // The loop has no limit of its own and ends only when the round dies.
  while (!round.dead()) {
    // Presses "f" at ticks 0, 40, 80 and so on, and nothing in between.
    round.step(round.ticks() % 40 == 0 ? std::vector<std::string>{"f"} : std::vector<std::string>{});
    // If the round dies exactly on a multiple of 240, no checkpoint is sent and the finish alone
    // reports that tick.
    if (round.ticks() % 240 == 0 && !round.dead()) {
      auto checkpoint = call("arcade_checkpoint", {{"id", "run-1"}, {"ticks", round.ticks()}, {"inputs", trace()}});
      ASSERT_TRUE(checkpoint) << checkpoint.error().message;
    }
  }
  auto finish = call("arcade_finish", {{"id", "run-1"}, {"ticks", round.ticks()}, {"inputs", trace()}});
  ASSERT_TRUE(finish) << finish.error().message;
  // No score is sent, as the body below shows. The service works it out from the seed and the
  // inputs, so equality means that its replay agrees with the local round.
  EXPECT_EQ((*finish)["score"], round.score());
  EXPECT_EQ(velmora.bodies("/v1/arcade/finish").back(),
            R"({"id":"run-1","inputs":)" + trace().dump() + R"(,"ticks":)" + std::to_string(round.ticks()) + "}");
  EXPECT_EQ(social.accepted_finishes(), 1u);
  // Repeats the accepted finish unchanged, so only the state of the run can refuse it.
  EXPECT_EQ(error_of("arcade_finish", {{"id", "run-1"}, {"ticks", round.ticks()}, {"inputs", trace()}}), "This run is over.");
}

TEST_F(SocialTest, RefusalsOfTheServiceComeBackWordForWord) {
  sign_in_steve();
  auto run = call("arcade_start", {{"game", "snake"}});
  ASSERT_TRUE(run) << run.error().message;
  social.refuse_checkpoints(true);
  // An empty trace at tick 240 is acceptable to the local checks, so this text comes from the
  // service. The switch is turned off again so that the next refusal has a cause of its own.
  EXPECT_EQ(error_of("arcade_checkpoint", {{"id", "run-1"}, {"ticks", 240}, {"inputs", json::Json::array()}}), "Checkpoint rejected.");
  social.refuse_checkpoints(false);
  // A trace the replay does not give (a key of the other game) is the service's to refuse.
  EXPECT_EQ(error_of("arcade_checkpoint", {{"id", "run-1"}, {"ticks", 240}, {"inputs", json::Json::parse(R"([[3,"f"]])")}}),
            "Run could not be verified.");
  // The recorded body proves that the local check let the key through: it judges the form of a
  // trace, not whether the key fits the game being played.
  EXPECT_EQ(velmora.bodies("/v1/arcade/checkpoint").back(), R"({"id":"run-1","inputs":[[3,"f"]],"ticks":240})");
  // While the service is down, the three reading commands share one general text.
  velmora.set_down(true);
  for (const char* command : {"launcher_friends", "launcher_inbox", "arcade_session"})
    EXPECT_EQ(error_of(command), "Velmora service unavailable.") << command;
  velmora.set_down(false);
  // The status is 503, but the body carries an error text, and that text wins over the general
  // "unavailable" answer. The markup comes back unescaped, so whoever displays it must treat it as
  // plain text.
  service.on("GET", kVelmoraServiceHost, "/v1/arcade/session", FakeReply::json(R"({"error":")" + std::string(kMarkup) + "\"}", 503));
  EXPECT_EQ(error_of("arcade_session"), kMarkup);
}

}  // namespace
}  // namespace velmora::test
