#pragma once
// The Java runtime a client prepared from official version metadata runs on: the launcher's own
// Java package when it reports the major version the metadata asks for, otherwise Mojang's
// runtime component for this platform, downloaded file by file into official-java/<component>.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "net/http_client.h"
#include "runtime/loader_plan.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kJavaRuntimeCataloguePath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// True when the `release` file two folders above `java` gives that major version in its
// JAVA_VERSION line (8 also matches "1.8."). Never fails.
bool java_release_matches(const std::filesystem::path& java, std::uint64_t major);

// The Java program for the version metadata's `javaVersion` (major 8 and "jre-legacy" when
// absent). The component's manifest.json is kept once it has passed its checks; one that no
// longer reads is fetched again. Links are created only when they stay inside the component's
// folder; files marked executable get their execute bits.
Result<std::filesystem::path> prepare_official_java(const ClientPreparation& preparation, const json::Json& metadata,
                                                    const net::HttpClient& client);

}  // namespace velmora
