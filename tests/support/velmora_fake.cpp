/*
 * Keeps player accounts and sessions in memory and answers the sign-in exchange from them. A
 * challenge hands out a server id, the join marks it as confirmed, and verify trades it for a
 * bearer token that later requests present. Routes added with on() pass through the token check,
 * run their handler under the mutex, and then go through a last step that can run a hook or cut
 * the answer short. That mutex guards the state, challenges, tokens, hooks and counters, and it is
 * not recursive.
 */
#include "support/velmora_fake.h"

#include <algorithm>
#include <cctype>

namespace velmora::test {
namespace {

// Gives each account a single key whatever form the id arrives in: "AB12-cd" becomes "ab12cd". The
// cast to unsigned char is needed because tolower() is undefined for negative char values.
std::string bare_lower(const std::string& uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// Sizes are compared first because this form of std::equal reads as many characters from b as a
// has.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The body as a JSON object, or nothing.
std::optional<nlohmann::json> object_body(const FakeRequest& request) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing inside
  // the handler.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// contains() has to come first: the object is const, and operator[] on a const object requires the
// key to exist.
bool is_text(const nlohmann::json& object, const char* key) {
  return object.contains(key) && object[key].is_string();
}

}  // namespace

bool VelmoraAccount::owns(const std::string& item) const {
  return std::find(owned.begin(), owned.end(), item) != owned.end();
}

nlohmann::ordered_json empty_look() {
  return nlohmann::ordered_json{{"icon", ""},      {"cape", ""},  {"wing", ""},
                                {"shield", ""},    {"aura", ""},  {"emote", ""},
                                {"chroma", nlohmann::ordered_json::array()},
                                {"auraColors", nlohmann::ordered_json::object()},
                                {"capeFlags", 0}};
}

// The returned reference stays valid while other accounts are added, since std::map does not move
// its nodes. An unseen account is a copy of new_account, so later changes to that template leave
// existing accounts alone.
VelmoraAccount& VelmoraState::account(const std::string& uuid) {
  const std::string key = bare_lower(uuid);
  auto it = accounts.find(key);
  if (it == accounts.end()) {
    VelmoraAccount fresh = new_account;
    fresh.uuid = key;
    if (fresh.look.is_null()) fresh.look = empty_look();
    it = accounts.emplace(key, std::move(fresh)).first;
  }
  return it->second;
}

// When several accounts share a name, the one with the lowest uuid is returned, as the map is
// ordered by uuid.
VelmoraAccount* VelmoraState::find_by_name(const std::string& name) {
  for (auto& [uuid, account] : accounts)
    if (same_name(account.name, name)) return &account;
  return nullptr;
}

const nlohmann::ordered_json* VelmoraState::item(const std::string& id) const {
  if (!catalog.is_array()) return nullptr;
  // The is_object() test guards value(), which throws on anything but an object.
  for (const auto& entry : catalog)
    if (entry.is_object() && entry.value("id", "") == id) return &entry;
  return nullptr;
}

// Splits 32 digits into groups of 8, 4, 4, 4 and 12. Any other length comes back unchanged, so an
// id that already has its hyphens (36 characters) passes through.
std::string hyphenated(const std::string& uuid) {
  if (uuid.size() != 32) return uuid;
  return uuid.substr(0, 8) + "-" + uuid.substr(8, 4) + "-" + uuid.substr(12, 4) + "-" + uuid.substr(16, 4) + "-" +
         uuid.substr(20);
}

nlohmann::ordered_json me_record(const VelmoraAccount& account) {
  return nlohmann::ordered_json{{"uuid", hyphenated(account.uuid)},
                                {"name", account.name},
                                {"rank", account.rank},
                                {"coins", account.coins},
                                {"owned", account.owned},
                                {"look", account.look},
                                {"shareIcon", account.share_icon},
                                {"loadoutRevision", account.loadout_revision}};
}

nlohmann::ordered_json me_document(const VelmoraState& state, const VelmoraAccount& account) {
  nlohmann::ordered_json document{{"me", me_record(account)}, {"catalog", state.catalog}};
  if (!state.purchase_quotes.is_null()) document["purchaseQuotes"] = state.purchase_quotes;
  return document;
}

FakeReply refusal(int status, const std::string& text) {
  return FakeReply::json(nlohmann::json{{"error", text}}.dump(), status);
}

// The state is filled before the routes are added, so no request can find the catalogue or
// settings empty.
VelmoraFake::VelmoraFake(HttpsFake& service, HttpsFake& session_server)
    : service_(service), session_server_(session_server) {
  state_.catalog = sample_catalog();
  state_.purchase_quotes = nlohmann::ordered_json{{"currency", "coins"}};
  state_.referral_settings = nlohmann::ordered_json{
      {"enabled", true},
      {"referrer", {{"item", "rank:velm_plus"}, {"days", 30}, {"coins", 0}}},
      {"redeemer", {{"item", "rank:velm_plus"}, {"days", 7}, {"coins", 250}}}};
  add_routes();
  add_player_routes(*this);
}

// The exchange has no token yet, so these routes skip with_session(). Challenge and verify still
// pass through finish(); the join does not, so hooks and dropped answers have no effect on it.
void VelmoraFake::add_routes() {
  service_.on("POST", kVelmoraServiceHost, "/v1/auth/challenge",
              [this](const FakeRequest& r) { return finish(r.path, challenge(r)); });
  service_.on("POST", kVelmoraServiceHost, "/v1/auth/verify",
              [this](const FakeRequest& r) { return finish(r.path, verify(r)); });
  session_server_.on("POST", kSessionServerHost, kJoinPath, [this](const FakeRequest& r) { return join(r); });
}

void VelmoraFake::on(const std::string& method, const std::string& path, VelmoraHandler handler) {
  service_.on(method, kVelmoraServiceHost, path, [this, handler = std::move(handler)](const FakeRequest& r) {
    // with_session() has released the mutex by the time finish() takes it again.
    return finish(r.path, with_session(r, handler));
  });
}

// The handler runs with the mutex held, so it must work through the account and state it is given;
// calling locked() or another locking method from it would deadlock.
FakeReply VelmoraFake::with_session(const FakeRequest& request, const VelmoraHandler& handler) {
  const std::string header = request.header("Authorization").value_or("");
  constexpr std::string_view kBearer = "Bearer ";
  std::lock_guard lock(mutex_);
  // A missing header or another scheme is treated like an unknown token, so all of them get the
  // same 401.
  auto token = header.starts_with(kBearer) ? tokens_.find(header.substr(kBearer.size())) : tokens_.end();
  if (token == tokens_.end()) return refusal(401, "Session expired.");
  return handler(request, state_.account(token->second), state_);
}

FakeReply VelmoraFake::challenge(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body || !is_text(*body, "uuid") || !is_text(*body, "name"))
    return refusal(400, "Invalid sign-in request.");
  std::lock_guard lock(mutex_);
  // The counter is shared with verify(), so a first sign-in gets server id velmora-1 and token
  // velmora-token-2.
  const std::string server_id = "velmora-" + std::to_string(++counter_);
  challenges_[server_id] = Challenge{bare_lower((*body)["uuid"].get<std::string>()), (*body)["name"].get<std::string>(), false};
  return FakeReply::json(nlohmann::json{{"serverId", server_id}}.dump());
}

// Plays the session server's part. A join for an unknown server id or another profile is still
// answered with 204 but confirms nothing, so the sign-in fails later, in verify().
FakeReply VelmoraFake::join(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body || !is_text(*body, "accessToken") || !is_text(*body, "selectedProfile") || !is_text(*body, "serverId"))
    return refusal(400, "Bad request");
  const std::string token = (*body)["accessToken"];
  const std::string profile = bare_lower((*body)["selectedProfile"].get<std::string>());
  std::lock_guard lock(mutex_);
  // Counted before the token check: a refused token counts as a join, a malformed body does not.
  ++joins_;
  auto expected = expected_tokens_.find(profile);
  // An empty token is refused in any case; a profile without an expected token accepts any other.
  if (token.empty() || (expected != expected_tokens_.end() && expected->second != token))
    return refusal(403, "Invalid token.");
  auto challenge = challenges_.find((*body)["serverId"].get<std::string>());
  if (challenge != challenges_.end() && challenge->second.uuid == profile) challenge->second.joined = true;
  FakeReply reply;
  reply.status = 204;
  reply.content_type.clear();
  return reply;
}

