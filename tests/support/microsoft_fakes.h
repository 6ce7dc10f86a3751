#pragma once
// Loopback stand-ins for the services of signing in: the Microsoft token endpoints (identity
// platform and the legacy login.live.com), Xbox Live user authentication, XSTS and the Minecraft
// services (login_with_xbox, profile). Each answers like the real service by default; a test
// replaces any route through fake().on(...) to script failures.
//
//   MicrosoftFakes ms;                       // the whole chain succeeds for ms.profile_id
//   ms.fake().on("POST", MicrosoftFakes::kXsts, "/xsts/authorize", FakeReply::json("{}", 403));

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/https_fake.h"

namespace velmora::test {

// A cape of the fake profile; `url` is its picture's address.
struct FakeCape {
  std::string id;
  std::string url;
  std::string alias;
  bool active = false;
};

class MicrosoftFakes {
 public:
  static constexpr const char* kLiveHost = "login.live.com";
  static constexpr const char* kIdentityHost = "login.microsoftonline.com";
  static constexpr const char* kUserAuthHost = "user.auth.xboxlive.com";
  static constexpr const char* kXsts = "xsts.auth.xboxlive.com";
  static constexpr const char* kMinecraftHost = "api.minecraftservices.com";
  static constexpr const char* kLegacyTokenPath = "/oauth20_token.srf";
  static constexpr const char* kIdentityTokenPath = "/consumers/oauth2/v2.0/token";
  static constexpr const char* kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";

  MicrosoftFakes();
  // Connections kept open for `keep_alive`, also before their first request, and reused for many
  // requests, as the real services do. A browser connects ahead of the page that needs the
  // connection and sends the request only once that page is ready, which can take seconds.
  explicit MicrosoftFakes(std::chrono::seconds keep_alive);

  HttpsFake& fake() { return fake_; }
  // Puts every default route back (after a test replaced some).
  void restore_routes();

  // What the default routes answer. Change before the requests are made.
  void set_profile(std::string id, std::string name, bool slim = false, std::string skin = "https://textures.example/skin.png");
  void set_expires_in(std::string json_value);  // the login answer's `expires_in`, as JSON text
  // Logins answered so far; the n-th login answers the Minecraft token "mc-token-<n>".
  std::size_t logins() const;
  // Token requests seen at either token endpoint.
  std::size_t token_requests() const;

  // The `refresh_token` of the token endpoints' default answer; empty leaves it out.
  void set_next_refresh_token(std::string token);

  // Name changes: the availability answer for `name` is {"status": status}, and the PUT of the
  // name answers `put_status`; a 2xx PUT makes `name` the profile's name.
  void allow_name(const std::string& name, const std::string& status = "AVAILABLE", int put_status = 200);

  // Skins and capes (minecraft_skin_routes.cpp). The name lookup finds `name` as profile `id`.
  void add_player(const std::string& name, const std::string& id);
  // The profile's capes; PUT and DELETE of the active cape change them as the real service does.
  void set_capes(std::vector<FakeCape> capes);
  std::vector<FakeCape> capes() const;
  // While set, PUT and DELETE of the active cape still change it but answer 500, as a service
  // that fails after taking the change.
  void fail_cape_changes(bool fail);
  // Called with each accepted skin upload's PNG and variant; answers the new skin's address.
  void on_skin_upload(std::function<std::string(const std::string& png, const std::string& variant)> publish);
  std::string profile_id() const;
  std::string skin() const;

 private:
  explicit MicrosoftFakes(HttpsFakeOptions options);
  void add_skin_routes();
  nlohmann::json capes_json() const;  // the caller holds mutex_
  FakeReply cape_change_answer() const;  // the caller holds mutex_

  mutable std::mutex mutex_;
  std::string profile_id_ = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  std::string profile_name_ = "Steve_01";
  bool slim_ = false;
  std::string skin_ = "https://textures.example/skin.png";
  std::string expires_in_ = "86400";
  std::size_t logins_ = 0;
  std::string next_refresh_token_ = "M.refresh-new";
  std::vector<FakeCape> capes_;
  bool fail_cape_changes_ = false;
  std::function<std::string(const std::string&, const std::string&)> publish_skin_;
  HttpsFake fake_;  // last: it stops serving before the values its routes read are gone
};

}  // namespace velmora::test
