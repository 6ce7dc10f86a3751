#pragma once
// A fresh folder under the system temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; throws when it cannot be read (tests only).
std::string read_file(const std::filesystem::path& path);
// Writes a whole file, creating its folder; throws on failure (tests only).
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::test
