#pragma once
// The account store `Auth`: the saved accounts of one data folder (accounts.json), their secrets
// (accounts.vault) and the lock file that keeps launcher processes sharing the folder consistent
// (accounts.lock), plus the active account's Minecraft session and the cached Velmora-service
// session.
//
// Lock order: refresh_lock, then the `state` lock, then accounts.lock, then the storage lock; the
// service-session lock only once the `state` lock is released. No lock of account state is held
// across a network request.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "auth/account.h"
#include "auth/refresh_lock.h"
#include "auth/session.h"
#include "auth/vault.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/data_protection.h"
#include "util/guarded.h"
#include "util/result.h"

namespace velmora {

// The cached session with the Velmora service; obtained and used by the community features.
struct ServiceSession {
  std::string uuid;
  std::string token;
  std::chrono::steady_clock::time_point expiry;
};

// Everything that changes when accounts change, under the `state` lock.
struct AccountState {
  std::optional<std::uint64_t> pending_sign_in;  // generation at the start of the sign-in in progress
  Metadata metadata;
  std::optional<MinecraftSession> session;       // the active account's session
  std::optional<std::string> load_error;         // set at opening; every save answers it
  std::uint64_t generation = 0;                  // raised by changes that make running work stale
  std::map<std::string, Credential> credentials; // uuid -> secrets, the content of accounts.vault
  bool name_change_in_progress = false;
};

// Identity of accounts.vault as last seen: its last-write time (nanoseconds) and its file number.
// Every save replaces the file by a rename, which gives it a new file number, so two replacements
// within one tick of the file-system clock are still told apart.
struct VaultStamp {
  std::int64_t modified_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const VaultStamp&) const = default;
};

// The stamp of the file at `path`; none when it cannot be examined (missing included).
std::optional<VaultStamp> vault_stamp(const std::filesystem::path& path);

struct AuthOptions {
  const platform::Clock* clock = nullptr;             // null: the real clocks
  std::optional<platform::DataProtector> protector;   // none: the current user's default protector
  net::ClientOptions http;                            // 25 s per request, no redirects, 2,000,000 bytes
};

class Auth {
 public:
  // An empty store for `data_dir` (no files read); see open_account_store.
  explicit Auth(std::filesystem::path data_dir, AuthOptions options = {});
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path lock_path() const { return data_dir_ / "accounts.lock"; }
  std::filesystem::path metadata_path() const { return data_dir_ / "accounts.json"; }
  std::filesystem::path vault_path() const { return data_dir_ / "accounts.vault"; }

  // The client of every sign-in and Minecraft-services request.
  const net::HttpClient& web_client() const { return web_client_; }
  const platform::Clock& clock() const { return *clock_; }

  Result<std::optional<Vault>> read_vault() const;
  Status write_vault(const std::map<std::string, Credential>& credentials) const;

  // Picks up account files another launcher process saved. Never waits for accounts.lock or
  // refresh_lock; reports nothing.
  void reload_accounts_if_changed();
  // A copy of the active account; none without one or when the state lock is poisoned.
  std::optional<Account> active_account();
  // Whether the sign-in configuration names a usable application id.
  bool login_configured() const;

  Guarded<AccountState> state;
  RefreshLock refresh_lock;
  // The storage lock with the vault stamp it guards.
  Guarded<std::optional<VaultStamp>> storage;
  Guarded<std::optional<ServiceSession>> service_session;
  bool sign_in_only = false;

 private:
  std::filesystem::path data_dir_;
  const platform::Clock* clock_;
  std::optional<platform::DataProtector> protector_;
  net::HttpClient web_client_;
};

// Opens the store of `data_dir`, waiting for accounts.lock while another process holds it.
// Never fails: problems are kept in `load_error`.
std::shared_ptr<Auth> open_account_store(const std::filesystem::path& data_dir, AuthOptions options = {});

// Reads both account files without taking accounts.lock (the caller holds it).
std::shared_ptr<Auth> load_account_store(const std::filesystem::path& data_dir, AuthOptions options = {});

// Writes the vault, then accounts.json. The caller holds the `state` lock and passes the state.
// Failures: the load error, "Account folder unavailable: <why>", "Accounts busy: <what is wrong with
// accounts.lock>", "Account storage busy",
// "Accounts changed in another Velmora window. Refresh and retry.", "Accounts could not be saved.",
// and the vault's and file replacement's texts.
Status save_account_store(Auth& auth, AccountState& state);

// Stores a freshly signed-in account (caller holds the `state` lock and saves afterwards).
void add_signed_in_account(Auth& auth, AccountState& state, const Account& account, const Credential& credential);

// Stores the outcome of a refresh unless `generation` moved since the caller noted it, and saves.
// Failures: "Sign-in is busy.", "Account selection changed.", the save's texts.
Result<Account> switch_active_account(Auth& auth, const Account& account, const Credential& credential,
                                      std::uint64_t noted_generation, bool make_active);

// Records a new skin of the held session's account and saves. Failures: "Sign-in is busy.",
// "Account changed. Sign in again.", the save's texts.
Result<Account> store_account_skin(Auth& auth, const std::string& uuid, const std::string& token,
                                   const std::string& skin, bool slim);

// Drops the cached Velmora-service session; does nothing when its lock is poisoned.
void clear_service_session(Auth& auth);

}  // namespace velmora
