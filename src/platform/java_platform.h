#pragma once
// What this platform is called in the documents that describe Minecraft versions and Java
// runtimes, and how its Java is laid out and invoked.

#include <string_view>

namespace velmora::platform {

// The operating-system name in the `os` rules of version metadata.
inline constexpr std::string_view kRuleOsName = "linux";
// The member of a library's `natives` object that names this platform's native classifier.
inline constexpr std::string_view kNativesKey = "linux";
// The member of the official Java runtime catalogue that lists this platform's runtimes.
inline constexpr std::string_view kJavaCatalogueKey = "linux";
// The Java program inside a runtime folder.
inline constexpr std::string_view kJavaProgram = "bin/java";
// Between the entries of a Java class path.
inline constexpr char kClassPathSeparator = ':';

}  // namespace velmora::platform
