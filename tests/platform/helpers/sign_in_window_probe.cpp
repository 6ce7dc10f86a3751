// Opens the sign-in window of the real GTK shell and reports what happened, one "name value"
// line per check on standard output:
//   sign_in_window_probe
// Run under xvfb-run. The window's first page is a plain-http address of a loopback listener,
// which the navigation handler must block before any request is sent on it. The window is created from
// another thread, closed by label, and the event loop must keep running after this, its only
// window, is gone; the probe then ends with exit code 0.

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_constants.h"
#include "auth/browser_login.h"
#include "auth/browser_sign_in.h"
#include "platform/gtk_shell.h"

namespace {

struct Probe {
  std::mutex mutex;
  std::vector<std::string> navigations;
  std::vector<velmora::NavigationDecision> decisions;
  int destroyed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  // A loopback listener that only counts connections.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 2;
  // The engine may open a connection ahead of time (a preconnect); what counts is whether a
  // request was sent on it.
  std::atomic<int> request_bytes{0};
  std::thread acceptor([&] {
    while (true) {
      int client = accept(listener, nullptr, nullptr);
      if (client < 0) return;
      timeval limit{0, 300'000};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buffer[512];
      ssize_t n = 0;
      while ((n = read(client, buffer, sizeof buffer)) > 0) request_bytes += static_cast<int>(n);
      close(client);
    }
  });
  std::string first_page = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/authorize";

  velmora::GtkShell shell({argv[0]}, false);
  Probe probe;
  auto login = std::make_shared<velmora::BrowserLogin>();
  auto policy = velmora::sign_in_navigation_handler(login, std::string(velmora::kLegacyRedirectUri), 1, nullptr);
  auto options = velmora::sign_in_window_options(
      first_page,
      [&](const std::string& url) -> velmora::NavigationDecision {
        auto decision = policy(url);
        std::lock_guard lock(probe.mutex);
        probe.navigations.push_back(url);
        probe.decisions.push_back(decision);
        return decision;
      },
      [&] {
        std::lock_guard lock(probe.mutex);
        ++probe.destroyed;
      });

  std::thread driver([&] {
    velmora::Status created = shell.create_external_window(options);  // from another thread: waits
    std::printf("created %s\n", created ? "ok" : created.error().message.c_str());
    velmora::Status again = shell.create_external_window(options);
    std::printf("second_create %s\n", again ? "ok" : "refused");
    // The window's first navigation is asked for once its view starts loading; a busy machine
    // may take a while.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        std::lock_guard lock(probe.mutex);
        if (!probe.navigations.empty()) break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)shell.request_close(velmora::kSignInWindowLabel);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    shell.run_on_window_thread([&] {
      std::lock_guard lock(probe.mutex);
      std::printf("window_present %s\n", shell.has_window(velmora::kSignInWindowLabel) ? "yes" : "no");
      std::printf("loop_alive_after_close yes\n");
      std::printf("navigations %zu\n", probe.navigations.size());
      if (!probe.navigations.empty()) {
        std::printf("first_navigation %s\n", probe.navigations[0].c_str());
        std::printf("first_decision %s\n",
                    probe.decisions[0] == velmora::NavigationDecision::block ? "block" : "allow");
      }
      std::printf("request_bytes %d\n", request_bytes.load());
      std::printf("destroyed %d\n", probe.destroyed);
      std::fflush(stdout);
      shell.exit(0);
    });
  });

  int code = shell.run();
  driver.join();
  shutdown(listener, SHUT_RDWR);
  close(listener);
  acceptor.join();
  return code;
}
