/*
 * Answers the friends, inbox and arcade routes of a fake Velmora service and lets tests set up the
 * data behind them. The constructor registers the routes on a VelmoraFake; handlers then read and
 * change JSON documents kept in each account's data under "friends", "inbox" and "arcade", next to
 * the account's coins and owned items. Players without an account live in players_, and started
 * arcade runs in runs_, where a run must exist before checkpoints or a finish can refer to it. The
 * methods for tests reach the same state through velmora_.locked, while shared helpers such as
 * player_by_name and add_message take the state or account as a parameter and do not lock.
 */
#include "support/velmora_social_fake.h"

#include <algorithm>

#include "support/arcade_round.h"

namespace velmora::test {
namespace {

using nlohmann::ordered_json;

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, so the characters go through unsigned char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The form in which UUIDs are compared and used as keys: "AB-12" becomes "ab12". Player.uuid is
// kept this way, and state.accounts is searched with it.
std::string bare_lower(std::string text) {
  std::erase(text, '-');
  return lower(std::move(text));
}

std::optional<nlohmann::json> object_body(const FakeRequest& request) {
  // With exceptions switched off, malformed JSON comes back as a discarded value, so bad input
  // becomes a refusal and not a throw.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// A missing member and one that is not a string both give an empty string, which the callers
// refuse as an unknown action, game or id.
std::string text_member(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The document `key` of the account, made with empty lists when the account has none; a list
// member that is missing or not a list is made an empty list.
ordered_json& document(VelmoraAccount& account, const std::string& key, std::initializer_list<const char*> lists) {
  // Indexing adds a null value when the key is absent, and the next line turns that into an
  // object. The returned reference is into the account, so changes made through it last.
  ordered_json& doc = account.data[key];
  if (!doc.is_object()) doc = ordered_json::object();
  for (const char* list : lists)
    if (!doc[list].is_array()) doc[list] = ordered_json::array();
  return doc;
}

ordered_json& friends_of(VelmoraAccount& account) { return document(account, "friends", {"friends", "blocks"}); }
ordered_json& inbox_of(VelmoraAccount& account) { return document(account, "inbox", {"inbox"}); }

// Defaults are filled in only when the document is not an object. One put in by set_document is
// used as it stands, so it needs a numeric dailyRemaining and records for both games.
ordered_json& arcade_of(VelmoraAccount& account) {
  ordered_json& doc = account.data["arcade"];
  if (!doc.is_object()) doc = ordered_json{{"dailyRemaining", 500}, {"records", {{"flappy", 0}, {"snake", 0}}}};
  return doc;
}

// The entry of `uuid` (any case, hyphens or not) in a list of {uuid, ...}, or end.
ordered_json::iterator find_uuid(ordered_json& list, const std::string& uuid) {
  // Entries that are not objects or have no string uuid are passed over, so a list written by a
  // test may hold odd entries without making the search throw.
  return std::find_if(list.begin(), list.end(), [&](const ordered_json& entry) {
    return entry.is_object() && entry.contains("uuid") && entry["uuid"].is_string() &&
           bare_lower(entry["uuid"].get<std::string>()) == bare_lower(uuid);
  });
}

// One side's view of a friendship: incoming is true on the side that received the request and
// false on the side that sent it. The uuid is written with hyphens, which find_uuid ignores when
// it looks the entry up.
ordered_json friend_entry(const std::string& uuid, const std::string& name, bool accepted, bool incoming) {
  return ordered_json{{"uuid", hyphenated(uuid)}, {"name", name},     {"accepted", accepted},
                      {"incoming", incoming},      {"online", false}, {"server", ""}};
}

FakeReply friends_answer(VelmoraAccount& account) { return FakeReply::json(friends_of(account).dump()); }
FakeReply inbox_answer(VelmoraAccount& account) { return FakeReply::json(inbox_of(account).dump()); }

// A run trace as posted: {id, inputs: [[tick, key], ...], ticks}; nothing when malformed.
struct PostedTrace {
  std::string id;
  // Length of the run counted from its start, not from the last checkpoint, because arcade_trace
  // replays each post on a fresh round.
  std::uint32_t ticks = 0;
  std::vector<ArcadeRound::Input> inputs;
};

std::optional<PostedTrace> posted_trace(const FakeRequest& request) {
  auto body = object_body(request);
  // Indexing the mutable body turns a missing member into null, which fails its type check without
  // throwing. Negative or fractional ticks are not unsigned numbers and are refused as well.
  if (!body || !(*body)["id"].is_string() || !(*body)["ticks"].is_number_unsigned() || !(*body)["inputs"].is_array())
    return std::nullopt;
  PostedTrace trace{(*body)["id"], (*body)["ticks"].get<std::uint32_t>(), {}};
  for (const auto& pair : (*body)["inputs"]) {
    // One bad pair rejects the whole trace; dropping it would replay a different run from the one
    // posted.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() || !pair[1].is_string()) return std::nullopt;
    trace.inputs.push_back({pair[0].get<std::uint32_t>(), pair[1].get<std::string>()});
  }
  return trace;
}

}  // namespace

// The routes capture this, so the object must stay where it is for as long as velmora_ can answer
// requests.
SocialFake::SocialFake(VelmoraFake& velmora) : velmora_(velmora) { add_routes(); }

void SocialFake::add_routes() {
  velmora_.on("GET", "/v1/friends", [](const FakeRequest&, VelmoraAccount& account, VelmoraState&) {
    // An existing document goes out exactly as stored, even when its lists are missing or
    // malformed, so a test can feed the client odd data with set_document. Only an absent one is
    // created with empty lists. The inbox route below works the same way.
    auto it = account.data.find("friends");
    return it != account.data.end() ? FakeReply::json(it->second.dump()) : friends_answer(account);
  });
  velmora_.on("POST", "/v1/friends/request", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState& s) {
    return friend_request(r, a, s);
  });
  velmora_.on("POST", "/v1/friends/action", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState& s) {
    return friend_action(r, a, s);
  });
  velmora_.on("GET", "/v1/inbox", [](const FakeRequest&, VelmoraAccount& account, VelmoraState&) {
    auto it = account.data.find("inbox");
    return it != account.data.end() ? FakeReply::json(it->second.dump()) : inbox_answer(account);
  });
  velmora_.on("POST", "/v1/inbox/read", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState&) { return inbox_read(r, a); });
  velmora_.on("POST", "/v1/inbox/action", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState&) { return inbox_action(r, a); });
  velmora_.on("GET", "/v1/arcade/session", [](const FakeRequest&, VelmoraAccount& account, VelmoraState&) {
    const ordered_json& arcade = arcade_of(account);
    // Coins come from the account itself, since gifts change the same balance; the arcade document
    // holds just the daily allowance and the records.
    return FakeReply::json(ordered_json{{"coins", account.coins},
                                        {"dailyRemaining", arcade["dailyRemaining"]},
                                        {"records", arcade["records"]}}
                               .dump());
  });
  velmora_.on("POST", "/v1/arcade/runs", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState&) { return arcade_start(r, a); });
  // Checkpoint and finish share one handler, and the flag decides whether the replayed round must
  // still be alive or already dead.
  velmora_.on("POST", "/v1/arcade/checkpoint", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState&) {
    return arcade_trace(r, a, false);
  });
  velmora_.on("POST", "/v1/arcade/finish", [this](const FakeRequest& r, VelmoraAccount& a, VelmoraState&) {
    return arcade_trace(r, a, true);
  });
}

