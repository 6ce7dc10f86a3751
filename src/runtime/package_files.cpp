/*
 * Checks files by size and SHA-256, installs package archives below a release folder, and keeps
 * intact copies of Java packages in folders named by a digest of their file list. Installing and
 * copying take the same path for each file: validate the relative path, check that its existing
 * folders resolve inside the root, skip a destination that already matches, then write a staging
 * file, verify it and rename it. For the Java copies, open must come first because it takes the
 * lock and picks the files to hash; packages_installed fills in the answers through pointers, and
 * finish acts on them. The package table is shared by the process behind a mutex and handed out as
 * a read-only snapshot.
 */
#include "runtime/package_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "core/instance_folders.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "platform/file_read.h"
#include "util/hashing.h"
#include "util/parallel_work.h"
#include "runtime/zip_reader.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Bytes read per step while hashing (128 KiB); each hashing thread keeps one buffer of this size.
constexpr std::size_t kBlock = 131072;
constexpr std::string_view kJavaBusy = "Another launcher is preparing Java. Try again shortly.";

// Guards the g_packages pointer, not the table behind it. The table is const and reference
// counted, so a caller may go on using its snapshot without the lock after a replacement.
std::mutex g_packages_mutex;
std::shared_ptr<const PackageGroups> g_packages;

Error system_error(int number) { return error_from_message(io_error_text(number)); }
Error system_error(const std::error_code& ec) { return error_from_message(io_error_text(ec.value())); }

// Every existing folder from `start` up to (not including) `root` must resolve inside the
// canonical root; missing ones are skipped. Paths in `inside` were found inside by an earlier
// call of the same operation (the many files of one folder share their parents) and are added to.
// Only links are resolved: anything else lies where its parent resolves to, and every parent is
// looked at in turn.
Status check_parents_inside(fs::path start, const fs::path& root, const fs::path& canonical_root,
                            std::string_view leaves_text, std::set<fs::path>* inside = nullptr) {
  for (fs::path at = std::move(start); !at.empty(); at = at.parent_path()) {
    // Compares whole path components, so with root /r/a the walk stops at /r/a but not at /r/ab.
    // Starting from /r/a/b/c it looks at /r/a/b/c and /r/a/b.
    if (std::equal(at.begin(), at.end(), root.begin(), root.end())) break;
    if (inside && inside->count(at)) {
      // The parent of "/" is "/" itself, so without this test the walk would never end for a path
      // that does not lie below root.
      if (at == at.parent_path()) break;
      continue;
    }
    std::error_code ec;
    // The link itself is examined, not its target. A dangling link therefore does not count as
    // missing; it reaches canonical below and fails there.
    const auto type = fs::symlink_status(at, ec).type();
    if (type == fs::file_type::not_found) {
      if (at == at.parent_path()) break;
      continue;
    }
    const fs::path name = at.filename();
    // An empty name (trailing slash), "." and ".." do not name a child of the parent, so they are
    // resolved like links. A failed status query also goes to canonical, which then reports the
    // error.
    const bool plain = !ec && type != fs::file_type::symlink && !name.empty() && name != "." && name != "..";
    if (!plain) {
      const fs::path resolved = fs::canonical(at, ec);
      if (ec) return system_error(ec);
      if (!path_within(resolved, canonical_root)) return error_from_message(leaves_text);
    }
    // Reached only after the path has passed; missing paths are never remembered, because a later
    // step may create them.
    if (inside) inside->insert(at);
    if (at == at.parent_path()) break;
  }
  return {};
}