FakeReply VelmoraFake::verify(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body || !is_text(*body, "serverId")) return refusal(400, "Invalid sign-in request.");
  std::lock_guard lock(mutex_);
  auto challenge = challenges_.find((*body)["serverId"].get<std::string>());
  if (challenge == challenges_.end() || !challenge->second.joined) return refusal(403, "Sign-in was not confirmed.");
  // Creates the account at its first sign-in; later sign-ins keep its coins and items and only
  // update the name.
  VelmoraAccount& account = state_.account(challenge->second.uuid);
  account.name = challenge->second.name;
  const std::string token = "velmora-token-" + std::to_string(++counter_);
  tokens_[token] = account.uuid;
  // A challenge works once: a second verify with the same server id gets 403.
  challenges_.erase(challenge);
  ++issued_;
  nlohmann::json answer{{"token", token}};
  if (!state_.expires_in.is_discarded()) answer["expiresIn"] = state_.expires_in;
  return FakeReply::json(answer.dump());
}

// Runs after the handler, so whatever the request changed stays changed even when the client loses
// the answer. Hooks and drops are looked up by path alone, whatever the method or status, and each
// is used up by one answer.
FakeReply VelmoraFake::finish(const std::string& path, FakeReply reply) {
  std::function<void()> hook;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = hooks_.find(path); it != hooks_.end()) {
      // The hook is taken out of the map before it runs, so it may register another for the same
      // path.
      hook = std::move(it->second);
      hooks_.erase(it);
    }
    drop = drop_next_.erase(path) > 0;
  }
  // Called without the mutex, so the hook can use locked() or expire_sessions().
  if (hook) hook();
  // The length has to be worked out before the body is cleared. A 40-byte body is announced as
  // 1064 bytes and none are sent.
  if (drop) reply.declared_length = reply.body.size() + 1024;  // the answer breaks off
  if (drop) reply.body.clear();
  return reply;
}

