#include "community/player_skins.h"

#include <algorithm>

#include "auth/auth_constants.h"
#include "auth/session_refresh.h"
#include "community/limited_reads.h"
#include "community/skin_library.h"
#include "community/skin_png.h"
#include "community/skin_upload.h"
#include "core/store.h"
#include "net/url_parts.h"
#include "util/names.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

// The texts of one command for the steps of public_skin.
struct PublicSkinTexts {
  std::string_view no_answer;
  std::string_view invalid_profile;
  std::string_view no_skin;
  std::string_view invalid_data;
  std::string_view no_download;
};

struct PublicSkin {
  std::string png;
  bool slim = false;
};

std::string session_profile_url(std::string_view id) {
  return std::string(kMinecraftSessionServerUrl) + "/session/minecraft/profile/" + std::string(id);
}

// The decoded textures document of a session-server profile: the first `properties` element
// named "textures", its base64 `value` read as JSON.
Result<json::Json> textures_document(const json::Json& profile, const PublicSkinTexts& texts) {
  const json::Json* properties = json::find_path(profile, {"properties"});
  if (!properties || !properties->is_array()) return error_from_message(texts.no_skin);
  for (const auto& property : *properties) {
    const std::string* name = json::text_at(property, {"name"});
    if (!name || *name != "textures") continue;
    const std::string* value = json::text_at(property, {"value"});
    if (!value) return error_from_message(texts.no_skin);
    auto decoded = base64_decode_strict(*value);
    if (!decoded) return error_from_message(texts.invalid_data);
    auto document = json::parse_value(*decoded);
    if (!document) return error_from_message(texts.invalid_data);
    return std::move(*document);
  }
  return error_from_message(texts.no_skin);
}

// The public skin of the player `id` (32 hexadecimal digits): its session-server profile, the
// skin address of its textures, checked, and the picture, at most 262,144 bytes each.
Result<PublicSkin> public_skin(const net::HttpClient& client, std::string_view id, const PublicSkinTexts& texts) {
  auto body = read_minecraft_response(client, get_request(session_profile_url(id)), kMinecraftReadLimit, texts.no_answer);
  if (!body) return body.error();
  auto profile = json::parse_value(*body);
  if (!profile) return error_from_message(texts.invalid_profile);
  auto textures = textures_document(*profile, texts);
  if (!textures) return textures.error();
  const std::string* url = json::text_at(*textures, {"textures", "SKIN", "url"});
  if (!url) return error_from_message(texts.no_skin);
  auto checked = check_texture_url(*url);
  if (!checked) return checked.error();
  const std::string* model = json::text_at(*textures, {"textures", "SKIN", "metadata", "model"});
  auto png = read_minecraft_response(client, get_request(*checked), kMinecraftReadLimit, texts.no_download);
  if (!png) return png.error();
  return PublicSkin{std::move(*png), model && *model == "slim"};
}

}  // namespace

Result<json::OrderedJson> import_player_skin(const Store& store, Auth& auth, std::string_view name) {
  if (!is_player_name(name)) return error_from_message("Enter a Minecraft player name.");
  const net::HttpClient& client = auth.web_client();
  auto lookup = read_minecraft_response(
      client, get_request(std::string(kMinecraftServicesUrl) + "/minecraft/profile/lookup/name/" + std::string(name)),
      kMinecraftReadLimit, "Minecraft profile lookup is unavailable.");
  if (!lookup) return lookup.error();
  auto found = json::parse_value(*lookup);
  if (!found) return error_from_message("Invalid Minecraft profile.");
  const std::string* id = json::text_at(*found, {"id"});
  if (!id || !is_hex_text(*id, 32)) return error_from_message("Player not found.");

  auto skin = public_skin(client, *id,
                          {"Minecraft skin lookup is unavailable.", "Invalid Minecraft skin profile.",
                           "Player has no public skin.", "Invalid Minecraft texture data.", "Skin download failed."});
  if (!skin) return skin.error();
  auto lock = skin_library_lock().lock_or(kSkinLibraryBusyText);
  if (!lock) return lock.error();
  auto folder = skin_library_folder(store);
  if (!folder) return folder.error();
  return add_saved_skin(*folder, name, skin->slim ? "slim" : "classic", skin->png);
}

Result<Account> apply_library_skin(const Store& store, Auth& auth, std::string_view id) {
  if (!is_skin_id(id)) return error_from_message("Invalid skin ID.");
  auto folder = skin_library_folder(store);
  if (!folder) return folder.error();
  auto entries = read_skin_library_index(*folder);
  if (!entries) return entries.error();
  const SavedSkin* entry = find_saved_skin(*entries, id);
  if (!entry) return error_from_message("Skin not found.");
  auto png = read_saved_skin_png(*folder, *entry);
  if (!png) return png.error();
  return upload_minecraft_skin(auth, base64_encode(*png), entry->variant);
}

Result<std::string> current_player_skin(Auth& auth) {
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  const std::string address = with_https(session->skin);
  auto parts = net::parse_url_parts(address);
  if (!parts) return error_from_message("Skin unavailable.");
  if (parts->scheme != "https" || parts->host != kMinecraftTextureHost) return error_from_message("Invalid skin source.");
  auto png = download_limited(auth.web_client(), get_request(address), kPlayerSkinLimit, "Skin unavailable.");
  if (!png) return png.error();
  if (!has_png_signature(*png)) return error_from_message("Invalid skin.");
  return png_data_url(*png);
}

Result<std::string> player_head_skin(Auth& auth, std::string_view uuid) {
  std::string digits(uuid);
  std::erase(digits, '-');
  if (!is_hex_text(digits, 32)) return error_from_message("Invalid player ID.");
  auto skin = public_skin(auth.web_client(), digits,
                          {"Player skin unavailable.", "Invalid skin profile.", "No public skin.", "Invalid texture data.",
                           "Skin unavailable."});
  if (!skin) return skin.error();
  if (auto valid = validate_skin_png(skin->png, "classic"); !valid) return valid.error();
  return png_data_url(skin->png);
}

}  // namespace velmora
