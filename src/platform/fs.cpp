/*
 * Writes, copies, renames, flushes and lists files through plain system calls, mostly turning
 * errno into a sentence that names the path. write_file and copy_file open their target with
 * open_state_file, which empties it, and push the bytes through write_all. Replacing a file
 * durably takes three calls in order: write_file with flush on a staging file, rename_replace,
 * then sync_folder. The two create_private functions report through an error_code instead and also
 * tell whether the folder is new.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/file_read.h"
#include "platform/presence.h"

namespace velmora::platform {
namespace {

// "Cannot rename to /d/x.json: Is a directory (os error 21)."
Error system_error_text(std::string_view what, const std::filesystem::path& path, int err) {
  return error_from_message(std::string(what) + " " + path.string() + ": " + io_error_text(err) + ".");
}

}  // namespace

// The error text carries no path, since only the descriptor is known here; write_file adds the
// name.
Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_from_message(io_error_text(errno));
    }
    // Without this a zero return would loop forever, as `left` would not shrink.
    if (n == 0) return error_from_message("write accepted no bytes");
    // A write may be partial: of 10 bytes with 4 accepted, the next round offers the last 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  auto opened = open_state_file(path, StateFileAccess::write);
  if (!opened) return error_from_message(file_failure_text(path, opened.error()));
  const int fd = *opened;
  Status st = write_all(fd, bytes);
  if (!st) st = error_from_message("Cannot write " + path.string() + ": " + st.error().message + ".");
  // The first failure is the one reported, so a failed write skips the flush and a later close
  // error does not replace it.
  if (st && flush && ::fsync(fd) != 0) st = system_error_text("Cannot flush", path, errno);
  // close() can report a delayed write error; it must not be retried on EINTR (the fd is gone).
  if (::close(fd) != 0 && st && errno != EINTR) st = system_error_text("Cannot close", path, errno);
  return st;
}

Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  int source;
  do {
    // The source may be a symbolic link, unlike the target. O_NONBLOCK keeps a named pipe from
    // stalling the open until a writer comes; the check below then refuses it.
    source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (source < 0 && errno == EINTR);
  if (source < 0) return system_error_text("Cannot open", from, errno);
  struct stat st {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(source);
    return error_from_message(from.string() + " is not a regular file.");
  }
  auto opened = open_state_file(to, StateFileAccess::write);
  if (!opened) {
    ::close(source);
    return error_from_message(file_failure_text(to, opened.error()));
  }
  const int target = *opened;
  Status result;
  char block[65'536];
  for (;;) {
    const ssize_t n = ::read(source, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = system_error_text("Cannot read", from, errno);
    // Ends the loop both at end of file, with `result` still good, and after a read error.
    if (n <= 0) break;
    if (result = write_all(target, std::string_view(block, static_cast<std::size_t>(n))); !result) break;
  }
  // Set last and through the descriptor: a newly created target stays private while it fills, the
  // umask does not apply, and writing cannot clear set-user-ID bits afterwards.
  if (result && ::fchmod(target, st.st_mode & 07777) != 0) result = system_error_text("Cannot set the mode of", to, errno);
  ::close(source);
  if (::close(target) != 0 && result && errno != EINTR) result = system_error_text("Cannot close", to, errno);
  return result;
}

Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return system_error_text("Cannot rename to", to, errno);
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel tests for an existing target and renames in one step, so nothing can slip in
  // between; an existing target fails with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return system_error_text("Cannot rename to", to, errno);
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  // The parent path of a bare file name is empty and means the current folder.
  const std::filesystem::path& dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_error_text("Cannot open folder", dir, errno);
  Status st;
  if (::fsync(fd) != 0) st = system_error_text("Cannot flush folder", dir, errno);
  ::close(fd);
  return st;
}

Status create_directories(const std::filesystem::path& folder) {
  // Missing folders are made private (0700): they hold the launcher's state, which is this user's
  // alone. Folders that exist keep their permissions.
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b". EEXIST also comes back for a plain file, which
    // the check after the loop catches.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
      return error_from_message(made.string() + " cannot be created: " + io_error_text(errno) + ".");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return error_from_message(folder.string() + " is not a folder.");
  return {};
}

bool create_private_directory(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  const int err = errno;
  if (err == EEXIST) {
    // An existing folder is a success that answers false with `ec` clear; anything else at the
    // path sets `ec`.
    if (!std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  ec.assign(err, std::generic_category());
  return false;
}

bool create_private_directories(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  if (folder.empty()) return false;
  bool made = false;
  std::filesystem::path step;
  // Normalizing first means "a/../b" creates only "b"; a trailing slash leaves an empty last part,
  // skipped below.
  for (const auto& part : folder.lexically_normal()) {
    if (part.empty()) continue;
    step /= part;
    // Overwritten at each step, so the answer speaks of the last folder alone.
    made = create_private_directory(step, ec);
    if (ec) return false;
  }
  return made;
}

Result<std::vector<std::string>> list_folder_entries(int dir, const std::filesystem::path& shown) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so a duplicate is used and `dir` stays open for
  // the caller. Both share one read position, hence the rewind before reading.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return error_from_message(path_error_text("Unable to list", shown, errno));
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    return error_from_message(path_error_text("Unable to list", shown, error));
  }
  ::rewinddir(listing);
  for (;;) {
    // readdir answers null at the end and on failure alike; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir can change it.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return error_from_message(path_error_text("Unable to list", shown, error));
  return names;
}

std::vector<std::string> folder_entry_names(int dir) {
  // A failed listing looks the same as an empty folder here; list_folder_entries keeps the two
  // apart.
  auto names = list_folder_entries(dir, {});
  return names ? std::move(*names) : std::vector<std::string>{};
}

}  // namespace velmora::platform