// Writes one archive entry to `staging`, checks its length and digest and renames it over
// `destination`.
Status verify_runtime_file(const ZipReader& zip, std::size_t index, const fs::path& staging, const File& file,
                           const fs::path& destination) {
  const auto& entry = zip.entries()[index];
  // One execute bit for anybody is enough for 0755, so an entry with mode 0744 becomes 0755 and
  // one with 0640 becomes 0644. An entry without a Unix mode gets 0644.
  const mode_t mode = entry.unixMode && (*entry.unixMode & 0111) != 0 ? 0755 : 0644;
  auto opened = open_state_file(staging, StateFileAccess::write);
  if (!opened) return error_from_message(file_failure_text(staging, opened.error()));
  const int fd = *opened;
  ::fchmod(fd, mode);
  Sha256State digest;
  std::uint64_t total = 0;
  Status streamed = zip.read(index, [&](std::string_view block) -> Status {
    total += block.size();
    // Tested before the block is hashed or written, so an entry that unpacks to more than its
    // declared size stops without its excess reaching the disk.
    if (total > file.size) return error_from_message("Runtime file exceeds its declared size.");
    digest.update(block);
    if (!platform::write_all(fd, block).ok()) return system_error(errno);
    return {};
  });
  // The contents are flushed before the rename; otherwise a crash could leave the final name
  // pointing at incomplete data.
  if (streamed && ::fsync(fd) != 0) streamed = system_error(errno);
  ::close(fd);
  // The descriptor is closed on success and failure alike, but the staging file stays behind on
  // failure; install_runtime_package removes it.
  if (!streamed) return streamed;
  // The streaming test catches only entries that are too long; one that ends early is caught here.
  if (total != file.size || digest.hex() != file.sha256) return error_from_message("Runtime file checksum mismatch.");
  std::error_code ec;
  fs::rename(staging, destination, ec);
  if (ec) return error_from_message("Close the running client before repairing its runtime: " + io_error_text(ec.value()));
  return {};
}

}  // namespace

// The embedded groups are copied into the table on the first call, unless
// set_distribution_packages has filled it before.
std::shared_ptr<const PackageGroups> distribution_packages() {
  std::lock_guard lock(g_packages_mutex);
  if (!g_packages) g_packages = std::make_shared<const PackageGroups>(embedded_manifest().groups);
  return g_packages;
}

// An empty optional installs a new table made from the embedded groups. Snapshots already handed
// out keep showing the earlier table.
void set_distribution_packages(std::optional<PackageGroups> packages) {
  std::lock_guard lock(g_packages_mutex);
  if (packages) g_packages = std::make_shared<const PackageGroups>(std::move(*packages));
  else g_packages = std::make_shared<const PackageGroups>(embedded_manifest().groups);
}

Result<std::optional<platform::FileLock>> try_runtime_lock(const fs::path& path) {
  // Opened here first so that a file that cannot be opened is told apart from a held lock.
  // A link, a pipe or a device in its place is refused without being followed or waited for and
  // named as such; any other failure gives the system's text.
  auto opened = open_state_file(path, StateFileAccess::lock);
  if (!opened) {
    const FileReadFailure& failure = opened.error();
    // For a directory, or when the kind of file is unknown, the system's text is used; any other
    // kind found gets the text that names it.
    const bool special = failure.found != fs::file_type::unknown && failure.found != fs::file_type::directory;
    return error_from_message(special ? file_failure_text(path, failure) : io_error_text(failure.os_error));
  }
  ::close(*opened);
  auto lock = platform::try_lock_file(path);
  // A failed attempt and a lock held elsewhere both give the same empty answer, so a caller cannot
  // tell them apart.
  if (!lock || !*lock) return std::optional<platform::FileLock>();
  return lock;
}

// The cheap tests run first: a wrong size is answered from the file's metadata, and only a file of
// the right size is read and hashed.
bool file_matches(const fs::path& path, std::uint64_t size, std::string_view sha256) {
  struct stat info {};
  // Testing for a regular file before opening matters because opening a pipe for reading could
  // wait for a writer.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) != size) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Sha256State digest;
  thread_local std::vector<char> block(kBlock);  // one per thread: the blocks are too large to allocate per file
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A signal may interrupt the read without any damage to the file, so the read is repeated
    // instead of counting as a mismatch.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return ok && digest.hex() == sha256;
}

