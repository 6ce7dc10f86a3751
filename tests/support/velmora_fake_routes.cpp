// The player routes of the Velmora service fake: the record, the loadout, purchases, referrals
// and the (empty unless another file fills it) friend list.


#include "support/velmora_fake.h"

namespace velmora::test {
namespace {

using nlohmann::ordered_json;

// Emote is not among these, so a loadout request leaves the emote in the look untouched.
constexpr const char* kSlots[] = {"icon", "cape", "wing", "shield", "aura"};

// The result is not const, and the handlers rely on that: operator[] then adds a null for a
// missing key, so an absent field fails their type checks instead of being undefined.
std::optional<nlohmann::json> object_body(const FakeRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// A slot value the loadout may hold: empty, or an owned item of that slot.
bool wearable(const VelmoraAccount& account, const std::string& slot, const nlohmann::json& value) {
  // For the slot "cape", an owned "cape:ember" passes, while "wing:feather" is refused even when
  // owned, as its prefix names another slot.
  if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) return true;
  if (!value.is_string()) return false;
  const std::string item = value.get<std::string>();
  return item.starts_with(slot + ":") && account.owns(item);
}

// Checks everything before it writes anything, so a refused request leaves the look and revision
// as they were.
FakeReply loadout(const FakeRequest& request, VelmoraAccount& account, VelmoraState&) {
  auto body = object_body(request);
  if (!body) return refusal(400, "Invalid loadout.");
  const nlohmann::json& revision = (*body)["expectedRevision"];
  // The client must name the revision it last saw. If two requests both expect revision 1, the
  // first raises it to 2 and the second gets 409 instead of overwriting the first.
  if (!revision.is_number_integer() || revision.get<std::int64_t>() != account.loadout_revision)
    return refusal(409, "Your loadout changed. Refresh and try again.");
  for (const char* slot : kSlots)
    if (!wearable(account, slot, (*body)[slot])) return refusal(403, "You do not own this cosmetic.");
  // This reference survives the key lookups below, which may insert into the body: nlohmann::json
  // keeps object members in a std::map, whose nodes do not move.
  const nlohmann::json& chroma = (*body)["chroma"];
  if (!chroma.is_array()) return refusal(400, "Invalid loadout.");
  for (const auto& item : chroma)
    if (!item.is_string() || !account.owns(item.get<std::string>())) return refusal(403, "You do not own this cosmetic.");
  for (const char* slot : kSlots) {
    const nlohmann::json& value = (*body)[slot];
    // Null and absent slots are stored as "", the look's form of an empty slot.
    account.look[slot] = value.is_string() ? value.get<std::string>() : std::string();
  }
  // Goes through text to turn a json value into the ordered_json type the look uses.
  account.look["chroma"] = ordered_json::parse(chroma.dump());
  // An absent or non-numeric value keeps the previous flags.
  if ((*body)["capeFlags"].is_number()) account.look["capeFlags"] = ordered_json::parse((*body)["capeFlags"].dump());
  if (body->contains("shareIcon") && !(*body)["shareIcon"].is_null())
    account.share_icon = ordered_json::parse((*body)["shareIcon"].dump());
  ++account.loadout_revision;
  return FakeReply::json(ordered_json{{"loadoutRevision", account.loadout_revision}}.dump());
}

// What buying `item` adds: a bundle's members, else the item.
std::vector<std::string> granted(const ordered_json& item) {
  std::vector<std::string> out;
  // The sample bundle:starter yields cape:aurora and icon:star. A bundle without a members array
  // falls to the other branch and grants its own id.
  if (item.value("kind", "") == "bundle" && item.contains("members") && item["members"].is_array()) {
    for (const auto& member : item["members"])
      if (member.is_string()) out.push_back(member.get<std::string>());
  } else {
    out.push_back(item.value("id", ""));
  }
  return out;
}

// Replays the first success of a request id; nothing when the id is new.
std::optional<FakeReply> replay(const VelmoraAccount& account, const std::string& key, const std::string& item) {
  // Only successes are stored, so a request id that was refused can be tried again and is judged
  // afresh.
  auto it = account.answered.find(key);
  if (it == account.answered.end()) return std::nullopt;
  if (it->second.first != item) return refusal(409, "This request id was used for something else.");
  // The stored text goes out unchanged, so a repeat shows the balance as it was right after the
  // first success.
  return FakeReply::json(it->second.second);
}

FakeReply purchase(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state) {
  auto body = object_body(request);
  if (!body || !(*body)["item"].is_string() || !(*body)["requestId"].is_string() ||
      !(*body)["expectedPrice"].is_number_integer())
    return refusal(400, "Invalid purchase.");
  const std::string id = (*body)["item"].get<std::string>();
  const std::string key = "purchase:" + (*body)["requestId"].get<std::string>();
  // Must come before the offer and ownership checks. A client that lost the first answer and
  // repeats the request would otherwise be told "Already owned."
  if (auto again = replay(account, key, id)) return *again;
  const ordered_json* item = state.item(id);
  // An item must say that it is in the shop, but counts as enabled and available unless it says
  // otherwise. Auras are refused even when marked for the shop.
  if (!item || !item->value("shop", false) || !item->value("enabled", true) || !item->value("available", true) ||
      item->value("kind", "") == "aura")
    return refusal(409, "Offer unavailable.");
  const std::vector<std::string> items = granted(*item);
  // Refuses only when nothing new would be granted; a partly owned bundle still sells. An empty
  // member list also ends here, as all_of is true for no elements.
  if (std::all_of(items.begin(), items.end(), [&](const std::string& i) { return account.owns(i); }))
    return refusal(409, "Already owned.");
  const std::int64_t price = item->value("price", std::int64_t{0});
  // The client sends the price it showed the player, so a price changed since then is never
  // charged unseen.
  if ((*body)["expectedPrice"].get<std::int64_t>() != price) return refusal(409, "Price changed. Refresh the shop.");
  if (account.coins < price) return refusal(402, "Not enough coins.");
  // With the default 2500 coins, buying cape:ember at 750 leaves 1750. The refusals all lie above
  // this line, so coins and items change together.
  account.coins -= price;
  // Skips owned members to keep the list free of duplicates: with cape:aurora owned,
  // bundle:starter adds only icon:star, at the full 600.
  for (const auto& i : items)
    if (!account.owns(i)) account.owned.push_back(i);
  // Built after the changes so that the record shows the new balance and items, then kept for
  // replay().
  const std::string answer =
      ordered_json{{"me", me_record(account)}, {"purchase", {{"item", id}, {"price", price}}}}.dump();
  account.answered[key] = {id, answer};
  return FakeReply::json(answer);
}

FakeReply referral(const FakeRequest&, VelmoraAccount& account, VelmoraState& state) {
  // A player's referral code is the account name, which redeem() looks up with find_by_name().
  return FakeReply::json(ordered_json{{"code", account.name},
                                      {"invited", account.invited},
                                      {"redeemed", account.redeemed_referral},
                                      {"settings", state.referral_settings}}
                             .dump());
}

FakeReply redeem(const FakeRequest& request, VelmoraAccount& account, VelmoraState& state) {
  auto body = object_body(request);
  if (!body || !(*body)["code"].is_string() || !(*body)["requestId"].is_string())
    return refusal(400, "Invalid referral.");
  const std::string code = (*body)["code"].get<std::string>();
  const std::string key = "referral:" + (*body)["requestId"].get<std::string>();
  // Comes before the already-redeemed check, so repeating a successful request returns its first
  // answer instead of a 409.
  if (auto again = replay(account, key, code)) return *again;
  if (!state.referral_settings.value("enabled", false)) return refusal(409, "Referrals are paused.");
  if (account.redeemed_referral) return refusal(409, "You already redeemed a referral code.");
  VelmoraAccount* inviter = state.find_by_name(code);
  if (!inviter) return refusal(404, "No player with this referral code.");
  // Also ensures that the two accounts changed below are different entries.
  if (inviter->uuid == account.uuid) return refusal(409, "You cannot redeem your own code.");
  account.redeemed_referral = true;
  // With the default settings the redeemer goes from 2500 to 2750 coins and the inviter's balance
  // gains 0. A reward without a coins entry adds nothing.
  account.coins += state.referral_settings["redeemer"].value("coins", std::int64_t{0});
  inviter->coins += state.referral_settings["referrer"].value("coins", std::int64_t{0});
  ++inviter->invited;
  const std::string answer = ordered_json{{"redeemed", true}, {"me", me_record(account)}}.dump();
  account.answered[key] = {code, answer};
  return FakeReply::json(answer);
}

FakeReply friends(const FakeRequest&, VelmoraAccount& account, VelmoraState&) {
  auto it = account.data.find("friends");
  // A document stored under this key is sent whole, so it has to carry both friends and blocks if
  // the client expects them.
  if (it != account.data.end()) return FakeReply::json(it->second.dump());
  return FakeReply::json(R"({"friends":[],"blocks":[]})");
}

}  // namespace

// Registering through on() puts the token check and the mutex in front of each handler, so the
// functions above do no checks or locking of their own.
void add_player_routes(VelmoraFake& fake) {
  fake.on("GET", "/v1/me", [](const FakeRequest&, VelmoraAccount& account, VelmoraState& state) {
    return FakeReply::json(me_document(state, account).dump());
  });
  fake.on("GET", "/v1/friends", friends);
  fake.on("POST", "/v1/loadout", loadout);
  fake.on("POST", "/v1/purchase", purchase);
  fake.on("GET", "/v1/referral", referral);
  fake.on("POST", "/v1/referral/redeem", redeem);
}

// The ids match those of sample_cosmetic_packages(), so each item here can have a package behind
// it. Keep the two lists in step.
ordered_json sample_catalog() {
  auto item = [](const char* id, const char* kind, const char* name, int price) {
    return ordered_json{{"id", id}, {"kind", kind}, {"name", name}, {"price", price}, {"enabled", true},
                        {"shop", true}, {"available", true}};
  };
  ordered_json catalog = ordered_json::array();
  catalog.push_back(item("cape:aurora", "cape", "Aurora Cape", 500));
  catalog.push_back(item("cape:ember", "cape", "Ember Cape", 750));
  catalog.push_back(item("wing:feather", "wing", "Feather Wings", 900));
  catalog.push_back(item("icon:star", "icon", "Star Icon", 200));
  catalog.push_back(item("shield:oak", "shield", "Oak Shield", 400));
  catalog.push_back(item("emote:wave", "emote", "Wave", 300));
  ordered_json aura = item("aura:glow", "aura", "Glow Aura", 600);
  // Listed but not for sale, which lets a purchase reach the "Offer unavailable." refusal with an
  // item that exists.
  aura["shop"] = false;
  catalog.push_back(aura);
  // Costs 600, against 700 for its two members bought singly (500 and 200).
  ordered_json bundle = item("bundle:starter", "bundle", "Starter Bundle", 600);
  bundle["members"] = {"cape:aurora", "icon:star"};
  catalog.push_back(bundle);
  return catalog;
}

}  // namespace velmora::test
