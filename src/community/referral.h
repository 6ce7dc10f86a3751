#pragma once
// Referrals on the Velmora service: the signed-in player's referral standing, and redeeming the
// code (the Minecraft name) of the player who invited them. Both act only for the account the
// front end names.

#include <string>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// GET /v1/referral for `account_id`; the service's document unchanged, or the texts of
// service_request ("Account changed. Confirm this purchase again." for another or an empty id).
Result<json::OrderedJson> referral_state(Auth& auth, const std::string& account_id);

// POST /v1/referral/redeem {code, requestId} with the code trimmed of Unicode white space.
// Failures, before anything is sent: "Enter a Minecraft username." (not 1 to 16 ASCII letters,
// digits or "_"), "Invalid referral request." (requestId not 16 to 64 letters, digits, "-", "_");
// then the texts of service_request and the service's refusals.
Result<json::OrderedJson> redeem_referral(Auth& auth, const std::string& account_id, const std::string& code,
                                          const std::string& request_id);

}  // namespace velmora
