/*
 * Trades a Microsoft access token for a Minecraft token and profile, and holds the response
 * readers that other account code shares. sign_in_with_xbox makes four requests in a fixed order,
 * because each step needs a token obtained before it: Xbox user, XSTS, Minecraft login, profile.
 * After each send it tests no_answer, then read_sign_in_response checks the status and parses the
 * body, and the required fields are taken out; the first failure ends the chain. Nothing is stored
 * here: the result goes back to the caller.
 */
#include "auth/sign_in_chain.h"

#include <algorithm>

#include "auth/auth.h"
#include "auth/auth_constants.h"
#include "net/json_request.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"
#include "platform/time.h"

namespace velmora {
namespace {

constexpr std::string_view kInvalidResponse = "Invalid account service response.";
constexpr std::string_view kIncomplete = "The sign-in service returned an incomplete response.";
constexpr std::string_view kInvalidProfile = "Invalid Minecraft profile.";
constexpr std::string_view kMinecraftDenied =
    "Minecraft denied access for this application (HTTP 403). The selected application may need Minecraft Java "
    "API approval. Your Microsoft sign-in succeeded; retrying your password will not fix this.";

}  // namespace

// Status 0 marks a request that got no HTTP answer; a failure with a nonzero status did get one,
// so callers go on to judge that status.
bool no_answer(const net::HttpResult& answer) { return !answer && answer.error().status == 0; }

// Leaves the HTTP status to the caller: refresh_account_session reads the JSON of a refused
// renewal to find its error code.
Result<json::Json> read_account_service_response(const net::HttpResult& answer) {
  if (!answer) {
    if (answer.error().kind == net::FailureKind::TooLarge) return error_from_message(kInvalidResponse);
    return error_from_message("Account service interrupted.");
  }
  // The client refuses a declared or streamed body over its limit; this guards a client built
  // with another limit.
  if (answer->body.size() > 2'000'000) return error_from_message(kInvalidResponse);
  auto value = json::parse_value(answer->body);  // the whole body, a zero byte included
  if (!value) return error_from_message(kInvalidResponse);
  return std::move(*value);
}

Result<json::Json> read_sign_in_response(const net::HttpResult& answer, std::string_view label) {
  // A failure carrying a 2xx status passes this test and gets its message from the reader below.
  // Status 0 would print as "HTTP 0", so sign_in_with_xbox tests no_answer first.
  const long status = answer ? answer->status : answer.error().status;
  if (status < 200 || status > 299) {
    // The label doubles as a key, so this text must match the one sign_in_with_xbox passes for the
    // login step.
    if (label == "Minecraft authentication" && status == 403) return error_from_message(kMinecraftDenied);
    return error_from_message(std::string(label) + " failed (HTTP " + std::to_string(status) + ").");
  }
  return read_account_service_response(answer);
}

Result<std::string> require_response_field(const json::Json& value, std::string_view name) {
  if (!value.is_object()) return error_from_message(kIncomplete);
  auto it = value.find(name);
  // An empty string counts as missing, so callers never carry on with an empty token or name.
  if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return error_from_message(kIncomplete);
  return it->get<std::string>();
}

bool is_plain_uuid(std::string_view text) { return is_hex_text(text, 32); }

// The first match wins and entries that are not objects are skipped. The pointer refers into skins
// and must not outlive it.
const json::Json* find_active_skin(const json::Json& skins) {
  if (!skins.is_array()) return nullptr;
  for (const auto& skin : skins) {
    if (!skin.is_object()) continue;
    auto state = skin.find("state");
    if (state != skin.end() && state->is_string() && *state == "ACTIVE") return &skin;
  }
  return nullptr;
}

bool is_slim_skin(const json::Json& skin) {
  if (!skin.is_object()) return false;
  auto variant = skin.find("variant");
  return variant != skin.end() && variant->is_string() && *variant == "SLIM";
}

Result<MinecraftProfile> parse_minecraft_profile(const json::Json& value) {
  // Passing this also proves value is an object, which the lookup of skins below relies on.
  auto name = require_response_field(value, "name");
  if (!name) return name.error();
  auto id = require_response_field(value, "id");
  if (!id) return id.error();
  if (!is_player_name(*name) || !is_plain_uuid(*id)) return error_from_message(kInvalidProfile);
  // Skin data is optional: when it is missing or malformed, the profile keeps slim false or an
  // empty skin instead of failing.
  MinecraftProfile profile{std::move(*name), std::move(*id), false, ""};
  auto skins = value.find("skins");
  if (skins != value.end()) {
    if (const json::Json* active = find_active_skin(*skins)) {
      profile.slim = is_slim_skin(*active);
      auto url = active->find("url");
      if (url != active->end() && url->is_string()) profile.skin = url->get<std::string>();
    }
  }
  return profile;
}

std::uint64_t minecraft_token_lifetime(const json::Json& login_answer) {
  // A non-object answer and a missing expires_in both arrive as null, leaving the fallback to
  // token_lifetime_secs alone.
  if (!login_answer.is_object()) return json::token_lifetime_secs(nullptr);
  auto it = login_answer.find("expires_in");
  return json::token_lifetime_secs(it == login_answer.end() ? json::Json(nullptr) : *it);
}

Result<SignedInAccount> sign_in_with_xbox(const Auth& auth, const std::string& access_token,
                                          const std::string& client_id, const std::string& refresh_token) {
  const net::HttpClient& client = auth.web_client();

  // 1. Xbox Live user token. Members are written in ascending key order.
  json::Json user_body = {
      {"Properties",
       {{"AuthMethod", "RPS"},
        {"SiteName", std::string(kXboxSiteName)},
        {"RpsTicket", client_id.size() == 16 ? access_token : "d=" + access_token}}},
      {"RelyingParty", std::string(kXboxRelyingParty)},
      {"TokenType", "JWT"},
  };
  // The ticket built above is the bare access token for a 16-character client id; with another
  // length, "abc" is sent as "d=abc".
  auto answer = client.send(net::json_post(kXboxUserAuthUrl, user_body));
  if (no_answer(answer)) return error_from_message("Unable to contact Xbox.");
  auto user = read_sign_in_response(answer, "Xbox authentication");
  if (!user) return user.error();
  auto user_token = require_response_field(*user, "Token");
  if (!user_token) return user_token.error();

  // 2. XSTS token for the Minecraft services.
  json::Json xsts_body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", json::Json::array({*user_token})}}},
      {"RelyingParty", std::string(kMinecraftRelyingParty)},
      {"TokenType", "JWT"},
  };
  answer = client.send(net::json_post(kXstsAuthorizeUrl, xsts_body));
  if (no_answer(answer)) return error_from_message("Unable to contact Xbox.");
  auto xsts = read_sign_in_response(answer, "Xbox authorization");
  if (!xsts) return xsts.error();
  // Found by walking DisplayClaims, xui, its first entry and uhs, with the type tested at each
  // step because the answer may have another shape. The pointer refers into xsts, which lives
  // until the function returns.
  const json::Json* uhs = nullptr;
  if (xsts->is_object()) {
    auto claims = xsts->find("DisplayClaims");
    if (claims != xsts->end() && claims->is_object()) {
      auto xui = claims->find("xui");
      if (xui != claims->end() && xui->is_array() && !xui->empty() && (*xui)[0].is_object()) {
        auto found = (*xui)[0].find("uhs");
        if (found != (*xui)[0].end() && found->is_string()) uhs = &*found;
      }
    }
  }
  if (!uhs) return error_from_message("Xbox account information is missing.");
  auto xsts_token = require_response_field(*xsts, "Token");
  if (!xsts_token) return xsts_token.error();

