/*
 * Reads, hashes, copies and replaces files for the installer, guarding against half-written
 * results. write_whole fills a staging file, syncs it and renames it over the target through
 * move_into_place, which then syncs the folder, so the final name holds either the old content or
 * the complete new one. copy_synced syncs only the copied file; syncing the folder is left to the
 * move or removal functions.
 */
#include "services/install_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "util/hashing.h"

namespace velmora::installer {
namespace {

constexpr std::size_t kBlock = 65'536;

// Opens a regular file for reading, never through a link and never waiting on a pipe.
Result<int> open_regular(const std::filesystem::path& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return file_error("Unable to read", path);
  // Examines the opened descriptor, not the path, so the type and identity belong to the very file
  // that is read.
  if (::fstat(fd, &info) != 0) {
    // Saved first because close may overwrite errno.
    const int why = errno;
    ::close(fd);
    return file_error("Unable to read", path, why);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return error_from_message(path.string() + " is not a regular file.");
  }
  return fd;
}

// Hands the rest of the open file `fd` (read from `path`) to `chunk`, a block at a time.
Status read_blocks(int fd, const std::filesystem::path& path, const std::function<void(std::string_view)>& chunk) {
  char block[kBlock];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file_error("Unable to read", path);
    if (n == 0) return {};
    chunk(std::string_view(block, static_cast<std::size_t>(n)));
  }
}

// Writes all of `bytes` to the open file `fd` (written to `path`).
Status write_bytes(int fd, const std::filesystem::path& path, std::string_view bytes) {
  // A write may take only part: if 40,000 of 65,536 bytes go out, the next round starts at offset
  // 40,000 with 25,536 left.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so EIO stands in; going on instead could loop forever.
    if (w <= 0) return file_error("Unable to write", path, w < 0 ? errno : EIO);
    done += static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

// The suffix keeps the new file in the target's folder, where a rename can replace the target.
std::filesystem::path velm_new(const std::filesystem::path& target) { return target.string() + ".velm-new"; }

Error file_error(const char* what, const std::filesystem::path& path, int error_number) {
  return error_from_message(platform::path_error_text(what, path, error_number));
}

// Device, inode and modification time together show whether a path still holds the same unmodified
// file. The time is in nanoseconds: 1 s and 5 ns give 1,000,000,005.
Identity identity_of(const struct stat& info) {
  return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Result<Digest> digest_of(const std::filesystem::path& path) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) return fd.error();
  Sha256State digest;
  const Status read = read_blocks(*fd, path, [&](std::string_view block) { digest.update(block); });
  ::close(*fd);
  if (!read) return read.error();
  if (!digest) return error_from_message("Unable to compute the SHA-256 of " + path.string() + ".");
  // The identity was taken before the content was read, so a later change to the file normally
  // shows as a different modification time.
  return Digest{digest.hex(), identity_of(info)};
}

Result<std::optional<std::string>> read_text(const std::filesystem::path& path) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) {
    // An absent file is a success with no text, unlike an empty file, which gives an empty string.
    // If something is there, or the look itself fails, the open error stands.
    auto seen = platform::look_at(path);
    if (seen && !*seen) return std::optional<std::string>();
    return fd.error();
  }
  std::string text;
  const Status read = read_blocks(*fd, path, [&](std::string_view block) { text.append(block); });
  ::close(*fd);
  if (!read) return read.error();
  return std::optional<std::string>(std::move(text));
}

Status copy_synced(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode) {
  struct stat info {};
  auto in = open_regular(from, info);
  if (!in) return in.error();
  // The source is already open here, so a missing source does not cost the old target. Unlinking
  // makes the copy a new file, and a process still using the old one keeps its content.
  if (::unlink(to.c_str()) != 0 && !platform::means_absent(errno)) {
    const int why = errno;
    ::close(*in);
    return file_error("Unable to replace", to, why);
  }
  // The file stays private to its owner until the content is complete; fchmod then sets the final
  // mode regardless of the umask.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const int why = errno;
    ::close(*in);
    return file_error("Unable to create", to, why);
  }
  Status written;
  Status result = read_blocks(*in, from, [&](std::string_view block) {
    // The callback cannot stop the read, so the first write error is kept and later blocks are
    // passed over.
    if (written) written = write_bytes(out, to, block);
  });
  if (result) result = written;
  if (result && ::fchmod(out, mode) != 0) result = file_error("Unable to set the permissions of", to);
  // Synced after fchmod so that the mode is covered as well as the content.
  if (result && ::fsync(out) != 0) result = file_error("Unable to write", to);
  ::close(*in);
  // Some file systems report a failed write only at close; an earlier error takes precedence.
  // After a failure the partial copy stays at the target path, and the next call removes it.
  if (::close(out) != 0 && result) result = file_error("Unable to write", to);
  return result;
}

Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return file_error("Unable to replace", to);
  // Without this sync a power loss could undo the rename. If it fails, an error is returned
  // although the new file is already in place.
  if (auto synced = platform::sync_folder(to.parent_path()); !synced) {
    return error_from_message("Unable to replace " + to.string() + ": " + synced.error().message);
  }
  return {};
}

Status remove_synced(const std::filesystem::path& path) {
  // An absent file counts as deleted, and the folder is then not synced.
  if (::unlink(path.c_str()) != 0) return platform::means_absent(errno) ? Status{} : file_error("Unable to delete", path);
  if (auto synced = platform::sync_folder(path.parent_path()); !synced) {
    return error_from_message("Unable to delete " + path.string() + ": " + synced.error().message);
  }
  return {};
}

Status write_whole(const std::filesystem::path& path, std::string_view text) {
  const auto staging = staging_path_for(path);
  if (::unlink(staging.c_str()) != 0 && !platform::means_absent(errno)) return file_error("Unable to replace", staging);
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return file_error("Unable to create", staging);
  Status written = write_bytes(fd, staging, text);
  if (written && ::fsync(fd) != 0) written = file_error("Unable to write", staging);
  // An interrupted close is no failure, since fsync has already put the content on disk.
  if (::close(fd) != 0 && written && errno != EINTR) written = file_error("Unable to write", staging);
  if (written) written = move_into_place(staging, path);
  // When only the folder sync failed, the staging name is already gone and this unlink finds
  // nothing.
  if (!written) ::unlink(staging.c_str());
  return written;
}

}  // namespace velmora::installer
