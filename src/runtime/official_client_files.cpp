/*
 * Reads the official version document and turns it into class path entries, native archives, a
 * logging argument and batch entries with their expected SHA-1. The document comes from the cache
 * or, through the version manifest, from the network. The client's files are only listed here and
 * are downloaded by the caller. The asset index is the exception: it is fetched at once, since its
 * objects are unknown until it has been read. A missing URL or hash of a listed file is an error,
 * while sizes are optional.
 */
#include "runtime/official_client_files.h"

#include "platform/file_read.h"
#include "runtime/cached_document.h"
#include "runtime/runtime_hosts.h"
#include "runtime/version_metadata.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;

Result<json::Json> resolve_version_metadata(const fs::path& cache, std::string_view version,
                                            const net::HttpClient& client) {
  CachedDocument document;
  document.file = cache / "minecraft.json";
  document.unreadable = "Unable to read Minecraft manifest.";
  document.invalid = "Invalid Minecraft manifest.";
  // Compares the document's own id with the requested version, so a well-formed document of
  // another version in this folder is not accepted.
  document.check = [&](const json::Json& metadata) -> Status {
    const std::string* id = json::text_at(metadata, {"id"});
    if (!id || *id != version) return error_from_message("Minecraft manifest version mismatch.");
    return {};
  };
  // Takes two requests: the manifest gives the URL and SHA-1 of the version's document, then the
  // document itself is fetched. The callbacks capture locals by reference, which holds because
  // load_cached_document is called before this function returns.
  document.fetch = [&]() -> Result<std::string> {
    auto manifest = fetch_runtime_manifest(
        client, "https://" + std::string(runtime_hosts::kVersionMeta) + std::string(kVersionManifestPath));
    if (!manifest) return manifest.error();
    const json::Json* entry = nullptr;
    if (const json::Json* versions = json::find_path(*manifest, {"versions"}); versions && versions->is_array())
      for (const auto& candidate : *versions)
        if (const std::string* id = json::text_at(candidate, {"id"}); id && *id == version) {
          // Points into the manifest, which lives until the end of this callback. The first entry
          // with the id is used.
          entry = &candidate;
          break;
        }
    if (!entry) return error_from_message("Minecraft version is not published by Mojang.");
    const std::string* url = json::text_at(*entry, {"url"});
    if (!url) return error_from_message("Minecraft manifest URL missing.");
    auto body = fetch_runtime_json(client, *url, kRuntimeMetadataLimit);
    if (!body) return body.error();
    const std::string* sha1 = json::text_at(*entry, {"sha1"});
    // A missing hash counts as a failed check. The published hash is lowered first, so its letter
    // case cannot cause a mismatch.
    if (!sha1 || sha1_hex(*body) != ascii_lower(*sha1))
      return error_from_message("Minecraft manifest integrity check failed.");
    // Returns the exact text that was hashed, not a parsed and rewritten form.
    return std::move(*body);
  };
  return load_cached_document(document);
}

