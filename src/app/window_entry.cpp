// The entry of the window part, loaded by the executable for the normal start and the
// sign-in-only mode (see platform/window_module.h).

#include <pthread.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "app/window_app.h"
#include "auth/sign_in_only_mode.h"
#include "platform/embedded_files.h"
#include "platform/window_module.h"

namespace {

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

extern "C" __attribute__((visibility("default"))) int velmora_window_main(int argc, char** argv,
                                                                           const char* account_dir) {
  static_assert(std::is_same_v<decltype(&velmora_window_main), velmora::platform::WindowMain>);
  if (!app_context_ready()) return 101;
  if (account_dir) return velmora::run_sign_in_only_mode(account_dir, argc, argv);
  return velmora::run_window_app(std::vector<std::string>(argv, argv + argc), argc, argv);
}