bool package_installed(const fs::path& root, const Package& package, unsigned threads) {
  return packages_installed(root, {&package}, threads).front();
}

std::vector<bool> packages_installed(const fs::path& root, const std::vector<const Package*>& packages, unsigned threads,
                                     const std::vector<FileCheck>& also) {
  // Package files first, then the `also` files; `package` is npos for the latter.
  constexpr std::size_t kAlso = static_cast<std::size_t>(-1);
  // Exactly one of `file` and `check` is set: `file` for a package's own file, `check` for an
  // `also` file.
  struct Item {
    std::size_t package;
    const File* file;
    const FileCheck* check;
  };
  std::vector<Item> items;
  std::vector<std::uint64_t> sizes;
  for (std::size_t p = 0; p < packages.size(); ++p)
    for (const auto& file : packages[p]->files) {
      items.push_back(Item{p, &file, nullptr});
      sizes.push_back(file.size);
    }
  for (const auto& check : also) {
    items.push_back(Item{kAlso, nullptr, &check});
    sizes.push_back(check.size);
  }
  // Holds positions in `items`, which works because `sizes` is filled in the same order. Both
  // lists must grow together.
  const auto order = largest_first(sizes);
  std::vector<std::atomic<bool>> damaged(packages.size());
  std::atomic<std::size_t> damaged_count{0};
  (void)run_until_first_failure(items.size(), threads, [&](std::size_t at) {
    const Item& item = items[order[at]];
    if (item.package == kAlso) {
      const FileCheck& check = *item.check;
      *check.answer = file_matches(check.path, check.size, check.sha256) ? kFileIntact : kFileDamaged;
      // A damaged `also` file is reported only through its answer; returning true keeps it from
      // stopping the run.
      return true;
    }
    if (damaged[item.package].load()) return true;
    // A path that fails validation counts as a damaged file, so the package is reported as not
    // installed.
    auto relative = validate_runtime_path(item.file->path);
    if (relative && file_matches(root / *relative, item.file->size, item.file->sha256)) return true;
    // Two threads may find damage in the same package at once. The exchange lets only the first of
    // them count it, so damaged_count is a number of packages, not files.
    if (damaged[item.package].exchange(true)) return true;
    // Returning false ends the run. With two packages the first damaged one gives 1 < 2 and work
    // goes on, the second gives 2 < 2 and it stops. With no packages this is never reached, so
    // every `also` file is hashed.
    return ++damaged_count < packages.size();
  });
  std::vector<bool> installed;
  for (const auto& flag : damaged) installed.push_back(!flag.load());
  return installed;
}

