#pragma once
// The small rules the catalogue shares with installed content: content types, which runtime
// kinds take which content, shader loaders, Modrinth identifiers and the download-address rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime_kind.h"
#include "util/result.h"

namespace velmora {

enum class ContentType { mod, shader, modpack, datapack, resourcepack };

inline constexpr std::string_view kLoaderRuntimeRequired = "Choose a Fabric, Forge or NeoForge instance for mods and shaders.";
inline constexpr std::string_view kContentTypeUnsupported = "This content type is not supported.";
inline constexpr std::string_view kInvalidDownloadUrl = "Invalid Modrinth download URL.";
inline constexpr std::string_view kDownloadNotFromCdn = "The download must come from Modrinth's HTTPS CDN.";

// "mod", "shader", "modpack", "datapack" or "resourcepack", compared exactly; nothing otherwise.
std::optional<ContentType> parse_content_type(std::string_view text);

// "datapack" and "resourcepack" pass on every runtime; "mod", "modpack" and "shader" need a runtime
// with a Modrinth loader; any other type is not supported.
Status check_content_type_supported(std::string_view project_type, std::string_view runtime);

// True when the loaders hold "iris", "optifine" or "canvas".
bool has_shader_loader(const std::vector<std::string>& loaders);

// Project ids, slugs and release ids: 1 to 64 ASCII letters, digits, '-' or '_'.
bool is_modrinth_id(std::string_view text);

// Accepts only https addresses on Modrinth's download host, port 443, without user name, password
// or fragment.
Status check_modrinth_download_url(std::string_view url);

}  // namespace velmora
