/*
 * Lists, switches, renews, removes and signs out saved accounts on the shared AccountState.
 * Switching and renewing take refresh_lock first and the state lock briefly inside it, note the
 * generation, then let refresh_account_session do the slow part. Removing and signing out do not
 * take refresh_lock, so they can run during a renewal; the generation a removal raises is what
 * marks that renewal's result as stale.
 */
#include "auth/saved_accounts.h"

#include <algorithm>

#include "auth/account_bridge.h"
#include "auth/session_refresh.h"
#include "auth/sign_in_chain.h"
#include "auth/sign_in_config.h"

namespace velmora {
namespace {

constexpr std::string_view kSignInBusy = "Sign-in is busy.";
constexpr std::string_view kNameChangeRuns = "Wait for the name change to finish.";

// Ends any sign-in in progress: the device-code attempt and the browser exchange find the
// generation moved.
void end_sign_in(AccountState& s) {
  s.generation += 1;
  s.pending_sign_in.reset();
}

}  // namespace

bool account_needs_login(const Auth& auth, const Account& account, const Credential* credential) {
  if (!credential) return true;
  // A refresh token is enough even when the stored token has expired, because a renewal can obtain
  // a new one.
  if (!credential->refresh_token.empty()) return false;
  // Switching applies the same rule, so with no refresh token, 29 seconds left asks for a sign-in
  // and 30 does not.
  return !session_from_credential(account, *credential, auth.clock()).has_value();
}

Result<json::OrderedJson> list_saved_accounts(Auth& auth) {
  auth.reload_accounts_if_changed();
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  const AccountState& s = **locked;
  json::OrderedJson accounts = json::OrderedJson::array();
  for (const auto& account : s.metadata.accounts) {
    if (s.metadata.launcher_hidden.contains(account.uuid)) continue;
    auto credential = s.credentials.find(account.uuid);
    json::OrderedJson entry = account_to_json(account);
    entry["needsLogin"] =
        account_needs_login(auth, account, credential == s.credentials.end() ? nullptr : &credential->second);
    accounts.push_back(std::move(entry));
  }
  json::OrderedJson list = json::OrderedJson::object();
  list["accounts"] = std::move(accounts);
  list["activeUuid"] = s.metadata.active ? json::OrderedJson(*s.metadata.active) : json::OrderedJson(nullptr);
  list["configured"] = auth.login_configured();
  return list;
}

Status remove_saved_account(Auth& auth, const std::string& uuid) {
  auth.reload_accounts_if_changed();
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    if (s.name_change_in_progress) return error_from_message(kNameChangeRuns);
    // Saved accounts that could not be read are not known to lack this one.
    if (s.load_error) return error_from_message(*s.load_error);
    const auto& accounts = s.metadata.accounts;
    if (!is_plain_uuid(uuid) ||
        std::none_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uuid == uuid; }))
      return error_from_message("Account not found.");
    // Raised before the save, under the same lock, so work that noted the old generation finds it
    // changed once it gets the state.
    end_sign_in(s);
    s.metadata.launcher_hidden.insert(uuid);
    // The selection and its session go together; a session left behind would still be handed out
    // by current_session, which does not look at the selection.
    if (s.metadata.active == uuid) {
      s.metadata.active.reset();
      s.session.reset();
    }
    purge_fully_hidden_accounts(s);
    if (auto saved = save_account_store(auth, s); !saved) return saved;
  }
  clear_service_session(auth);
  return {};
}

Status sign_out_active_account(Auth& auth) {
  // Runs before the state is locked here, since remove_saved_account locks it itself.
  if (auto active = auth.active_account()) return remove_saved_account(auth, active->uuid);
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  if ((*locked)->pending_sign_in) end_sign_in(**locked);
  return {};
}

Result<Account> switch_account_to(Auth& auth, const std::string& uuid) {
  auth.reload_accounts_if_changed();
  if (!is_plain_uuid(uuid)) return error_from_message("Invalid account.");
  RefreshGuard refresh = auth.refresh_lock.lock();
  std::uint64_t generation = 0;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    if (s.name_change_in_progress) return error_from_message(kNameChangeRuns);
    end_sign_in(s);
    // Read after end_sign_in under the same lock, so this switch carries the new number: from 7 it
    // becomes 8, and work holding 7 is out of date.
    generation = s.generation;
  }
  return refresh_account_session(auth, uuid, generation, false, true);
}

Result<Account> refresh_active_account(Auth& auth) {
  auth.reload_accounts_if_changed();
  RefreshGuard refresh = auth.refresh_lock.lock();
  std::string uuid;
  std::uint64_t generation = 0;
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    const AccountState& s = **locked;
    if (!s.metadata.active) return error_from_message("Select an account first.");
    uuid = *s.metadata.active;
    // Noted without ending a sign-in, unlike in switch_account_to; a removal during the renewal
    // moves the number on.
    generation = s.generation;
  }
  return refresh_account_session(auth, uuid, generation, true, true);
}

}  // namespace velmora
