/*
 * Picks, checks and completes loader versions with plain text rules and one local JSON file.
 * parse_maven_metadata yields the list from which select_loader_version takes the newest match,
 * and loader_version_matches tests a given version with the same prefix rule.
 * resolve_loader_version works the other way round and extends a short Forge version to its full
 * form, asking the catalogue first. The catalogue is not held in memory: it is read from disk at
 * each call.
 */
#include "runtime/loader_catalog.h"

#include <cstdint>

#include "runtime/runtime_cache.h"
#include "runtime/runtime_hosts.h"
#include "platform/file_read.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::size_t kMavenLimit = 8'388'608;

// The maximal runs of ASCII digits, each as a number; a run too large for 64 bits is left out.
std::vector<std::uint64_t> numeric_key(std::string_view text) {
  std::vector<std::uint64_t> key;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Tested before multiplying, since unsigned arithmetic wraps silently. After
      // 1844674407370955161 the digit 5 still fits and gives the 64-bit maximum, while 6 sets the
      // flag; the loop then runs on to the end of the digits.
      const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      else value = value * 10 + digit;
    }
    if (!overflow) key.push_back(value);
  }
  return key;
}

}  // namespace

LoaderCatalog read_loader_catalog(const std::filesystem::path& cache) {
  auto text = read_whole_file(cache / "loader-catalog.json");
  if (!text) return {};
  auto value = json::parse_value(*text);
  if (!value || !value->is_object()) return {};
  LoaderCatalog catalog;
  for (const auto& [version, kinds] : value->items()) {
    // One malformed entry discards the whole catalogue, so callers never get a partial one.
    if (!kinds.is_object()) return {};
    auto& entry = catalog[version];
    for (const auto& [kind, loader] : kinds.items()) {
      if (!loader.is_string()) return {};
      entry[kind] = loader.get<std::string>();
    }
  }
  return catalog;
}

Result<std::vector<std::string>> parse_maven_metadata(std::string_view text) {
  if (text.size() > kMavenLimit || text.find("<metadata") == std::string_view::npos)
    return error_from_message("Invalid loader catalog.");
  std::vector<std::string> versions;
  constexpr std::string_view kOpen = "<version>", kClose = "</version>";
  size_t at = text.find(kOpen);
  while (at != std::string_view::npos) {
    const size_t start = at + kOpen.size();
    // The piece ends at the next opening tag, so an unclosed element cannot swallow its neighbour:
    // "<version>1<version>2</version>" gives only "2".
    const size_t next = text.find(kOpen, start);
    const std::string_view piece = text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    const size_t close = piece.find(kClose);
    if (close != std::string_view::npos && is_safe_name(piece.substr(0, close))) versions.emplace_back(piece.substr(0, close));
    at = next;
  }
  return versions;
}

// A leading "1." is dropped and a missing third number counts as 0. The closing dot keeps "21.1."
// from matching "21.10.5".
std::string neoforge_version_prefix(std::string_view v) {
  if (v.starts_with("1.")) {
    const std::string rest(v.substr(2));
    return rest.find('.') != std::string::npos ? rest + "." : rest + ".0.";
  }
  const auto dots = std::count(v.begin(), v.end(), '.');
  return dots == 1 ? std::string(v) + ".0." : std::string(v) + ".";
}

std::optional<std::string> select_loader_version(const std::vector<std::string>& versions, std::string_view kind,
                                                 std::string_view minecraft) {
  // The hyphen has the same purpose for Forge: "1.20-" does not match "1.20.1-47.2.0". Any kind
  // other than "forge" gets the NeoForge rule.
  const std::string prefix = kind == "forge" ? std::string(minecraft) + "-" : neoforge_version_prefix(minecraft);
  std::vector<const std::string*> candidates, stable;
  for (const auto& v : versions) {
    if (!v.starts_with(prefix)) continue;
    candidates.push_back(&v);
    if (v.find("beta") == std::string::npos && v.find("alpha") == std::string::npos) stable.push_back(&v);
  }
  // Pre-releases are considered only when nothing else matches the prefix.
  const auto& pool = stable.empty() ? candidates : stable;
  const std::string* best = nullptr;
  std::vector<std::uint64_t> best_key;
  for (const auto* v : pool) {
    // Compares numbers, not text: "1.20.1-47.10.0" beats "1.20.1-47.2.0" because 10 is greater
    // than 2, though it sorts lower as text.
    auto key = numeric_key(*v);
    if (!best || !(key < best_key)) {  // equal keys: the later one wins
      best = v;
      best_key = std::move(key);
    }
  }
  return best ? std::optional<std::string>(*best) : std::nullopt;
}

bool loader_version_matches(std::string_view kind, std::string_view minecraft, std::string_view loader) {
  if (!is_safe_name(loader)) return false;
  if (kind == "forge") return loader.starts_with(std::string(minecraft) + "-");
  if (kind == "neoforge") return loader.starts_with(neoforge_version_prefix(minecraft));
  // Fabric and unknown kinds never match, since no prefix ties their versions to Minecraft here.
  return false;
}

std::string resolve_loader_version(std::string_view kind, std::string_view minecraft, std::string_view loader) {
  // For Forge the Minecraft version is put in front without a test, so loader has to come without
  // it.
  if (kind != "forge") return std::string(loader);
  const std::string v(minecraft);
  const std::string full = v + "-" + std::string(loader);
  const auto catalog = read_loader_catalog(runtimes_dir());
  if (auto entry = catalog.find(v); entry != catalog.end()) {
    if (auto forge = entry->second.find("forge"); forge != entry->second.end()) {
      // The catalogue counts only when it names this same loader, with or without the Minecraft
      // version repeated at the end.
      if (forge->second == full) return full;
      if (forge->second == full + "-" + v) return forge->second;
    }
  }
  // Without a catalogue match these two versions get the ending by rule: "1.8.9" and
  // "11.15.1.2318" give "1.8.9-11.15.1.2318-1.8.9". A loader that already ends that way is not
  // extended twice.
  if ((v == "1.7.10" || v == "1.8.9") && !loader.ends_with("-" + v)) return full + "-" + v;
  return full;
}

std::optional<std::string> canonical_loader_kind(std::string_view runtime) {
  if (runtime == "forge" || runtime == "neoforge" || runtime == "fabric") return std::string(runtime);
  if (runtime == "fabric-standalone") return std::string("fabric");
  return std::nullopt;
}

}  // namespace velmora
