#pragma once
// A loopback stand-in for the Velmora service's community side: the sign-in exchange (challenge,
// the Minecraft session server's join, verify), bearer sessions, and a stateful player record per
// account (coins, owned items, the look with its loadout revision), the catalogue, purchases keyed
// by request id and referrals. It adds its routes to fakes the caller owns, so that it can share
// api.velmora.eu with the package, music and update routes and sessionserver.mojang.com with the
// public profiles.
//
//   HttpsFake service({kVelmoraHost});
//   SkinHosts hosts;                                    // or any fake serving sessionserver.mojang.com
//   VelmoraFake velmora(service, hosts.fake());
//   velmora.locked([](VelmoraState& s) { s.account(uuid).coins = 100; });
//
// Routes of other files (friends, inbox, arcade, ...) are added with on(): the fake checks the
// bearer token first (401 {"error":"Session expired."} without a valid one) and runs the handler
// with the token's account under the fake's lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_fake.h"

namespace velmora::test {

inline constexpr const char* kVelmoraServiceHost = "api.velmora.eu";
inline constexpr const char* kSessionServerHost = "sessionserver.mojang.com";

struct VelmoraAccount {
  std::string uuid;  // 32 lowercase hexadecimal digits, as the Minecraft profile id
  std::string name;
  std::string rank = "member";
  std::int64_t coins = 2500;
  std::vector<std::string> owned;
  // icon, cape, wing, shield, aura, emote (texts, "" = none), chroma (array of item ids),
  // auraColors (item id -> colour), capeFlags (number).
  nlohmann::ordered_json look;
  nlohmann::ordered_json share_icon = true;
  std::int64_t loadout_revision = 1;
  bool redeemed_referral = false;
  std::int64_t invited = 0;
  // The first successful answer of each request id ("purchase:<id>", "referral:<id>"), with the
  // item it was for; a repeated request id answers it again.
  std::map<std::string, std::pair<std::string, std::string>> answered;
  // State of routes other files add, by their own key ("friends", "inbox", ...).
  std::map<std::string, nlohmann::ordered_json> data;

  bool owns(const std::string& item) const;
};

// The look a new account starts with: every slot empty.
nlohmann::ordered_json empty_look();

struct VelmoraState {
  std::map<std::string, VelmoraAccount> accounts;  // by uuid
  VelmoraAccount new_account;                      // what an account the fake has not seen starts as
  nlohmann::ordered_json catalog;                  // the offered items, in order
  nlohmann::ordered_json purchase_quotes;          // /v1/me's purchaseQuotes; null leaves it out
  nlohmann::json expires_in = 3600;                // verify's expiresIn; a discarded value leaves it out
  nlohmann::ordered_json referral_settings;        // /v1/referral's settings

  // The account of `uuid` (any case, hyphens or not), made from new_account when unseen.
  VelmoraAccount& account(const std::string& uuid);
  // The account whose name is `name` (ASCII case ignored), if any.
  VelmoraAccount* find_by_name(const std::string& name);
  // The catalogue item `id`, if offered.
  const nlohmann::ordered_json* item(const std::string& id) const;
};

// {"me": {...}, "catalog": [...], "purchaseQuotes": ...}, as GET /v1/me answers.
nlohmann::ordered_json me_document(const VelmoraState& state, const VelmoraAccount& account);
// The `me` record alone: uuid (hyphenated), name, rank, coins, owned, look, shareIcon, loadoutRevision.
nlohmann::ordered_json me_record(const VelmoraAccount& account);
// The hyphenated form of a 32-digit id.
std::string hyphenated(const std::string& uuid);
// A refusal as the service words it: {"error": text} with `status`.
FakeReply refusal(int status, const std::string& text);

// A route of the service that needs a session; runs under the fake's lock.
using VelmoraHandler = std::function<FakeReply(const FakeRequest&, VelmoraAccount& account, VelmoraState& state)>;

class VelmoraFake {
 public:
  static constexpr const char* kJoinPath = "/session/minecraft/join";

  // Adds the service's routes to `service` (serving api.velmora.eu) and the join to
  // `session_server` (serving sessionserver.mojang.com). Both must outlive this object.
  VelmoraFake(HttpsFake& service, HttpsFake& session_server);
  VelmoraFake(const VelmoraFake&) = delete;
  VelmoraFake& operator=(const VelmoraFake&) = delete;

  HttpsFake& service() { return service_; }

  // Adds or replaces a route that needs a session.
  void on(const std::string& method, const std::string& path, VelmoraHandler handler);

  // Runs `change` on the state under the fake's lock and answers what it answers.
  template <class F>
  auto locked(F&& change) {
    std::lock_guard lock(mutex_);
    return change(state_);
  }

  // Every token issued so far stops being accepted: the next request with one answers 401.
  void expire_sessions();
  // While set, every request to api.velmora.eu has its connection cut without an answer.
  void set_down(bool down);
  // The next answer of `path` is made (the change it makes is kept) but breaks off after its
  // headers, as when the connection drops on the way back.
  void drop_next_answer(const std::string& path);
  // Runs `hook` (outside the fake's lock) after the next request to `path` was handled and before
  // it is answered; for changes made while an answer is on its way.
  void before_next_answer(const std::string& path, std::function<void()> hook);
  // The join accepts only this access token for `profile` (by default any non-empty one).
  void expect_access_token(const std::string& profile, const std::string& token);

  // Counters for tests.
  std::size_t joins() const;
  std::size_t tokens_issued() const;
  // Request bodies the service received for `path`, in order.
  std::vector<std::string> bodies(const std::string& path) const;
  // Requests the service received other than the sign-in exchange.
  std::size_t session_requests() const;

 private:
  struct Challenge {
    std::string uuid;
    std::string name;
    bool joined = false;
  };

  void add_routes();
  FakeReply with_session(const FakeRequest& request, const VelmoraHandler& handler);
  FakeReply challenge(const FakeRequest& request);
  FakeReply join(const FakeRequest& request);
  FakeReply verify(const FakeRequest& request);
  FakeReply finish(const std::string& path, FakeReply reply);

  HttpsFake& service_;
  HttpsFake& session_server_;
  mutable std::mutex mutex_;
  VelmoraState state_;
  std::map<std::string, Challenge> challenges_;  // by serverId
  std::map<std::string, std::string> tokens_;    // token -> account uuid
  std::map<std::string, std::string> expected_tokens_;
  std::set<std::string> drop_next_;
  std::map<std::string, std::function<void()>> hooks_;
  std::size_t joins_ = 0;
  std::size_t issued_ = 0;
  std::uint64_t counter_ = 0;
};

// The service's own routes besides the exchange: GET /v1/me, /v1/friends, /v1/referral,
// POST /v1/loadout, /v1/purchase, /v1/referral/redeem (velmora_fake_routes.cpp).
void add_player_routes(VelmoraFake& fake);

// A catalogue of one item of each kind, two capes and a bundle, prices in coins.
nlohmann::ordered_json sample_catalog();

}  // namespace velmora::test
