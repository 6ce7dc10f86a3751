/*
 * Loads, saves and updates the account store, keeping the state in memory and the two account
 * files in step. Loading gathers both files and a stamp of the vault into one value, which is then
 * moved into the locked state. Saving compares that stamp with the vault on disk and refuses if
 * another process has replaced it; reloading uses the same comparison to skip needless reading.
 * Functions that change accounts edit the state under its lock, then save or leave that to their
 * caller.
 */
#include "auth/auth.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/file_read.h"
#include "auth/sign_in_config.h"
#include "platform/file_lock.h"
#include "platform/presence.h"
#include "platform/fs.h"
#include "platform/atomic_file.h"
#include "util/json_tree.h"

namespace velmora {
namespace {

constexpr std::string_view kAccountsChanged = "Accounts changed in another Velmora window. Refresh and retry.";
constexpr std::string_view kSignInBusy = "Sign-in is busy.";

// What one reading of the account files found.
struct LoadedFiles {
  Metadata metadata;
  std::map<std::string, Credential> credentials;
  std::optional<MinecraftSession> session;
  std::optional<std::string> error;
  std::optional<VaultStamp> stamp;
};

LoadedFiles load_files(const Auth& auth) {
  LoadedFiles out;
  const auto& path = auth.metadata_path();
  auto text = read_whole_file(path, kMetadataSizeLimit);
  // Only the two kinds of failure named below set an error. After another kind the metadata stays
  // empty and the store can still be saved.
  if (!text) {
    if (text.error() == FileReadError::unreadable)
      out.error = "Saved accounts could not be opened: " + file_failure_text(path, text.error());
    if (text.error() == FileReadError::too_large)
      out.error = "Saved account metadata is invalid: " + file_failure_text(path, text.error());
  } else if (auto metadata = metadata_record().read_text(*text)) {
    out.metadata = std::move(*metadata);
  } else {
    out.error = "Saved account metadata is invalid: " + path.string() + " is not a list of accounts of this launcher.";
  }

  auto vault = auth.read_vault();
  // There is room for one text, so a vault error replaces a metadata error. A successful reading
  // without a vault leaves the credentials empty.
  if (!vault) out.error = vault.error().message;
  else if (*vault) out.credentials = std::move((*vault)->credentials);

  // The session is derived rather than read: it needs the active uuid, its account entry and its
  // credential, and stays empty when one of them is missing.
  if (const auto& active = out.metadata.active) {
    auto account = std::find_if(out.metadata.accounts.begin(), out.metadata.accounts.end(),
                                [&](const Account& a) { return a.uuid == *active; });
    auto credential = out.credentials.find(*active);
    if (account != out.metadata.accounts.end() && credential != out.credentials.end())
      out.session = session_from_credential(*account, credential->second, auth.clock());
  }
  // The stamp must describe the vault just read. That holds because accounts.lock is held during
  // loading, which keeps other launcher processes from saving in between.
  out.stamp = vault_stamp(auth.vault_path());
  return out;
}

// Whether the vault changed since `seen`, judged by its stamp `now`.
bool vault_changed(const std::optional<VaultStamp>& seen, const std::optional<VaultStamp>& now) {
  // A vault that appeared, vanished or was replaced counts as changed. No stamp on either side
  // counts as unchanged, which lets the first save create the file.
  if (!now) return seen.has_value();
  return !seen || *seen != *now;
}

// The pointer leads into the accounts vector and is valid only until that vector is changed.
Account* find_account(Metadata& metadata, const std::string& uuid) {
  for (auto& account : metadata.accounts)
    if (account.uuid == uuid) return &account;
  return nullptr;
}

}  // namespace

std::optional<VaultStamp> vault_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2,000,000,005.
  return VaultStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    static_cast<std::uint64_t>(st.st_ino)};
}

Auth::Auth(std::filesystem::path data_dir, AuthOptions options)
    : data_dir_(std::move(data_dir)),
      clock_(options.clock ? options.clock : &platform::real_clock()),
      protector_(std::move(options.protector)),
      web_client_(options.http) {
  // If the default protector cannot be obtained either, protector_ stays empty and the vault calls
  // below use the overloads without one.
  if (!protector_) {
    if (auto protector = platform::default_data_protector()) protector_ = std::move(*protector);
  }
}

Result<std::optional<Vault>> Auth::read_vault() const {
  return protector_ ? read_account_vault(vault_path(), *protector_) : read_account_vault(vault_path());
}

