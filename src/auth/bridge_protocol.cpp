/*
 * Carries one account request from raw bytes to a written answer: the input is read, decoded as
 * JSON, interpreted as a command, run through the supplied callbacks and turned into a JSON
 * document. No state is kept between the steps. A failure travels as an error Result and becomes
 * an "error" object only in account_bridge_document, so the caller can pass on the outcome of any
 * step unchanged.
 */
#include "auth/bridge_protocol.h"

#include <unistd.h>

#include <cerrno>

#include "auth/sign_in_chain.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {

Result<std::string> read_account_bridge_input(int fd) {
  // The buffer has its full size from the start, so its length is also the limit: the loop ends at
  // 8192 bytes even if the sender has more, and the rest stays unread.
  std::string bytes(kAccountBridgeRequestLimit, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      // A signal that interrupts the read leaves `used` unchanged, so the same read is simply
      // tried again.
      if (errno == EINTR) continue;
      return error_from_message(kAccountRequestFailedText);
    }
    // Zero means end of input. A short read does not, since a pipe may deliver one request in
    // several pieces.
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

Result<json::Json> decode_account_bridge_request(std::string_view bytes) {
  // Checked before parsing, because bad encoding has a different error text than bad JSON.
  if (!is_valid_utf8(bytes)) return error_from_message(kAccountRequestFailedText);
  auto value = json::parse_value(bytes);
  if (!value) return error_from_message(kInvalidAccountRequestText);
  return std::move(value.value());
}

Result<AccountBridgeCommand> interpret_account_bridge_request(const json::Json& request) {
  std::string action;
  if (request.is_object()) {
    auto it = request.find("action");
    if (it != request.end() && it->is_string()) action = it->get<std::string>();
  }
  constexpr std::string_view kPrefix = "client_";
  // Only one prefix goes: "client_list" becomes "list", while "client_client_list" becomes
  // "client_list" and matches no action.
  if (std::string_view(action).starts_with(kPrefix)) action.erase(0, kPrefix.size());
  // Answered before the uuid is looked at, so a list request may lack one or carry a malformed
  // one.
  if (action == "list") return AccountBridgeCommand{AccountBridgeAction::list, {}};

  std::string uuid;
  if (request.is_object()) {
    auto it = request.find("uuid");
    if (it != request.end() && it->is_string()) uuid = it->get<std::string>();
  }
  if (!is_plain_uuid(uuid)) return error_from_message(kInvalidAccountText);
  if (action == "select") return AccountBridgeCommand{AccountBridgeAction::select, uuid};
  if (action == "refresh") return AccountBridgeCommand{AccountBridgeAction::refresh, uuid};
  if (action == "remove") return AccountBridgeCommand{AccountBridgeAction::remove, uuid};
  return error_from_message(kUnknownAccountActionText);
}

json::Json account_bridge_list_json(const std::vector<AccountBridgeEntry>& entries) {
  json::Json accounts = json::Json::array();
  for (const auto& e : entries) {
    accounts.push_back(json::Json{{"expiresAt", e.expires_at},
                                  {"name", e.name},
                                  {"needsLogin", e.needs_login},
                                  {"sessionValid", e.session_valid},
                                  {"slim", e.slim},
                                  {"uuid", e.uuid}});
  }
  return json::Json{{"accounts", std::move(accounts)}, {"protocol", kAccountBridgeProtocol}};
}

json::Json account_bridge_session_json(const AccountBridgeSession& session) {
  return json::Json{{"expiresAt", session.expires_at},
                    {"name", session.name},
                    {"protocol", kAccountBridgeProtocol},
                    {"token", session.token},
                    {"uuid", session.uuid}};
}

Result<json::Json> account_bridge_action(const json::Json& request, const AccountBridgeActions& actions) {
  // Runs before the request is interpreted, so even a rejected request reloads. The other three
  // callbacks are not tested and must be set, since calling an empty std::function throws.
  if (actions.reload) actions.reload();
  auto command = interpret_account_bridge_request(request);
  if (!command) return command.error();
  switch (command->action) {
    case AccountBridgeAction::list: {
      auto entries = actions.list();
      if (!entries) return entries.error();
      return account_bridge_list_json(*entries);
    }
    case AccountBridgeAction::remove: {
      auto entries = actions.remove(command->uuid);
      if (!entries) return entries.error();
      return account_bridge_list_json(*entries);
    }
    case AccountBridgeAction::select:
    case AccountBridgeAction::refresh: {
      auto session = actions.session(command->uuid, command->action == AccountBridgeAction::refresh);
      if (!session) return session.error();
      return account_bridge_session_json(*session);
    }
  }
  return error_from_message(kUnknownAccountActionText);
}

std::string account_bridge_document(const Result<json::Json>& answer) {
  if (answer) return json::to_compact(answer.value());
  return json::to_compact(json::Json{{"error", answer.error().message}});
}

void write_account_bridge_document(int fd, std::string_view document) {
  while (!document.empty()) {
    ssize_t written = ::write(fd, document.data(), document.size());
    if (written < 0 && errno == EINTR) continue;
    // A result of zero also ends the loop; otherwise the unchanged remainder would be retried
    // forever.
    if (written <= 0) return;
    document.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace velmora