void VelmoraFake::expire_sessions() {
  std::lock_guard lock(mutex_);
  // Accounts and open challenges remain, so the player can sign in again and find the same state.
  tokens_.clear();
}

void VelmoraFake::set_down(bool down) { service_.set_unreachable(kVelmoraServiceHost, down); }

void VelmoraFake::drop_next_answer(const std::string& path) {
  std::lock_guard lock(mutex_);
  drop_next_.insert(path);
}

void VelmoraFake::before_next_answer(const std::string& path, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[path] = std::move(hook);
}

void VelmoraFake::expect_access_token(const std::string& profile, const std::string& token) {
  std::lock_guard lock(mutex_);
  // Stored under the normalised id because join() looks it up that way.
  expected_tokens_[bare_lower(profile)] = token;
}

std::size_t VelmoraFake::joins() const {
  std::lock_guard lock(mutex_);
  return joins_;
}

std::size_t VelmoraFake::tokens_issued() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

std::vector<std::string> VelmoraFake::bodies(const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& request : service_.requests())
    if (request.host == kVelmoraServiceHost && request.path == path) out.push_back(request.body);
  return out;
}

std::size_t VelmoraFake::session_requests() const {
  std::size_t count = 0;
  // Requests refused with 401 count too, as do those for other routes sharing this host.
  for (const auto& request : service_.requests())
    if (request.host == kVelmoraServiceHost && !request.path.starts_with("/v1/auth/")) ++count;
  return count;
}

}  // namespace velmora::test
