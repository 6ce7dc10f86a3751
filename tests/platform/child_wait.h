#pragma once
// Small aids for tests that start helper programs.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace velmora::test {

#ifdef VELMORA_TEST_HELPER_DIR
inline std::string helper_program(const std::string& name) { return std::string(VELMORA_TEST_HELPER_DIR) + "/" + name; }
#endif

// Polls `done` every 10 ms until it is true or `limit` has passed; answers its last value.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool wait_for_file(const std::filesystem::path& path) {
  return wait_until([&] { return std::filesystem::exists(path); });
}

}  // namespace velmora::test
