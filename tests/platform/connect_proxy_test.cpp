// The window test's proxy for web views: which tunnels it opens, and a whole HTTPS exchange
// through it with the fake's certificate checked against the host name.

#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/https_fake.h"
#include "support/test_ca.h"

namespace velmora::test {
namespace {

TEST(ConnectProxyRules, OpensOnlyPort443OfAFakesHost) {
  const std::vector<std::string> routes = {"login.live.com:443:127.0.0.1:4100", "api.minecraftservices.com:443:127.0.0.1:4200",
                                           "elsewhere.example:443:10.0.0.5:4300", "::127.0.0.1:1"};
  struct Case {
    const char* head;
    int status;
    int port;
  };
  const Case cases[] = {
      {"CONNECT login.live.com:443 HTTP/1.1\r\nHost: login.live.com:443\r\n\r\n", 200, 4100},
      {"CONNECT API.MinecraftServices.com:443 HTTP/1.0\r\n\r\n", 200, 4200},
      // Not a fake's host, a fake's host on another port, a fake that is not on this machine.
      {"CONNECT example.com:443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT login.live.com:80 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT login.live.com:0443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT elsewhere.example:443 HTTP/1.1\r\n\r\n", 403, 0},
      // Names that only resemble a fake's, addresses, and the catch-all entry's empty host.
      {"CONNECT login.live.com.:443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT evil.login.live.com:443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT [::1]:443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT :443 HTTP/1.1\r\n\r\n", 403, 0},
      {"CONNECT login.live.com%00:443 HTTP/1.1\r\n\r\n", 403, 0},
      // Plain requests through the proxy and unreadable heads.
      {"GET http://login.live.com/ HTTP/1.1\r\nHost: login.live.com\r\n\r\n", 405, 0},
      {"connect login.live.com:443 HTTP/1.1\r\n\r\n", 405, 0},
      {"CONNECT login.live.com HTTP/1.1\r\n\r\n", 400, 0},
      {"CONNECT login.live.com:443\r\n\r\n", 400, 0},
      {"CONNECT  login.live.com:443 HTTP/1.1\r\n\r\n", 400, 0},
      {"CONNECT login.live.com:443 SPDY/3\r\n\r\n", 400, 0},
      {"", 400, 0},
  };
  for (const auto& c : cases) {
    TunnelDecision decision = decide_tunnel(c.head, routes);
    EXPECT_EQ(decision.status, c.status) << c.head;
    EXPECT_EQ(decision.port, c.port) << c.head;
  }
}

// Sends `head` to the proxy; its status line.
std::string status_line(int port, const std::string& head) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char buffer[512];
    ssize_t got = 0;
    while (answer.find("\r\n") == std::string::npos && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(ConnectProxy, TunnelsToARunningFakeWithItsCertificateCheckedAndRefusesTheRest) {
  HttpsFake fake({"login.live.com"});
  fake.on("GET", "login.live.com", "/oauth20_authorize.srf", FakeReply::text("the fake"));
  ConnectProxy proxy;
  EXPECT_EQ(proxy.uri(), "http://127.0.0.1:" + std::to_string(proxy.port()));

  httplib::SSLClient client("login.live.com", 443);
  client.set_proxy("127.0.0.1", proxy.port());
  client.set_ca_cert_path(TestCa::shared().pem_path().c_str());
  client.enable_server_certificate_verification(true);
  auto response = client.Get("/oauth20_authorize.srf");
  ASSERT_TRUE(response) << httplib::to_string(response.error());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "the fake");
  EXPECT_EQ(fake.count("GET", "login.live.com", "/oauth20_authorize.srf"), 1u);

  EXPECT_EQ(status_line(proxy.port(), "CONNECT example.com:443 HTTP/1.1\r\n\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status_line(proxy.port(), "GET http://login.live.com/ HTTP/1.1\r\n\r\n"), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(status_line(proxy.port(), std::string(8193, 'x')), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(proxy.refused(), (std::vector<std::string>{"CONNECT example.com:443 HTTP/1.1", "GET http://login.live.com/ HTTP/1.1"}));

  // A fake that has stopped is no longer a way out.
  fake.stop();
  EXPECT_EQ(status_line(proxy.port(), "CONNECT login.live.com:443 HTTP/1.1\r\n\r\n"), "HTTP/1.1 403 Forbidden");
}

}  // namespace
}  // namespace velmora::test
