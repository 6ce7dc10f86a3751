#pragma once
// The HTTPS client every outside service is reached through. Only https:// URLs are accepted
// (redirect targets included); certificates and host names are always verified. Errors are
// values: a `Failure` with a kind callers map to their own texts, plus libcurl's text for logs.
// Failure texts never contain request bodies, header values or URLs (they may carry tokens).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velmora::net {

enum class Method { Get, Post, Put, Delete, Patch };

struct HeaderField {
  std::string name;
  std::string value;
};

// Answer headers in the order received; names compare without regard to case.
struct ResponseHeaders {
  std::vector<HeaderField> fields;
  // The value of the first header with this name, if any.
  std::optional<std::string> find(std::string_view name) const;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<HeaderField> headers;  // sent in this order
  std::string body;                  // always sent for POST, PUT and PATCH (empty = Content-Length 0),
                                     // for GET and DELETE only when not empty
  std::string content_type;          // Content-Type of the body; empty = no Content-Type header
};

struct Response {
  long status = 0;
  ResponseHeaders headers;
  std::string body;  // empty when the body went to a streaming sink
};

enum class FailureKind {
  Timeout,         // the whole-request or connect time limit ran out
  Connect,         // host not found, connection refused or unreachable
  Tls,             // handshake failed, certificate not trusted or not for this host name
  TooLarge,        // the declared or the streamed body exceeds the client's limit
  Aborted,         // the streaming sink asked to stop
  InvalidRequest,  // malformed URL, a scheme other than https, or a header with line breaks
  Other,           // anything else, e.g. the connection closed before the body was complete
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string detail;  // libcurl's description, for logs only
  // The answer's HTTP status when its header had arrived before the failure, else 0. Lets callers
  // tell "no answer" from "answer broken off".
  long status = 0;
};

// Receives the body piece by piece; answering false stops the transfer (`FailureKind::Aborted`).
using BodySink = std::function<bool(std::string_view chunk)>;

struct ClientOptions {
  std::chrono::milliseconds timeout{25'000};         // whole request; 0 = no limit
  std::chrono::milliseconds connect_timeout{0};      // 0 = bounded only by `timeout`
  bool follow_redirects = false;                     // when false a 3xx answer is returned as-is
  long max_redirects = 10;
  std::optional<std::uint64_t> max_body_bytes = 2'000'000;  // none = unlimited
  std::string user_agent;                            // empty = no User-Agent header at all
  // When set, `timeout` no longer bounds the transfer: it fails (`FailureKind::Timeout`) only
  // once no byte has arrived for this long.
  std::optional<std::chrono::seconds> stall_limit;
};

using HttpResult = Result<Response, Failure>;

// Safe to use from many threads at once; keeps connections for reuse between requests.
class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and collects the whole body in memory.
  HttpResult send(const Request& request) const;
  // Sends the request and hands the body to `sink` as it arrives; the answer's body stays empty.
  HttpResult send(const Request& request, const BodySink& sink) const;
  // As send, with `body_limit` in place of the client's max_body_bytes for this one request (none:
  // no limit), for readers that apply a limit of their own kind.
  HttpResult send_with_limit(const Request& request, std::optional<std::uint64_t> body_limit,
                             const BodySink& sink = {}) const;
  // As send, under `options` in place of the client's own for this one request (time limits, body
  // limit, redirects, user agent), on the client's kept connections: a request with limits of its
  // own to a host this client has just reached goes over the same connection.
  HttpResult send_with_options(const Request& request, const ClientOptions& options, const BodySink& sink = {}) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string_view method_name(Method method);

}  // namespace velmora::net
