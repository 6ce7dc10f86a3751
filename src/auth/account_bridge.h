#pragma once
// The account bridge on the account store: what the game client may list, use and remove of the
// saved accounts, and the bridge process that answers one request read from standard input.
// The launcher and the client hide accounts separately; an account hidden on both sides is
// deleted for good.

#include <filesystem>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "auth/bridge_protocol.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kAccountsBusyText = "Accounts busy";
inline constexpr std::string_view kBridgeAccountNotFoundText = "Account not found";

// The saved accounts in stored order without those hidden from the client. "Accounts busy".
Result<std::vector<AccountBridgeEntry>> account_bridge_entries(Auth& auth);
// {"accounts": [...], "protocol": 2} of the store in memory, or "Accounts busy".
Result<json::Json> account_bridge_result(Auth& auth);

// Hides `uuid` from the client, deletes what is now hidden on both sides and saves.
// Failures: "Accounts busy", "Account not found", the save's texts.
Status hide_account_from_client(Auth& auth, const std::string& uuid);

// Deletes every account hidden on both sides with its credential and both marks; the active one
// stops being active. The caller holds the `state` lock and saves afterwards.
void purge_fully_hidden_accounts(AccountState& state);

// "select" (force clear) or "refresh" (force set) for the client: renews when needed without
// changing the launcher's active account, then answers the stored token.
Result<AccountBridgeSession> account_bridge_session(Auth& auth, const std::string& uuid, bool force);

// The bridge actions connected to `auth`.
AccountBridgeActions account_bridge_actions(Auth& auth);

// The bridge process for the account directory: one request from standard input, one document on
// standard output. Answers the exit code (always 0).
int run_account_bridge(const std::filesystem::path& account_dir);

}  // namespace velmora
