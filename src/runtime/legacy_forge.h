#pragma once
// Forge releases whose installer carries the whole client profile (`versionInfo`) and a universal
// library: such an installer is never run. Its universal library is taken out of the verified
// installer, the other libraries are downloaded with SHA-1 checks (the digests that had to be
// looked up are kept in legacy-checksums.json), and the client starts through the launch wrapper.

#include <filesystem>
#include <string>

#include "net/http_client.h"
#include "runtime/loader_plan.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kLaunchWrapperClass = "net.minecraft.launchwrapper.Launch";
inline constexpr std::uint64_t kUniversalLibraryLimit = 134'217'728;  // 128 MiB

// The historical file host of Forge, whose maven addresses are rewritten to the Forge maven.
inline constexpr std::string_view kHistoricalForgeHost = "files.minecraftforge.net";

struct LegacyForgeInstall {
  const ClientPreparation* preparation = nullptr;
  std::filesystem::path loaderFolder;
  const net::HttpClient* client = nullptr;
  std::filesystem::path installer;     // the verified installer.jar
  const json::Json* installProfile = nullptr;
  std::filesystem::path versionFile;   // the instance's loader-version.json
  std::string loaderVersion;
};

// The base plan with the Forge class path, the launch wrapper and the profile's game arguments;
// the first failure's text otherwise (files already written stay).
Result<LoaderLaunchPlan> install_legacy_forge(const LegacyForgeInstall& install, LoaderLaunchPlan base);

}  // namespace velmora
