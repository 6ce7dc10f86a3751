#pragma once
// The account bridge's wire format: one request of at most 8192 bytes on standard input, one
// compact JSON answer (keys in ascending byte order, no line break after it) on standard output.
// The actions themselves work on the account store and are passed in as AccountBridgeActions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kAccountBridgeRequestLimit = 8192;
inline constexpr std::int64_t kAccountBridgeProtocol = 2;

// The bridge's own texts (without a final period).
inline constexpr std::string_view kAccountRequestFailedText = "Account request failed";
inline constexpr std::string_view kInvalidAccountRequestText = "Invalid account request";
inline constexpr std::string_view kInvalidAccountText = "Invalid account";
inline constexpr std::string_view kUnknownAccountActionText = "Unknown account action";

// Reads `fd` to its end but never more than 8192 bytes. A read error: "Account request failed".
Result<std::string> read_account_bridge_input(int fd);

// The request in the bytes read: not UTF-8: "Account request failed"; not exactly one JSON value
// (white space may follow it): "Invalid account request".
Result<json::Json> decode_account_bridge_request(std::string_view bytes);

enum class AccountBridgeAction { list, select, refresh, remove };

struct AccountBridgeCommand {
  AccountBridgeAction action = AccountBridgeAction::list;
  std::string uuid;  // 32 hexadecimal digits; empty for list
};

// The action (one leading "client_" removed; missing, not a string or not an object: the empty
// action) and, for every action but "list", the uuid. A uuid that is not 32 hexadecimal digits:
// "Invalid account" (also for an unknown action); then an action that is none of the four:
// "Unknown account action".
Result<AccountBridgeCommand> interpret_account_bridge_request(const json::Json& request);

struct AccountBridgeEntry {
  std::uint64_t expires_at = 0;
  std::string name;
  bool needs_login = false;
  bool session_valid = false;
  bool slim = false;
  std::string uuid;
};

struct AccountBridgeSession {
  std::uint64_t expires_at = 0;
  std::string name;
  std::string token;
  std::string uuid;
};

// {"accounts":[{"expiresAt","name","needsLogin","sessionValid","slim","uuid"}...],"protocol":2}
json::Json account_bridge_list_json(const std::vector<AccountBridgeEntry>& entries);
// {"expiresAt","name","protocol":2,"token","uuid"}
json::Json account_bridge_session_json(const AccountBridgeSession& session);

// What the store does for each request; connected by the bridge process.
struct AccountBridgeActions {
  std::function<void()> reload;  // picks up changes of other processes first; may be empty
  std::function<Result<std::vector<AccountBridgeEntry>>()> list;
  // Hides the account from the client, then answers the list.
  std::function<Result<std::vector<AccountBridgeEntry>>(const std::string& uuid)> remove;
  // "select" (force false) and "refresh" (force true).
  std::function<Result<AccountBridgeSession>(const std::string& uuid, bool force)> session;
};

// Runs one decoded request: reload, interpret, then the matching action; its JSON answer or one
// error text.
Result<json::Json> account_bridge_action(const json::Json& request, const AccountBridgeActions& actions);

// The document written to standard output: the value, or {"error": text}; compact, no line break.
std::string account_bridge_document(const Result<json::Json>& answer);

// Writes the whole document to `fd`; failures are ignored.
void write_account_bridge_document(int fd, std::string_view document);

}  // namespace velmora