// Looks in players_ first, by lower-case name, and then among the accounts. An account found there
// is copied into players_, so later lookups of that name use the copy, and the returned pointer
// always points into players_.
const SocialFake::Player* SocialFake::player_by_name(VelmoraState& state, const std::string& name) {
  const std::string key = lower(name);
  if (auto it = players_.find(key); it != players_.end()) return &it->second;
  if (VelmoraAccount* account = state.find_by_name(name)) {
    players_[key] = Player{account->name, account->uuid};
    return &players_[key];
  }
  return nullptr;
}

const SocialFake::Player* SocialFake::player_by_uuid(VelmoraState& state, const std::string& uuid) {
  // players_ is keyed by name, so finding a UUID takes a scan. The accounts are keyed by bare UUID
  // and are tried next; going through player_by_name also enters the account in players_.
  for (const auto& [key, player] : players_)
    if (player.uuid == bare_lower(uuid)) return &player;
  auto it = state.accounts.find(bare_lower(uuid));
  return it == state.accounts.end() ? nullptr : player_by_name(state, it->second.name);
}

FakeReply SocialFake::friend_request(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state) {
  auto body = object_body(request);
  if (!body || !(*body)["name"].is_string()) return refusal(400, "Invalid friend request.");
  const Player* player = player_by_name(state, (*body)["name"]);
  if (!player) return refusal(404, "Player not found.");
  // Both sides are compared as plain text, which relies on account.uuid having the bare lower-case
  // form that Player.uuid has.
  if (player->uuid == account.uuid) return refusal(400, "You cannot add yourself.");
  ordered_json& mine = friends_of(account);
  if (find_uuid(mine["blocks"], player->uuid) != mine["blocks"].end()) return refusal(409, "Unblock this player first.");
  // An existing entry settles the request: accepted means already friends, not incoming means the
  // caller asked before, and incoming means the other player asked first.
  if (auto entry = find_uuid(mine["friends"], player->uuid); entry != mine["friends"].end()) {
    if ((*entry)["accepted"] == true) return refusal(409, "You are already friends.");
    if ((*entry)["incoming"] != true) return refusal(409, "Friend request already sent.");
    (*entry)["accepted"] = true;  // asking back accepts their request
    return FakeReply::json(R"({"ok":true})");
  }
  mine["friends"].push_back(friend_entry(player->uuid, player->name, false, false));
  // A player known only through add_player has no account, so the request then shows on the
  // caller's side alone.
  if (auto other = state.accounts.find(player->uuid); other != state.accounts.end()) {
    friends_of(other->second)["friends"].push_back(friend_entry(account.uuid, account.name, false, true));
    add_message(other->second, {.sender = account.name, .title = "Friend request", .body = account.name + " wants to be your friend.",
                                .type = "friend_request"});
  }
  return FakeReply::json(R"({"ok":true})");
}

