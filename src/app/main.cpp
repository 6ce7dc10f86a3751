// Process entry: the sign-in-only mode, the account bridge, or the normal start with the window.

#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/start_modes.h"
#include "app/window_app.h"
#include "auth/account_bridge.h"
#include "auth/sign_in_only_mode.h"
#include "platform/embedded_files.h"
#include "util/json_write.h"

namespace {

// Account modes answer exactly one compact document, without a line break, and exit 0.
int answer_account_mode(const std::string& document) {
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// The application context (configuration, policy, embedded front end) is checked on its own
// thread with an 8 MiB stack before anything else runs.
void* build_app_context(void* result) {
  *static_cast<bool*>(result) = velmora::find_embedded_file("/index.html") != nullptr;
  return nullptr;
}

bool app_context_ready() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  bool ok = false;
  int started = pthread_create(&thread, &attr, build_app_context, &ok);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return false;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!ok) std::fputs("Creating the application context failed.\n", stderr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const velmora::StartMode mode = velmora::select_start_mode(args);
  if (mode != velmora::StartMode::normal) {
    auto dir = velmora::account_directory(args);
    if (!dir) return answer_account_mode(std::string(velmora::kMissingAccountDirectory));
    if (mode == velmora::StartMode::account_bridge) return velmora::run_account_bridge(*dir);
    if (!app_context_ready()) return 101;
    return velmora::run_sign_in_only_mode(*dir, argc, argv);
  }
  if (!app_context_ready()) return 101;
  return velmora::run_window_app(args, argc, argv);
}
