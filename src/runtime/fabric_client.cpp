/*
 * Turns a Minecraft version into the pieces of a Fabric launch: checked mod bytes, a loader
 * profile and a list of library downloads. load_fabric_profile comes first, and the JSON it
 * returns goes to fabric_libraries, which derives a path, an address and a SHA-1 for each library
 * but leaves the jars to the caller. Both work on the same fabric.json in the version cache:
 * digests that had to be asked for are written back into it, so a later call finds them in the
 * profile. read_fabric_mod stands apart and works from the release folder without an HTTP client.
 */
#include "runtime/fabric_client.h"

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "runtime/cached_document.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/names.h"
#include "util/unicode.h"
#include "util/versions.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Bound for a ".sha1" answer; the digest takes 40 characters, so there is ample room for a file
// name after it.
constexpr std::uint64_t kDigestFileLimit = 4096;

std::string fabric_meta(std::string_view path) { return "https://" + std::string(runtime_hosts::kFabricMeta) + std::string(path); }

// The length of the Unicode white-space character at the start of `text`, 0 when there is none.
std::size_t white_space_at(std::string_view text) {
  // Reads text[0] unchecked, so the view must not be empty. The cast keeps bytes from 0x80 up from
  // turning negative where char is signed, which would break the comparison with 0xE2 below.
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view bytes) { return text.starts_with(bytes) ? bytes.size() : 0; };
  // Compared as whole UTF-8 sequences, since a lead byte such as 0xE2 also begins many characters
  // that are not spaces.
  for (std::string_view space : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                 "\xE2\x81\x9F", "\xE3\x80\x80"})
    if (std::size_t n = starts(space)) return n;
  if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
    return 3;  // U+2000 to U+200A
  return 0;
}

// The first word of a text split at Unicode white space; empty when there is none.
std::string first_word(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = white_space_at(text);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // Moving byte by byte cannot stop inside a character of valid UTF-8: the tested sequences begin
  // with an ASCII or a lead byte, never with a continuation byte. "ab12  lib.jar" gives "ab12".
  std::size_t end = 0;
  while (end < text.size() && white_space_at(text.substr(end)) == 0) ++end;
  return std::string(text.substr(0, end));
}

// No slash, backslash or colon passes, so the separators in a library's path come only from
// library_path itself.
bool is_coordinate_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
          c == '.' || c == '_'))
      return false;
  return true;
}

// group/artifact/version/artifact-version.jar of a "group:artifact:version" coordinate.
Result<std::string> library_path(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at every colon and keeps empty pieces: "a::b" gives three parts and fails on the empty
  // one, while "a:b:c:d" fails on the count.
  while (true) {
    const std::size_t colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3 || !is_coordinate_part(parts[0]) || !is_coordinate_part(parts[1]) || !is_coordinate_part(parts[2]))
    return error_from_message("Invalid Fabric library coordinate.");
  // Only the dots of the group become folders: "net.fabricmc:fabric-loader:0.16.0" gives
  // net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar.
  std::string group = parts[0];
  for (char& c : group)
    if (c == '.') c = '/';
  return group + "/" + parts[1] + "/" + parts[2] + "/" + parts[1] + "-" + parts[2] + ".jar";
}

// dump throws on strings that are not valid UTF-8, and the callers handle only Result, so the
// exception ends here. The fixed indent gives equal values equal text, which fabric_libraries
// relies on when it compares with the stored file.
Result<std::string> encode_profile(const json::Json& profile) {
  try {
    return profile.dump(2);
  } catch (const json::Json::exception&) {
    return error_from_message("Invalid Fabric manifest.");
  }
}

// The library's SHA-1 from its maven: the first word of the ".sha1" file beside it.
Result<std::string> fetch_library_digest(const net::HttpClient& client, const std::string& url) {
  auto body = fetch_runtime_json(client, url + ".sha1", kDigestFileLimit);
  if (!body) return body.error();
  // Has to precede the split, which reads the bytes as UTF-8.
  if (!is_valid_utf8(*body)) return error_from_message("Invalid Fabric library hash.");
  std::string digest = first_word(*body);
  if (!is_hex_text(digest, 40)) return error_from_message("Missing Fabric library hash.");
  return digest;
}

}  // namespace

Result<FabricMod> read_fabric_mod(const fs::path& release, std::string_view version) {
  if (auto supported = check_fabric_support(release, version); !supported) return supported.error();
  auto bundle = read_fabric_bundle(release);
  if (!bundle) return bundle.error();
  FabricMod mod;
  // at throws for an unknown key, so this relies on the support check above having turned such
  // versions away.
  for (const auto& dependency : bundle->versions.at(std::string(version)).dependencies)
    mod.required.push_back(RequiredProject{dependency.projectId, dependency.versionNumber});
  auto file = validate_runtime_folder(release, bundle->modFile);
  if (!file) return file.error();
  auto bytes = read_whole_file(*file);
  if (!bytes) return error_from_message("Bundled Velmora Mod is unavailable.");
  // Compared as text, so the bundle's digest is brought to lower case first; the bytes reach the
  // result only after this match.
  if (sha256_hex(*bytes) != ascii_lower(bundle->sha256)) return error_from_message("Bundled Velmora Mod failed verification.");
  mod.bytes = std::move(*bytes);
  return mod;
}

std::string fabric_loader_minimum(std::string_view version) {
  return version.size() >= 3 && version.starts_with("26.") ? "0.19.5" : "0.14.0";
}