FakeReply SocialFake::friend_action(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state) {
  auto body = object_body(request);
  if (!body) return refusal(400, "Invalid friend action.");
  const std::string uuid = text_member(*body, "uuid");
  const std::string action = text_member(*body, "action");
  ordered_json& mine = friends_of(account);
  // This iterator points into the caller's friend list and is invalid once that list changes, so
  // the branches below read what they need from it before erasing.
  auto entry = find_uuid(mine["friends"], uuid);
  const bool listed = entry != mine["friends"].end();
  auto other = state.accounts.find(bare_lower(uuid));
  // Removes the caller from the other player's friend list. It does nothing when that player has
  // no account or no such entry, so the branches can call it without checking.
  auto drop_other_side = [&] {
    if (other == state.accounts.end()) return;
    ordered_json& theirs = friends_of(other->second)["friends"];
    if (auto back = find_uuid(theirs, account.uuid); back != theirs.end()) theirs.erase(back);
  };
  if (action == "accept") {
    // Only the receiving side can accept: the sender's own entry has incoming false and gets the
    // same refusal as a missing one.
    if (!listed || (*entry)["accepted"] == true || (*entry)["incoming"] != true)
      return refusal(404, "No friend request from this player.");
    (*entry)["accepted"] = true;
    if (other != state.accounts.end()) {
      ordered_json& theirs = friends_of(other->second)["friends"];
      if (auto back = find_uuid(theirs, account.uuid); back != theirs.end()) (*back)["accepted"] = true;
    }
  } else if (action == "remove") {
    // The accepted flag is not looked at, so remove also withdraws a request that was sent or
    // declines one that was received.
    if (!listed) return refusal(404, "This player is not on your friend list.");
    mine["friends"].erase(entry);
    drop_other_side();
  } else if (action == "block") {
    std::string name;
    // The name is copied from the friend entry before that entry is erased. A stranger can be
    // blocked too, provided players_ or the accounts know the UUID.
    if (listed) {
      name = (*entry)["name"].get<std::string>();
    } else if (const Player* player = player_by_uuid(state, uuid)) {
      name = player->name;
    } else {
      return refusal(404, "Player not found.");
    }
    if (listed) mine["friends"].erase(entry);
    drop_other_side();
    // Blocking the same player again succeeds without adding a second entry.
    if (find_uuid(mine["blocks"], uuid) == mine["blocks"].end())
      mine["blocks"].push_back(ordered_json{{"uuid", hyphenated(bare_lower(uuid))}, {"name", name}});
  } else if (action == "unblock") {
    // Unblocking does not bring the friendship back, because blocking erased the entries on both
    // sides; a new request is needed.
    auto blocked = find_uuid(mine["blocks"], uuid);
    if (blocked == mine["blocks"].end()) return refusal(404, "This player is not blocked.");
    mine["blocks"].erase(blocked);
  } else {
    return refusal(400, "Invalid friend action.");
  }
  return FakeReply::json(R"({"ok":true})");
}

