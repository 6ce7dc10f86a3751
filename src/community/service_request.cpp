#include "community/service_request.h"

#include <algorithm>

#include "auth/auth_constants.h"
#include "auth/session_refresh.h"
#include "core/app_config.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::string_view kLockerBusy = "Locker busy.";
constexpr std::string_view kUnavailable = "Velmora service unavailable.";
constexpr std::size_t kErrorTextLimit = 180;

bool success(long status) { return status >= 200 && status <= 299; }

// One answer of the service: its status (0 when nothing was answered) and what it reads as.
struct ServiceAnswer {
  long status = 0;
  Result<json::OrderedJson> value;
};

ServiceAnswer exchange(const net::HttpClient& client, const net::Request& request, std::string_view no_answer) {
  auto answer = client.send_with_limit(request, kServiceAnswerLimit);
  const long status = answer ? answer->status : answer.error().status;
  if (!answer) {
    if (answer.error().kind == net::FailureKind::TooLarge)
      return {status, error_from_message("Service response too large.")};
    if (status == 0) return {0, error_from_message(no_answer)};
    return {status, error_from_message("Service response interrupted.")};
  }
  auto parsed = json::parse_ordered_value(answer->body);
  if (!parsed)
    return {status, Error{"Velmora service unavailable (HTTP " + std::to_string(status) + ")."}};
  if (success(status)) return {status, std::move(*parsed)};
  // A refusal's own text, unless it is missing, blank, not a text or too long to show.
  if (parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_string()) {
      const std::string& text = error->get_ref<const std::string&>();
      if (text.size() <= kErrorTextLimit && !trim_unicode_whitespace(text).empty()) return {status, Error{text}};
    }
  }
  return {status, error_from_message("Velmora request failed.")};
}

net::Request json_post(std::string url, const json::Json& body) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = std::move(url);
  request.body = json::to_compact(body);
  request.content_type = "application/json";
  return request;
}

std::string service_url(std::string_view path) { return std::string(kVelmoraServiceBase) + std::string(path); }

// The held session when it is for `uuid` and still usable.
Result<std::optional<ServiceSession>> reusable_session(Auth& auth, const std::string& uuid) {
  auto slot = auth.service_session.lock_or(kLockerBusy);
  if (!slot) return slot.error();
  const auto& held = **slot;
  if (held && held->uuid == uuid && auth.clock().monotonic_now() < held->expiry) return held;
  return std::optional<ServiceSession>();
}

// Challenge, join and verify for `session`'s account; stores and answers the new service session.
Result<ServiceSession> sign_in_to_service(Auth& auth, const MinecraftSession& session) {
  const net::HttpClient& client = auth.web_client();
  auto challenge = exchange(client, json_post(service_url("/v1/auth/challenge"),
                                              json::Json{{"uuid", session.uuid}, {"name", session.name}}),
                            kUnavailable);
  if (!challenge.value) return challenge.value.error();
  auto server_id = challenge.value->is_object() ? challenge.value->find("serverId") : challenge.value->end();
  if (!challenge.value->is_object() || server_id == challenge.value->end() || !server_id->is_string())
    return error_from_message("Invalid challenge.");
  const std::string id = server_id->get<std::string>();

  auto joined = client.send(json_post(
      std::string(kMinecraftSessionServerUrl) + "/session/minecraft/join",
      json::Json{{"accessToken", session.token}, {"selectedProfile", session.uuid}, {"serverId", id}}));
  const long join_status = joined ? joined->status : joined.error().status;
  if (join_status == 0) return error_from_message("Minecraft session unavailable.");
  if (!success(join_status)) return error_from_message("Minecraft session expired. Sign in again.");

  auto verified = exchange(client, json_post(service_url("/v1/auth/verify"), json::Json{{"serverId", id}}), kUnavailable);
  if (!verified.value) return verified.value.error();
  const json::OrderedJson& answer = *verified.value;
  auto token = answer.is_object() ? answer.find("token") : answer.end();
  if (!answer.is_object() || token == answer.end() || !token->is_string())
    return error_from_message("Invalid authorization.");

  // The user may have switched accounts while the exchange ran: nothing is kept for the old one.
  auto now = current_session(auth);
  if (!now) return now.error();
  if (now->uuid != session.uuid) return error_from_message("Account changed.");

  auto expires_in = answer.find("expiresIn");
  ServiceSession fresh{session.uuid, token->get<std::string>(),
                       auth.clock().monotonic_now() +
                           service_session_lifetime(expires_in == answer.end() ? nullptr : &*expires_in)};
  auto slot = auth.service_session.lock_or(kLockerBusy);
  if (!slot) return slot.error();
  **slot = fresh;
  return fresh;
}

}  // namespace

std::chrono::seconds service_session_lifetime(const json::OrderedJson* expires_in) {
  constexpr std::int64_t kDefault = 3'540;
  constexpr std::uint64_t kMax = 86'400;
  if (!expires_in || !expires_in->is_number_integer()) return std::chrono::seconds(kDefault);
  if (expires_in->is_number_unsigned()) {
    const std::uint64_t secs = expires_in->get<std::uint64_t>();
    return std::chrono::seconds(secs <= 60 ? 0 : std::min<std::uint64_t>(secs - 60, kMax));
  }
  const std::int64_t secs = expires_in->get<std::int64_t>();
  if (secs < 0) return std::chrono::seconds(kDefault);
  return std::chrono::seconds(std::clamp<std::int64_t>(secs - 60, 0, kMax));
}

bool same_account_id(std::string_view current, std::string_view expected) {
  if (expected.empty()) return false;
  auto bare = [](std::string_view id) {
    std::string out;
    for (char c : id)
      if (c != '-') out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  };
  return bare(current) == bare(expected);
}

Result<json::OrderedJson> read_service_response(const net::HttpClient& client, const net::Request& request,
                                                std::string_view no_answer) {
  return exchange(client, request, no_answer).value;
}

Result<json::OrderedJson> service_request(Auth& auth, std::string_view path, const std::optional<json::Json>& body,
                                          const std::optional<std::string>& expected_account) {
  auto session = require_fresh_session(auth);
  if (!session) return session.error();
  // A held or new service session is always for this account, so a request for another account
  // is refused before anything, the sign-in exchange included, is sent.
  if (expected_account && !same_account_id(session->uuid, *expected_account))
    return error_from_message("Account changed. Confirm this purchase again.");

  auto held = reusable_session(auth, session->uuid);
  if (!held) return held.error();
  ServiceSession used;
  if (*held) {
    used = std::move(**held);
  } else {
    auto fresh = sign_in_to_service(auth, *session);
    if (!fresh) return fresh.error();
    used = std::move(*fresh);
  }

  net::Request request;
  request.url = service_url(path);
  if (body) request = json_post(request.url, *body);
  request.headers.push_back({"Authorization", "Bearer " + used.token});
  auto answer = exchange(auth.web_client(), request, kUnavailable);
  if (answer.status == 401) {
    auto slot = auth.service_session.lock_or(kLockerBusy);
    if (!slot) return slot.error();
    (*slot)->reset();
  }
  if (!answer.value) return answer.value.error();

  auto now = current_session(auth);
  if (!now) return now.error();
  if (now->uuid != used.uuid) return error_from_message("Account changed.");
  return std::move(*answer.value);
}

}  // namespace velmora
