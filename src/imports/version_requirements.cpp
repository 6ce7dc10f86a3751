// The two requirement languages mods declare their Minecraft versions in: Maven ranges (Forge,
// NeoForge) and semantic-version requirements (Fabric).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imports/mod_metadata.h"
#include "util/unicode.h"
#include "util/versions.h"

namespace velmora {
namespace {

// "1.20.1" -> {1, 20, 1}; a leading "+" is accepted in a part, anything else that is not a digit
// (or an empty part) fails.
std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text) {
  // The parts below are views into this trimmed copy, so it has to live as long as the loop.
  const std::string trimmed = trim_unicode_whitespace(text);
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = trimmed.find('.', start);
    std::string_view part = std::string_view(trimmed).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // One plus is dropped and no more: "+" alone is then empty and fails, and "++1" fails at its
    // second plus.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so the value is below 2^32 before the next multiplication and
      // cannot wrap, however long the part is.
      if (value > 0xFFFFFFFFULL) return std::nullopt;
    }
    numbers.push_back(static_cast<std::uint32_t>(value));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return numbers;
}

// One comparator of a requirement: an operator and a version whose missing or wildcard parts
// widen it.
struct Comparator {
  std::string op;
  // Parts not written stay 0, so only `given` tells "1" from "1.0".
  std::uint64_t parts[3] = {0, 0, 0};
  int given = 0;  // parts written as numbers (a wildcard ends them)
  // The identifiers after the first dash, split at dots: "1.20.1-rc.1" gives "rc" and "1".
  std::vector<std::string> prerelease;
};

