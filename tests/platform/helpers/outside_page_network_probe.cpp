// Opens outside-page windows of the real GTK shell with the outside-page network set, as the
// window test's launcher sets it, and reports one "name value" line per check on standard output:
//   outside_page_network_probe
// Run under xvfb-run. Two HTTPS fakes stand for two hosts, each with a certificate of its own
// from the test authority, which the web view does not trust; only the first fake's certificate
// is given as accepted. A window on the second host must fail its TLS handshake (the fake sees no
// request); a window on the first loads its page. Both go through the loopback proxy.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/child_wait.h"
#include "platform/gtk_shell.h"
#include "platform/outside_page_network.h"
#include "support/connect_proxy.h"
#include "support/https_fake.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace velmora;
  gtk_init(&argc, &argv);
  test::HttpsFake accepted({"login.live.com"});
  test::HttpsFake other({"login.microsoftonline.com"});
  accepted.on("GET", "login.live.com", "/page", test::FakeReply::text("accepted"));
  other.on("GET", "login.microsoftonline.com", "/page", test::FakeReply::text("other"));
  test::ConnectProxy proxy;
  test::TempDir dir;
  test::write_file(dir / "accepted.pem", accepted.certificate_pem());
  set_outside_page_network({proxy.uri(), (dir / "accepted.pem").string()});

  GtkShell shell({argv[0]}, false);
  std::thread driver([&] {
    auto open = [&](const std::string& label, const std::string& url) {
      ExternalWindowOptions options;
      options.label = label;
      options.title = label;
      options.url = url;
      Status created = shell.create_external_window(options);
      std::printf("%s_created %s\n", label.c_str(), created ? "ok" : created.error().message.c_str());
    };
    auto ended = [&](const std::string& host) {
      for (const auto& h : proxy.ended_tunnels())
        if (h == host) return true;
      return false;
    };
    open("other", "https://login.microsoftonline.com/page");
    // A refused certificate ends the connection; an accepted one would send the request first.
    bool other_ended = velmora::test::wait_until([&] { return ended("login.microsoftonline.com") || other.requests().size() > 0; }, std::chrono::seconds(60));
    std::printf("other_tunnel_ended %s\n", other_ended ? "yes" : "no");
    std::printf("other_requests %zu\n", other.requests().size());
    open("accepted", "https://login.live.com/page");
    velmora::test::wait_until([&] { return accepted.count("GET", "login.live.com", "/page") > 0; }, std::chrono::seconds(60));
    std::printf("accepted_requests %zu\n", accepted.count("GET", "login.live.com", "/page"));
    std::printf("refused %zu\n", proxy.refused().size());
    std::fflush(stdout);
    shell.run_on_window_thread([&] { shell.exit(0); });
  });
  int code = shell.run();
  driver.join();
  return code;
}
