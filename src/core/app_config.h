#pragma once
// Fixed values of this build of the launcher.

#include <string_view>

namespace velmora {

inline constexpr std::string_view kAppIdentifier = "eu.velmora.launcher-preview";
inline constexpr std::string_view kAppVersion = "1.0.1";
// Base address of the Velmora service (launcher packages, crash statistics, community).
inline constexpr std::string_view kVelmoraServiceBase = "https://api.velmora.eu";
// The maker's website, opened by open_quindarell_website.
inline constexpr std::string_view kMakerWebsite = "https://velmora.eu/";

}  // namespace velmora