Result<std::string> select_fabric_loader(const json::Json& loaders, std::string_view version) {
  // Dereferenced below without a check, which holds as long as fabric_loader_minimum returns
  // well-formed versions.
  const auto minimum = parse_semantic_version(fabric_loader_minimum(version));
  if (loaders.is_array()) {
    // The order of the list decides, not the highest version: with a minimum of 0.14.0, the stable
    // entries 0.13.9, 0.15.0 and 0.16.0 give 0.15.0. An entry with missing or mistyped fields is
    // passed over and does not fail the list.
    for (const auto& entry : loaders) {
      const json::Json* stable = json::find_path(entry, {"loader", "stable"});
      const std::string* text = json::text_at(entry, {"loader", "version"});
      if (!stable || !stable->is_boolean() || !stable->get<bool>() || !text) continue;
      auto parsed = parse_semantic_version(*text);
      if (parsed && compare_semantic_versions(*parsed, *minimum) >= 0) return *text;
    }
  }
  return error_from_message("A compatible stable Fabric loader is unavailable.");
}

Result<json::Json> load_fabric_profile(const fs::path& cache, std::string_view version, const net::HttpClient& client) {
  CachedDocument document;
  document.file = cache / "fabric.json";
  document.unreadable = "Unable to read Fabric manifest.";
  document.invalid = "Invalid Fabric manifest.";
  // This lambda and the fetch below capture parameters by reference, so the document must not
  // outlive this call.
  document.check = [&](const json::Json& profile) -> Status {
    const std::string* main_class = json::text_at(profile, {"mainClass"});
    const std::string* inherits = json::text_at(profile, {"inheritsFrom"});
    if (!main_class || *main_class != kFabricMainClass || !inherits || *inherits != version)
      return error_from_message("Unsupported Fabric launcher profile.");
    return {};
  };
  // Two requests: the loader list for the Minecraft version, then the chosen loader's profile
  // below the same address, for example /v2/versions/loader/1.20.1/0.16.0/profile/json.
  document.fetch = [&]() -> Result<std::string> {
    const std::string list_url = fabric_meta("/v2/versions/loader/") + std::string(version);
    auto loaders = fetch_runtime_manifest(client, list_url);
    if (!loaders) return loaders.error();
    auto loader = select_fabric_loader(*loaders, version);
    if (!loader) return loader.error();
    auto profile = fetch_runtime_manifest(client, list_url + "/" + *loader + "/profile/json");
    if (!profile) return profile.error();
    return encode_profile(*profile);
  };
  return load_cached_document(document);
}

Result<std::vector<net::BatchFile>> fabric_libraries(json::Json& profile, const fs::path& cache,
                                                     const net::HttpClient& client) {
  const json::Json* libraries = json::find_path(profile, {"libraries"});
  if (!libraries || !libraries->is_array()) return error_from_message("Missing Fabric libraries.");
  std::vector<net::BatchFile> out;
  // A copy, because libraries points into profile, which must stay unchanged until the loop is
  // over. A field that is missing or no object starts as an empty record.
  json::Json recorded = profile.contains("velmoraVerifiedHashes") && profile["velmoraVerifiedHashes"].is_object()
                            ? profile["velmoraVerifiedHashes"]
                            : json::Json::object();
  const std::size_t recorded_before = recorded.size();
  for (const auto& library : *libraries) {
    const std::string* name = json::text_at(library, {"name"});
    if (!name) return error_from_message("Missing Fabric coordinate.");
    auto relative_text = library_path(*name);
    if (!relative_text) return relative_text.error();
    std::string base = json::text_at(library, {"url"}) ? *json::text_at(library, {"url"})
                                                        : "https://" + std::string(runtime_hosts::kFabricMaven) + "/";
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The base has lost its trailing slashes, so exactly one stands before the path whether or not
    // the profile wrote one.
    const std::string url = base + "/" + *relative_text;
    // The profile may name a host of its own, so the address is checked before the digest request
    // below uses it.
    if (auto allowed = is_allowed_runtime_url(url); !allowed) return allowed.error();

    // The profile's own digest first, then one recorded by an earlier launch, then the maven's.
    std::string sha1;
    // Stays empty unless the profile gives the SHA-1 itself; with the other two sources the digest
    // alone identifies the file.
    std::optional<std::uint64_t> size;
    // A value that is not 40 hex digits counts as absent, so a damaged entry leads on to the next
    // source instead of failing.
    if (const std::string* given = json::text_at(library, {"sha1"}); given && is_hex_text(*given, 40)) {
      sha1 = *given;
      size = json::unsigned_at(library, {"size"});
    } else if (const std::string* known = json::text_at(recorded, {*name}); known && is_hex_text(*known, 40)) {
      sha1 = *known;
    } else {
      auto fetched = fetch_library_digest(client, url);
      if (!fetched) return fetched.error();
      sha1 = *fetched;
      // Keyed by the whole coordinate, version included, so a new version of a library does not
      // pick up the old digest.
      recorded[*name] = sha1;
    }
    auto relative = validate_runtime_path(*relative_text);
    if (!relative) return relative.error();
    out.push_back(net::BatchFile{cache / "libraries" / *relative, url, DigestKind::sha1, sha1, size});
  }
  // The size grows when a digest is added under a new key. Replacing a malformed value leaves it
  // as it was, say 1 before and 1 after, which is why a field that already exists is written back
  // as well.
  if (recorded.size() != recorded_before || profile.contains("velmoraVerifiedHashes"))
    profile["velmoraVerifiedHashes"] = std::move(recorded);
  auto encoded = encode_profile(profile);
  if (!encoded) return encoded.error();
  const fs::path file = cache / "fabric.json";
  // Spares the write when the stored text is already this one. An error in the loop returns before
  // this point and leaves the file untouched.
  if (auto stored = read_whole_file(file); stored && *stored == *encoded) return out;
  if (auto written = write_file_atomically(file, *encoded); !written) return written.error();
  return out;
}

}  // namespace velmora
