/*
 * Tries the content lock once, without waiting, and tells a failed attempt apart from a lock
 * already held.
 */
#include "core/launch_content.h"

namespace velmora {

Result<platform::FileLock> lock_instance_content(const std::filesystem::path& instance_folder) {
  auto lock = platform::try_lock_file(instance_folder / kContentLockName);
  if (!lock) return error_from_message(kContentLockUnavailable);
  if (!*lock) return error_from_message(kContentLockBusy);
  return std::move(**lock);
}

}  // namespace velmora
