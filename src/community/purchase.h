#pragma once
// Buying a shop item for coins on the Velmora service. The front end names the account it showed
// the shop for, the price it showed and a request id it keeps for every retry of the same
// purchase; the service charges a request id once and answers a repeat with its first success.

#include <cstdint>
#include <string>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// Nothing when all four have a valid form, else the text of the first rule that fails:
// "Sign in before purchasing." (accountId is not 32 hexadecimal digits once hyphens are removed),
// "Invalid cosmetic." (item is not emote, cape, icon, wing, shield or bundle, a colon and 1 to 64
// digits, lowercase letters or "_"), "Refresh the shop before purchasing." (price outside 0 to
// 1,000,000,000), "Invalid purchase request." (requestId not 16 to 64 letters, digits, "-", "_").
Status validate_purchase_request(const std::string& account_id, const std::string& item, std::int64_t expected_price,
                                 const std::string& request_id);

// POST /v1/purchase {expectedPrice, item, requestId} for `account_id`; answers the service's
// answer unchanged. An answer whose me.uuid names another account is refused with "Account
// changed. Refresh the shop.". Failures: those of validate_purchase_request (nothing sent), of
// service_request, and the service's refusals as read_service_response words them.
Result<json::OrderedJson> shop_purchase(Auth& auth, const std::string& account_id, const std::string& item,
                                        std::int64_t expected_price, const std::string& request_id);

// Whether a request id has a valid form: 16 to 64 ASCII letters, digits, "-" or "_".
bool is_request_id(const std::string& request_id);

}  // namespace velmora
