#pragma once
// A folder tree an operation assembles before it moves the tree into place: removed whole when
// the operation lets go of it without having moved it, whether it failed, threw or was stopped.

#include <filesystem>

namespace velmora::platform {

// Removes the folder and everything below it. Links met on the way are removed themselves, never
// followed; a link at `folder` itself is only unlinked. Every failure is ignored.
void remove_folder_tree(const std::filesystem::path& folder);

class StagingTree {
 public:
  explicit StagingTree(std::filesystem::path folder) : path_(std::move(folder)) {}
  StagingTree(const StagingTree&) = delete;
  StagingTree& operator=(const StagingTree&) = delete;
  ~StagingTree() {
    if (!released_) remove_folder_tree(path_);
  }

  const std::filesystem::path& path() const { return path_; }
  // The tree was moved away and is no longer this guard's to remove.
  void release() { released_ = true; }

 private:
  std::filesystem::path path_;
  bool released_ = false;
};

}  // namespace velmora::platform
