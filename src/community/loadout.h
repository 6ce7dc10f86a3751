#pragma once
// The player's loadout on the Velmora service: equipping one slot and switching an item's chroma
// variant. Both read the player record (GET /v1/me), send the whole loadout back with the revision
// it was read at (POST /v1/loadout; the service refuses a stale revision) and answer the record
// read afterwards. Nothing is kept between calls and nothing is retried.

#include <string>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The loadout body from a GET /v1/me answer: icon, cape, wing, shield and capeFlags of me.look as
// they are (null when missing), aura when a text (else ""), chroma when an array (else []),
// shareIcon of me, and expectedRevision = me.loadoutRevision.
json::Json loadout_from_record(const json::OrderedJson& record);

// Puts `item` into `slot` ("icon", "cape", "wing", "shield", "aura"), or empties it when `item` is
// empty; for the cape, capeFlags becomes 7 or 0. Failures: "Invalid cosmetic." (before anything is
// sent), the texts of service_request (the service's refusal of a stale revision among them).
Result<json::OrderedJson> equip_cosmetic(Auth& auth, const std::string& slot, const std::string& item);

// Switches the chroma variant of `item` on (moved to the end of the list) or off (every copy
// removed). Failures: "Invalid cosmetic.", the texts of service_request.
Result<json::OrderedJson> set_cosmetic_chroma(Auth& auth, const std::string& item, bool enabled);

}  // namespace velmora