// The archive must match the package list one to one. Equal counts, no unknown name and no
// repeated name together prove that no file is missing. A failure partway leaves the files already
// renamed in place, and the next run skips them as intact.
Status install_runtime_package(const fs::path& root, const fs::path& archive, const Package& package) {
  if (!file_matches(archive, package.size, package.sha256))
    return error_from_message("Runtime package checksum mismatch.");
  auto zip = ZipReader::open(archive);
  if (!zip) return zip.error();
  if (zip->entries().size() != package.files.size()) return error_from_message("Runtime package file list mismatch.");
  // The keys are views into package.files, which must stay unchanged while the map is used.
  std::map<std::string_view, const File*> expected;
  for (const auto& file : package.files) expected.emplace(file.path, &file);
  std::set<std::string> seen;
  std::error_code ec;
  // The root must already exist, since canonical fails on a missing path.
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return system_error(ec);

  for (std::size_t i = 0; i < zip->entries().size(); ++i) {
    const ZipEntry& entry = zip->entries()[i];
    auto found = expected.find(entry.name);
    if (found == expected.end()) return error_from_message("Unexpected runtime package file.");
    const File& file = *found->second;
    const bool link = entry.unixMode && (*entry.unixMode & S_IFMT) == S_IFLNK;
    if (!seen.insert(entry.name).second || entry.folder || link || entry.size != file.size)
      return error_from_message("Invalid runtime package entry.");
    auto relative = validate_runtime_path(file.path);
    if (!relative) return relative.error();
    const fs::path destination = root / *relative;
    // Must run before the folders are created below, or a linked parent could lead them outside
    // the root.
    if (auto inside = check_parents_inside(destination.parent_path(), root, canonical_root,
                                           "Runtime path leaves its cache.");
        !inside)
      return inside;
    if (file_matches(destination, file.size, file.sha256)) continue;
    if (!destination.has_parent_path()) return error_from_message("Invalid runtime destination.");
    platform::create_private_directories(destination.parent_path(), ec);
    if (ec) return system_error(ec);
    // Replaces the extension, so a.dll and a.exe would both stage as a.install-part. That works
    // because the files are written one after another.
    const fs::path staging = fs::path(destination).replace_extension("install-part");
    if (auto written = verify_runtime_file(*zip, i, staging, file, destination); !written) {
      fs::remove(staging, ec);
      return written;
    }
  }
  return {};
}

// Sorting makes the digest independent of the list's order. Any change to the bytes fed in here
// changes the folder name that java_package_folder derives, so existing copies would no longer be
// found.
std::string java_package_digest(const std::vector<File>& files) {
  std::vector<const File*> sorted;
  for (const auto& file : files) sorted.push_back(&file);
  std::stable_sort(sorted.begin(), sorted.end(), [](const File* a, const File* b) { return a->path < b->path; });
  Sha256State digest;
  for (const File* file : sorted) {
    digest.update(file->path);
    // The length is given explicitly because a view made from the bare literal would be empty. The
    // zero byte marks where the path ends.
    digest.update(std::string_view("\0", 1));
    char size[8];
    // Shifting makes the byte order the same on every machine: a size of 300 (0x012C) gives 2C 01
    // followed by six zero bytes.
    for (int i = 0; i < 8; ++i) size[i] = static_cast<char>((file->size >> (8 * i)) & 0xFF);
    digest.update(std::string_view(size, 8));
    digest.update(file->sha256);
  }
  return digest.hex();
}

// The folder lies beside the cache, so /r/one and /r/two share /r/java-packages/<digest> when
// their file lists are the same.
Result<fs::path> java_package_folder(const fs::path& cache, const std::vector<File>& files) {
  const std::string digest = java_package_digest(files);
  if (!cache.has_parent_path() || cache.parent_path() == cache) return error_from_message("Invalid runtime cache.");
  return cache.parent_path() / "java-packages" / digest;
}

Result<fs::path> java_for_package(const fs::path& cache, std::uint64_t major) {
  const std::string_view java = major == 25 ? "fabric/java-25/bin/java.exe" : "native-1.21.11/java/bin/java.exe";
  const std::string group = major == 25 ? "java25" : "java21";
  // Only the folder named after the current release id uses the separate Java copies; for any
  // other name, Java is looked up inside that folder itself.
  if (cache.filename() != distribution_release_id()) return validate_runtime_folder(cache, java);
  auto packages = distribution_packages();
  auto found = packages->find(group);
  if (found == packages->end()) return error_from_message("Missing Java package.");
  auto folder = java_package_folder(cache, found->second.files);
  if (!folder) return folder.error();
  return validate_runtime_folder(*folder, java);
}

