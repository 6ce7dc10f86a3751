// Process entry: the sign-in-only mode, the account bridge, or the normal start with the window.

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/start_modes.h"
#include "app/window_app.h"
#include "auth/account_bridge.h"
#include "auth/sign_in_only_mode.h"
#include "util/json_write.h"

namespace {

// Account modes answer exactly one compact document, without a line break, and exit 0.
int answer_account_mode(const std::string& document) {
  std::fwrite(document.data(), 1, document.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const velmora::StartMode mode = velmora::select_start_mode(args);
  if (mode != velmora::StartMode::normal) {
    auto dir = velmora::account_directory(args);
    if (!dir) return answer_account_mode(std::string(velmora::kMissingAccountDirectory));
    if (mode == velmora::StartMode::account_bridge) return velmora::run_account_bridge(*dir);
    if (!velmora::create_app_context()) return 101;
    return velmora::run_sign_in_only_mode(*dir, argc, argv);
  }
  if (!velmora::create_app_context()) return 101;
  return velmora::run_window_app(args, argc, argv);
}
