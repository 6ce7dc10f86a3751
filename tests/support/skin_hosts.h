#pragma once
// Loopback stand-ins for the Minecraft session server (public profiles with their textures
// property, base64 JSON as the real one sends) and the texture host (skin and cape PNGs).
//
//   SkinHosts hosts;
//   std::string url = hosts.publish(make_png());              // "http://textures.minecraft.net/texture/<sha256>"
//   hosts.set_public_profile(id, "Alex", url, true);
//   hosts.attach(ms);                                          // uploads to `ms` appear here

#include <string>

#include "support/https_fake.h"
#include "support/microsoft_fakes.h"

namespace velmora::test {

class SkinHosts {
 public:
  static constexpr const char* kSessionHost = "sessionserver.mojang.com";
  static constexpr const char* kTextureHost = "textures.minecraft.net";

  SkinHosts();
  explicit SkinHosts(std::chrono::seconds keep_alive);

  HttpsFake& fake() { return fake_; }

  // Serves `bytes` at /texture/<sha256>; answers the address with "http://", as the real
  // profiles give it.
  std::string publish(const std::string& bytes);
  // The session server's profile of `id` with a textures property for this skin.
  void set_public_profile(const std::string& id, const std::string& name, const std::string& skin_url, bool slim);
  // The profile of `id` answers exactly `properties` (a JSON array text).
  void set_profile_properties(const std::string& id, const std::string& properties_json);
  // Skins uploaded to `ms` are published here and become its profile's public skin.
  void attach(MicrosoftFakes& ms);

 private:
  HttpsFake fake_;
};

// The textures property value: base64 of {"textures":{"SKIN":{"url":...,"metadata":{"model":"slim"}}}}.
std::string textures_value(const std::string& id, const std::string& name, const std::string& skin_url, bool slim);

}  // namespace velmora::test
