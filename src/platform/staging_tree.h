#pragma once
// A folder tree an operation assembles before it moves the tree into place: removed whole when
// the operation lets go of it without having moved it, whether it failed, threw or was stopped.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace velmora::platform {

// Removes everything inside the folder open at `dir` but the entry named `keep`; links met on the
// way are removed themselves, never followed. It goes on past a failure and answers the first
// one ("Unable to remove <path>: <reason>."); `shown` is the folder's path, for the texts. `dir`
// stays open.
Status empty_open_folder(int dir, const std::filesystem::path& shown, std::string_view keep = {});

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
