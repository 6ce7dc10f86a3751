/*
 * Answers the sign-in chain from one fake server that stands for five hosts: a token, two Xbox
 * steps, a login and then the profile. Some replies are fixed text, while others are lambdas that
 * read the members under mutex_ at request time, so a setter affects the next answer without new
 * routes. restore_routes registers all defaults, including the skin and cape ones, and leaves the
 * stored values and the login counter alone.
 */
#include "support/microsoft_fakes.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora::test {

namespace {

// Each host that a route names has to be in this list, as all of them are served by the single
// fake.
HttpsFakeOptions microsoft_hosts_options() {
  HttpsFakeOptions options;
  options.hosts = {MicrosoftFakes::kLiveHost, MicrosoftFakes::kIdentityHost, MicrosoftFakes::kUserAuthHost,
                   MicrosoftFakes::kXsts, MicrosoftFakes::kMinecraftHost};
  return options;
}

}  // namespace

MicrosoftFakes::MicrosoftFakes() : MicrosoftFakes(microsoft_hosts_options()) {}

MicrosoftFakes::MicrosoftFakes(std::chrono::seconds keep_alive)
    : MicrosoftFakes(microsoft_hosts_options().kept_open(keep_alive)) {}

// fake_ is declared last, so the values that the routes read already exist when the body registers
// them.
MicrosoftFakes::MicrosoftFakes(HttpsFakeOptions options) : fake_(std::move(options)) { restore_routes(); }

void MicrosoftFakes::restore_routes() {
  // One handler serves both token endpoints. The refresh token is looked up per request, and an
  // empty one leaves the field out altogether.
  auto token = [this](const FakeRequest&) {
    nlohmann::json body = {{"token_type", "bearer"}, {"access_token", "ms-access"}, {"expires_in", 3600}};
    std::lock_guard lock(mutex_);
    if (!next_refresh_token_.empty()) body["refresh_token"] = next_refresh_token_;
    return FakeReply::json(body.dump());
  };
  fake_.on("POST", kLiveHost, kLegacyTokenPath, token);
  fake_.on("POST", kIdentityHost, kIdentityTokenPath, token);
  fake_.on("POST", kUserAuthHost, "/user/authenticate", FakeReply::json(R"({"Token":"xbl-user-token",)"
                                                                        R"("DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
  fake_.on("POST", kXsts, "/xsts/authorize",
           FakeReply::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
  fake_.on("POST", kMinecraftHost, "/authentication/login_with_xbox", [this](const FakeRequest&) {
    std::lock_guard lock(mutex_);
    // Counts before the reply is built, so the first login answers mc-token-1. Restoring the
    // routes does not restart the numbering.
    ++logins_;
    // expires_in_ is pasted in as raw JSON: 86400 becomes a number, and text with its own quotes
    // becomes a string.
    return FakeReply::json(R"({"username":"x","access_token":"mc-token-)" + std::to_string(logins_) +
                           R"(","token_type":"Bearer","expires_in":)" + expires_in_ + "}");
  });
  fake_.on("POST", kIdentityHost, kDeviceCodePath,
           FakeReply::json(R"({"user_code":"ABCD-EFGH","device_code":"device-1","interval":5,"expires_in":900})"));
  fake_.on("GET", kMinecraftHost, "/minecraft/profile/namechange", FakeReply::json(R"({"nameChangeAllowed":true})"));
  fake_.on("GET", kMinecraftHost, "/minecraft/profile", [this](const FakeRequest&) {
    std::lock_guard lock(mutex_);
    nlohmann::json skin = {{"id", "s1"}, {"state", "ACTIVE"}, {"url", skin_}, {"variant", slim_ ? "SLIM" : "CLASSIC"}};
    nlohmann::json body = {{"id", profile_id_}, {"name", profile_name_}, {"skins", {skin}}, {"capes", capes_json()}};
    return FakeReply::json(body.dump());
  });
  add_skin_routes();
}

void MicrosoftFakes::set_profile(std::string id, std::string name, bool slim, std::string skin) {
  std::lock_guard lock(mutex_);
  profile_id_ = std::move(id);
  profile_name_ = std::move(name);
  slim_ = slim;
  skin_ = std::move(skin);
}

void MicrosoftFakes::set_expires_in(std::string json_value) {
  std::lock_guard lock(mutex_);
  expires_in_ = std::move(json_value);
}

void MicrosoftFakes::set_next_refresh_token(std::string token) {
  std::lock_guard lock(mutex_);
  next_refresh_token_ = std::move(token);
}

// The two routes are independent: the availability answer stays the same after a rename, and the
// PUT does not look at it. The name goes into the path unescaped.
void MicrosoftFakes::allow_name(const std::string& name, const std::string& status, int put_status) {
  fake_.on("GET", kMinecraftHost, "/minecraft/profile/name/" + name + "/available",
           FakeReply::json(nlohmann::json{{"status", status}}.dump()));
  // Captures the name by value because the route outlives this call.
  fake_.on("PUT", kMinecraftHost, "/minecraft/profile/name/" + name, [this, name, put_status](const FakeRequest&) {
    if (put_status >= 200 && put_status <= 299) {
      std::lock_guard lock(mutex_);
      profile_name_ = name;
    }
    return FakeReply::json("{}", put_status);
  });
}

std::size_t MicrosoftFakes::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

// Adds up both endpoints, so a test need not know which one the client used.
std::size_t MicrosoftFakes::token_requests() const {
  return fake_.count("POST", kLiveHost, kLegacyTokenPath) + fake_.count("POST", kIdentityHost, kIdentityTokenPath);
}

}  // namespace velmora::test