std::string SocialFake::add_message(VelmoraAccount& account, const InboxMessage& message) {
  // The counter is shared by all accounts, so an id is not repeated between two inboxes.
  const std::string id = std::to_string(++next_message_);
  // The state decides what inbox_action allows later: "pending" can be accepted or rejected but
  // not deleted, while "delivered" can be deleted at once.
  ordered_json entry{{"id", id},           {"title", message.title},     {"body", message.body},
                     {"senderName", message.sender}, {"created", message.created}, {"read", false},
                     {"state", message.gift() ? "pending" : "delivered"}, {"type", message.type}};
  // An item takes precedence over coins: a gift with both an item and 50 coins is stored with the
  // item alone.
  if (message.gift())
    entry["gift"] = message.item.empty() ? ordered_json{{"coins", message.coins}} : ordered_json{{"item", message.item}};
  ordered_json& list = inbox_of(account)["inbox"];
  list.insert(list.begin(), std::move(entry));  // newest first
  return id;
}

FakeReply SocialFake::inbox_read(const FakeRequest& request, VelmoraAccount& account) {
  auto body = object_body(request);
  const std::string id = body ? text_member(*body, "id") : std::string();
  ordered_json& list = inbox_of(account)["inbox"];
  // value throws on an entry that is not an object, so an inbox put in by set_document must hold
  // objects.
  auto message = std::find_if(list.begin(), list.end(), [&](const ordered_json& m) { return m.value("id", "") == id; });
  // The empty id is refused separately, because a message without an id reads as "" above and
  // would match it.
  if (id.empty() || message == list.end()) return refusal(404, "Message not found.");
  (*message)["read"] = true;
  return inbox_answer(account);
}

FakeReply SocialFake::inbox_action(const FakeRequest& request, VelmoraAccount& account) {
  auto body = object_body(request);
  const std::string id = body ? text_member(*body, "id") : std::string();
  const std::string action = body ? text_member(*body, "action") : std::string();
  ordered_json& list = inbox_of(account)["inbox"];
  auto message = std::find_if(list.begin(), list.end(), [&](const ordered_json& m) { return m.value("id", "") == id; });
  if (id.empty() || message == list.end()) return refusal(404, "Message not found.");
  const bool pending = message->value("state", "") == "pending";
  if (action == "delete") {
    // A gift has to be answered before its message can go; once accepted or returned it is no
    // longer pending and deletion works.
    if (pending) return refusal(409, "Accept or return this gift first.");
    list.erase(message);
    return inbox_answer(account);
  }
  if (action != "accept" && action != "reject") return refusal(400, "Invalid inbox action.");
  if (!message->contains("gift")) return refusal(409, "This message holds no gift.");
  // The state changes from "pending" with the first answer, so a repeated accept ends here and
  // cannot pay the gift out twice.
  if (!pending) return refusal(409, "This gift was already answered.");
  if (action == "accept") {
    const ordered_json& gift = (*message)["gift"];
    // A gift holds either coins or an item. The missing member falls back to 0 or "", so the same
    // lines serve both kinds, and an item already owned is not listed twice.
    account.coins += gift.value("coins", std::int64_t{0});
    const std::string item = gift.value("item", "");
    if (!item.empty() && !account.owns(item)) account.owned.push_back(item);
  }
  (*message)["state"] = action == "accept" ? "accepted" : "returned";
  (*message)["read"] = true;
  return inbox_answer(account);
}

