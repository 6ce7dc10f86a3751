/*
 * Changes one part of the player's loadout by reading the record, rebuilding the whole body from
 * it, replacing a member and sending everything back. equip_cosmetic and set_cosmetic_chroma check
 * their arguments before the first request, then share loadout_from_record and save_loadout. The
 * revision travels in the body from the read to the save, so the body has to be built from a fresh
 * record for each change.
 */
#include "community/loadout.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "community/service_request.h"

namespace velmora {
namespace {

constexpr std::array<std::string_view, 5> kSlots = {"icon", "cape", "wing", "shield", "aura"};
constexpr std::size_t kItemLimit = 80;

// The member `key` of an object, or null when the value is no object or lacks it.
json::Json member(const json::OrderedJson& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? json::Json(nullptr) : json::Json(*it);
}

// Sends the loadout and answers the record read afterwards.
Result<json::OrderedJson> save_loadout(Auth& auth, const json::Json& body) {
  // A refused save returns at once. An error from the second request, in contrast, comes after the
  // save was accepted.
  if (auto saved = service_request(auth, "/v1/loadout", body); !saved) return saved.error();
  return service_request(auth, "/v1/me");
}

}  // namespace

json::Json loadout_from_record(const json::OrderedJson& record) {
  const json::Json me = member(record, "me");
  // Reading a missing key with [] on a const value is not allowed, so contains() has to come
  // first, here and in `from`.
  const json::Json look = me.is_object() && me.contains("look") ? me["look"] : json::Json(nullptr);
  auto from = [](const json::Json& object, const char* key) {
    return object.is_object() && object.contains(key) ? object[key] : json::Json(nullptr);
  };
  json::Json body = json::Json::object();
  // A member the record lacks is still sent, as null.
  for (const char* key : {"icon", "cape", "wing", "shield", "capeFlags"}) body[key] = from(look, key);
  const json::Json aura = from(look, "aura");
  body["aura"] = aura.is_string() ? aura : json::Json("");
  const json::Json chroma = from(look, "chroma");
  body["chroma"] = chroma.is_array() ? chroma : json::Json::array();
  body["shareIcon"] = from(me, "shareIcon");
  body["expectedRevision"] = from(me, "loadoutRevision");
  return body;
}

Result<json::OrderedJson> equip_cosmetic(Auth& auth, const std::string& slot, const std::string& item) {
  if (std::find(kSlots.begin(), kSlots.end(), slot) == kSlots.end()) return error_from_message("Invalid cosmetic.");
  // The item must carry its slot as prefix: for "cape", "cape:x" passes while "wing:x" and "capex"
  // fail. The length is counted in bytes. An empty item skips both tests because it clears the
  // slot.
  if (!item.empty() && (item.size() > kItemLimit || !item.starts_with(slot + ":")))
    return error_from_message("Invalid cosmetic.");
  auto record = service_request(auth, "/v1/me");
  if (!record) return record.error();
  json::Json body = loadout_from_record(*record);
  body[slot] = item;
  // Replaces the flags copied from the record; a change to another slot sends them back as they
  // were read.
  if (slot == "cape") body["capeFlags"] = item.empty() ? 0 : 7;
  return save_loadout(auth, body);
}

Result<json::OrderedJson> set_cosmetic_chroma(Auth& auth, const std::string& item, bool enabled) {
  // No slot is given here, so a colon anywhere is enough. Empty is refused, as there is no item to
  // switch.
  if (item.empty() || item.size() > kItemLimit || item.find(':') == std::string::npos)
    return error_from_message("Invalid cosmetic.");
  auto record = service_request(auth, "/v1/me");
  if (!record) return record.error();
  json::Json body = loadout_from_record(*record);
  json::Json chroma = json::Json::array();
  // With ["a:1", "b:2", "a:1"] and item "a:1", switching on gives ["b:2", "a:1"] and off gives
  // ["b:2"]. Entries that are not strings are kept. They are moved out of the old list, which is
  // replaced below.
  for (auto& entry : body["chroma"])
    if (!(entry.is_string() && entry.get_ref<const std::string&>() == item)) chroma.push_back(std::move(entry));
  if (enabled) chroma.push_back(item);
  body["chroma"] = std::move(chroma);
  return save_loadout(auth, body);
}

}  // namespace velmora
