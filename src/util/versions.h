#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// True when `a` is a newer version than `b`: dot-separated parts compared as numbers (a part that
// is not an unsigned 32-bit number counts as 0), and on a common prefix the longer one is newer.
// Used as the "goes before" test of a stable sort, it orders version lists newest first.
bool version_is_newer(std::string_view a, std::string_view b);

// A semantic version: major.minor.patch, an optional pre-release after "-" and an optional build
// after "+" (ignored when comparing).
struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
};

// Nothing when the text is not a semantic version (numbers with leading zeros included).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Below zero, zero or above zero as `a` has lower, equal or higher precedence than `b`.
int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velmora