Result<OfficialFiles> official_client_files(const json::Json& metadata, const fs::path& cache) {
  OfficialFiles files;
  const std::string* client_url = json::text_at(metadata, {"downloads", "client", "url"});
  if (!client_url) return error_from_message("Missing Minecraft client.");
  const std::string* client_sha1 = json::text_at(metadata, {"downloads", "client", "sha1"});
  if (!client_sha1) return error_from_message("Missing Minecraft client hash.");
  // The size may be absent, in which case the entry carries only the digest to check against.
  files.batch.push_back(net::BatchFile{cache / "minecraft.jar", *client_url, DigestKind::sha1, *client_sha1,
                                       json::unsigned_at(metadata, {"downloads", "client", "size"})});

  const fs::path libraries = cache / "libraries";
  const json::Json* list = json::find_path(metadata, {"libraries"});
  if (!list || !list->is_array()) return error_from_message("Missing Minecraft libraries.");
  for (const auto& library : *list) {
    // Libraries whose rules exclude this system are left out of both the class path and the batch.
    if (!rules_allow(library)) continue;
    const json::Json* artifact = json::find_path(library, {"downloads", "artifact"});
    // An entry without a main artifact is skipped, not refused. Native archives are gathered
    // separately below from the whole document.
    if (!artifact || !artifact->is_object()) continue;
    auto file = parse_library_download(libraries, *artifact);
    if (!file) return file.error();
    // Copied before the entry is moved into the batch on the next line. Appending in this loop is
    // what keeps the class path in document order.
    files.libraries.push_back(file->path);
    files.batch.push_back(std::move(*file));
  }

  auto natives = collect_official_libraries(metadata, libraries);
  if (!natives) return natives.error();
  files.natives = std::move(*natives);
  // Natives go into the batch as copies, because the caller needs its own list later to extract
  // them. They are not added to the class path list here.
  files.batch.insert(files.batch.end(), files.natives.begin(), files.natives.end());

  // Logging is optional as a whole, and the argument decides: without it the section is ignored,
  // with it the file's id, URL and hash are all required.
  if (const std::string* argument = json::text_at(metadata, {"logging", "client", "argument"})) {
    const std::string* id = json::text_at(metadata, {"logging", "client", "file", "id"});
    // The id becomes a file name below the logging folder, so it has to pass as a plain name
    // before it is joined to the path.
    if (!id || !is_safe_name(*id)) return error_from_message("Invalid logging configuration name.");
    const std::string* url = json::text_at(metadata, {"logging", "client", "file", "url"});
    if (!url) return error_from_message("Missing logging configuration URL.");
    const std::string* sha1 = json::text_at(metadata, {"logging", "client", "file", "sha1"});
    if (!sha1) return error_from_message("Missing logging configuration hash.");
    const fs::path target = cache / "logging" / *id;
    files.batch.push_back(net::BatchFile{target, *url, DigestKind::sha1, *sha1,
                                         json::unsigned_at(metadata, {"logging", "client", "file", "size"})});
    // Puts the local path of the configuration file in place of the argument's "path" placeholder.
    // The file exists there only after the caller's batch has run.
    files.loggingArgument = substitute_placeholders(*argument, {{"path", display_path(target)}});
  }
  return files;
}

Result<AssetFiles> official_asset_files(const json::Json& metadata, const fs::path& cache, const net::HttpClient& client,
                                        const ProgressReport& report, std::string_view instance_id,
                                        std::uint8_t concurrency) {
  const fs::path assets = cache / "assets";
  const std::string* id = json::text_at(metadata, {"assetIndex", "id"});
  // Checked as a name because it is used for the index file, so an id "17" gives
  // assets/indexes/17.json, and is also returned for the launch plan.
  if (!id || !is_safe_name(*id)) return error_from_message("Invalid asset index.");
  const std::string* url = json::text_at(metadata, {"assetIndex", "url"});
  if (!url) return error_from_message("Missing asset index.");
  const std::string* sha1 = json::text_at(metadata, {"assetIndex", "sha1"});
  if (!sha1) return error_from_message("Missing asset index hash.");
  const fs::path index_file = assets / "indexes" / (*id + ".json");
  const net::BatchFile index{index_file, *url, DigestKind::sha1, *sha1, json::unsigned_at(metadata, {"assetIndex", "size"})};
  // A batch of one, which must finish before the file is read below. A copy already on disk goes
  // through the same call.
  if (auto fetched = prepare_runtime_files({index}, client, report, instance_id, concurrency); !fetched)
    return fetched.error();

  auto text = read_whole_file(index_file, kRuntimeMetadataLimit);
  if (!text) return error_from_message("Unable to read asset index.");
  auto document = json::parse_value(*text);
  if (!document) return error_from_message("Invalid asset index.");
  const json::Json* objects = json::find_path(*document, {"objects"});
  if (!objects || !objects->is_object()) return error_from_message("Invalid asset object list.");

  AssetFiles out{*id, {}};
  out.objects.reserve(objects->size());
  const std::string base = "https://" + std::string(runtime_hosts::kResources) + "/";
  for (const auto& [name, object] : objects->items()) {
    (void)name;
    const std::string* hash = json::text_at(object, {"hash"});
    // The length and digit check comes before substr and the path join, so the prefix is two
    // characters and the hash stays a single path component.
    if (!hash || !is_hex_text(*hash, 40)) return error_from_message("Invalid asset hash.");
    const std::string prefix = hash->substr(0, 2);
    // A hash starting with "a0" ends up in assets/objects/a0/<hash>. Unlike the native build's
    // list, an object without a size is accepted here and carries no size.
    out.objects.push_back(net::BatchFile{assets / "objects" / prefix / *hash, base + prefix + "/" + *hash,
                                         DigestKind::sha1, *hash, json::unsigned_at(object, {"size"})});
  }
  return out;
}

}  // namespace velmora
