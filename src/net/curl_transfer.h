#pragma once
// One HTTPS transfer on a libcurl easy handle: every option the launcher sets, the body limit,
// the header and body callbacks, and the mapping of the outcome to `Response` / `Failure`. The
// blocking client and any multi-handle engine share it, so option-setting lives in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "platform/curl_library.h"

namespace velmora::net {

class CurlTransfer {
 public:
  // `sink` may be empty: the body is then collected in memory. The transfer keeps its own copies
  // of everything libcurl needs while it runs.
  CurlTransfer(const ClientOptions& options, const Request& request, BodySink sink = {});
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Sets all options and callbacks on a fresh or reset handle. Answers a failure, without
  // touching the network, for a request that must not be sent (bad URL, non-https scheme, ...).
  // libcurl has been loaded (`platform::load_curl`) before.
  // The transfer must outlive the handle's use.
  std::optional<Failure> attach(CURL* handle);

  // Turns the finished transfer into the answer or the failure.
  HttpResult finish(CURL* handle, CURLcode code);

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);

  ClientOptions options_;
  Request request_;
  BodySink sink_;
  curl_slist* header_list_ = nullptr;
  curl_slist* connect_to_list_ = nullptr;
  std::string ca_file_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  ResponseHeaders headers_;
  std::string body_;
  std::uint64_t received_ = 0;
  bool too_large_ = false;
  bool aborted_ = false;
};

}  // namespace velmora::net