Status Auth::write_vault(const std::map<std::string, Credential>& credentials) const {
  return protector_ ? write_account_vault(vault_path(), credentials, *protector_)
                    : write_account_vault(vault_path(), credentials);
}

// The leading :: selects the free function; the bare name would find this member again.
bool Auth::login_configured() const { return ::velmora::login_configured(data_dir_); }

std::optional<Account> Auth::active_account() {
  auto locked = state.lock();
  if (!locked) return std::nullopt;
  const auto& metadata = (*locked)->metadata;
  if (!metadata.active) return std::nullopt;
  for (const auto& account : metadata.accounts)
    if (account.uuid == *metadata.active) return account;
  // An active uuid that matches no saved account also gives none.
  return std::nullopt;
}

std::shared_ptr<Auth> load_account_store(const std::filesystem::path& data_dir, AuthOptions options) {
  auto auth = std::make_shared<Auth>(data_dir, std::move(options));
  LoadedFiles files = load_files(*auth);
  {
    // The store has not been handed out yet, so nothing else can be holding this lock.
    auto locked = auth->state.lock();
    AccountState& s = **locked;
    s.metadata = std::move(files.metadata);
    s.credentials = std::move(files.credentials);
    s.session = std::move(files.session);
    s.load_error = std::move(files.error);
  }
  **auth->storage.lock() = files.stamp;
  return auth;
}

std::shared_ptr<Auth> open_account_store(const std::filesystem::path& data_dir, AuthOptions options) {
  // A folder that could not be looked at may hold saved accounts: none are taken for missing, and
  // nothing is saved over them.
  auto there = platform::is_there(data_dir, platform::Links::followed);
  if (!there) {
    auto auth = std::make_shared<Auth>(data_dir, std::move(options));
    (*auth->state.lock())->load_error = "Saved accounts could not be opened: " + there.error().message;
    return auth;
  }
  // Without a folder there is nothing to read, and neither the folder nor the lock file is created
  // until the first save.
  if (!*there) return std::make_shared<Auth>(data_dir, std::move(options));
  // A save holds this lock across both file writes, so waiting for it means the two files read
  // belong to the same save.
  auto lock = platform::lock_file(data_dir / "accounts.lock");
  if (!lock) {
    // The recorded error makes later saves fail, so this empty store cannot replace files that
    // were never read.
    auto auth = std::make_shared<Auth>(data_dir, std::move(options));
    (*auth->state.lock())->load_error = "Account storage could not be locked: " + lock.error().message;
    return auth;
  }
  return load_account_store(data_dir, std::move(options));  // the lock ends when `lock` goes
}

Status save_account_store(Auth& auth, AccountState& state) {
  // A state that did not load completely must not overwrite what is on disk.
  if (state.load_error) return error_from_message(*state.load_error);
  if (auto made = platform::create_directories(auth.data_dir()); !made)
    return error_from_message("Account folder unavailable: " + made.error().message);
  auto file_lock = platform::lock_file(auth.lock_path());
  if (!file_lock) return error_from_message("Accounts busy: " + file_lock.error().message);
  auto storage = auth.storage.lock();
  if (!storage) return error_from_message("Account storage busy");

  // Compared while accounts.lock is held, so no other launcher process can save between this check
  // and the write. If this window loaded inode 10 and another one has since saved inode 11, the
  // save stops here with both files untouched.
  if (vault_changed(**storage, vault_stamp(auth.vault_path()))) return error_from_message(kAccountsChanged);
  // The new stamp is noted right after the vault is written, before the metadata step can fail.
  // Otherwise the next save would take our own vault for another window's.
  if (auto written = auth.write_vault(state.credentials); !written) return written;
  **storage = vault_stamp(auth.vault_path());

  std::string text;
  // An exception while the text is built becomes a Status, and accounts.json keeps its old
  // content.
  try {
    text = metadata_to_text(state.metadata);
  } catch (const std::exception&) {
    return error_from_message("Accounts could not be saved.");
  }
  return write_file_atomically(auth.metadata_path(), text);
  // The storage lock is released before the lock file (reverse order of declaration).
}

