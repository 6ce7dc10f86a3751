/*
 * Runs a browser sign-in on a spawned task while the calling thread runs the GTK shell. The task
 * waits for an outcome, passes one JSON document to its callback, and the callback writes it and
 * asks the shell to exit. If GTK cannot initialise, a fixed error document is written and no shell
 * is created.
 */
#include "auth/sign_in_only_mode.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/async_runtime.h"
#include "auth/account_bridge.h"
#include "platform/gtk_shell.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(200);

std::string error_document(const std::string& text) { return json::to_compact(json::Json{{"error", text}}); }

}  // namespace

void run_login_mode(const BrowserSignIn& sign_in, const std::function<void(const std::string&)>& finish) {
  if (auto opened = open_sign_in_window(sign_in); !opened) return finish(error_document(opened.error().message));
  while (true) {
    auto status = browser_login_status(sign_in);
    if (!status) return finish(error_document(status.error().message));
    // False means the sign-in is still pending; an error has already ended the loop above.
    if (*status) break;
    std::this_thread::sleep_for(kPollEvery);
  }
  auto list = account_bridge_result(*sign_in.auth);
  finish(list ? json::to_compact(*list) : error_document(list.error().message));
}

int run_sign_in_only_mode(const std::filesystem::path& account_dir, int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    write_account_bridge_document(STDOUT_FILENO, kSignInModeUnavailableDocument);
    return 0;
  }
  GtkShell shell({argc > 0 ? argv[0] : ""}, false);
  auto auth = open_account_store(account_dir);
  auth->sign_in_only = true;
  BrowserSignIn sign_in{auth, std::make_shared<BrowserLogin>(), &shell, {}};
  // The task holds its own copy of sign_in but only a reference to shell, which stays valid
  // because the process ends below without leaving this scope.
  spawn([sign_in, &shell] {
    run_login_mode(sign_in, [&shell](const std::string& document) {
      write_account_bridge_document(STDOUT_FILENO, document);
      shell.exit(0);
    });
  });
  (void)shell.run();
  // Work still waiting on the network must not run into a torn-down shell.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace velmora
