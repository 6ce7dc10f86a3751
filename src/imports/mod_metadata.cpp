/*
 * Judges a mod jar held in memory by the metadata its loader would read. inspect_mod_metadata
 * tests the path, opens the archive and picks one checker by the profile's loader: Fabric JSON,
 * the older Forge JSON, or the TOML shared by Forge and NeoForge. The checkers share a convention:
 * an empty optional accepts the jar, a text refuses it, and the first failed test supplies that
 * text. Nothing is kept between calls.
 */
#include "imports/mod_metadata.h"

#include <toml++/toml.h>

#include "core/runtime_kind.h"
#include "imports/file_rules.h"
#include "runtime/zip_reader.h"
#include "util/json_parse.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::uint64_t kMetadataLimit = 2097152;  // 2 MiB of a metadata entry are read

using Reason = std::optional<std::string>;

Reason requirement_reason(std::string_view requirement) { return "Minecraft version requirement " + std::string(requirement); }

// The first 2 MiB of the named entry; none when it is missing or does not read.
std::optional<std::string> metadata_entry(const ZipReader& jar, std::string_view name) {
  auto index = find_zip_entry(jar, name);
  if (!index) return std::nullopt;
  auto bytes = read_zip_entry(jar, *index, kMetadataLimit, nullptr);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The order of the tests decides which reason is reported when several apply: the mod's own id,
// its dependencies, the environment, then the Minecraft version. A mod that states no Minecraft
// dependency passes the last one.
Reason fabric_reason(const ZipReader& jar, const Profile& profile) {
  auto bytes = metadata_entry(jar, "fabric.mod.json");
  if (!bytes) return "not a Fabric mod";
  auto parsed = json::parse_value(*bytes);
  if (!parsed) return "invalid Fabric metadata";
  const json::Json& meta = *parsed;
  // Valid JSON that is not an object has no fields to test and is accepted.
  if (!meta.is_object()) return std::nullopt;
  if (auto id = meta.find("id"); id != meta.end() && id->is_string() && is_client_specific_mod(id->get_ref<const std::string&>()))
    return "client-specific mod";
  const auto depends = meta.find("depends");
  if (depends != meta.end() && depends->is_object()) {
    for (const auto& [key, value] : depends->items()) {
      // The keys of `depends` are mod ids and the values are version requirements, so only the key
      // is tested.
      if (is_client_specific_mod(key)) return "requires an excluded client-specific mod";
    }
  }
  if (auto env = meta.find("environment"); env != meta.end() && env->is_string() && *env == "server") return "server-only mod";
  if (depends != meta.end() && depends->is_object()) {
    if (auto minecraft = depends->find("minecraft"); minecraft != depends->end()) {
      // dump() writes the requirement as JSON because it may be an array; a plain text therefore
      // appears in the reason with its quotes.
      if (!fabric_version_matches(*minecraft, profile.version)) return requirement_reason(minecraft->dump());
    }
  }
  return std::nullopt;
}

Reason legacy_forge_reason(const ZipReader& jar, const Profile& profile) {
  auto bytes = metadata_entry(jar, "mcmod.info");
  if (!bytes) return "invalid Forge metadata";
  auto parsed = json::parse_value(*bytes);
  if (!parsed) return "invalid Forge metadata";
  // The mod list comes either as a bare array or as the "modList" array of an object; anything
  // else is invalid.
  const json::Json* list = nullptr;
  if (parsed->is_array()) list = &*parsed;
  else if (parsed->is_object()) {
    auto found = parsed->find("modList");
    if (found != parsed->end() && found->is_array()) list = &*found;
  }
  if (list == nullptr) return "invalid Forge metadata";
  // One jar can list several mods, and the first that does not fit refuses the whole jar.
  for (const auto& mod : *list) {
    if (!mod.is_object()) continue;
    if (auto id = mod.find("modid"); id != mod.end() && id->is_string() && is_client_specific_mod(id->get_ref<const std::string&>()))
      return "client-specific mod";
    auto mc = mod.find("mcversion");
    if (mc == mod.end() || !mc->is_string()) continue;
    const std::string& text = mc->get_ref<const std::string&>();
    // A "$" marks a build placeholder such as "${mcversion}" that was never filled in. It says
    // nothing about the version, so it is treated like an empty text.
    if (text.empty() || text.find('$') != std::string::npos) continue;
    // Either an exact version or a range will do: for 1.8.9, both "1.8.9" and "[1.8,1.9)" are
    // meant to pass.
    if (text == profile.version || version_range_contains(text, profile.version)) continue;
    return requirement_reason(text);
  }
  return std::nullopt;
}

// Missing and non-text values both become "", which matches neither a client word nor "minecraft",
// so callers need no separate test.
std::string toml_text(const toml::node* node) {
  if (node == nullptr) return "";
  if (auto text = node->as_string()) return text->get();
  return "";
}

Reason toml_reason(const ZipReader& jar, const Profile& profile, std::string_view entry, std::string_view loader) {
  auto index = find_zip_entry(jar, entry);
  // A missing entry is read as a mod for another loader, unlike an entry that is there but
  // unreadable.
  if (!index) return "not a " + std::string(loader) + " mod";
  auto bytes = read_zip_entry(jar, *index, kMetadataLimit, nullptr);
  if (!bytes || !is_valid_utf8(*bytes)) return "invalid mod metadata";
  toml::table document;
  // toml++ reports a syntax error by throwing; catching it here turns a malformed file into a
  // refusal instead of ending the import.
  try {
    document = toml::parse(*bytes);
  } catch (const std::exception&) {
    return "invalid mod metadata";
  }
  if (auto mods = document["mods"].as_array()) {
    for (const auto& mod : *mods) {
      if (auto table = mod.as_table(); table && is_client_specific_mod(toml_text(table->get("modId"))))
        return "client-specific mod";
    }
  }
  if (auto dependencies = document["dependencies"].as_table()) {
    // toml::table keeps its keys in byte order, which is the order they are visited in.
    for (const auto& [key, value] : *dependencies) {
      // Dependencies are grouped under the id of the mod that has them, as in
      // [[dependencies.examplemod]], so the id needed is the modId inside each element, not the
      // key.
      auto list = value.as_array();
      if (list == nullptr) continue;
      for (const auto& element : *list) {
        auto table = element.as_table();
        if (table == nullptr) continue;
        const std::string mod_id = toml_text(table->get("modId"));
        if (is_client_specific_mod(mod_id)) return "requires an excluded client-specific mod";
        if (mod_id == "minecraft") {
          const std::string range = toml_text(table->get("versionRange"));
          if (!version_range_contains(range, profile.version)) return requirement_reason(range);
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// A word counts anywhere in the text, so paths, mod ids and dependency names can all be passed:
// "mods/LabyMod-4.jar" is lower-cased and found to contain "labymod". A folder name in a path
// counts as well.
bool is_client_specific_mod(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::string_view word : {"labymod", "laby-mod", "norisk", "no-risk", "lunarclient", "lunar-client", "dawnclient",
                                "dawn-client", "oneclient", "one-client", "velmora"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// The path is tested before the archive is opened, so a telling name is refused whatever the bytes
// hold.
std::optional<std::string> inspect_mod_metadata(std::string_view path, std::string_view jar_bytes, const Profile& profile) {
  if (is_client_specific_mod(path)) return "client-specific mod";
  auto jar = ZipReader::open_bytes(jar_bytes);
  if (!jar) return "invalid mod archive";
  const auto loader = modrinth_loader_of_runtime(profile.runtime);
  // Without a mod loader there is no metadata format to check, so any jar that opens is accepted.
  if (!loader) return std::nullopt;
  if (*loader == "fabric") return fabric_reason(*jar, profile);
  if (*loader == "forge") {
    // The presence of mcmod.info selects the older format, and mods.toml is then not read.
    if (find_zip_entry(*jar, "mcmod.info")) return legacy_forge_reason(*jar, profile);
    return toml_reason(*jar, profile, "META-INF/mods.toml", "forge");
  }
  // Reached by every loader other than fabric and forge, so a further loader would need its own
  // branch above.
  return toml_reason(*jar, profile, "META-INF/neoforge.mods.toml", "neoforge");
}

}  // namespace velmora
