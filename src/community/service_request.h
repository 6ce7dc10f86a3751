#pragma once
// Requests to the Velmora service on behalf of the signed-in Minecraft account. The account's
// Minecraft access token never goes to the service: the service hands out a server id, the
// launcher joins it at the Minecraft session server, and the service, asked to verify it, issues a
// bearer token of its own. That token (a `ServiceSession`) is kept in the `Auth` state's slot and
// reused until it expires, the account changes or the service answers 401.
//
// Tokens, Authorization headers and the join body are never logged or put into a failure text.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The largest answer the service may send, in bytes.
inline constexpr std::size_t kServiceAnswerLimit = 2'000'000;

// One request to the service: GET of the base address followed by `path` without a body, else a
// POST of the body as compact JSON, with the held or a new service session's bearer token. With an
// `expected_account`, it is sent only when that names the signed-in account (same_account_id);
// otherwise nothing at all is sent: "Account changed. Confirm this purchase again.". Answers the
// service's JSON with its members in the order sent.
// Failures: the texts of require_fresh_session and current_session, "Locker busy.", "Velmora
// service unavailable.", "Invalid challenge.", "Minecraft session unavailable.", "Minecraft
// session expired. Sign in again.", "Invalid authorization.", "Account changed.", "Account
// changed. Confirm this purchase again.", and those of read_service_response.
Result<json::OrderedJson> service_request(Auth& auth, std::string_view path,
                                          const std::optional<json::Json>& body = std::nullopt,
                                          const std::optional<std::string>& expected_account = std::nullopt);

// Sends `request` and reads the service's JSON answer. Failures: `no_answer` (nothing answered),
// "Service response too large." (declared or received above 2,000,000 bytes), "Service response
// interrupted.", "Velmora service unavailable (HTTP <status>)." (not JSON, whatever the status),
// and for a status outside 200-299 the answer's `error` text when it is a non-blank text of at most
// 180 bytes, else "Velmora request failed.".
Result<json::OrderedJson> read_service_response(const net::HttpClient& client, const net::Request& request,
                                                std::string_view no_answer);

// Whether `expected` names the account `current`: both without hyphens, equal with ASCII letters
// compared regardless of case; an empty `expected` never matches.
bool same_account_id(std::string_view current, std::string_view expected);

// How long a new service session lasts, from verify's `expiresIn`: a non-negative integer less 60
// seconds, within 0 to 86,400; anything else (missing, negative, fractional, not a number) 3,540.
std::chrono::seconds service_session_lifetime(const json::OrderedJson* expires_in);

}  // namespace velmora
