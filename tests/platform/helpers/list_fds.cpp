// Test helper: prints the target of every open descriptor, one per line.
#include <filesystem>
#include <iostream>
#include <system_error>

int main() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    std::cout << entry.path().filename().string() << " " << std::filesystem::read_symlink(entry.path(), link_ec).string()
              << "\n";
  }
  return ec ? 1 : 0;
}
