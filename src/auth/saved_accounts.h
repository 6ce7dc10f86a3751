#pragma once
// The launcher's account commands on the store: listing, switching, renewing, removing (hiding
// from the launcher) and signing out. Every change of the selection raises the sign-in
// generation, so work started before it cannot make its own result active afterwards.

#include <string>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// Whether the account can no longer be used without signing in again: no credential; or no
// refresh token and no usable stored token (at least 30 seconds left).
bool account_needs_login(const Auth& auth, const Account& account, const Credential* credential);

// {"accounts":[{name,uuid,slim,needsLogin}...],"activeUuid":..,"configured":..}; the accounts
// hidden from the launcher are left out. "Sign-in is busy.".
Result<json::OrderedJson> list_saved_accounts(Auth& auth);

// Hides the account from the launcher (deleting it when the client hid it too), ends any sign-in
// in progress and saves. Failures: "Sign-in is busy.", "Wait for the name change to finish.",
// "Account not found.", the text of saved accounts that could not be read, the save's texts.
Status remove_saved_account(Auth& auth, const std::string& uuid);

// Removes the active account; without one, ends a device-code sign-in in progress.
Status sign_out_active_account(Auth& auth);

// Makes the saved account `uuid` active, renewing its session when its token is not usable.
// Failures: "Invalid account.", "Sign-in is busy.", "Wait for the name change to finish.", the
// renewal's texts.
Result<Account> switch_account_to(Auth& auth, const std::string& uuid);

// Renews the active account through Microsoft even when its token is still valid.
// Failures: "Sign-in is busy.", "Select an account first.", the renewal's texts.
Result<Account> refresh_active_account(Auth& auth);

}  // namespace velmora
