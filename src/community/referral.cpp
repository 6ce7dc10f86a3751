#include "community/referral.h"

#include "community/purchase.h"
#include "community/service_request.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {

Result<json::OrderedJson> referral_state(Auth& auth, const std::string& account_id) {
  return service_request(auth, "/v1/referral", std::nullopt, account_id);
}

Result<json::OrderedJson> redeem_referral(Auth& auth, const std::string& account_id, const std::string& code,
                                          const std::string& request_id) {
  const std::string trimmed = trim_unicode_whitespace(code);
  if (!is_player_name(trimmed)) return error_from_message("Enter a Minecraft username.");
  if (!is_request_id(request_id)) return error_from_message("Invalid referral request.");
  return service_request(auth, "/v1/referral/redeem", json::Json{{"code", trimmed}, {"requestId", request_id}},
                         account_id);
}

}  // namespace velmora
