#pragma once
// The friend list, inbox and arcade routes of the Velmora service fake, added to a VelmoraFake:
//   GET /v1/friends, POST /v1/friends/request {name}, POST /v1/friends/action {uuid, action}
//     answer {"friends": [{uuid, name, accepted, incoming, online, server, lastSeen}], "blocks": [{uuid, name}]}
//   GET /v1/inbox, POST /v1/inbox/read {id}, POST /v1/inbox/action {id, action}
//     answer {"inbox": [{id, title, body, senderName, created, read, state, type, gift?}]}
//   GET /v1/arcade/session {coins, dailyRemaining, records: {flappy, snake}}
//   POST /v1/arcade/runs {game} -> {id, seed, best}
//   POST /v1/arcade/checkpoint {id, inputs, ticks} -> {accepted: true, ticks}
//   POST /v1/arcade/finish {id, inputs, ticks} -> {score, best, coins, dailyRemaining}
// A run is judged by replaying its trace from its seed (ArcadeRound); a trace the replay does not
// reproduce is refused. Refusals are {"error": text} with a status outside 200-299.
//
//   SocialFake social(velmora);
//   social.befriend(uuid, "Notch_Test", true, "play.example.net");
//   social.send_gift(uuid, {.sender = "Velmora", .title = "A gift", .coins = 100});

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/velmora_fake.h"

namespace velmora::test {

struct InboxMessage {
  std::string sender = "";  // senderName; may be empty
  std::string title = "";
  std::string body = "";
  std::string type = "message";  // "friend_request" for a friend-request notice
  std::int64_t created = 1'765'000'000;
  // A gift (state "pending" until accepted or returned): coins, or an item the account then owns.
  std::int64_t coins = 0;
  std::string item = "";
  bool gift() const { return coins > 0 || !item.empty(); }
};

class SocialFake {
 public:
  // Adds the routes above to `velmora`, which must outlive this object.
  explicit SocialFake(VelmoraFake& velmora);
  SocialFake(const SocialFake&) = delete;
  SocialFake& operator=(const SocialFake&) = delete;

  // A Minecraft player the service knows by name (besides the fake's own accounts).
  void add_player(const std::string& name, const std::string& uuid);
  // Makes `name` an accepted friend of the account `account` (a uuid), known as a player first.
  void befriend(const std::string& account, const std::string& name, bool online, const std::string& server = "");
  // A friend request from the known player `name` to `account`, with its inbox notice; false when
  // the service knows no such player.
  bool request_from(const std::string& account, const std::string& name);
  // Sets the presence of `name` in every list that holds it as a friend; false when none does.
  bool set_online(const std::string& name, bool online, const std::string& server = "");
  // Puts a message in the inbox of `account`; answers its id.
  std::string send(const std::string& account, const InboxMessage& message);
  // Replaces a document the service answers for `account` ("friends" or "inbox") as it is, so
  // that a test can serve one without a member or with markup in it.
  void set_document(const std::string& account, const std::string& key, nlohmann::ordered_json document);

  // The seed the next run is given (then counted up by one for each further run).
  void set_next_seed(std::uint32_t seed);
  // While set, every checkpoint is refused with 409 {"error": "Checkpoint rejected."}.
  void refuse_checkpoints(bool refuse);
  // How many checkpoints and finishes were accepted.
  std::size_t accepted_checkpoints() const;
  std::size_t accepted_finishes() const;

 private:
  struct Player {
    std::string name;
    std::string uuid;  // 32 lowercase hexadecimal digits
  };
  struct Run {
    std::string account;
    std::string game;
    std::uint32_t seed = 0;
    std::uint32_t ticks = 0;  // of the last accepted checkpoint
    bool finished = false;
  };

  void add_routes();
  const Player* player_by_name(VelmoraState& state, const std::string& name);
  const Player* player_by_uuid(VelmoraState& state, const std::string& uuid);
  FakeReply friend_request(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state);
  FakeReply friend_action(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state);
  FakeReply inbox_read(const FakeRequest& request, VelmoraAccount& account);
  FakeReply inbox_action(const FakeRequest& request, VelmoraAccount& account);
  FakeReply arcade_start(const FakeRequest& request, VelmoraAccount& account);
  FakeReply arcade_trace(const FakeRequest& request, VelmoraAccount& account, bool finish);
  std::string add_message(VelmoraAccount& account, const InboxMessage& message);

  VelmoraFake& velmora_;
  // Guarded by the VelmoraFake's lock: read and changed only inside its handlers and locked().
  std::map<std::string, Player> players_;  // by lower-case name
  std::map<std::string, Run> runs_;        // by run id
  std::uint64_t next_message_ = 100;
  std::uint64_t next_run_ = 0;
  std::uint32_t next_seed_ = 1;
  bool refuse_checkpoints_ = false;
  std::size_t checkpoints_ = 0;
  std::size_t finishes_ = 0;
};

}  // namespace velmora::test