  // 3. Minecraft login.
  json::Json login_body = {{"identityToken", "XBL3.0 x=" + uhs->get<std::string>() + ";" + *xsts_token}};
  answer = client.send(net::json_post(kMinecraftLoginUrl, login_body));
  if (no_answer(answer)) return error_from_message("Unable to contact Minecraft.");
  auto login = read_sign_in_response(answer, "Minecraft authentication");
  if (!login) return login.error();
  auto minecraft_token = require_response_field(*login, "access_token");
  if (!minecraft_token) return minecraft_token.error();

  // 4. Minecraft profile.
  net::Request profile_request;
  profile_request.url = std::string(kMinecraftProfileUrl);
  profile_request.headers.push_back({"Authorization", "Bearer " + *minecraft_token});
  answer = client.send(profile_request);
  if (no_answer(answer)) return error_from_message("Unable to load Minecraft profile.");
  auto profile_json = read_sign_in_response(answer, "Minecraft profile");
  if (!profile_json) return profile_json.error();
  auto profile = parse_minecraft_profile(*profile_json);
  if (!profile) return profile.error();

  // Wall-clock seconds, as session_from_credential expects: at 1,000 with a lifetime of 3,600 the
  // token ends at 4,600.
  const std::uint64_t expires_at = unix_time_secs(auth.clock()) + minecraft_token_lifetime(*login);
  return SignedInAccount{
      Account{profile->name, profile->id, profile->slim},
      Credential{client_id, refresh_token, std::move(*minecraft_token), profile->skin, expires_at},
  };
}

}  // namespace velmora
