#pragma once
// The content lock of an instance folder (.velmora-content.lock): whoever changes or checks the
// installed content holds it, so that launchers sharing a data folder take turns.

#include <filesystem>
#include <string_view>

#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kContentLockFile = ".velmora-content.lock";
inline constexpr std::string_view kContentLockUnavailable = "Unable to lock content management.";
inline constexpr std::string_view kContentLockBusy = "Another launcher is changing this instance's content.";

// Takes the lock without waiting, creating the file when missing; dropping the lock releases it.
Result<platform::FileLock> lock_instance_content(const std::filesystem::path& instance_folder);

}  // namespace velmora
