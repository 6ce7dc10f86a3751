#include "platform/window_module.h"

#include <dlfcn.h>

#include <string>

#include "platform/known_folders.h"

namespace velmora::platform {

Result<WindowMain> load_window_module(const std::filesystem::path& path) {
  // RTLD_LOCAL keeps the module's copy of the launcher code to itself.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    return error_from_message("The window part " + path.string() + " could not be loaded: " +
                              (why ? why : "unknown error") + ".");
  }
  void* entry = ::dlsym(module, kWindowMainSymbol);
  if (!entry) return error_from_message("The window part " + path.string() + " has no entry.");
  // The module's own copy of the launcher code would read /proc/self/exe only now, after the start
  // may have replaced the running file.
  if (void* adopt = ::dlsym(module, kLauncherPathSymbol)) {
    if (auto exe = launcher_executable_path()) reinterpret_cast<LauncherPathEntry>(adopt)(exe->c_str());
  }
  return reinterpret_cast<WindowMain>(entry);
}

Result<WindowMain> load_window_module() {
  auto exe = launcher_executable_path();
  if (!exe) return exe.error();
  return load_window_module(exe->parent_path() / kWindowModuleName);
}

}  // namespace velmora::platform
