#pragma once
// The hosts runtime files and loader metadata may come from, one per role. Every runtime URL
// must name exactly one of them (see is_allowed_runtime_url).

#include <array>
#include <string_view>

namespace velmora::runtime_hosts {

inline constexpr std::string_view kFabricMeta = "meta.fabricmc.net";
inline constexpr std::string_view kFabricMaven = "maven.fabricmc.net";
inline constexpr std::string_view kForgeMaven = "maven.minecraftforge.net";
inline constexpr std::string_view kNeoForgeMaven = "maven.neoforged.net";
inline constexpr std::string_view kLibraries = "libraries.minecraft.net";
inline constexpr std::string_view kResources = "resources.download.minecraft.net";
inline constexpr std::string_view kLauncher = "launcher.mojang.com";
inline constexpr std::string_view kLauncherMeta = "launchermeta.mojang.com";
inline constexpr std::string_view kVersionMeta = "piston-meta.mojang.com";
inline constexpr std::string_view kVersionData = "piston-data.mojang.com";

inline constexpr std::array<std::string_view, 10> kAllowed = {
    kFabricMeta, kFabricMaven, kForgeMaven, kNeoForgeMaven, kLibraries,
    kResources,  kLauncher,    kLauncherMeta, kVersionMeta, kVersionData,
};

}  // namespace velmora::runtime_hosts
