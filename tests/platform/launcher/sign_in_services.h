#pragma once
// The Microsoft sign-in of the window test: the authorize pages of both client kinds, which
// send the browser straight back to the desktop redirect address with a code and the state they
// were given; token endpoints that take only a code they issued, with the verifier matching its
// S256 challenge; Xbox Live, XSTS and the Minecraft services; and the loopback proxy through which
// the sign-in window's web view reaches them. The first profile answered carries a name that is
// markup; every later one the player "Velmora_Tester".
//
// With `hold` (the window test), an authorize page answers only once the test has let it go, so
// the test sees the sign-in window open: each POST to https://login.live.com/velmora-test/release-sign-in lets one waiting
// authorize request answer, and answers {"released": true}, or {"released": false} when none waits.
// Without it (a person trying the launcher against the fakes), the page answers at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "support/connect_proxy.h"
#include "support/microsoft_fakes.h"
#include "util/json_values.h"

namespace velmora::test {

class SignInServices {
 public:
  static constexpr const char* kPlayerName = "Velmora_Tester";
  static constexpr const char* kHostileName = "<img src=x onerror=window.hackedAccount=1>";
  static constexpr const char* kProfileId = "5d2f7a9c0b1e4f6a8c3d2e1f0a9b8c7d";

  explicit SignInServices(bool hold = true);
  ~SignInServices();

  // Adds what the test launcher needs for its web views to the fake process's line: "web_proxy"
  // (the proxy's address) and "web_cert" (a PEM file of the sign-in hosts' server certificate).
  void describe(json::Json& line) const;
  // The Minecraft services fake, whose skin and capes the profile answers.
  MicrosoftFakes& microsoft() { return microsoft_; }

 private:
  FakeReply authorize(const FakeRequest& request, const std::string& redirect_uri);
  FakeReply token(const FakeRequest& request, const std::string& redirect_uri);
  FakeReply profile();
  FakeReply release();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t waiting_ = 0;   // authorize requests held
  std::size_t released_ = 0;  // of those, let go and not yet answered
  bool stopping_ = false;
  bool hold_ = true;
  std::map<std::string, std::string> challenges_;  // code -> its S256 challenge, until redeemed
  std::size_t codes_ = 0;
  std::size_t profiles_ = 0;
  // After the values its routes read. The sign-in window's browser connects as the window opens
  // and sends its first request only once its page process is up (seconds later on a busy
  // machine): a connection closed in between can take that request down with it.
  MicrosoftFakes microsoft_{std::chrono::seconds(400)};
  ConnectProxy proxy_;
};

}  // namespace velmora::test
