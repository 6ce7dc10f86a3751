/*
 * Lists the capes of the signed-in Minecraft profile with their pictures inlined, and changes
 * which one is worn. Both public functions begin by reading the profile with a refreshed session,
 * and that session travels with the document so later steps can compare accounts. The profile
 * read, the picture downloads and an accepted change are each followed by a check of who is signed
 * in now, since a switch in between would mix two accounts. A change runs in a fixed order:
 * profile, ownership test, PUT or DELETE, account check, second profile read.
 */
#include "community/capes.h"

#include "auth/auth_constants.h"
#include "auth/session_refresh.h"
#include "community/limited_reads.h"
#include "community/skin_png.h"
#include "util/base64.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::string_view kAccountChanged = "Account changed.";
constexpr std::string_view kCapeSavedListFailed = "Cape saved, but the cape list could not be refreshed.";

// A profile answer paired with the session that fetched it, so the ownership test, the change and
// the final account check all refer to one account.
struct CapeProfile {
  MinecraftSession session;
  json::Json document;
};

std::string profile_url() { return std::string(kMinecraftServicesUrl) + "/minecraft/profile"; }

// The account that is signed in now is still the one of `session`.
Status still_signed_in(Auth& auth, const MinecraftSession& session) {
  // Only the uuid is compared, so a token renewed for the same account still passes.
  auto now = current_session(auth);
  if (!now) return now.error();
  if (now->uuid != session.uuid) return error_from_message(kAccountChanged);
  return {};
}

Result<CapeProfile> fetch_minecraft_capes(Auth& auth) {
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  net::Request request = get_request(profile_url());
  request.headers.push_back({"Authorization", "Bearer " + session->token});
  auto body = read_minecraft_response(auth.web_client(), request, kMinecraftProfileLimit,
                                      "Minecraft capes are unavailable.");
  if (!body) return body.error();
  auto document = json::parse_value(*body);
  if (!document) return error_from_message("Invalid Minecraft profile.");
  const std::string* id = json::text_at(*document, {"id"});
  // A missing id is treated like a foreign one: without it nothing ties the answer to the
  // session's account.
  if (!id || *id != session->uuid) return error_from_message(kAccountChanged);
  // Checked again because the account may have been switched while the request was running.
  if (auto same = still_signed_in(auth, *session); !same) return same.error();
  return CapeProfile{std::move(*session), std::move(*document)};
}

// The pictures of the first 100 capes, then the account check once more.
Result<json::OrderedJson> cape_list(Auth& auth, const CapeProfile& profile) {
  json::OrderedJson list = json::OrderedJson::array();
  const json::Json* capes = json::find_path(profile.document, {"capes"});
  if (capes && capes->is_array()) {
    // Counts entries looked at, not entries listed, so one skipped for its missing id still uses
    // up a place: of 120 capes, entries 101 to 120 are never read.
    std::size_t looked_at = 0;
    for (const auto& cape : *capes) {
      if (looked_at++ == kMaxCapesShown) break;
      const std::string* id = json::text_at(cape, {"id"});
      if (!id) continue;
      const std::string* url = json::text_at(cape, {"url"});
      // Unlike a missing id, a missing address fails the whole list, as does a refused address, a
      // failed download or content that is no PNG.
      if (!url) return error_from_message("Cape texture is unavailable.");
      auto checked = check_texture_url(*url);
      if (!checked) return checked.error();
      auto png = read_minecraft_response(auth.web_client(), get_request(*checked), kCapeTextureLimit,
                                         "Cape download failed.");
      if (!png) return png.error();
      if (!has_png_signature(*png)) return error_from_message("Invalid cape texture.");
      const std::string* alias = json::text_at(cape, {"alias"});
      const std::string* state = json::text_at(cape, {"state"});
      json::OrderedJson item = json::OrderedJson::object();
      item["id"] = *id;
      item["name"] = alias ? *alias : std::string("Minecraft cape");
      item["active"] = state && *state == "ACTIVE";
      item["image"] = png_data_url(*png);
      list.push_back(std::move(item));
    }
  }
  if (auto same = still_signed_in(auth, profile.session); !same) return same.error();
  return list;
}

// A document without a capes array owns nothing, so the answer is false rather than an error.
bool owns_cape(const json::Json& document, const std::string& id) {
  const json::Json* capes = json::find_path(document, {"capes"});
  if (!capes || !capes->is_array()) return false;
  for (const auto& cape : *capes) {
    const std::string* cape_id = json::text_at(cape, {"id"});
    if (cape_id && *cape_id == id) return true;
  }
  return false;
}

// PUT of the cape to wear or DELETE for none; only the answer's status is used.
Status send_cape_change(Auth& auth, const MinecraftSession& session, const std::optional<std::string>& id) {
  net::Request request;
  request.url = profile_url() + "/capes/active";
  request.headers.push_back({"Authorization", "Bearer " + session.token});
  if (id) {
    request.method = net::Method::Put;
    json::Json body = json::Json::object();
    body["capeId"] = *id;
    request.body = json::to_compact(body);
    request.content_type = "application/json";
  } else {
    request.method = net::Method::Delete;
  }
  auto answer = auth.web_client().send_with_limit(request, std::nullopt, [](std::string_view) { return false; });
  // An error can carry an HTTP status too, so both outcomes are judged by the same number. Zero
  // means there was none to report: 204 succeeds, 403 is named in the message, 0 gives the plain
  // text.
  const long status = answer ? answer->status : answer.error().status;
  if (status == 0) return error_from_message("Minecraft cape change failed.");
  if (status < 200 || status > 299) return Error{"Minecraft cape change failed (HTTP " + std::to_string(status) + ")."};
  return {};
}

}  // namespace

Result<json::OrderedJson> list_minecraft_capes(Auth& auth) {
  auto profile = fetch_minecraft_capes(auth);
  if (!profile) return profile.error();
  return cape_list(auth, *profile);
}

Result<json::OrderedJson> equip_minecraft_cape(Auth& auth, const std::optional<std::string>& id) {
  auto before = fetch_minecraft_capes(auth);
  if (!before) return before.error();
  // Taking the cape off passes no id and needs no ownership test. For a given id the test must
  // come before the change is sent.
  if (id && !owns_cape(before->document, *id)) return error_from_message("This cape is not owned by the current account.");
  if (auto changed = send_cape_change(auth, before->session, id); !changed) return changed.error();
  // The Minecraft services took the change: whatever fails from here on must not read as if the
  // cape had not been saved.
  if (!still_signed_in(auth, before->session)) return error_from_message(kCapeSavedListFailed);
  auto after = fetch_minecraft_capes(auth);
  if (!after) return error_from_message(kCapeSavedListFailed);
  auto list = cape_list(auth, *after);
  if (!list) return error_from_message(kCapeSavedListFailed);
  return list;
}

}  // namespace velmora