// At most 18 digits, which always fit in 64 bits and leave room for the "+ 1" that holds() does on
// a part.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<Comparator> parse_comparator(std::string_view text) {
  Comparator c;
  // The two-character operators come first: with ">" ahead of ">=", ">=1.20" would leave "=1.20",
  // which number() refuses.
  for (std::string_view op : {">=", "<=", ">", "<", "=", "~", "^"}) {
    if (text.substr(0, op.size()) == op) {
      c.op = op;
      text.remove_prefix(op.size());
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  // Build metadata is cut before the dash is looked for, so the dash in "1.20.1+a-b" starts no
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = pre.find('.', start);
      std::string_view id = pre.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      if (id.empty()) return std::nullopt;
      c.prerelease.emplace_back(id);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  bool wildcard = false;
  int count = 0;
  std::size_t start = 0;
  for (;;) {
    if (count == 3) return std::nullopt;
    const std::size_t dot = core.find('.', start);
    std::string_view part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part == "x" || part == "X" || part == "*") {
      wildcard = true;
    } else {
      if (wildcard) return std::nullopt;  // 1.x.2
      auto value = number(part);
      if (!value) return std::nullopt;
      c.parts[count] = *value;
      // Only numbers raise `given`: "1.20.x" ends with a count of 3 but `given` at 2, and is then
      // treated like two written parts.
      c.given = count + 1;
    }
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A pre-release needs all three numbers before it: "1.20-rc.1" and "1.20.x-rc.1" both fail.
  if (!c.prerelease.empty() && c.given < 3) return std::nullopt;
  // Without an operator a wildcard keeps the written parts fixed: "1.20.x" is "=1.20" and stops
  // before 1.21, where a bare "1.20" becomes "^1.20" below and runs on to 2.0.
  if (wildcard && c.op.empty()) c.op = "=";
  if (wildcard && c.op != "=" && c.given == 0) c.op = "=";  // ">=*" means any
  if (c.op.empty()) c.op = "^";
  return c;
}

// Most callers pass {"0"} as the pre-release, the lowest there is in semantic versioning: 1.21.0-0
// comes before 1.21.0-rc.1, which comes before 1.21.0. As an upper limit it therefore shuts out
// the next release's pre-releases too.
SemanticVersion bound(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::vector<std::string> pre = {}) {
  return SemanticVersion{major, minor, patch, std::move(pre)};
}

int cmp(const SemanticVersion& a, const SemanticVersion& b) { return compare_semantic_versions(a, b); }

// The version (pre-release parts ignored for the range) lies in the comparator's range.
bool holds(const Comparator& c, const SemanticVersion& v) {
  const auto M = c.parts[0], m = c.parts[1], p = c.parts[2];
  // Used only where all three parts were given; otherwise its zeros would stand for parts nobody
  // wrote.
  const SemanticVersion exact = bound(M, m, p, c.prerelease);
  auto between = [&](const SemanticVersion& low, const SemanticVersion& high) {
    return cmp(v, low) >= 0 && cmp(v, high) < 0;
  };
  // The range of "=" with missing parts: everything that starts with the given ones.
  auto equal_range = [&]() {
    if (c.given == 0) return true;
    if (c.given == 1) return between(bound(M, 0, 0, {"0"}), bound(M + 1, 0, 0, {"0"}));
    // "=1.20" runs from 1.20.0-0 to just before 1.21.0-0, so 1.20.6 is in and 1.21.0 is out.
    if (c.given == 2) return between(bound(M, m, 0, {"0"}), bound(M, m + 1, 0, {"0"}));
    return cmp(v, exact) == 0;
  };
  if (c.op == "=") return equal_range();
  if (c.op == ">") {
    if (c.given == 0) return false;
    if (c.given == 1) return cmp(v, bound(M + 1, 0, 0, {"0"})) >= 0;
    // ">1.20" means past the whole 1.20 line: 1.20.6 fails and 1.21.0 holds.
    if (c.given == 2) return cmp(v, bound(M, m + 1, 0, {"0"})) >= 0;
    return cmp(v, exact) > 0;
  }
  if (c.op == ">=") {
    if (c.given < 3) return cmp(v, bound(M, c.given >= 2 ? m : 0, 0, {"0"})) >= 0;
    return cmp(v, exact) >= 0;
  }
  if (c.op == "<") {
    if (c.given == 0) return false;
    if (c.given < 3) return cmp(v, bound(M, c.given >= 2 ? m : 0, 0, {"0"})) < 0;
    return cmp(v, exact) < 0;
  }
  if (c.op == "<=") {
    if (c.given == 0) return true;
    if (c.given == 1) return cmp(v, bound(M + 1, 0, 0, {"0"})) < 0;
    // "<=1.20" takes in the whole 1.20 line, 1.20.6 included.
    if (c.given == 2) return cmp(v, bound(M, m + 1, 0, {"0"})) < 0;
    return cmp(v, exact) <= 0;
  }
  if (c.op == "~") {
    if (c.given < 3) return equal_range();
    return cmp(v, exact) >= 0 && cmp(v, bound(M, m + 1, 0, {"0"})) < 0;
  }
  // "^": the left-most non-zero part stays.
  if (c.given == 0) return true;
  if (c.given == 1) return equal_range();
  if (c.given == 2) {
    // "^1.20" reaches up to 2.0, but "^0.4" stays within 0.4, just like "=0.4".
    if (M > 0) return between(bound(M, m, 0, {"0"}), bound(M + 1, 0, 0, {"0"}));
    return equal_range();
  }
  // With three parts, "^1.20.1" ends before 2.0.0-0, "^0.4.2" before 0.5.0-0, and "^0.0.3" holds
  // for 0.0.3 alone.
  if (M > 0) return cmp(v, exact) >= 0 && cmp(v, bound(M + 1, 0, 0, {"0"})) < 0;
  if (m > 0) return cmp(v, exact) >= 0 && cmp(v, bound(0, m + 1, 0, {"0"})) < 0;
  return cmp(v, exact) == 0;
}

// All comparators must hold. An empty list would accept every release, so the caller refuses it
// first.
bool requirement_matches(const std::vector<Comparator>& comparators, const SemanticVersion& version) {
  for (const auto& c : comparators) {
    if (!holds(c, version)) return false;
  }
  if (version.prerelease.empty()) return true;
  // A pre-release satisfies a requirement only through a comparator of the same release that
  // names a pre-release itself.
  for (const auto& c : comparators) {
    // 1.21.0-rc.1 passes ">=1.21.0-beta" but not ">=1.20", although it lies in both ranges.
    if (!c.prerelease.empty() && c.given == 3 && c.parts[0] == version.major && c.parts[1] == version.minor &&
        c.parts[2] == version.patch)
      return true;
  }
  return false;
}

bool is_digits_and_dots(std::string_view text) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

bool fabric_text_matches(std::string_view predicate, std::string_view version) {
  // Equal text matches before any parsing, so a version that is not semantic, such as a snapshot's
  // name, can still be required exactly.
  if (predicate == "*" || predicate == version) return true;
  // A plain "1.20" matches only that same text. Without this line it would reach parse_comparator
  // and be read as "^1.20". An empty predicate ends here as well.
  if (is_digits_and_dots(predicate)) return false;
  std::string padded(version);
  const auto dots = std::count(padded.begin(), padded.end(), '.');
  // Semantic versions need three parts, so "1.20" is compared as 1.20.0.
  if (dots == 0) padded += ".0.0";
  else if (dots == 1) padded += ".0";
  auto parsed = parse_semantic_version(padded);
  if (!parsed) return false;
  std::vector<Comparator> comparators;
  std::size_t start = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (start < predicate.size()) {
    while (start < predicate.size() && is_space(predicate[start])) ++start;
    if (start == predicate.size()) break;
    std::size_t end = start;
    while (end < predicate.size() && !is_space(predicate[end])) ++end;
    // Dashes left at the end are dropped, since parse_comparator refuses a dash with nothing after
    // it: ">=1.20-" is read as ">=1.20".
    std::string_view piece = predicate.substr(start, end - start);
    while (!piece.empty() && piece.back() == '-') piece.remove_suffix(1);
    // Joined with ", " and read as one requirement: a piece that is empty or a bare comma fails.
    std::string_view body = piece;
    // ">=1.20, <1.21" gives two comparators, but ">=1.20,<1.21" is a single piece whose inner
    // comma makes number() fail.
    if (!body.empty() && body.back() == ',') body.remove_suffix(1);
    auto comparator = parse_comparator(body);
    // One unreadable piece fails the whole predicate rather than being skipped, which would widen
    // it.
    if (!comparator) return false;
    comparators.push_back(*comparator);
    start = end;
  }
  // A predicate of nothing but spaces gets this far.
  if (comparators.empty()) return false;
  return requirement_matches(comparators, *parsed);
}

}  // namespace

