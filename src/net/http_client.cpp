/*
 * Runs requests on pooled libcurl easy handles. The other send variants end in send_with_options,
 * which loads libcurl, takes a handle, lets a CurlTransfer set it up, performs the transfer and
 * hands the handle back. Concurrent requests share the idle list, whose mutex is held just for the
 * pop or push, so transfers on several threads run side by side.
 */
#include "net/http_client.h"

#include <mutex>
#include <utility>

#include "net/curl_transfer.h"

namespace velmora::net {

using platform::curl;

// Idle easy handles keep their connections open, so later requests to the same host reuse them.
struct HttpClient::Impl {
  static constexpr size_t kMaxIdleHandles = 16;

  ClientOptions options;
  std::mutex mutex;
  std::vector<CURL*> idle;

  // Frees idle handles alone: one lent to a running send is not in the list, so the client must
  // outlive its sends.
  ~Impl() {
    for (CURL* h : idle) curl().easy_cleanup(h);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl().easy_init();
  }

  void release(CURL* h) {
    // The reset has to come before the push, as another thread may pop the handle at once. With 16
    // already idle, the handle is destroyed instead, outside the lock.
    curl().easy_reset(h);  // drops every pointer into the finished transfer; connections stay
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    curl().easy_cleanup(h);
  }
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const ClientOptions& HttpClient::options() const { return impl_->options; }

HttpResult HttpClient::send(const Request& request) const { return send(request, BodySink{}); }

HttpResult HttpClient::send(const Request& request, const BodySink& sink) const {
  return send_with_limit(request, impl_->options.max_body_bytes, sink);
}

HttpResult HttpClient::send_with_limit(const Request& request, std::optional<std::uint64_t> body_limit,
                                       const BodySink& sink) const {
  // Changes a copy, so requests running at the same time keep the client's own limit.
  ClientOptions options = impl_->options;
  options.max_body_bytes = body_limit;
  return send_with_options(request, options, sink);
}

HttpResult HttpClient::send_with_options(const Request& request, const ClientOptions& options,
                                         const BodySink& sink) const {
  // libcurl is loaded by the first request; a client that never sends never loads it.
  if (auto library = platform::load_curl(); !library) return Failure{FailureKind::Other, library.error().message, 0};
  CurlTransfer transfer(options, request, sink);
  CURL* h = impl_->acquire();
  if (!h) return Failure{FailureKind::Other, "libcurl handle could not be created", 0};
  if (auto refused = transfer.attach(h)) {
    impl_->release(h);
    return *std::move(refused);
  }
  CURLcode code = curl().easy_perform(h);
  // The result is read before the release, after which another thread may already be using this
  // handle.
  HttpResult result = transfer.finish(h, code);
  impl_->release(h);
  return result;
}

}  // namespace velmora::net
