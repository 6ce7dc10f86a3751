/*
 * Sends requests to the Modrinth API and reduces each outcome to a parsed JSON document or one
 * fixed error text. The GET and POST forms only build the request; both end in send_for_json,
 * which collects the body, counts it and ranks the possible failures. The forms taking a
 * ContentManager use its shared client, while the others let a caller bring a client with
 * different settings. The manager's clock serves to measure the age of stored times.
 */
#include "modrinth/content_manager.h"

#include "modrinth/modrinth_hosts.h"
#include "util/form_encoding.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::string_view kUnavailable = kModrinthUnavailableText;
constexpr std::string_view kRateLimited = "Modrinth rate limit reached. Try again shortly.";
constexpr std::string_view kTooLarge = "Modrinth response is too large.";
constexpr std::string_view kInterrupted = "Modrinth response interrupted.";
constexpr std::string_view kInvalid = "Invalid Modrinth response.";

Error status_error(long status) {
  if (status == 429) return error_from_message(kRateLimited);
  return error_from_message("Modrinth request failed (HTTP " + std::to_string(status) + ").");
}

bool is_success(long status) { return status >= 200 && status <= 299; }

Result<json::Json> send_for_json(const net::HttpClient& client, const net::Request& request) {
  // The limit is checked before each piece is added, so a body of exactly the limit passes.
  std::string body;
  // Kept outside the callback because refusing a piece also ends the transfer early; this flag is
  // what tells an oversized body from a broken connection.
  bool too_large = false;
  long status = 0;
  auto result = client.send(request, [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kModrinthBodyLimit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  if (result) {
    status = result->status;
  } else {
    status = result.error().status;
    // Status 0 means no answer arrived at all. With any other status the answer had begun before
    // the failure, so the checks below choose the text.
    if (status == 0) return error_from_message(kUnavailable);
  }
  // The order of these checks decides the message: a 429 whose body also breaks off is reported as
  // the rate limit, and an oversized body as too large rather than interrupted.
  if (!is_success(status)) return status_error(status);
  if (too_large) return error_from_message(kTooLarge);
  if (!result) return error_from_message(kInterrupted);

  auto document = json::parse_value(body);
  if (!document) return error_from_message(kInvalid);
  return std::move(*document);
}

}  // namespace

net::ClientOptions modrinth_client_options() {
  net::ClientOptions options;
  options.user_agent = std::string(modrinth_hosts::kUserAgent);
  options.timeout = kModrinthTimeout;
  options.connect_timeout = std::chrono::milliseconds(0);
  options.follow_redirects = false;
  options.max_body_bytes.reset();
  return options;
}

// The clock is kept by reference, so it must outlive the manager.
ContentManager::ContentManager(const platform::Clock& clock_in, net::ClientOptions options)
    : api_client(std::move(options)), clock(clock_in) {}

std::shared_ptr<ContentManager> content_manager_new(const platform::Clock& clock) {
  return std::make_shared<ContentManager>(clock);
}

// Only the query pairs are encoded; the path is joined as it stands, so "/project/abc" without
// pairs gives the base address plus exactly that text.
std::string modrinth_url(std::string_view path, const QueryPairs& query) {
  std::string url = std::string(modrinth_hosts::kApiBase) + std::string(path);
  if (!query.empty()) url += "?" + form_urlencode_pairs(query);
  return url;
}

Result<json::Json> modrinth_get(const net::HttpClient& client, std::string_view path, const QueryPairs& query) {
  net::Request request;
  request.method = net::Method::Get;
  request.url = modrinth_url(path, query);
  return send_for_json(client, request);
}

Result<json::Json> modrinth_get(const ContentManager& manager, std::string_view path, const QueryPairs& query) {
  return modrinth_get(manager.api_client, path, query);
}

Result<json::Json> modrinth_post(const net::HttpClient& client, std::string_view path, const json::Json& body) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = modrinth_url(path, {});
  request.body = json::to_compact(body);
  request.content_type = "application/json";
  return send_for_json(client, request);
}

Result<json::Json> modrinth_post(const ContentManager& manager, std::string_view path, const json::Json& body) {
  return modrinth_post(manager.api_client, path, body);
}

std::int64_t whole_seconds_since(const ContentManager& manager, std::chrono::steady_clock::time_point since) {
  const auto elapsed = manager.clock.monotonic_now() - since;
  if (elapsed.count() < 0) return 0;
  // The cast drops the fraction: 1999 ms counts as 1 second, so an age reaches a limit only once
  // the full second has passed.
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace velmora
