/*
 * Serves skin pictures and player profiles from one fake that answers for both hosts. A published
 * picture gets an address from its hash, the address goes into a base64 textures value, and that
 * value goes into the profile's properties. An upload through attach() runs this same chain.
 */
#include "support/skin_hosts.h"

#include <nlohmann/json.hpp>

#include "util/base64.h"
#include "util/hashing.h"

namespace velmora::test {
namespace {

HttpsFakeOptions skin_hosts_options() {
  HttpsFakeOptions options;
  options.hosts = {SkinHosts::kSessionHost, SkinHosts::kTextureHost};
  return options;
}

}  // namespace

SkinHosts::SkinHosts() : fake_(skin_hosts_options()) {}
SkinHosts::SkinHosts(std::chrono::seconds keep_alive) : fake_(skin_hosts_options().kept_open(keep_alive)) {}

std::string SkinHosts::publish(const std::string& bytes) {
  const std::string path = "/texture/" + sha256_hex(bytes);
  FakeReply reply;
  reply.content_type = "image/png";
  reply.body = bytes;
  fake_.on("GET", kTextureHost, path, reply);
  return std::string("http://") + kTextureHost + path;
}

std::string textures_value(const std::string& id, const std::string& name, const std::string& skin_url, bool slim) {
  nlohmann::json skin = {{"url", skin_url}};
  // Only slim skins carry metadata; a skin without it stands for the classic model.
  if (slim) skin["metadata"] = {{"model", "slim"}};
  nlohmann::json textures = {{"timestamp", 1800000000000}, {"profileId", id}, {"profileName", name},
                             {"textures", {{"SKIN", skin}}}};
  return base64_encode(textures.dump());
}

void SkinHosts::set_public_profile(const std::string& id, const std::string& name, const std::string& skin_url, bool slim) {
  nlohmann::json properties = nlohmann::json::array();
  properties.push_back({{"name", "textures"}, {"value", textures_value(id, name, skin_url, slim)}});
  set_profile_properties(id, properties.dump());
  // The profile answers the name the lookup gave; here only the properties matter.
}

void SkinHosts::set_profile_properties(const std::string& id, const std::string& properties_json) {
  // Text that is not valid JSON makes parse throw. The top-level name is fixed, so a name given to
  // set_public_profile appears only inside the textures value.
  nlohmann::json body = {{"id", id}, {"name", "player"}, {"properties", nlohmann::json::parse(properties_json)}};
  fake_.on("GET", kSessionHost, "/session/minecraft/profile/" + id, FakeReply::json(body.dump()));
}

void SkinHosts::attach(MicrosoftFakes& ms) {
  // Holds this object and `ms` by reference, so both must live as long as uploads can arrive. The
  // profile id is read at each upload, not when attaching.
  ms.on_skin_upload([this, &ms](const std::string& png, const std::string& variant) {
    std::string address = publish(png);
    set_public_profile(ms.profile_id(), "player", address, variant == "slim");
    return address;
  });
}

}  // namespace velmora::test
