#include "platform/atomic_file.h"

#include <string>
#include <system_error>

#include "platform/file_read.h"
#include "platform/fs.h"

namespace velmora {

std::filesystem::path staging_path_for(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  name += ".tmp";
  return target.parent_path() / name;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // A bare root, an empty path or a path ending in a separator names no file to replace.
  if (target.empty() || !target.has_filename()) return error_from_message("Invalid account storage.");

  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    if (auto made = platform::create_directories(parent); !made)
      return error_from_message("Account folder could not be created: " + made.error().message);
  }

  const std::filesystem::path staging = staging_path_for(target);
  // Something other than a file in the staging file's place (a pipe, a link, a device) is never
  // opened; the text says which file is in the way.
  std::error_code ec;
  const auto staged = std::filesystem::symlink_status(staging, ec).type();
  if (!ec && staged != std::filesystem::file_type::regular && staged != std::filesystem::file_type::not_found) {
    FileReadFailure in_the_way{FileReadError::unreadable, 0, staged};
    return error_from_message("Accounts could not be saved: " + file_failure_text(staging, in_the_way));
  }
  Status written = platform::write_file(staging, bytes, /*flush=*/true);
  if (written) written = platform::rename_replace(staging, target);
  if (!written) return error_from_message("Accounts could not be saved: " + written.error().message);

  // The rename is done and the new content is in place; making the folder entry durable is a best
  // effort whose failure changes nothing the caller could act on.
  (void)platform::sync_folder(parent);
  return {};
}

}  // namespace velmora
