/*
 * Asks the Minecraft services about a name, and changes it, with the active account's session.
 * change_minecraft_name gathers its claims first, then asks the service whether the change is
 * allowed and the name free, sends it, rereads the profile and writes that into the saved account,
 * the credential and the held session. The state lock is not held across these requests, so the
 * session is compared by uuid and token again after the waits.
 */
#include "auth/name_change.h"

#include <algorithm>

#include "core/store.h"
#include "auth/session_refresh.h"
#include "auth/sign_in_chain.h"
#include "core/running_instances.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::string_view kAccountBusy = "Account is busy.";
constexpr std::string_view kTooMany = "Too many requests. Try again later.";
constexpr std::string_view kUnavailable = "Minecraft account service unavailable.";

net::Request services_request(net::Method method, const MinecraftSession& session, std::string_view path) {
  net::Request request;
  request.method = method;
  request.url = std::string(kMinecraftServicesUrl) + std::string(path);
  request.headers.push_back({"Authorization", "Bearer " + session.token});
  return request;
}

std::string name_path(const std::string& name) { return "/minecraft/profile/name/" + name; }

// What change_minecraft_name holds; given back in reverse order on every way out.
class NameChangeClaims {
 public:
  NameChangeClaims(Auth& auth, Store& store) : auth_(auth), store_(store) {}
  // The flag is cleared first and the refresh lock released next; the client claim goes last, when
  // the members are destroyed after this body. name_flag_ is set only once this change has raised
  // the shared flag, so a change refused because another one is running does not clear that one's
  // flag.
  ~NameChangeClaims() {
    if (name_flag_) {
      if (auto locked = auth_.state.lock()) (*locked)->name_change_in_progress = false;
    }
    if (refresh_) refresh_->release();
  }
  bool claim_client_operation() {
    client_operation_ = store_.claim_client_operation();
    return client_operation_.has_value();
  }
  void take_refresh_lock() { refresh_.emplace(auth_.refresh_lock.lock()); }
  void set_name_flag() { name_flag_ = true; }

 private:
  Auth& auth_;
  Store& store_;
  std::optional<ClientOperationClaim> client_operation_;  // given back last
  std::optional<RefreshGuard> refresh_;
  bool name_flag_ = false;
};