bool version_range_contains(std::string_view range_text, std::string_view version) {
  const std::string range = trim_unicode_whitespace(range_text);
  // A bare version, and below it one in brackets without a comma, is compared as text and stands
  // for that version alone, not a minimum.
  if (range == version) return true;
  if (range.size() >= 2 && range.front() == '[' && range.back() == ']' && range.find(',') == std::string::npos)
    return std::string_view(range).substr(1, range.size() - 2) == version;
  if (range.size() < 3) return false;
  const char open = range.front(), close = range.back();
  if ((open != '[' && open != '(') || (close != ']' && close != ')')) return false;
  const std::string_view inner = std::string_view(range).substr(1, range.size() - 2);
  // Split at the first comma. In a union such as "[1,2),[3,4)" the rest lands in the upper bound,
  // which version_numbers refuses, so the answer is false.
  const std::size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return false;
  auto have = version_numbers(version);
  if (!have) return false;
  const std::string_view low = inner.substr(0, comma), high = inner.substr(comma + 1);
  // An empty side sets no limit: "[1.20,)" has only a lower one.
  if (!low.empty()) {
    auto bound = version_numbers(low);
    if (!bound) return false;
    // Lists compare part by part, and one that merely continues another is greater: 1.20.1 lies
    // above 1.20, so "(1.20,)" admits it and "[1.19,1.20]" does not.
    if (open == '[' ? *have < *bound : *have <= *bound) return false;
  }
  if (!high.empty()) {
    auto bound = version_numbers(high);
    if (!bound) return false;
    if (close == ']' ? *have > *bound : *have >= *bound) return false;
  }
  return true;
}

bool fabric_version_matches(const json::Json& requirement, std::string_view version) {
  if (requirement.is_string()) return fabric_text_matches(requirement.get_ref<const std::string&>(), version);
  if (requirement.is_array()) {
    // The elements are alternatives, so one match is enough, whereas the pieces within one string
    // must all hold. Elements that are not strings are passed over, and an empty array matches
    // nothing.
    for (const auto& element : requirement) {
      if (element.is_string() && fabric_text_matches(element.get_ref<const std::string&>(), version)) return true;
    }
  }
  return false;
}

}  // namespace velmora
