#pragma once
// Fixed values of this build of the launcher.

#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kAppIdentifier = "eu.velmora.launcher-preview";
inline constexpr std::string_view kAppVersion = "1.0.1";
// Build number of this launcher; an update of the same version is newer only with a higher one.
inline constexpr std::uint64_t kAppBuild = 2026102605;
// Base address of the Velmora service (launcher packages, crash statistics, community).
// Bearer tokens go there, so it is an https address without a trailing slash.
inline constexpr std::string_view kVelmoraServiceBase = "https://api.velmora.eu";
static_assert(kVelmoraServiceBase.starts_with("https://") && !kVelmoraServiceBase.ends_with("/"));
// The Minecraft launcher-content service: news and patch-note documents and their pictures.
inline constexpr std::string_view kLauncherContentHost = "launchercontent.mojang.com";
inline constexpr std::string_view kLauncherContentBase = "https://launchercontent.mojang.com";
// The Minecraft website: article links and its search page ("www." in front).
inline constexpr std::string_view kMinecraftWebsiteHost = "minecraft.net";
// The raw-file base of the public repository of server icons and banners; ends with a slash.
inline constexpr std::string_view kServerMediaBase = "https://raw.githubusercontent.com/velmora-launcher/server-media/main/";
// The service's host name, and the second name it is also reached under: update addresses on the
// second name are sent to the first.
inline constexpr std::string_view kVelmoraServiceHost = "api.velmora.eu";
inline constexpr std::string_view kVelmoraServiceAltHost = "updates.velmora.eu";
static_assert(kVelmoraServiceBase.substr(8) == kVelmoraServiceHost);
// The second host the cosmetic catalogue may name for a package; packages are always fetched over
// https from the service host itself.
inline constexpr std::string_view kVelmoraAssetAltHost = "assets.velmora.eu";
// The maker's website, opened by open_quindarell_website.
inline constexpr std::string_view kMakerWebsite = "https://velmora.eu/";

}  // namespace velmora