FakeReply SocialFake::arcade_start(const FakeRequest& request, VelmoraAccount& account) {
  auto body = object_body(request);
  const std::string game = body ? text_member(*body, "game") : std::string();
  if (game != "flappy" && game != "snake") return refusal(400, "Unknown game.");
  const std::string id = "run-" + std::to_string(++next_run_);
  // Stores the run with its owner, game and seed, no ticks yet and not finished. Seeds count up
  // from run to run: after set_next_seed(7) the next two runs get 7 and 8.
  runs_[id] = Run{account.uuid, game, next_seed_++, 0, false};
  return FakeReply::json(
      ordered_json{{"id", id}, {"seed", runs_[id].seed}, {"best", arcade_of(account)["records"][game]}}.dump());
}

FakeReply SocialFake::arcade_trace(const FakeRequest& request, VelmoraAccount& account, bool finish) {
  auto trace = posted_trace(request);
  if (!trace) return refusal(400, "Invalid run.");
  auto run = runs_.find(trace->id);
  // Another account's run gets the same answer as an id that does not exist.
  if (run == runs_.end() || run->second.account != account.uuid) return refusal(404, "Unknown run.");
  if (run->second.finished) return refusal(409, "This run is over.");
  // Refused before anything is recorded, so the run keeps its last accepted tick and can still be
  // finished.
  if (!finish && refuse_checkpoints_) return refusal(409, "Checkpoint rejected.");
  // A repeated post with the same tick count passes; only going back is refused. After a
  // checkpoint at 300, a trace of 299 ticks fails and one of 300 goes on to the replay.
  if (trace->ticks < run->second.ticks) return refusal(409, "Checkpoint out of order.");
  // The run is played again from its seed, so the score comes from the replay and is not taken
  // from the client.
  ArcadeRound round(run->second.game, run->second.seed);
  round.replay(trace->inputs, trace->ticks);
  // The replay must give back the same inputs and the same length. It must also end dead for a
  // finish and alive for a checkpoint, so a run cannot be finished early or continued after death.
  const bool reproduced = round.trace() == trace->inputs && round.ticks() == trace->ticks && round.dead() == finish;
  if (!reproduced) return refusal(409, "Run could not be verified.");
  if (!finish) {
    run->second.ticks = trace->ticks;
    ++checkpoints_;
    return FakeReply::json(ordered_json{{"accepted", true}, {"ticks", trace->ticks}}.dump());
  }
  run->second.finished = true;
  ++finishes_;
  ordered_json& arcade = arcade_of(account);
  // The old record and allowance are read before they are overwritten, because the reward depends
  // on both.
  const std::int64_t best = arcade["records"][run->second.game].get<std::int64_t>();
  const std::int64_t remaining = arcade["dailyRemaining"].get<std::int64_t>();
  // Ten coins for each point above the old record, up to what is left for the day. With a record
  // of 12, a score of 20 earns 80 coins, or 30 if only 30 remain; a score of 12 or less earns
  // none.
  const std::int64_t coins = round.score() > best ? std::min((round.score() - best) * 10, remaining) : 0;
  arcade["records"][run->second.game] = std::max(best, round.score());
  arcade["dailyRemaining"] = remaining - coins;
  account.coins += coins;
  return FakeReply::json(ordered_json{{"score", round.score()},
                                      {"best", arcade["records"][run->second.game]},
                                      {"coins", coins},
                                      {"dailyRemaining", remaining - coins}}
                             .dump());
}

void SocialFake::add_player(const std::string& name, const std::string& uuid) {
  velmora_.locked([&](VelmoraState&) {
    // Names that differ only in case share one key, so adding such a name again replaces the
    // earlier player.
    players_[lower(name)] = Player{name, bare_lower(uuid)};
  });
}

