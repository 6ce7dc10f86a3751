#pragma once
// A folder an operation fills before it moves the result into place, cleaned up when the
// operation lets go of it, whether it succeeded, failed or was cancelled.

#include <filesystem>

namespace velmora {

// Unless `keep` is set: deletes the regular files directly inside `folder` (never sub-folders or
// symbolic links, which are not followed), then removes the folder if it is now empty. Every
// failure is ignored.
void remove_staging_folder(const std::filesystem::path& folder, bool keep = false);

class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path folder) : path_(std::move(folder)) {}
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { remove_staging_folder(path_, keep); }

  const std::filesystem::path& path() const { return path_; }

  // Set when the folder must outlive the operation (for instance it holds the only copy of files).
  bool keep = false;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora
