#pragma once
// Before every launch: the launcher's own packages an instance needs (its Java package, "common"
// and, for "native" instances, the client build), checked, downloaded from the Velmora service
// when missing or damaged, and installed into the release folder; then, for "native" instances,
// the Minecraft assets of the client build.

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/profile.h"
#include "net/http_client.h"
#include "runtime/distribution.h"
#include "runtime/native_assets.h"
#include "runtime/runtime_downloads.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kPackageUserAgent = "VelmoraLauncher/1.0.0";
inline constexpr std::string_view kRuntimeBusy = "Another launcher is preparing the runtime. Please try again shortly.";
inline constexpr std::string_view kAssetsBusy =
    "Another launcher is downloading Minecraft assets. Please try again shortly.";

// The Java major version a Minecraft version needs: 8, 16, 17, 21 or 25.
std::uint64_t required_java_major(std::string_view version);

// The client of package and asset downloads: 20 s to connect, 1800 s per request, no redirects.
net::ClientOptions download_client_options();

// The package group names a launch handles, in order, e.g. {"java21", "common", "native"}.
std::vector<std::string> package_list(std::string_view version, std::string_view runtime);

// Downloads one package archive from <service>/downloads/<sha256> into `archive`, through
// <sha256>.download beside it, checked against the package's size and SHA-256. `report` gets
// the "downloading" reports (counts in bytes). No staging file is left behind on failure.
Status download_package(const net::ClientOptions& options, std::string_view service_base, const std::string& name,
                        const Package& package, const std::filesystem::path& archive, const ProgressReport& report,
                        std::string_view instance_id);

// The whole step of a launch (see the file comment), reporting through `report`. Uses the
// release folder of runtimes_dir() and the packages of distribution_packages(); does nothing
// when the runtime cache is not a release folder.
Status prepare_client_build(const Profile& profile, const Settings& settings, const ProgressReport& report,
                            std::string_view service_base);

// The asset objects listed by the native build's index, fetched from the official resources
// service under <release>/.assets.lock. "Invalid asset index.", "Invalid asset hash.",
// "Invalid asset size.", the lock text above and the texts of the lookups and downloads.
// A `draft` of the list (see native_assets.h) is waited for and taken when its index text is
// the one read here.
Status prepare_native_assets(const std::filesystem::path& release, const Profile& profile, const Settings& settings,
                             const ProgressReport& report,
                             std::future<std::optional<AssetListDraft>>* draft = nullptr);

}  // namespace velmora
