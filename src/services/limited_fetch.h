#pragma once
// One GET whose body is held in memory up to a limit, with the outcome split the way the music,
// feed and directory readers word their failures.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace velmora {

enum class FetchOutcome {
  ok,              // an answer arrived and its whole body is in `body`
  no_answer,       // no answer head arrived (connection, TLS, time-out)
  declared_large,  // the answer declared a length above the limit; nothing was read
  too_large,       // the body grew past the limit while it was read
  interrupted,     // the body broke off
};

struct FetchResult {
  FetchOutcome outcome = FetchOutcome::no_answer;
  long status = 0;  // the answer's status when its head arrived
  std::string body;
};

// A fresh client with no redirects, the time-outs and user agent given, and `limit` bytes at most
// for a body (a body of exactly `limit` bytes passes); null when it cannot be made.
std::unique_ptr<net::HttpClient> make_limited_client(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds timeout,
                                                     std::string user_agent, std::size_t limit);

// A plain GET with no headers but the client's own.
FetchResult fetch_limited(const net::HttpClient& client, std::string_view url);

inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace velmora
