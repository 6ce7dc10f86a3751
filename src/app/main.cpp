// Process entry: the sign-in-only mode, the account bridge, or the normal start with the window.
// The window libraries are loaded only by the two starts that open a window (the window module);
// the account bridge runs without them.

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/start_modes.h"
#include "auth/account_bridge.h"
#include "auth/sign_in_only_mode.h"
#include "platform/known_folders.h"
#include "platform/window_module.h"
#include "services/install_steps.h"

#ifdef VELMORA_WINDOW_LINKED
// Builds that link the window part in (the test launcher) call its entry directly.
extern "C" int velmora_window_main(int argc, char** argv, const char* account_dir);
#endif

namespace {

// Account modes answer exactly one compact document, without a line break, and exit 0.
int answer_account_mode(std::string_view document) {
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The launcher's own path is taken before the settlement below can rename an updated or restored
  // file over the running one.
  (void)velmora::platform::launcher_executable_path();
  std::vector<std::string> args(argv, argv + argc);
  const velmora::StartMode mode = velmora::select_start_mode(args);
  std::optional<std::filesystem::path> account_dir;
  if (mode != velmora::StartMode::normal) {
    // A caller that closes its end of the answer pipe early must not end the process with SIGPIPE:
    // the write fails, the failure is ignored, and the exit code stays 0.
    std::signal(SIGPIPE, SIG_IGN);
    account_dir = velmora::account_directory(args);
    if (!account_dir) return answer_account_mode(velmora::kMissingAccountDirectory);
    if (mode == velmora::StartMode::account_bridge) return velmora::run_account_bridge(*account_dir);
  } else if (auto data = velmora::resolve_data_folder(args, std::getenv("VELMORA_LAUNCHER_DATA_DIR"))) {
    // An update installation stopped part-way is finished or undone before the window part, which
    // it may have replaced, is loaded.
    (void)velmora::installer::settle_interrupted_installs(data->path);
  }
#ifdef VELMORA_WINDOW_LINKED
  velmora::Result<velmora::platform::WindowMain> window_main = &velmora_window_main;
#else
  auto window_main = velmora::platform::load_window_module();
#endif
  if (!window_main) {
    if (account_dir) return answer_account_mode(velmora::kSignInModeUnavailableDocument);
    std::fprintf(stderr, "Unable to start Velmora Launcher: %s\n", window_main.error().message.c_str());
    return 101;
  }
  return (*window_main)(argc, argv, account_dir ? account_dir->c_str() : nullptr);
}