void Auth::reload_accounts_if_changed() {
  // While a refresh is running the reload is skipped and left to a later call.
  auto refresh = refresh_lock.try_lock();
  if (!refresh) return;

  // Looking at the vault alone is enough to notice a save, because each save writes the vault
  // first.
  const auto now = vault_stamp(vault_path());
  if (auto seen = storage.lock()) {
    if (!vault_changed(**seen, now)) return;
  }

  auto file_lock = platform::try_lock_file(lock_path());
  // Stops both when locking fails and when the lock was not obtained. The old stamp stays, so a
  // later call finds the change again.
  if (!file_lock || !file_lock->has_value()) return;
  LoadedFiles files = load_files(*this);
  // Released before the `state` lock is taken. save_account_store waits for accounts.lock while
  // its caller holds the state, so taking them in the opposite order here could deadlock.
  file_lock->value().unlock();

  {
    auto locked = state.lock();
    if (!locked) return;
    AccountState& s = **locked;
    // A sign-in or name change in progress keeps the state it started from, and after a reading
    // error the data already in memory stays. The stamp is not updated in these cases.
    if (s.pending_sign_in || s.name_change_in_progress || files.error) return;
    s.metadata = std::move(files.metadata);
    s.credentials = std::move(files.credentials);
    s.session = std::move(files.session);
    // Work that noted the earlier generation is now stale: a refresh that noted 4 finds 5 in
    // switch_active_account and is refused.
    s.generation += 1;
    if (auto seen = storage.lock()) **seen = files.stamp;
  }
  // Called after the `state` lock has ended, as the lock order requires.
  clear_service_session(*this);
}

void add_signed_in_account(Auth& auth, AccountState& state, const Account& account, const Credential& credential) {
  Metadata& metadata = state.metadata;
  // Signing in again makes the account visible on both sides.
  metadata.launcher_hidden.erase(account.uuid);
  metadata.client_hidden.erase(account.uuid);
  // Removing and appending keeps the list in order of sign-in without duplicates: a signing in
  // again turns [a, b, c] into [b, c, a].
  std::erase_if(metadata.accounts, [&](const Account& a) { return a.uuid == account.uuid; });
  metadata.accounts.push_back(account);
  // In sign-in-only mode the active account is not switched; its session is renewed only when it
  // is the one that signed in.
  if (!auth.sign_in_only) {
    metadata.active = account.uuid;
    state.session = session_from_credential(account, credential, auth.clock());
  } else if (metadata.active == account.uuid) {
    state.session = session_from_credential(account, credential, auth.clock());
  }
  state.credentials.insert_or_assign(account.uuid, credential);
  state.pending_sign_in.reset();
}

Result<Account> switch_active_account(Auth& auth, const Account& account, const Credential& credential,
                                      std::uint64_t noted_generation, bool make_active) {
  {
    auto locked = auth.state.lock_or(kSignInBusy);
    if (!locked) return locked.error();
    AccountState& s = **locked;
    // The account and credential were obtained without the `state` lock, so they are dropped if
    // the accounts changed since the generation was noted.
    if (s.generation != noted_generation) return error_from_message("Account selection changed.");
    // Must come before the session line below, which compares with the active uuid. With
    // make_active false, the session changes only if this account was already active.
    if (make_active) s.metadata.active = account.uuid;
    if (Account* saved = find_account(s.metadata, account.uuid)) *saved = account;
    if (s.metadata.active == account.uuid) s.session = session_from_credential(account, credential, auth.clock());
    s.credentials.insert_or_assign(account.uuid, credential);
    if (auto saved = save_account_store(auth, s); !saved) return saved.error();
  }
  clear_service_session(auth);
  return account;
}

Result<Account> store_account_skin(Auth& auth, const std::string& uuid, const std::string& token,
                                   const std::string& skin, bool slim) {
  auto locked = auth.state.lock_or(kSignInBusy);
  if (!locked) return locked.error();
  AccountState& s = **locked;
  auto& session = s.session;
  // The skin is recorded only for the very session it was set with: same uuid, same token and not
  // expired. An expiry equal to the present moment counts as expired.
  if (!session || session->uuid != uuid || session->token != token ||
      !(auth.clock().monotonic_now() < session->expiry))
    return error_from_message("Account changed. Sign in again.");
  session->skin = skin;
  session->slim = slim;
  Account account{session->name, session->uuid, slim};
  if (Account* saved = find_account(s.metadata, uuid)) *saved = account;
  // The slim flag is saved in accounts.json with the account, while the skin itself is saved in
  // the vault with the credential.
  if (auto credential = s.credentials.find(uuid); credential != s.credentials.end()) credential->second.skin = skin;
  if (auto saved = save_account_store(auth, s); !saved) return saved.error();
  return account;
}

void clear_service_session(Auth& auth) {
  if (auto slot = auth.service_session.lock()) (*slot)->reset();
}

}  // namespace velmora
