#pragma once
// A plain-HTTP CONNECT proxy on loopback for web views under test, which know neither libcurl's
// connect-to map nor the test authority. A tunnel opens only to port 443 of a host that a running
// HTTPS fake stands for, and leads to that fake's loopback port (looked up in the transport
// override's connect-to entries at each request, so fakes started later count too). Every other
// request is refused and remembered.
//
//   HttpsFake fake({"login.live.com"});
//   ConnectProxy proxy;   // proxy.uri() == "http://127.0.0.1:<port>"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::test {

// What the proxy does with one request head (up to and including the blank line): status 200
// and the loopback port to tunnel to, or the status of the refusal (400 unreadable, 405 not
// CONNECT, 403 a target that is not port 443 of a host in `connect_to`). Only entries of the form
// "host:443:127.0.0.1:port" count; host names compare without regard to case.
struct TunnelDecision {
  int status = 400;
  int port = 0;
  std::string host;  // with status 200, in lower case
};
TunnelDecision decide_tunnel(std::string_view request_head, const std::vector<std::string>& connect_to);

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string uri() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines refused so far.
  std::vector<std::string> refused() const;
  // The hosts of the tunnels that have ended, in the order they ended.
  std::vector<std::string> ended_tunnels() const;

 private:
  void accept_loop();
  void serve(int client);
  void relay(int client, int upstream);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::string> refused_;
  std::vector<std::string> ended_;
};

}  // namespace velmora::test
