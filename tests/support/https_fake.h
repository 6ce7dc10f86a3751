#pragma once
// A loopback HTTPS server that stands for one or more real hosts. While it runs, the production
// HTTP client's transport override sends those hosts' port 443 to it and trusts the test CA, so
// code under test uses its real URLs unchanged. Routes are method + host + path; every request is
// logged for the test to inspect; replies can carry faults (status, delay, chunked or oversized
// body, a Content-Length that does not match the body).
//
//   HttpsFake fake({"login.live.com"});
//   fake.on("POST", "login.live.com", "/oauth20_token.srf", [](const FakeRequest& r) {
//     return FakeReply::json(R"({"access_token":"a"})");
//   });

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace velmora::test {

class TestCa;

struct FakeRequest {
  std::string method;
  std::string host;   // Host header without a port
  std::string path;   // as sent, without the query
  std::string query;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::string body;
  int remote_port = 0;  // the client's side of the connection: requests on one connection share it

  // First header of this name (any case), if sent.
  std::optional<std::string> header(std::string_view name) const;
  std::string param(const std::string& name) const;  // empty when absent
};

struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A large body shared by every answer instead of `body`, so that serving it copies nothing.
  std::shared_ptr<const std::string> shared_body;

  // Faults.
  std::chrono::milliseconds delay{0};         // wait before answering (cut short when the fake stops)
  bool chunked = false;                       // chunked transfer encoding, no Content-Length
  std::optional<std::size_t> declared_length; // Content-Length to announce instead of the body size;
                                              // when larger than the body the connection closes early
  std::chrono::milliseconds gap{0};           // send the body in pieces of 64 bytes with this pause
                                              // between them (a reply still paused when the fake
                                              // stops breaks off)

  static FakeReply json(std::string body, int status = 200);
  static FakeReply text(std::string body, int status = 200);
  // A body of `size` bytes of filler.
  static FakeReply filler(std::size_t size, bool chunked = false);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

struct HttpsFakeOptions {
  std::vector<std::string> hosts;              // real host names served (port 443 of each)
  std::vector<std::string> certificate_names;  // names in the server certificate; empty = `hosts`
  const TestCa* signer = nullptr;              // issuer of the certificate; null = TestCa::shared()
  // How long an idle client connection stays open (a new one too, before its first request), and
  // how many requests one connection serves.
  // The defaults close connections early, so that open ones do not hold up stop() for long; a
  // fake that stands in for a real service for a whole session can keep them as long as that
  // service does (stop() then waits up to `keep_alive` for a connection left open).
  std::chrono::seconds keep_alive{1};
  std::size_t requests_per_connection = 5;

  // These options with connections kept open for `keep_alive` and reused for many requests.
  HttpsFakeOptions kept_open(std::chrono::seconds keep_alive) const;
};

class HttpsFake {
 public:
  explicit HttpsFake(std::vector<std::string> hosts);
  explicit HttpsFake(HttpsFakeOptions options);
  ~HttpsFake();
  HttpsFake(const HttpsFake&) = delete;
  HttpsFake& operator=(const HttpsFake&) = delete;

  // Adds or replaces a route. Unrouted requests are logged and answered 404.
  void on(const std::string& method, const std::string& host, const std::string& path, FakeHandler handler);
  void on(const std::string& method, const std::string& host, const std::string& path, FakeReply reply);

  int port() const { return port_; }
  // The server certificate it presents, as PEM.
  std::string certificate_pem() const;
  std::vector<FakeRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view host, std::string_view path) const;
  void clear_requests();

  // Stops serving and removes this fake's hosts from the transport override (also done by the destructor).
  void stop();
  // While set, each request for `host` has its connection cut without an answer, as when that
  // service is down; the other hosts are served as before.
  void set_unreachable(const std::string& host, bool unreachable);

 private:
  struct Server;
  void handle(const httplib::Request& request, httplib::Response& response, const std::string& body);
  static std::string posted_body(const httplib::Request& request, const httplib::ContentReader& read);
  bool wait_or_stopped(std::chrono::milliseconds delay);

  HttpsFakeOptions options_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool registered_ = false;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, FakeHandler> routes_;  // key: "METHOD host path"
  std::set<std::string> unreachable_;
  std::vector<FakeRequest> log_;
};

}  // namespace velmora::test