// Once the lock is taken, each error return destroys the object and so gives up the lock.
Result<std::unique_ptr<JavaPackageCopies>> JavaPackageCopies::open(const fs::path& release, const Package& package) {
  std::unique_ptr<JavaPackageCopies> copies(new JavaPackageCopies(release, package));
  auto folder = java_package_folder(release, package.files);
  if (!folder) return folder.error();
  copies->folder_ = std::move(*folder);
  std::error_code ec;
  platform::create_private_directories(copies->folder_, ec);
  if (ec) return system_error(ec);
  auto lock = try_runtime_lock(copies->folder_ / ".prepare.lock");
  if (!lock) return lock.error();
  if (!*lock) return error_from_message(kJavaBusy);
  copies->lock_ = std::move(**lock);
  copies->canonical_folder_ = fs::canonical(copies->folder_, ec);
  if (ec) return system_error(ec);

  // The copies finish reaches: those before the first file whose path is refused. Only finish
  // writes, so the answers found for them stay true until it runs.
  for (const auto& file : package.files) {
    auto relative = validate_runtime_path(file.path);
    // Not an error yet: finish meets the same path again and reports it after handling the files
    // before it.
    if (!relative) break;
    fs::path destination = copies->folder_ / *relative;
    if (!check_parents_inside(destination, copies->folder_, copies->canonical_folder_, "Java path leaves its cache.",
                              &copies->inside_))
      break;
    copies->destinations_.push_back(std::move(destination));
  }
  // Sized once and never resized, because checks hands out pointers to its elements.
  copies->answers_.assign(copies->destinations_.size(), kFileUnchecked);
  return copies;
}

std::vector<FileCheck> JavaPackageCopies::checks() {
  std::vector<FileCheck> checks;
  for (std::size_t at = 0; at < destinations_.size(); ++at) {
    // destinations_ covers an unbroken run from the start of package_.files, so the same index
    // fits both.
    const File& file = package_.files[at];
    checks.push_back(FileCheck{destinations_[at], file.size, file.sha256, &answers_[at]});
  }
  return checks;
}

Status JavaPackageCopies::finish() {
  const auto& files = package_.files;
  std::error_code ec;
  for (std::size_t at = 0; at < files.size(); ++at) {
    const File& file = files[at];
    auto relative = validate_runtime_path(file.path);
    if (!relative) return relative.error();
    const fs::path source = release_ / *relative;
    const fs::path destination = folder_ / *relative;
    if (auto within = check_parents_inside(destination, folder_, canonical_folder_, "Java path leaves its cache.", &inside_);
        !within)
      return within;
    // Files past the ones open accepted have no answer and count as unchecked.
    const char known = at < answers_.size() ? answers_[at] : kFileUnchecked;
    // A copy known to be damaged is not hashed again but goes straight to being replaced.
    if (known == kFileIntact || (known == kFileUnchecked && file_matches(destination, file.size, file.sha256))) continue;
    // The source is verified before anything is written, so a damaged release file cannot displace
    // the copy in the folder.
    if (!file_matches(source, file.size, file.sha256)) return error_from_message("Java source integrity check failed.");
    if (!destination.has_parent_path()) return error_from_message("Invalid Java destination.");
    platform::create_private_directories(destination.parent_path(), ec);
    if (ec) return system_error(ec);
    const fs::path staging = fs::path(destination).replace_extension("java-part");
    if (auto copied = platform::copy_file(source, staging); !copied) return copied.error();
    // The staging copy is hashed too, since the copying itself may go wrong after the source was
    // found intact.
    if (!file_matches(staging, file.size, file.sha256)) {
      fs::remove(staging, ec);
      return error_from_message("Java cache integrity check failed.");
    }
    fs::rename(staging, destination, ec);
    if (ec) return error_from_message("Close Minecraft before repairing Java: " + io_error_text(ec.value()));
  }
  return {};
}

Status prepare_java_package(const fs::path& release, const Package& package, unsigned threads) {
  auto copies = JavaPackageCopies::open(release, package);
  // The returned list is empty because no packages are passed; the results arrive in the object's
  // answers, which finish reads next.
  if (!copies) return copies.error();
  (void)packages_installed(release, {}, threads, (*copies)->checks());
  return (*copies)->finish();
}

}  // namespace velmora
