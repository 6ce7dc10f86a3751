#pragma once
// The chain that turns a Microsoft access token into a Minecraft identity: Xbox Live user token,
// XSTS token, Minecraft login, Minecraft profile. It stores nothing; callers keep what they need.
// Also the readers every sign-in request shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account.h"
#include "auth/vault.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

class Auth;

struct MinecraftProfile {
  std::string name;  // 1 to 16 ASCII letters, digits or "_"
  std::string id;    // 32 hexadecimal digits, as the service sent it
  bool slim = false;
  std::string skin;  // the active skin's url; empty without one
};

struct SignedInAccount {
  Account account;
  Credential credential;
};

// Runs the four requests through the store's web client. Failures: "Unable to contact Xbox.",
// "Unable to contact Minecraft.", "Unable to load Minecraft profile.", the 403 text of the
// Minecraft login, "<step> failed (HTTP <status>).", the readers' texts,
// "Xbox account information is missing.", "Invalid Minecraft profile.".
Result<SignedInAccount> sign_in_with_xbox(const Auth& auth, const std::string& access_token,
                                          const std::string& client_id, const std::string& refresh_token);

// Whether the answer never arrived (the request could not be sent, or no answer header came).
bool no_answer(const net::HttpResult& answer);

// The answer of one labelled step: a status outside 200..299 gives the step's failure text
// without reading the body; otherwise the body as JSON.
Result<json::Json> read_sign_in_response(const net::HttpResult& answer, std::string_view label);

// The body, at most 2,000,000 bytes, as JSON whatever the status. Failures:
// "Invalid account service response.", "Account service interrupted.".
Result<json::Json> read_account_service_response(const net::HttpResult& answer);

// The member `name` when it is a non-empty text; else
// "The sign-in service returned an incomplete response.".
Result<std::string> require_response_field(const json::Json& value, std::string_view name);

// The profile answer. Failures: the required-field text, "Invalid Minecraft profile.".
Result<MinecraftProfile> parse_minecraft_profile(const json::Json& value);

// Exactly 32 hexadecimal digits of either case.
bool is_plain_uuid(std::string_view text);

// The first element whose `state` is "ACTIVE"; none without one.
const json::Json* find_active_skin(const json::Json& skins);
// Whether the skin's `variant` is "SLIM" (exact case).
bool is_slim_skin(const json::Json& skin);

// The lifetime in seconds given to a Minecraft token from the login answer's `expires_in`.
std::uint64_t minecraft_token_lifetime(const json::Json& login_answer);

}  // namespace velmora
