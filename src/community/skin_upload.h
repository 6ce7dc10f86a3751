#pragma once
// Making a PNG the Minecraft skin of the signed-in account: a multipart upload to the Minecraft
// services, then the new skin's address recorded with the account.

#include <string_view>

#include "auth/account.h"
#include "auth/auth.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kUploadSkinMaxBase64 = 2'800'000;

// `png` is strict standard base64 of the PNG, `variant` "classic" or "slim". Failures: the session
// texts, "Choose a PNG skin under 2 MB.", "Invalid PNG skin.", validate_skin_png's texts,
// "Minecraft skin service unavailable.", "Minecraft session expired. Sign in again.",
// "Too many skin changes. Try again later.", "Minecraft could not save this skin. Try another PNG.",
// download_limited's texts, "Skin saved, but the profile could not be refreshed. Sign in again.",
// "Skin saved, but the preview is unavailable. Sign in again.", "Skin preview unavailable.",
// store_account_skin's texts. Nothing leaves the machine for a PNG refused here.
Result<Account> upload_minecraft_skin(Auth& auth, std::string_view png, std::string_view variant);

}  // namespace velmora