void SocialFake::befriend(const std::string& account, const std::string& name, bool online, const std::string& server) {
  velmora_.locked([&](VelmoraState& state) {
    const Player* player = player_by_name(state, name);
    // An unknown name gets a made-up UUID whose last twelve digits come from the number of known
    // players: with three of them it ends in 100000000003. Adding the player below raises that
    // number, so the next unknown name gets another UUID.
    const std::string uuid = player ? player->uuid : bare_lower("f0e1d2c3-b4a5-4697-8899-" + std::to_string(100000000000 + players_.size()));
    if (!player) players_[lower(name)] = Player{name, uuid};
    ordered_json& list = friends_of(state.account(account))["friends"];
    // An earlier entry, such as a pending request, is dropped so that the player is listed once.
    // Just this account's list changes, not that of the friend.
    if (auto old = find_uuid(list, uuid); old != list.end()) list.erase(old);
    ordered_json entry = friend_entry(uuid, name, true, false);
    entry["online"] = online;
    entry["server"] = server;
    entry["lastSeen"] = 1'765'000'000;
    list.push_back(std::move(entry));
  });
}

bool SocialFake::request_from(const std::string& account, const std::string& name) {
  return velmora_.locked([&](VelmoraState& state) {
    const Player* player = player_by_name(state, name);
    // An unknown name changes nothing and returns false; add_player or an account must supply it
    // first. The request is recorded on the receiving side alone.
    if (!player) return false;
    VelmoraAccount& target = state.account(account);
    friends_of(target)["friends"].push_back(friend_entry(player->uuid, player->name, false, true));
    add_message(target, {.sender = player->name, .title = "Friend request", .body = player->name + " wants to be your friend.",
                         .type = "friend_request"});
    return true;
  });
}

bool SocialFake::set_online(const std::string& name, bool online, const std::string& server) {
  return velmora_.locked([&](VelmoraState& state) {
    bool found = false;
    for (auto& [uuid, account] : state.accounts) {
      auto it = account.data.find("friends");
      // Read with find and not through friends_of, so accounts without a usable friend list are
      // skipped and not given an empty one.
      if (it == account.data.end() || !it->second.contains("friends") || !it->second["friends"].is_array()) continue;
      for (auto& entry : it->second["friends"]) {
        // The match is on the exact name in the entry, including case, unlike the lookups in
        // players_. The result is false when nobody lists that name.
        if (!entry.is_object() || entry.value("name", "") != name) continue;
        entry["online"] = online;
        entry["server"] = online ? server : "";
        found = true;
      }
    }
    return found;
  });
}

// Returns the id of the new message, which a test can use to read, answer or delete it.
std::string SocialFake::send(const std::string& account, const InboxMessage& message) {
  return velmora_.locked([&](VelmoraState& state) { return add_message(state.account(account), message); });
}

void SocialFake::set_document(const std::string& account, const std::string& key, ordered_json document) {
  // Replaces the whole document unchecked. The GET routes for friends and inbox send it unchanged,
  // but a handler that goes through document() replaces missing or malformed lists with empty ones
  // in the stored copy.
  velmora_.locked([&](VelmoraState& state) { state.account(account).data[key] = std::move(document); });
}

void SocialFake::set_next_seed(std::uint32_t seed) {
  velmora_.locked([&](VelmoraState&) { next_seed_ = seed; });
}

void SocialFake::refuse_checkpoints(bool refuse) {
  // Stays in force until switched off and does not affect finishes.
  velmora_.locked([&](VelmoraState&) { refuse_checkpoints_ = refuse; });
}

std::size_t SocialFake::accepted_checkpoints() const {
  // Counts verified checkpoints across all accounts and runs; refused ones are not included.
  return velmora_.locked([&](VelmoraState&) { return checkpoints_; });
}

std::size_t SocialFake::accepted_finishes() const {
  return velmora_.locked([&](VelmoraState&) { return finishes_; });
}

}  // namespace velmora::test