// The pointer refers into value, so it is valid only while that JSON lives unchanged. A
// non-object, a missing member and a member that is not a string all give null.
const std::string* string_member(const json::Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Result<std::string> checked_minecraft_name(std::string_view wanted) {
  std::string name = trim_unicode_whitespace(wanted);
  auto allowed = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Sizes are bytes, which equal characters here because all_of admits ASCII alone: "ab" fails,
  // "ab_" passes.
  if (name.size() < 3 || name.size() > 16 || !std::all_of(name.begin(), name.end(), allowed))
    return error_from_message(kInvalidNameText);
  return name;
}

Result<json::Json> minecraft_services_get(const Auth& auth, const MinecraftSession& session, std::string_view path) {
  auto answer = auth.web_client().send(services_request(net::Method::Get, session, path));
  if (no_answer(answer)) return error_from_message(kUnavailable);
  // A failure with a nonzero status still got an answer, so its status is judged too. A 401 asks
  // for a refresh, while a 404 or 500 falls through to the last message.
  const long status = answer ? answer->status : answer.error().status;
  if (status >= 200 && status <= 299) return read_account_service_response(answer);
  if (status == 401 || status == 403) return error_from_message("Minecraft session expired. Refresh the account.");
  if (status == 429) return error_from_message(kTooMany);
  return error_from_message(kUnavailable);
}

Status ensure_session_unchanged(Auth& auth, const MinecraftSession& session) {
  auto held = current_session(auth);
  if (!held) return held.error();
  if (held->uuid != session.uuid || held->token != session.token)
    return error_from_message("Account changed. Try again.");
  return {};
}

Result<json::Json> minecraft_name_change_info(Auth& auth) {
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  auto info = minecraft_services_get(auth, *session, "/minecraft/profile/namechange");
  if (!info) return info.error();
  if (auto same = ensure_session_unchanged(auth, *session); !same) return same.error();
  return info;
}

Result<json::Json> check_minecraft_name(Auth& auth, std::string_view wanted) {
  auto name = checked_minecraft_name(wanted);
  if (!name) return name.error();
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  auto answer = minecraft_services_get(auth, *session, name_path(*name) + "/available");
  if (!answer) return answer.error();
  if (auto same = ensure_session_unchanged(auth, *session); !same) return same.error();
  return answer;
}

Result<Account> change_minecraft_name(Auth& auth, Store& store, std::string_view wanted) {
  NameChangeClaims claims(auth, store);
  // Claimed before the running instances are read, so a client start that needs the same claim
  // cannot slip in between the check and the change.
  if (!claims.claim_client_operation()) return error_from_message("Wait for the client to finish starting.");
  auto running = running_instance_ids(store);
  if (!running) return running.error();
  if (!running->empty()) return error_from_message("Close the client before changing your Minecraft name.");
  auto name = checked_minecraft_name(wanted);
  if (!name) return name.error();
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  // Taken only now because require_fresh_session may take the same lock, which is not recursive:
  // holding it earlier could block this thread on itself. Another holder may have replaced the
  // session during the wait, hence the comparison that follows.
  claims.take_refresh_lock();
  if (auto same = ensure_session_unchanged(auth, *session); !same) return same.error();
  {
    auto locked = auth.state.lock_or(kAccountBusy);
    if (!locked) return locked.error();
    // Test and set share one hold of the state lock, so two changes cannot both pass. While the
    // flag is up, switching and removing accounts are refused.
    if ((*locked)->pending_sign_in || (*locked)->name_change_in_progress)
      return error_from_message("Finish the current account action first.");
    (*locked)->name_change_in_progress = true;
    claims.set_name_flag();
  }

  auto profile = minecraft_services_get(auth, *session, "/minecraft/profile");
  if (!profile) return profile.error();
  const std::string* id = string_member(*profile, "id");
  if (!id || *id != session->uuid) return error_from_message("Account identity changed. Sign in again.");
  if (const std::string* current = string_member(*profile, "name"); current && *current == *name)
    return error_from_message("This is already your Minecraft name.");

  auto info = minecraft_services_get(auth, *session, "/minecraft/profile/namechange");
  if (!info) return info.error();
  auto allowed = info->is_object() ? info->find("nameChangeAllowed") : info->end();
  // Only a boolean true lets the change go on; a missing member, a string "true" or a document
  // that is not an object refuses it.
  if (!info->is_object() || allowed == info->end() || !allowed->is_boolean() || !allowed->get<bool>())
    return error_from_message("Minecraft does not allow a name change yet.");

  auto available = minecraft_services_get(auth, *session, name_path(*name) + "/available");
  if (!available) return available.error();
  if (const std::string* status = string_member(*available, "status"); !status || *status != "AVAILABLE")
    return error_from_message("This name is not available.");

  // The reads above took time in which the session could have been replaced; this is the last
  // comparison before the request that changes something.
  if (auto same = ensure_session_unchanged(auth, *session); !same) return same.error();
  auto put = auth.web_client().send(services_request(net::Method::Put, *session, name_path(*name)));
  // Without an answer the name may or may not have changed, so the message claims neither.
  if (no_answer(put))
    return error_from_message("Name change could not be confirmed. Refresh your account before trying again.");
  const long status = put ? put->status : put.error().status;
  if (status == 429) return error_from_message(kTooMany);
  if (status < 200 || status > 299)
    return error_from_message("Minecraft could not change this name. Check its availability again.");

  auto refreshed_answer = minecraft_services_get(auth, *session, "/minecraft/profile");
  // The service has accepted the name by now, so a failed reread must not look like a failed
  // change.
  if (!refreshed_answer) return error_from_message("Name changed. Refresh your account to update the launcher.");
  auto refreshed = parse_minecraft_profile(*refreshed_answer);
  if (!refreshed) return refreshed.error();
  if (refreshed->id != session->uuid) return error_from_message("Name changed, but the profile could not be refreshed.");

  Account account{refreshed->name, refreshed->id, refreshed->slim};
  {
    auto locked = auth.state.lock_or(kAccountBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    // The state was unlocked during the requests; an empty selection also differs from the uuid
    // and stops here.
    if (s.metadata.active != session->uuid) return error_from_message("Account changed.");
    for (auto& saved : s.metadata.accounts) {
      if (saved.uuid == session->uuid) {
        saved = account;
        break;
      }
    }
    if (auto credential = s.credentials.find(session->uuid); credential != s.credentials.end())
      credential->second.skin = refreshed->skin;
    // Only name, skin and slim are replaced. The token and expiry stay, since nothing here
    // obtained a new token.
    if (s.session) {
      s.session->name = refreshed->name;
      s.session->skin = refreshed->skin;
      s.session->slim = refreshed->slim;
    }
    if (auto saved = save_account_store(auth, s); !saved) return saved.error();
  }
  clear_service_session(auth);
  return account;
}

}  // namespace velmora
