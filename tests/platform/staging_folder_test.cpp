#include "platform/staging_folder.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;

TEST(StagingFolder, DeletesOnlyRegularFilesDirectlyInside) {
  TempDir dir;
  const auto staging = dir / "staging";
  write_file(staging / "a.jar", "a");
  write_file(staging / ".hidden", "h");
  write_file(staging / "sub" / "inner.jar", "i");
  write_file(dir / "outside" / "precious.txt", "keep me");
  std::filesystem::create_directory_symlink(dir / "outside", staging / "folder-link");
  std::filesystem::create_symlink(dir / "outside" / "precious.txt", staging / "file-link");
  {
    StagingFolder guard(staging);
  }
  // The sub-folder and the links stay, so the folder stays too; the files are gone.
  EXPECT_TRUE(std::filesystem::exists(staging / "sub" / "inner.jar"));
  EXPECT_FALSE(std::filesystem::exists(staging / "a.jar"));
  EXPECT_FALSE(std::filesystem::exists(staging / ".hidden"));
  EXPECT_TRUE(std::filesystem::is_symlink(staging / "folder-link"));
  EXPECT_TRUE(std::filesystem::is_symlink(staging / "file-link"));
  EXPECT_EQ(test::read_file(dir / "outside" / "precious.txt"), "keep me");
}

TEST(StagingFolder, RemovesAFolderOfFilesUnlessKept) {
  TempDir dir;
  write_file(dir / "s1" / "x", "x");
  write_file(dir / "s2" / "y", "y");
  {
    StagingFolder removed(dir / "s1");
    StagingFolder kept(dir / "s2");
    kept.keep = true;
    StagingFolder moved(std::move(removed));  // clean-up runs once, from the new owner
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "s1"));
  EXPECT_TRUE(std::filesystem::exists(dir / "s2" / "y"));

  // A folder that is a link is not entered; missing folders are no error.
  write_file(dir / "real" / "z", "z");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  remove_staging_folder(dir / "link");
  remove_staging_folder(dir / "missing");
  EXPECT_TRUE(std::filesystem::exists(dir / "real" / "z"));
}

}  // namespace
}  // namespace velmora
