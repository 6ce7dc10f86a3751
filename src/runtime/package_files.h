#pragma once
// The file work behind the launcher's own packages: integrity of single files and of installed
// packages, installing a downloaded package archive into the release folder, and the copies of
// the Java packages in folders of their own (<runtimes>/java-packages/<digest>/) that games run
// from. Files are written to a staging file beside their destination, verified and renamed over
// it; an intact destination is never rewritten. Everything here blocks.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"
#include "runtime/distribution.h"
#include "util/result.h"

namespace velmora {

using PackageGroups = std::map<std::string, Package>;

// This release's packages by group name: the embedded manifest's groups unless replaced.
std::shared_ptr<const PackageGroups> distribution_packages();
// Replaces the packages for the whole process (tests bring packages they generated themselves);
// nothing puts the embedded manifest's groups back.
void set_distribution_packages(std::optional<PackageGroups> packages);

// Takes a runtime lock file (created when missing) without waiting: the system error text when
// the file cannot be opened, nothing when the lock is held elsewhere or cannot be taken.
Result<std::optional<platform::FileLock>> try_runtime_lock(const std::filesystem::path& path);

// True when `path` is a regular file (links followed) of exactly `size` bytes whose SHA-256, as 64
// lowercase hex digits, equals `sha256` byte for byte. Any problem answers false.
bool file_matches(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256);

// True when every file of the package is intact below `root` (also for an empty list). Up to
// `threads` files are hashed at once, the largest first; the first damaged file stops the others.
bool package_installed(const std::filesystem::path& root, const Package& package, unsigned threads = 1);

// A file checked in the same pass as the packages' own files, by its full path; the answer is
// written to `*answer` (kFileIntact or kFileDamaged) once the file is hashed.
struct FileCheck {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string_view sha256;
  char* answer = nullptr;
};
inline constexpr char kFileUnchecked = 0;
inline constexpr char kFileIntact = 1;
inline constexpr char kFileDamaged = 2;

// package_installed for several packages in one go, one answer per package in order: the files of
// all of them and the `also` files share the `threads` threads, the largest first, so that the
// biggest file is hashed while the many small ones are checked beside it. A package's remaining
// files are skipped once one of its files is found damaged; once every package is found damaged,
// the `also` files not reached yet stay unanswered.
std::vector<bool> packages_installed(const std::filesystem::path& root, const std::vector<const Package*>& packages,
                                     unsigned threads, const std::vector<FileCheck>& also = {});

// Installs every entry of the archive below `root`, leaving intact files untouched.
// "Runtime package checksum mismatch.", "Runtime package file list mismatch.",
// "Unexpected runtime package file.", "Invalid runtime package entry.", "Invalid runtime file path.",
// "Runtime path leaves its cache.", "Invalid runtime destination.",
// "Runtime file exceeds its declared size.", "Runtime file checksum mismatch.",
// "Close the running client before repairing its runtime: <error>", the archive reader's and
// the system's error texts.
Status install_runtime_package(const std::filesystem::path& root, const std::filesystem::path& archive,
                               const Package& package);

// SHA-256 over the files sorted by path: each path, a zero byte, its size as 8 bytes little-endian
// and its sha256 text. 64 lowercase hex digits.
std::string java_package_digest(const std::vector<File>& files);
// <parent of cache>/java-packages/<digest>; "Invalid runtime cache." when the cache has no parent.
Result<std::filesystem::path> java_package_folder(const std::filesystem::path& cache, const std::vector<File>& files);
// The canonical java.exe of the Java package for a major version (java25 for 25, java21 for any
// other). "Missing Java package." or the texts of java_package_folder and validate_runtime_folder.
Result<std::filesystem::path> java_for_package(const std::filesystem::path& cache, std::uint64_t major);

// Makes the package's Java folder hold intact copies of its files from `release`, under the
// folder's .prepare.lock. "Another launcher is preparing Java. Try again shortly.",
// "Java path leaves its cache.", "Java source integrity check failed.", "Invalid Java destination.",
// "Java cache integrity check failed.", "Close Minecraft before repairing Java: <error>",
// "Invalid runtime file path." and system error texts.
// The copies already in the folder are hashed up to `threads` at once, the largest first, before
// the files are gone through in list order.
Status prepare_java_package(const std::filesystem::path& release, const Package& package, unsigned threads = 1);

// prepare_java_package in two steps, so that the copies already in the folder can be hashed in a
// pass of the caller's beside other files: open takes the folder's lock and finds the copies to
// look at, `checks` names them, and finish goes through the files in list order, taking the
// answers the checks got (a copy left unchecked is hashed then). The lock is held until the
// object is gone; nothing is written before finish.
class JavaPackageCopies {
 public:
  // The texts of prepare_java_package up to its lock. `package` must outlive the object.
  static Result<std::unique_ptr<JavaPackageCopies>> open(const std::filesystem::path& release, const Package& package);
  // The copies to hash; their answers go to this object, which must outlive them.
  std::vector<FileCheck> checks();
  // The remaining texts of prepare_java_package.
  Status finish();

 private:
  JavaPackageCopies(const std::filesystem::path& release, const Package& package) : release_(release), package_(package) {}

  std::filesystem::path release_;
  const Package& package_;
  std::filesystem::path folder_;
  std::filesystem::path canonical_folder_;
  platform::FileLock lock_;
  std::set<std::filesystem::path> inside_;           // paths found inside the Java folder
  std::vector<std::filesystem::path> destinations_;  // of the files before the first refused path
  std::vector<char> answers_;                        // kFileUnchecked, kFileIntact or kFileDamaged
};

}  // namespace velmora
