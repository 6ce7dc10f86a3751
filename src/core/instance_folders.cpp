#include "core/instance_folders.h"

#include <unistd.h>

#include "core/running_instances.h"
#include "core/store.h"
#include "platform/file_read.h"
#include "platform/fs.h"

namespace velmora {

Result<Profile> find_instance_profile(Store& store, std::string_view id) {
  auto profile = store.find_profile(id);
  if (!profile) return profile.error();
  if (!*profile) return error_from_message(kInstanceNotFound);
  return std::move(**profile);
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

Result<std::filesystem::path> open_instance_folder(Store& store, std::string_view id) {
  if (auto profile = find_instance_profile(store, id); !profile) return profile.error();
  auto data = store.data_folder();
  if (!data) return error_from_message("Data folder unavailable.");
  std::error_code ec;
  platform::create_private_directories(*data / "instances", ec);
  if (ec) return error_from_message("Unable to open instances folder.");
  auto instances = std::filesystem::canonical(*data / "instances", ec);
  if (ec) return error_from_message("Unable to open instances folder.");
  auto joined = instances / std::string(id);
  platform::create_private_directories(joined, ec);
  if (ec) return error_from_message("Unable to open instance.");
  auto folder = std::filesystem::canonical(joined, ec);
  if (ec) return error_from_message("Unable to open instance.");
  if (!path_within(folder, instances)) return error_from_message("Instance folder leaves the launcher directory.");
  return folder;
}

Result<platform::FileLock> acquire_instance_lock(const std::filesystem::path& instance_folder) {
  const auto path = instance_folder / kInstanceLockName;
  // Opening first tells "cannot open" apart from "held"; the file is never truncated.
  // A link, pipe or device planted at the lock's name is refused at once rather than followed or
  // waited on.
  auto fd = open_state_file(path, StateFileAccess::lock);
  if (!fd) return error_from_message("Unable to lock instance content.");
  ::close(*fd);
  auto lock = platform::try_lock_file(path);
  if (!lock || !*lock) return error_from_message(kInstanceLockBusy);
  return std::move(**lock);
}

bool instance_lock_held(const std::filesystem::path& instance_folder) {
  // Tests the lock without taking it, so a game starting at this instant is never turned away.
  auto held = platform::is_locked_by_other(instance_folder / kInstanceLockName);
  return held && *held;
}

}  // namespace velmora
