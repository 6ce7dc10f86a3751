// The entry of the window part, loaded by the executable for the normal start and the
// sign-in-only mode (see platform/window_module.h).

#include <string>
#include <type_traits>
#include <vector>

#include "app/app_context.h"
#include "app/window_app.h"
#include "auth/sign_in_only_mode.h"
#include "platform/known_folders.h"
#include "platform/window_module.h"

// Exports two C-linkage entry points and checks each signature at compile time against its
// platform type. The main entry creates the app context before anything else and answers 101 when
// that fails; a non-null account_dir then selects the sign-in-only mode, null the normal start.
extern "C" __attribute__((visibility("default"))) int velmora_window_main(int argc, char** argv,
                                                                           const char* account_dir) {
  static_assert(std::is_same_v<decltype(&velmora_window_main), velmora::platform::WindowMain>);
  if (!velmora::create_app_context()) return 101;
  if (account_dir) return velmora::run_sign_in_only_mode(account_dir, argc, argv);
  return velmora::run_window_app(std::vector<std::string>(argv, argv + argc), argc, argv);
}

extern "C" __attribute__((visibility("default"))) void velmora_window_launcher_path(const char* path) {
  // A changed parameter or return type stops the build here instead of breaking the caller.
  static_assert(std::is_same_v<decltype(&velmora_window_launcher_path), velmora::platform::LauncherPathEntry>);
  velmora::platform::adopt_launcher_executable_path(path);
}
