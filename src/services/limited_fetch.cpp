#include "services/limited_fetch.h"

namespace velmora {

std::unique_ptr<net::HttpClient> make_limited_client(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds timeout,
                                                     std::string user_agent, std::size_t limit) {
  net::ClientOptions options;
  options.connect_timeout = connect_timeout;
  options.timeout = timeout;
  options.follow_redirects = false;
  options.max_body_bytes = limit;
  options.user_agent = std::move(user_agent);
  try {
    return std::make_unique<net::HttpClient>(std::move(options));
  } catch (...) {
    return nullptr;
  }
}

FetchResult fetch_limited(const net::HttpClient& client, std::string_view url) {
  net::Request request;
  request.url = std::string(url);
  FetchResult result;
  bool body_started = false;
  auto answer = client.send(request, [&](std::string_view chunk) {
    body_started = true;
    result.body.append(chunk);
    return true;
  });
  if (answer) {
    result.outcome = FetchOutcome::ok;
    result.status = answer->status;
    return result;
  }
  result.status = answer.error().status;
  result.body.clear();
  if (answer.error().kind == net::FailureKind::TooLarge) {
    // The declared length is judged at the end of the head, before any body arrives; a body that
    // outgrows the limit has delivered chunks first (a chunk is far below every limit used here).
    result.outcome = body_started ? FetchOutcome::too_large : FetchOutcome::declared_large;
  } else if (result.status == 0) {
    result.outcome = FetchOutcome::no_answer;
  } else {
    result.outcome = FetchOutcome::interrupted;
  }
  return result;
}

}  // namespace velmora
