#include "auth/vault.h"

#include <openssl/crypto.h>

#include <exception>
#include <utility>

#include "auth/auth_constants.h"
#include "platform/file_read.h"
#include "platform/atomic_file.h"
#include "util/json_tree.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::string_view kCannotOpen = "Saved accounts could not be opened.";
constexpr std::string_view kInvalidFile = "Saved accounts are invalid.";
constexpr std::string_view kInvalidVault = "Invalid account vault.";
constexpr std::string_view kCannotUnlock = "Saved accounts could not be unlocked by this user.";
// Without a home folder there is no place for this user's key.
constexpr std::string_view kCannotProtect =
    "The saved account could not be protected because no folder for this user's key is known; set HOME to your home folder.";
constexpr std::string_view kCannotSave = "Accounts could not be saved.";

void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Wipes the texts held by a JSON value (the copies of the tokens made while parsing or writing).
template <class J>
void wipe_texts(J& value) {
  if (value.is_string()) {
    wipe(value.template get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_texts(item);
  }
}

void wipe_texts(json::Node& node) {
  wipe_texts(node.value);
  for (auto& item : node.items) wipe_texts(item);
}

// The `credentials` member: an object of uuid -> Credential.
json::Field<Vault> credentials_field() {
  json::Field<Vault> f;
  f.key = f.read_key = "credentials";
  f.required = false;
  f.read = [](const json::Node& node, Vault& vault) -> Status {
    if (!node.is_object()) return error_from_message(json::invalid_type(json::describe(node.value), "a map"));
    std::map<std::string, Credential> credentials;
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      auto credential = credential_record().read(node.items[i]);
      if (!credential) return credential.error();
      credentials.insert_or_assign(node.keys[i], std::move(*credential));
    }
    vault.credentials = std::move(credentials);
    return {};
  };
  f.write = [](const Vault& vault) {
    json::OrderedJson object = json::OrderedJson::object();
    for (const auto& [uuid, credential] : vault.credentials) object[uuid] = credential_record().write(credential);
    return object;
  };
  f.absent = [](const Vault&) { return false; };
  return f;
}

}  // namespace

const json::Record<Credential>& credential_record() {
  static const json::Record<Credential> record("Credential", {
      json::field("client_id", &Credential::client_id),
      json::field("refresh_token", &Credential::refresh_token),
      json::field("token", &Credential::token),
      json::field("skin", &Credential::skin),
      json::field("expires_at", &Credential::expires_at),
  });
  return record;
}

const json::Record<Vault>& vault_record() {
  static const json::Record<Vault> record("Vault", {credentials_field()});
  return record;
}

