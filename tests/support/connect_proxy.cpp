/*
 * Accepts connections on a loopback port and gives each its own thread, which reads one request
 * head, lets decide_tunnel() judge it and then either refuses or copies bytes both ways. The
 * acceptor and the connection threads wait in short polls and check stopping_ between them, which
 * is how the destructor gets them to finish. mutex_ guards the thread list and the two records
 * that tests read.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "net/transport.h"
#include "util/names.h"

namespace velmora::test {
namespace {

// Checked before each read of up to 1024 bytes, so a head can grow to 9216 bytes before it is
// refused.
constexpr std::size_t kMaxHead = 8192;
// Bounds how long an idle thread takes to notice stopping_, and so how long the destructor waits
// for it.
constexpr int kPollMs = 200;
constexpr auto kHeadTimeout = std::chrono::seconds(60);

// Upper case fails here, so the caller lowers the name first. A colon fails too, which rules out a
// target with a second port.
bool host_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// Empty parts are kept: "a::b" gives three parts and an empty text gives one. A doubled space in a
// request line therefore makes four words and is refused.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The whole text must be a number from 1 to 65535; "80x", "0", an empty text and an overflowing
// number all give 0, which callers read as no port.
int port_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return 0;
  return value;
}

// The fake's loopback port for `host`, or 0.
int fake_port(const std::string& host, const std::vector<std::string>& connect_to) {
  for (const auto& entry : connect_to) {
    auto parts = split(entry, ':');
    if (parts.size() != 4 || parts[1] != "443" || parts[2] != "127.0.0.1") continue;
    // The first entry for the host decides, even if its port is unusable and the result is 0.
    if (ascii_lower(parts[0]) == host) return port_number(parts[3]);
  }
  return 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "200 Connection established";
    case 403: return "403 Forbidden";
    case 405: return "405 Method Not Allowed";
    case 502: return "502 Bad Gateway";
    default: return "400 Bad Request";
  }
}

void answer(int fd, int status) {
  std::string head = "HTTP/1.1 " + reason(status) + "\r\n";
  // A 200 carries no length or close header, because the tunnel's bytes follow directly after the
  // blank line.
  if (status != 200) head += "Content-Length: 0\r\nConnection: close\r\n";
  send_all(fd, head + "\r\n");
}

// Returns a connected socket that the caller must close, or -1.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TunnelDecision refusal(int status) { return {status, 0, {}}; }

}  // namespace

TunnelDecision decide_tunnel(std::string_view request_head, const std::vector<std::string>& connect_to) {
  const std::size_t line_end = request_head.find("\r\n");
  if (line_end == std::string_view::npos) return refusal(400);
  auto words = split(request_head.substr(0, line_end), ' ');
  if (words.size() != 3 || !words[2].starts_with("HTTP/1.")) return refusal(400);
  if (words[0] != "CONNECT") return refusal(405);
  const std::string target = ascii_lower(words[1]);
  const std::size_t colon = target.rfind(':');
  if (colon == std::string::npos) return refusal(400);
  const std::string host = target.substr(0, colon);
  if (target.substr(colon + 1) != "443" || !host_name(host)) return refusal(403);
  const int port = fake_port(host, connect_to);
  return port ? TunnelDecision{200, port, host} : refusal(403);
}

ConnectProxy::ConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("ConnectProxy: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The address has port 0, so the system picks a free port and getsockname reads back which one.
  // The socket is closed by hand on failure because a throwing constructor never reaches the
  // destructor.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("ConnectProxy: no loopback port");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  // The acceptor is joined first so that no connection is added after the list is taken. The
  // connections are then joined without the lock, because serve() takes it to record its outcome
  // and would otherwise deadlock with this thread.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::vector<std::string> ConnectProxy::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::vector<std::string> ConnectProxy::ended_tunnels() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // The thread owns the client socket and closes it whichever way serve() returns. Finished
    // threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void ConnectProxy::serve(int client) {
  std::string head;
  const auto give_up = std::chrono::steady_clock::now() + kHeadTimeout;
  std::size_t end = std::string::npos;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (stopping_ || head.size() > kMaxHead || std::chrono::steady_clock::now() > give_up) return answer(client, 400);
    pollfd waiting{client, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    char buffer[1024];
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    // A client that leaves before finishing its head gets no answer and is not recorded as
    // refused.
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // Bytes read past the blank line already belong to the tunnel. They are saved before the head is
  // cut and sent upstream ahead of the relay, which keeps their order.
  const std::string rest = head.substr(end + 4);
  head.resize(end + 4);

  auto routes = net::current_transport_override();
  // Without an override the list is empty, so a well-formed CONNECT to port 443 gets 403.
  TunnelDecision decision = decide_tunnel(head, routes ? routes->connect_to : std::vector<std::string>{});
  if (decision.status != 200) {
    {
      std::lock_guard lock(mutex_);
      refused_.push_back(head.substr(0, head.find("\r\n")));
    }
    return answer(client, decision.status);
  }
  int upstream = connect_loopback(decision.port);
  if (upstream < 0) return answer(client, 502);
  answer(client, 200);
  if (send_all(upstream, rest)) relay(client, upstream);
  ::close(upstream);
  // Recorded after the upstream socket is closed, so a test that sees the host here knows this
  // side has let go of the fake.
  std::lock_guard lock(mutex_);
  ended_.push_back(decision.host);
}

// Copies bytes both ways until both sides have finished sending (or the proxy stops).
void ConnectProxy::relay(int client, int upstream) {
  pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  bool open[2] = {true, true};
  while (!stopping_ && (open[0] || open[1])) {
    // poll skips a negative descriptor. Without this a side that has finished sending would report
    // readable every time and the loop would spin.
    for (int i = 0; i < 2; ++i) ends[i].fd = open[i] ? (i == 0 ? client : upstream) : -1;
    if (::poll(ends, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = i == 0 ? client : upstream;
      const int to = i == 0 ? upstream : client;
      char buffer[16384];
      ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got > 0 && send_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) continue;
      if (got < 0 && errno == EINTR) continue;
      // An end of stream closes only this direction: the other side is told through the shutdown
      // below and may still send its reply.
      open[i] = false;
      ::shutdown(to, SHUT_WR);
      if (got != 0) return;  // a broken connection ends the tunnel at once
    }
  }
}

}  // namespace velmora::test
