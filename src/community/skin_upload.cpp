/*
 * Uploads a skin to the signed-in Minecraft account and then stores the skin the service reports
 * as active. The PNG is decoded and checked locally before it is sent as a multipart form, and the
 * profile that comes back is checked for account, active skin and texture address before
 * store_account_skin gets it. Once the upload has succeeded, a later failure does not take it
 * back.
 */
#include "community/skin_upload.h"

#include "auth/auth_constants.h"
#include "auth/session_refresh.h"
#include "community/limited_reads.h"
#include "community/skin_png.h"
#include "net/url_parts.h"
#include "platform/random.h"
#include "util/base64.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

constexpr std::size_t kUploadAnswerLimit = 2'000'000;

std::string upload_status_text(long status) {
  if (status == 401 || status == 403) return "Minecraft session expired. Sign in again.";
  if (status == 429) return "Too many skin changes. Try again later.";
  return "Minecraft could not save this skin. Try another PNG.";
}

// Sixteen bytes become 32 hex digits after the 8-character prefix, 40 characters in all.
std::string random_boundary() {
  auto bytes = platform::random_bytes(16);
  std::string boundary = "velmora-";
  constexpr char kHex[] = "0123456789abcdef";
  // The unsigned type keeps both table indexes within 0 to 15: byte 0xAF gives "a", then "f".
  for (unsigned char b : bytes ? *bytes : std::string(16, '\0')) {
    boundary += kHex[b >> 4];
    boundary += kHex[b & 15];
  }
  return boundary;
}

// The form: `variant`, then `file` named "skin.png" of type image/png.
net::Request skin_form(const MinecraftSession& session, std::string_view variant, const std::string& png) {
  std::string boundary = random_boundary();
  while (png.find(boundary) != std::string::npos) boundary += "x";
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::string(kMinecraftServicesUrl) + "/minecraft/profile/skins";
  request.headers.push_back({"Authorization", "Bearer " + session.token});
  request.content_type = "multipart/form-data; boundary=" + boundary;
  std::string& body = request.body;
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"variant\"\r\n\r\n";
  body.append(variant);
  body += "\r\n--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n";
  body += "Content-Type: image/png\r\n\r\n";
  body += png;
  // The two hyphens after the boundary mark the end of the form; without them the last part stays
  // open.
  body += "\r\n--" + boundary + "--\r\n";
  return request;
}

}  // namespace

Result<Account> upload_minecraft_skin(Auth& auth, std::string_view png, std::string_view variant) {
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  // Limits the base64 text before decoding; validate_skin_png then applies its own limit to the
  // decoded bytes.
  if (png.size() > kUploadSkinMaxBase64) return error_from_message("Choose a PNG skin under 2 MB.");
  auto bytes = base64_decode_strict(png);
  if (!bytes) return error_from_message("Invalid PNG skin.");
  if (auto valid = validate_skin_png(*bytes, variant); !valid) return valid.error();

  auto body = download_limited(auth.web_client(), skin_form(*session, variant, *bytes), kUploadAnswerLimit,
                               "Minecraft skin service unavailable.", &upload_status_text);
  if (!body) return body.error();
  auto profile = json::parse_value(*body);
  const std::string* id = profile ? json::text_at(*profile, {"id"}) : nullptr;
  // An answer that is not JSON, has no id or names another account stops here, so a foreign
  // profile is never stored under this one. Past this check `profile` is known to hold a value.
  if (!id || *id != session->uuid)
    return error_from_message("Skin saved, but the profile could not be refreshed. Sign in again.");
  // Points into `profile`, which therefore has to stay alive and unchanged until the address has
  // been read.
  const json::Json* active = nullptr;
  if (auto skins = profile->find("skins"); skins != profile->end() && skins->is_array()) {
    for (const auto& skin : *skins) {
      const std::string* state = json::text_at(skin, {"state"});
      if (state && *state == "ACTIVE") {
        active = &skin;
        break;
      }
    }
  }
  if (!active) return error_from_message("Skin saved, but the preview is unavailable. Sign in again.");
  const std::string* url = json::text_at(*active, {"url"});
  if (!url) return error_from_message("Skin preview unavailable.");
  const std::string address = with_https(*url);
  auto parts = net::parse_url_parts(address);
  // The host is compared whole after parsing, so an address that merely contains the texture
  // host's name is refused.
  if (!parts || parts->scheme != "https" || parts->host != kMinecraftTextureHost)
    return error_from_message("Skin preview unavailable.");
  // Passes the uuid and token of the session that made the upload, not ones looked up again
  // afterwards.
  return store_account_skin(auth, session->uuid, session->token, address, variant == "slim");
}

}  // namespace velmora
