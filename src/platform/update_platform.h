#pragma once
// What a launcher update names of this platform: the platform its manifests are published for,
// the installer program kept beside the launcher, and the files the launcher cannot run without.

#include <string_view>

namespace velmora::platform {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
// The installer that replaces the launcher's files once the launcher has exited.
inline constexpr std::string_view kUpdateInstallerName = "velmora-update-installer";
// The name the stage folder runs its copy of the installed installer under, so that an update may
// bring a new installer (staged under the installer's own name) without the two meeting.
inline constexpr std::string_view kStagedInstallerName = "install-runner";
// The window part loaded by the launcher; an update must bring it along with the executable.
inline constexpr std::string_view kLauncherWindowModule = "velmora-launcher-window.so";

}  // namespace velmora::platform
