/*
 * Gives the game client its own view of the account store and runs the process that answers one
 * client request. Removing an account here only marks it as hidden from the client; the purge that
 * follows deletes it once the launcher has hidden it too, and the store is then saved. Functions
 * here take the `state` lock themselves, apart from the purge, which works on a state its caller
 * has locked. The process decodes its request before it opens the store, and failures are written
 * as an answer document too.
 */
#include "auth/account_bridge.h"

#include <unistd.h>

#include <algorithm>
#include <future>

#include "core/async_runtime.h"
#include "auth/saved_accounts.h"
#include "auth/session_refresh.h"

namespace velmora {

Result<std::vector<AccountBridgeEntry>> account_bridge_entries(Auth& auth) {
  auto locked = auth.state.lock_or(kAccountsBusyText);
  if (!locked) return locked.error();
  const AccountState& s = **locked;
  // Account files that could not be read are reported, never shown as an empty list.
  if (s.load_error) return error_from_message(*s.load_error);
  std::vector<AccountBridgeEntry> entries;
  for (const auto& account : s.metadata.accounts) {
    if (s.metadata.client_hidden.contains(account.uuid)) continue;
    AccountBridgeEntry entry;
    entry.name = account.name;
    entry.uuid = account.uuid;
    entry.slim = account.slim;
    auto credential = s.credentials.find(account.uuid);
    // An account without stored secrets is still listed: the null pointer gives expires_at 0 and
    // session_valid false.
    const Credential* stored = credential == s.credentials.end() ? nullptr : &credential->second;
    entry.expires_at = stored ? stored->expires_at : 0;
    entry.session_valid = stored && session_from_credential(account, *stored, auth.clock()).has_value();
    entry.needs_login = account_needs_login(auth, account, stored);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<json::Json> account_bridge_result(Auth& auth) {
  auto entries = account_bridge_entries(auth);
  if (!entries) return entries.error();
  return account_bridge_list_json(*entries);
}

void purge_fully_hidden_accounts(AccountState& state) {
  Metadata& m = state.metadata;
  // Collected first, because the erasing below changes the set this loop walks. With client_hidden
  // {a, b} and launcher_hidden {b, c}, only b is deleted.
  std::vector<std::string> gone;
  for (const auto& uuid : m.client_hidden)
    if (m.launcher_hidden.contains(uuid)) gone.push_back(uuid);
  if (gone.empty()) return;
  auto is_gone = [&](const std::string& uuid) { return std::find(gone.begin(), gone.end(), uuid) != gone.end(); };
  std::erase_if(m.accounts, [&](const Account& a) { return is_gone(a.uuid); });
  for (const auto& uuid : gone) {
    state.credentials.erase(uuid);
    m.client_hidden.erase(uuid);
    m.launcher_hidden.erase(uuid);
  }
  // The session belongs to the active account, so the two are cleared together.
  if (m.active && is_gone(*m.active)) {
    m.active.reset();
    state.session.reset();
  }
}

Status hide_account_from_client(Auth& auth, const std::string& uuid) {
  auto locked = auth.state.lock_or(kAccountsBusyText);
  if (!locked) return locked.error();
  AccountState& s = **locked;
  const auto& accounts = s.metadata.accounts;
  // Checked before anything changes, so no mark is left behind for a uuid that is not stored.
  if (std::none_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uuid == uuid; }))
    return error_from_message(kBridgeAccountNotFoundText);
  s.metadata.client_hidden.insert(uuid);
  // Has to follow the insert, since the new mark may be the second one that makes the account due
  // for deletion.
  purge_fully_hidden_accounts(s);
  return save_account_store(auth, s);
}

Result<AccountBridgeSession> account_bridge_session(Auth& auth, const std::string& uuid, bool force) {
  // Held until the function returns, so no other holder of this lock can renew between our renewal
  // and the reading of its result. It comes before the `state` lock, as the lock order requires.
  RefreshGuard refresh = auth.refresh_lock.lock();
  std::uint64_t generation = 0;
  {
    // This scope ends the `state` lock before the renewal, which may wait for the network. The
    // generation is noted under the lock and handed to the renewal.
    auto locked = auth.state.lock_or(kAccountsBusyText);
    if (!locked) return locked.error();
    if ((*locked)->metadata.client_hidden.contains(uuid))
      return error_from_message("This account was removed from the client. Add it again to sign in.");
    generation = (*locked)->generation;
  }
  if (auto renewed = refresh_account_session(auth, uuid, generation, force, false); !renewed) return renewed.error();

  auto locked = auth.state.lock_or(kAccountsBusyText);
  if (!locked) return locked.error();
  const AccountState& s = **locked;
  // Looked up only now, because the state was unlocked during the renewal and the account may have
  // gone in the meantime.
  auto account = std::find_if(s.metadata.accounts.begin(), s.metadata.accounts.end(),
                              [&](const Account& a) { return a.uuid == uuid; });
  auto credential = s.credentials.find(uuid);
  if (account == s.metadata.accounts.end() || credential == s.credentials.end())
    return error_from_message(kBridgeAccountNotFoundText);
  auto session = session_from_credential(*account, credential->second, auth.clock());
  if (!session) return error_from_message("Session expired. Refresh this account.");
  return AccountBridgeSession{credential->second.expires_at, session->name, session->token, session->uuid};
}

// The actions hold a reference to `auth`, so it must outlive them.
AccountBridgeActions account_bridge_actions(Auth& auth) {
  AccountBridgeActions actions;
  actions.reload = [&auth] { auth.reload_accounts_if_changed(); };
  actions.list = [&auth] { return account_bridge_entries(auth); };
  actions.remove = [&auth](const std::string& uuid) -> Result<std::vector<AccountBridgeEntry>> {
    if (auto hidden = hide_account_from_client(auth, uuid); !hidden) return hidden.error();
    return account_bridge_entries(auth);
  };
  actions.session = [&auth](const std::string& uuid, bool force) { return account_bridge_session(auth, uuid, force); };
  return actions;
}

int run_account_bridge(const std::filesystem::path& account_dir) {
  Result<json::Json> answer = error_from_message(kAccountRequestFailedText);
  auto input = read_account_bridge_input(STDIN_FILENO);
  if (!input) {
    answer = input.error();
  } else if (auto request = decode_account_bridge_request(*input); !request) {
    answer = request.error();
  } else {
    auto auth = open_account_store(account_dir);
    // The task borrows the request and the store from this stack frame, so a started task must
    // deliver its answer before the function goes on. When spawn answers false nothing would fill
    // the promise, and get() is not called.
    std::promise<Result<json::Json>> done;
    auto finished = done.get_future();
    bool started = spawn([&] {
      try {
        done.set_value(account_bridge_action(*request, account_bridge_actions(*auth)));
      } catch (const std::exception&) {
        done.set_value(error_from_message(kAccountRequestFailedText));
      }
    });
    answer = started ? finished.get() : error_from_message(kAccountRequestFailedText);
  }
  write_account_bridge_document(STDOUT_FILENO, account_bridge_document(answer));
  return 0;
}

}  // namespace velmora
