/*
 * Hands out copies of the active session and renews it when little time is left.
 * require_fresh_session tries the held session, waits on refresh_lock, tries again, and only then
 * notes the active uuid and generation for refresh_account_session. That function copies the
 * account and credential under the state lock, talks to Microsoft and Xbox without it, and passes
 * the noted generation on with the result, so that a selection changed meanwhile can be told
 * apart.
 */
#include "auth/session_refresh.h"

#include <chrono>

#include "auth/auth_constants.h"
#include "auth/sign_in_chain.h"
#include "auth/sign_in_config.h"

namespace velmora {
namespace {

constexpr std::string_view kSignInBusy = "Sign-in is busy.";
constexpr std::string_view kSignInFirst = "Sign in to a Minecraft account first.";
constexpr std::string_view kAddAgain = "Add this account again to sign in.";

bool is_fresh(const Auth& auth, const MinecraftSession& session) {
  // An expired session gives a negative difference and is not fresh; exactly 60 seconds is not
  // enough either.
  return session.expiry - auth.clock().monotonic_now() > std::chrono::seconds(kFreshSessionSecs);
}

std::string form_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would index kHex out of range. A space (0x20) becomes "%20"
  // and the byte 0xE9 becomes "%E9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The token request renewing `credential`, at the endpoint of its own client kind.
net::Request refresh_request(const Credential& credential) {
  // URL, scope and redirect address must all follow the same client kind, so one flag picks the
  // three.
  const bool legacy = is_legacy_client_id(credential.client_id);
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::string(legacy ? kLegacyTokenUrl : kIdentityTokenUrl);
  request.content_type = "application/x-www-form-urlencoded";
  request.body = "grant_type=refresh_token&client_id=" + form_escape(credential.client_id) +
                 "&refresh_token=" + form_escape(credential.refresh_token) +
                 "&scope=" + form_escape(legacy ? kLegacyScope : kIdentityScope) +
                 "&redirect_uri=" + form_escape(legacy ? kLegacyRedirectUri : kIdentityRedirectUri);
  return request;
}

}  // namespace

Result<MinecraftSession> current_session(Auth& auth) {
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  const auto& session = (**locked).session;
  if (session && auth.clock().monotonic_now() < session->expiry) return *session;
  return error_from_message(kSignInFirst);
}

Result<MinecraftSession> require_fresh_session(Auth& auth) {
  if (auto session = current_session(auth); session && is_fresh(auth, *session)) return session;

  RefreshGuard refresh = auth.refresh_lock.lock();
  // Whoever held the lock may have just renewed the session, in which case a second renewal is
  // avoided.
  if (auto session = current_session(auth); session && is_fresh(auth, *session)) return session;

  std::string uuid;
  std::uint64_t generation = 0;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    const AccountState& s = **locked;
    if (!s.metadata.active) return error_from_message(kSignInFirst);
    uuid = *s.metadata.active;
    generation = s.generation;
  }
  // Forced, because a token with 45 seconds left still passes the 30-second rule of
  // session_from_credential and would come back as too old for this function.
  if (auto refreshed = refresh_account_session(auth, uuid, generation, true, true); !refreshed)
    return refreshed.error();
  return current_session(auth);
}

Result<Account> refresh_account_session(Auth& auth, const std::string& uuid, std::uint64_t generation, bool force,
                                        bool make_active) {
  Account account;
  Credential credential;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    const AccountState& s = **locked;
    if (s.load_error) return error_from_message(*s.load_error);
    const Account* saved = nullptr;
    for (const auto& a : s.metadata.accounts) {
      if (a.uuid == uuid) {
        saved = &a;
        break;
      }
    }
    if (!saved) return error_from_message("Account not found.");
    auto stored = s.credentials.find(uuid);
    if (stored == s.credentials.end()) return error_from_message(kAddAgain);
    account = *saved;
    credential = stored->second;
  }  // no lock of the store is held across the requests below

  if (force || !session_from_credential(account, credential, auth.clock())) {
    if (credential.refresh_token.empty()) return error_from_message(kAddAgain);
    auto answer = auth.web_client().send(refresh_request(credential));
    if (no_answer(answer)) return error_from_message("Unable to refresh the Microsoft session.");
    // The body is read before the status because an error answer names its cause there. A
    // successful read also means answer holds a response, so answer->status can be used below.
    auto body = read_account_service_response(answer);
    if (!body) return body.error();
    if (answer->status < 200 || answer->status > 299) {
      const json::Json* error = body->is_object() && body->contains("error") ? &(*body)["error"] : nullptr;
      if (error && error->is_string() && (*error == "interaction_required" || *error == "invalid_grant"))
        return error_from_message("Saved session expired. Add this account again.");
      return error_from_message("Microsoft session refresh failed. Try again.");
    }
    auto access_token = require_response_field(*body, "access_token");
    if (!access_token) return access_token.error();
    std::string refresh_token = credential.refresh_token;
    // The service may send a new refresh token; without one the old one stays in use.
    if (auto it = body->find("refresh_token"); it != body->end() && it->is_string())
      refresh_token = it->get<std::string>();

    auto signed_in = sign_in_with_xbox(auth, *access_token, credential.client_id, refresh_token);
    if (!signed_in) return signed_in.error();
    // Stops tokens of another account from being stored under this uuid.
    if (signed_in->account.uuid != uuid)
      return error_from_message("The saved session belongs to a different account. Add this account again.");
    // An empty string from the service passes through the chain unchanged, so the old token is put
    // back rather than lost.
    if (signed_in->credential.refresh_token.empty()) signed_in->credential.refresh_token = credential.refresh_token;
    account = std::move(signed_in->account);
    credential = std::move(signed_in->credential);
  }
  return switch_active_account(auth, account, credential, generation, make_active);
}

}  // namespace velmora
