/*
 * Answers the requests of a Microsoft sign-in, from the authorize page to the Minecraft profile.
 * authorize checks a request, may hold it, then stores its challenge under a new code; token looks
 * that code up, checks the verifier against the challenge and uses the code up. A held authorize
 * request blocks until release, running on another thread, lets it go. The handlers share the
 * counters and the stored challenges, so mutex_ guards these and changed_ wakes the waiting
 * requests.
 */
#include "sign_in_services.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "util/form_encoding.h"

namespace velmora::test {
namespace {

constexpr const char* kLiveRedirect = "https://login.live.com/oauth20_desktop.srf";
constexpr const char* kIdentityRedirect = "https://login.microsoftonline.com/common/oauth2/nativeclient";

// The fields of a form body; a field sent twice counts as unreadable (empty map).
std::map<std::string, std::string> form_fields(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < body.size()) {
    // The last field has no & after it and runs to the end of the body. Splitting comes before
    // decoding, so an encoded & or = inside a value does not cut it.
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    const std::string name = percent_decode(piece.substr(0, eq), true);
    const std::string value = eq == std::string::npos ? "" : percent_decode(piece.substr(eq + 1), true);
    // A repeated name empties the whole map, so token then reads an empty grant_type and answers
    // unsupported_grant_type.
    if (!fields.emplace(name, value).second) return {};
    start = end + 1;
  }
  return fields;
}

// base64url without padding of the SHA-256 digest of `verifier`.
std::string s256(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  // Base64 turns 64 bytes, the largest digest, into 88 characters, and EVP_EncodeBlock adds a
  // null: 4 * 64 / 3 + 4 is 89. The 32 bytes of SHA-256 give 44 characters, or 43 once the padding
  // is gone.
  unsigned char encoded[4 * EVP_MAX_MD_SIZE / 3 + 4];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  std::string text(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

FakeReply refusal(const std::string& error) {
  return FakeReply::json(nlohmann::json{{"error", error}}.dump(), 400);
}

}  // namespace

namespace {

// Beside the authority's file, in the folder the fake process removes when it ends.
std::filesystem::path certificate_file() { return TestCa::shared().pem_path().parent_path() / "sign-in-hosts.pem"; }

}  // namespace

SignInServices::SignInServices(bool hold) : hold_(hold) {
  write_file(certificate_file(), microsoft_.fake().certificate_pem());
  HttpsFake& fake = microsoft_.fake();
  fake.on("GET", MicrosoftFakes::kLiveHost, "/oauth20_authorize.srf",
          [this](const FakeRequest& r) { return authorize(r, kLiveRedirect); });
  fake.on("GET", MicrosoftFakes::kIdentityHost, "/consumers/oauth2/v2.0/authorize",
          [this](const FakeRequest& r) { return authorize(r, kIdentityRedirect); });
  fake.on("POST", MicrosoftFakes::kLiveHost, MicrosoftFakes::kLegacyTokenPath,
          [this](const FakeRequest& r) { return token(r, kLiveRedirect); });
  fake.on("POST", MicrosoftFakes::kIdentityHost, MicrosoftFakes::kIdentityTokenPath,
          [this](const FakeRequest& r) { return token(r, kIdentityRedirect); });
  fake.on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", [this](const FakeRequest&) { return profile(); });
  fake.on("POST", MicrosoftFakes::kLiveHost, "/velmora-test/release-sign-in", [this](const FakeRequest&) { return release(); });
}

// microsoft_ and proxy_ are declared after the mutex and the condition, so they are destroyed
// before them. A request still held by then would wait on, so it is woken first and answers 503.
SignInServices::~SignInServices() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

FakeReply SignInServices::release() {
  std::lock_guard lock(mutex_);
  // waiting_ still counts requests that were let go but have not woken yet. With one waiting, a
  // first call raises released_ to 1 and a second finds 1 > 1 false, so no release is stored up
  // for a later request.
  const bool one = waiting_ > released_;
  if (one) ++released_;
  changed_.notify_all();
  return FakeReply::json(nlohmann::json{{"released", one}}.dump());
}

void SignInServices::describe(json::Json& line) const {
  line["web_proxy"] = proxy_.uri();
  line["web_cert"] = certificate_file().string();
}

// Like the real page once the user has signed in: straight back to the redirect address with a
// new code and the state, for a well-formed request naming that address.
FakeReply SignInServices::authorize(const FakeRequest& request, const std::string& redirect_uri) {
  if (request.param("client_id").empty() || request.param("response_type") != "code" ||
      request.param("redirect_uri") != redirect_uri || request.param("code_challenge_method") != "S256" ||
      request.param("code_challenge").empty() || request.param("state").empty()) {
    return FakeReply::text("The sign-in request is malformed.", 400);
  }
  std::string code;
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // One release wakes all waiting requests, but the first to take the lock lowers released_ back
    // to 0 and the others wait on. Both counters drop under the same lock, so release sees them in
    // step.
    changed_.wait(lock, [this] { return !hold_ || released_ > 0 || stopping_; });
    --waiting_;
    if (stopping_) return FakeReply::text("Stopping", 503);
    if (hold_) --released_;
    code = "M.fake-code-" + std::to_string(++codes_);
    challenges_[code] = request.param("code_challenge");
  }
  FakeReply reply = FakeReply::text("Redirecting", 302);
  reply.headers.emplace_back("Location", redirect_uri + "?" + form_urlencode_pairs({{"code", code}, {"state", request.param("state")}}));
  return reply;
}

// An issued code, once, with the verifier of its challenge and the same redirect address; a
// refresh token as the default answer does.
FakeReply SignInServices::token(const FakeRequest& request, const std::string& redirect_uri) {
  auto fields = form_fields(request.body);
  if (fields["grant_type"] == "authorization_code") {
    std::lock_guard lock(mutex_);
    auto issued = challenges_.find(fields["code"]);
    if (issued == challenges_.end() || fields["redirect_uri"] != redirect_uri) return refusal("invalid_grant");
    const bool verified = s256(fields["code_verifier"]) == issued->second;
    // The code is spent even when the verifier is wrong, while a wrong redirect address above
    // leaves it stored. The comparison comes first because erasing invalidates the iterator.
    challenges_.erase(issued);
    if (!verified) return refusal("invalid_grant");
  } else if (fields["grant_type"] != "refresh_token" || fields["refresh_token"].empty()) {
    return refusal("unsupported_grant_type");
  }
  return FakeReply::json(nlohmann::json{{"token_type", "bearer"}, {"access_token", "ms-access"}, {"expires_in", 3600},
                                        {"refresh_token", "M.refresh-new"}}.dump());
}

FakeReply SignInServices::profile() {
  std::lock_guard lock(mutex_);
  const char* name = profiles_++ == 0 ? kHostileName : kPlayerName;
  // Skin and capes are read at each request, so changes made to the Minecraft fake after
  // construction show up here.
  nlohmann::json skin = {{"id", "s1"}, {"state", "ACTIVE"}, {"url", microsoft_.skin()}, {"variant", "CLASSIC"}};
  nlohmann::json capes = nlohmann::json::array();
  for (const auto& cape : microsoft_.capes())
    capes.push_back({{"id", cape.id}, {"state", cape.active ? "ACTIVE" : "INACTIVE"}, {"url", cape.url}, {"alias", cape.alias}});
  return FakeReply::json(nlohmann::json{{"id", kProfileId}, {"name", name}, {"skins", {skin}}, {"capes", capes}}.dump());
}

}  // namespace velmora::test