namespace {

// A key problem as the end of a sentence: "the key file ... is a named pipe, not a regular file.".
std::string key_problem(const Error& error) {
  std::string why = error.message;
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

// Protecting fails only when the key file cannot be made or read (a folder that is not the user's
// or not writable, something other than a file in its place); the text names what is in the way,
// or else the folder to fix.
std::string cannot_protect_text(const platform::DataProtector& protector) {
  std::error_code ec;
  if (std::filesystem::symlink_status(protector.key_path(), ec).type() != std::filesystem::file_type::not_found && !ec) {
    if (auto key = protector.check_key_file(); !key)
      return "The saved account could not be protected: " + key_problem(key.error());
  }
  return "The saved account could not be protected because the key file " + protector.key_path().string() +
         " could not be created or read; make sure " + protector.key_path().parent_path().string() +
         " is a folder that belongs to you and that you can write to.";
}

}  // namespace

Result<std::string> protect_account_vault(const platform::DataProtector& protector, std::string_view bytes,
                                          VaultDirection direction) {
  if (bytes.empty() || bytes.size() > kVaultSizeLimit) return error_from_message(kInvalidVault);
  auto out = direction == VaultDirection::protect ? protector.protect(bytes, kVaultEntropy)
                                                  : protector.unprotect(bytes, kVaultEntropy);
  if (!out)
    return error_from_message(direction == VaultDirection::protect ? cannot_protect_text(protector)
                                                                   : std::string(kCannotUnlock));
  if (out->empty() || out->size() > kVaultSizeLimit) {
    wipe(*out);
    return error_from_message(kInvalidVault);
  }
  return std::move(*out);
}

namespace {

// A vault that this user's key no longer opens (the key was lost or replaced) stays refused; the
// only way on is to start over without the accounts in it, and the text says how.
std::string cannot_unlock_text(const std::filesystem::path& path) {
  return std::string(kCannotUnlock.substr(0, kCannotUnlock.size() - 1)) + "; to start over, remove " + path.string() +
         " (the accounts saved in it are lost).";
}

// A launcher text for a case of the vault file, completed with what is wrong with the file:
// "Saved accounts are invalid: /d/accounts.vault is damaged.".
Error vault_file_error(std::string_view text, const std::string& why) {
  return error_from_message(std::string(text.substr(0, text.size() - 1)) + ": " + why);
}

std::string damaged(const std::filesystem::path& path) { return path.string() + " is damaged or not an account vault."; }

// `protector` is null when the current user's protection is unavailable.
Result<std::optional<Vault>> read_vault(const std::filesystem::path& path, const platform::DataProtector* protector) {
  auto file = read_whole_file(path, kVaultSizeLimit);
  if (!file) {
    switch (file.error().kind) {
      case FileReadError::missing: return std::optional<Vault>();
      case FileReadError::too_large: return vault_file_error(kInvalidFile, file_failure_text(path, file.error()));
      case FileReadError::unreadable: return vault_file_error(kCannotOpen, file_failure_text(path, file.error()));
    }
  }
  const std::string_view bytes = *file;
  if (bytes.size() < kVaultMagic.size() || bytes.substr(0, kVaultMagic.size()) != kVaultMagic)
    return vault_file_error(kInvalidFile, damaged(path));

  const std::string_view blob = bytes.substr(kVaultMagic.size());
  if (!protector) return error_from_message(blob.empty() ? kInvalidVault : cannot_unlock_text(path));
  auto plain = protect_account_vault(*protector, blob, VaultDirection::unprotect);
  if (!plain) {
    if (plain.error().message != kCannotUnlock) return plain.error();
    // A key file that cannot be used is named; only a key that does not open the vault means starting over.
    if (auto key = protector->check_key_file(); !key) return vault_file_error(kCannotUnlock, key_problem(key.error()));
    return error_from_message(cannot_unlock_text(path));
  }

  std::optional<Vault> vault;
  if (auto tree = json::parse_tree(*plain)) {
    if (auto record = vault_record().read(*tree)) vault = std::move(*record);
    wipe_texts(*tree);
  }
  wipe(*plain);
  if (!vault) return vault_file_error(kInvalidFile, damaged(path));
  return vault;
}

}  // namespace

Result<std::optional<Vault>> read_account_vault(const std::filesystem::path& path,
                                                const platform::DataProtector& protector) {
  return read_vault(path, &protector);
}

Status write_account_vault(const std::filesystem::path& path, const std::map<std::string, Credential>& credentials,
                           const platform::DataProtector& protector) {
  std::string plain;
  try {
    json::OrderedJson body = vault_record().write(Vault{credentials});
    plain = json::to_compact(body);
    wipe_texts(body);
  } catch (const std::exception&) {
    wipe(plain);
    return error_from_message(kCannotSave);
  }
  auto blob = protect_account_vault(protector, plain, VaultDirection::protect);
  wipe(plain);
  if (!blob) return blob.error();
  // The reader refuses a file over the limit, so a vault that would not fit is never written.
  if (blob->size() > kVaultSizeLimit - kVaultMagic.size()) return error_from_message(kInvalidVault);

  std::string file;
  file.reserve(kVaultMagic.size() + blob->size());
  file.append(kVaultMagic);
  file.append(*blob);
  return write_file_atomically(path, file);
}

Result<std::optional<Vault>> read_account_vault(const std::filesystem::path& path) {
  auto protector = platform::default_data_protector();
  return read_vault(path, protector ? &*protector : nullptr);
}

Status write_account_vault(const std::filesystem::path& path, const std::map<std::string, Credential>& credentials) {
  auto protector = platform::default_data_protector();
  if (!protector) return error_from_message(kCannotProtect);
  return write_account_vault(path, credentials, *protector);
}

}  // namespace velmora
