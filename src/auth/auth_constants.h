#pragma once
// Fixed values of the accounts subsystem that are settings of the build.

#include <string_view>

namespace velmora {

// Extra entropy mixed into the protection of every accounts.vault. The same phrase must be used to
// write and to read a vault. Never log it.
inline constexpr std::string_view kVaultEntropy = "Velmora account vault v1 key";
static_assert(kVaultEntropy.size() == 28);

// The Microsoft application id used when the data folder has no auth-config.json: 16 hexadecimal
// digits, so of the legacy Microsoft-account kind. A public OAuth client id, not a secret.
inline constexpr std::string_view kDefaultClientId = "000000004C1F7A2E";
static_assert(kDefaultClientId.size() == 16);

}  // namespace velmora

namespace velmora {

// Fixed public addresses and values of the Microsoft, Xbox Live and Minecraft services used by
// signing in and renewing sessions.

// Microsoft account service (legacy 16-digit application ids).
inline constexpr std::string_view kLegacyTokenUrl = "https://login.live.com/oauth20_token.srf";
inline constexpr std::string_view kLegacyRedirectUri = "https://login.live.com/oauth20_desktop.srf";
inline constexpr std::string_view kLegacyScope = "service::user.auth.xboxlive.com::MBI_SSL";

// Microsoft identity platform for personal accounts (GUID application ids).
inline constexpr std::string_view kIdentityTokenUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kIdentityRedirectUri = "https://login.microsoftonline.com/common/oauth2/nativeclient";
inline constexpr std::string_view kIdentityScope = "XboxLive.signin offline_access";

// Xbox Live user authentication and the security token service.
inline constexpr std::string_view kXboxUserAuthUrl = "https://user.auth.xboxlive.com/user/authenticate";
inline constexpr std::string_view kXboxSiteName = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXstsAuthorizeUrl = "https://xsts.auth.xboxlive.com/xsts/authorize";
inline constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

// Minecraft services.
inline constexpr std::string_view kMinecraftLoginUrl = "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr std::string_view kMinecraftProfileUrl = "https://api.minecraftservices.com/minecraft/profile";
// Base address of the Minecraft services API, without a trailing slash.
inline constexpr std::string_view kMinecraftServicesUrl = "https://api.minecraftservices.com";
// The session server that publishes every player's profile with its textures.
inline constexpr std::string_view kMinecraftSessionServerUrl = "https://sessionserver.mojang.com";
// The only host skin and cape pictures are fetched from, always over https.
inline constexpr std::string_view kMinecraftTextureHost = "textures.minecraft.net";

}  // namespace velmora
