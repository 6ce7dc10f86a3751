#pragma once
// Everything the start of a client prepared from official version metadata needs (every runtime
// kind but "native"), and what a preparation is given. A plan is moved, never copied: it owns the
// instance's content lock until the start has ended.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/launch_content.h"
#include "core/profile.h"
#include "platform/file_lock.h"
#include "runtime/runtime_downloads.h"

namespace velmora {

struct LoaderLaunchPlan {
  std::filesystem::path java;                   // the Java program that runs the game
  std::vector<std::filesystem::path> classpath;  // the instance guard's jar first
  std::filesystem::path assetsRoot;              // holds indexes/ and objects/
  std::string assetIndex;
  std::filesystem::path runtimeFolder;           // the version cache folder; natives/ inside it
  std::string mainClass;                         // the real main class, run by the instance guard
  std::vector<std::string> jvmArguments;         // final
  std::vector<std::string> extraGameArguments;   // final
  std::vector<std::string> gameArguments;        // templates holding launch placeholders
  platform::FileLock contentLock;                // held for the plan's whole life
};

// The inputs of one preparation.
struct ClientPreparation {
  std::filesystem::path dataFolder;
  std::filesystem::path release;  // the runtime cache's release folder
  Profile profile;
  std::uint8_t concurrentDownloads = 5;
  ProgressReport report;          // "launch-progress" of the instance
  const LaunchContent& content;   // the instance's installed-content checks
};

}  // namespace velmora
