/*
 * Finds or installs the Java runtime that a version document asks for. The package's own Java is
 * preferred when its release file names the wanted major version; otherwise the official component
 * is brought up to date in its own locked folder. The component's manifest is first sorted into
 * files, executables and links, and the links are checked before any runtime file is downloaded.
 * Execute bits and links follow the download, and a last look at the release file decides whether
 * the result is accepted.
 */
#include "runtime/official_java.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/presence.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/java_platform.h"
#include "runtime/cached_document.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

struct JavaRequest {
  // These defaults apply to documents without a javaVersion section. Each field is replaced on its
  // own, so a document that gives only the major version keeps the default component.
  std::uint64_t major = 8;
  std::string component = "jre-legacy";
};

JavaRequest java_request(const json::Json& metadata) {
  JavaRequest request;
  if (auto major = json::unsigned_at(metadata, {"javaVersion", "majorVersion"})) request.major = *major;
  if (const std::string* component = json::text_at(metadata, {"javaVersion", "component"})) request.component = *component;
  return request;
}

// A link of the component: where it is (relative and absolute) and what it points at.
struct RuntimeLink {
  fs::path relative;
  fs::path path;
  std::string target;
};

constexpr std::string_view kLinkLeaves = "The official Java runtime holds a link that leaves its folder.";

// The relative target of a link at `relative` must stay inside the component folder when read
// from the link's own folder.
bool link_stays_inside(const fs::path& relative, const std::string& target) {
  // An empty target names nothing, and an absolute one ignores the link's folder, so both are
  // refused before the path is resolved.
  if (target.empty() || target.front() == '/') return false;
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  // Works on the text alone, without touching the disk. A link "legal/a/LICENSE" to "../b/LICENSE"
  // becomes "legal/b/LICENSE" and passes; "bin/x" to "../../y" becomes "../y", whose first part is
  // "..", and is refused.
  const fs::path resolved = (relative.parent_path() / target).lexically_normal();
  return !resolved.empty() && *resolved.begin() != "..";
}

// The lexical check above holds only when the link's folder is a real folder: a link inside a
// folder reached through another link (of the manifest, or left on disk) is refused.
Status check_link_folders(const std::vector<RuntimeLink>& links, const fs::path& folder) {
  std::set<fs::path> named;
  // All link names are collected before any is tested, so the order of entries in the manifest
  // does not matter.
  for (const auto& link : links) named.insert(link.relative);
  for (const auto& link : links) {
    fs::path prefix;
    // Walks only the folders above the link: for "a/b/c" it tests "a" and "a/b". The link's own
    // place is left out, so one from an earlier run does not get in the way.
    for (const auto& part : link.relative.parent_path()) {
      prefix /= part;
      if (named.count(prefix)) return error_from_message(kLinkLeaves);
      // A folder on the way that cannot be looked at may be a link: nothing is placed through it.
      auto looked = platform::look_at(folder / prefix);
      if (!looked) return looked.error();
      if (*looked && S_ISLNK((*looked)->st_mode)) return error_from_message(kLinkLeaves);
    }
  }
  return {};
}

// Creates the link (or replaces whatever differs at its place) through a staging name.
Status place_link(const RuntimeLink& link) {
  std::error_code ec;
  // A link that already has the right target is left untouched, so repeated launches do not
  // rewrite it.
  if (fs::is_symlink(link.path, ec) && fs::read_symlink(link.path, ec).string() == link.target) return {};
  platform::create_private_directories(link.path.parent_path(), ec);
  // symlink() fails on an existing name, so a leftover staging link is removed first. The rename
  // then swaps the new link in as one step; if a folder stands at the place, the rename fails and
  // the staging link is removed again.
  const fs::path staging = link.path.string() + ".download";
  ::unlink(staging.c_str());
  if (::symlink(link.target.c_str(), staging.c_str()) != 0 || ::rename(staging.c_str(), link.path.c_str()) != 0) {
    ::unlink(staging.c_str());
    return error_from_message("Unable to create Java runtime link.");
  }
  return {};
}

Status mark_executable(const fs::path& path) {
  struct stat info {};
  // Keeps the existing permission bits and adds execute for owner, group and others: 0644 becomes
  // 0755, and 0600 becomes 0711.
  if (::stat(path.c_str(), &info) != 0 || ::chmod(path.c_str(), (info.st_mode & 07777) | 0111) != 0)
    return error_from_message("Unable to mark Java runtime file executable.");
  return {};
}

// The component's manifest.json, fetched through the catalogue when it is missing or damaged.
Result<json::Json> component_manifest(const fs::path& folder, const std::string& component,
                                      const net::HttpClient& client) {
  CachedDocument document;
  document.file = folder / "manifest.json";
  document.unreadable = "Invalid Java runtime manifest.";
  document.invalid = "Invalid official Java manifest.";
  // Requires the "files" object here, which is why the caller can index it without testing again.
  document.check = [](const json::Json& manifest) -> Status {
    const json::Json* files = json::find_path(manifest, {"files"});
    if (!files || !files->is_object()) return error_from_message("Missing Java runtime file list.");
    return {};
  };
  document.fetch = [&]() -> Result<std::string> {
    auto catalogue = fetch_runtime_manifest(
        client, "https://" + std::string(runtime_hosts::kVersionMeta) + std::string(kJavaRuntimeCataloguePath));
    if (!catalogue) return catalogue.error();
    // The catalogue is keyed by platform, then by component, and each component holds an array. An
    // empty array is treated as not offered, which also keeps front() below valid.
    const json::Json* runtimes = json::find_path(*catalogue, {platform::kJavaCatalogueKey, component});
    if (!runtimes || !runtimes->is_array() || runtimes->empty())
      return error_from_message("Mojang has no Linux Java runtime for this version.");
    const json::Json& entry = runtimes->front();
    const std::string* url = json::text_at(entry, {"manifest", "url"});
    if (!url) return error_from_message("Missing Java manifest URL.");
    auto body = fetch_runtime_json(client, *url, kRuntimeMetadataLimit);
    if (!body) return body.error();
    const std::string* sha1 = json::text_at(entry, {"manifest", "sha1"});
    // The hash comes from the catalogue entry, and its absence counts as a failure just like a
    // mismatch.
    if (!sha1 || sha1_hex(*body) != ascii_lower(*sha1)) return error_from_message("Java manifest integrity check failed.");
    return std::move(*body);
  };
  return load_cached_document(document);
}

}  // namespace

// Judges a Java by the text of its release file and never starts the program. A missing program,
// an unreadable release file or one without a matching version line all give false.
bool java_release_matches(const fs::path& java, std::uint64_t major) {
  std::error_code ec;
  if (!fs::exists(java, ec)) return false;
  // Goes two levels up from the program: for jre/bin/java the home is "jre" and the file read is
  // jre/release.
  const fs::path home = java.parent_path().parent_path();
  if (home.empty()) return false;
  auto text = read_whole_file(home / "release", 1 << 20);
  if (!text) return false;
  constexpr std::string_view kKey = "JAVA_VERSION=\"";
  const std::string decimal = std::to_string(major);
  std::size_t start = 0;
  // After the last line, start is one past the size, which ends the loop. An empty text is looked
  // at once as a single empty line.
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    // Drops the carriage return of a file with Windows line ends, so a line looks the same with
    // either ending.
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (line.size() < kKey.size() || !line.starts_with(kKey)) continue;
    const std::string_view value = line.substr(kKey.size());
    // The value still has its closing quote. For major 21, both 21.0.4" and 21" match, while
    // 210.1" does not, because a dot or the quote must follow the number. Java 8 also goes by its
    // older form, as in 1.8.0.
    if (major == 8 ? value.starts_with("1.8.") || value.starts_with("8.")
                   : value.starts_with(decimal + ".") || value == decimal + "\"")
      return true;
  }
  return false;
}

Result<fs::path> prepare_official_java(const ClientPreparation& preparation, const json::Json& metadata,
                                       const net::HttpClient& client) {
  const JavaRequest request = java_request(metadata);
  // The component comes from the version document and becomes a folder name below, so it must be a
  // plain name.
  if (!is_safe_name(request.component)) return error_from_message("Invalid official Java component.");
  // Tried first because it needs neither lock nor network. A package Java of another major version
  // is passed over without an error.
  if (auto own = java_for_package(preparation.release, request.major); own && java_release_matches(*own, request.major))
    return std::move(*own);

  const fs::path folder = official_java_folder(preparation.release) / request.component;
  std::error_code ec;
  platform::create_private_directories(folder, ec);
  if (ec) return error_from_message("Unable to prepare official Java cache.");
  // The lock belongs to one component, so different Java components can be prepared at the same
  // time. It is held until this function returns.
  auto lock = take_cache_lock(folder / ".prepare.lock", "Unable to lock Java cache.",
                              "Another launcher is preparing Java. Try again shortly.");
  if (!lock) return lock.error();

  auto manifest = component_manifest(folder, request.component, client);
  if (!manifest) return manifest.error();

  std::vector<net::BatchFile> files;
  std::vector<fs::path> executables;
  std::vector<RuntimeLink> links;
  for (const auto& [name, entry] : (*manifest)["files"].items()) {
    // Entry names are validated before they are joined to the component folder, whatever the
    // entry's type.
    auto relative = validate_runtime_path(name);
    if (!relative) return relative.error();
    const fs::path target = folder / *relative;
    const std::string* type = json::text_at(entry, {"type"});
    if (type && *type == "directory") {
      platform::create_private_directories(target, ec);
      if (ec) return error_from_message("Unable to create Java runtime directory.");
    } else if (type && *type == "file") {
      const std::string* url = json::text_at(entry, {"downloads", "raw", "url"});
      if (!url) return error_from_message("Missing Java file URL.");
      const std::string* sha1 = json::text_at(entry, {"downloads", "raw", "sha1"});
      if (!sha1) return error_from_message("Missing Java file hash.");
      files.push_back({target, *url, DigestKind::sha1, *sha1, json::unsigned_at(entry, {"downloads", "raw", "size"})});
      // The flag counts only as a boolean true. The path is just noted here, since the file may
      // not exist before the download.
      if (const json::Json* flag = json::find_path(entry, {"executable"}); flag && flag->is_boolean() && flag->get<bool>())
        executables.push_back(target);
    } else if (type && *type == "link") {
      const std::string* to = json::text_at(entry, {"target"});
      if (!to || !link_stays_inside(*relative, *to)) return error_from_message(kLinkLeaves);
      links.push_back({*relative, target, *to});
    } else {
      // An unknown or missing type stops the whole preparation, so no runtime is installed with
      // entries silently left out.
      return error_from_message("Unsupported entry in the official Java runtime.");
    }
  }

  // Needs the complete list of links, so it runs after the loop, and before anything is downloaded
  // or linked.
  if (auto folders = check_link_folders(links, folder); !folders) return folders.error();
  if (auto downloaded = prepare_runtime_files(files, client, preparation.report, preparation.profile.id,
                                              preparation.concurrentDownloads);
      !downloaded)
    return downloaded.error();
  // Applied on every run, also to files that were already present, so a lost execute bit is
  // restored.
  for (const auto& path : executables)
    if (auto marked = mark_executable(path); !marked) return marked.error();
  // Links are placed last, once the files and their permissions are in order.
  for (const auto& link : links)
    if (auto placed = place_link(link); !placed) return placed.error();

  const fs::path java = folder / platform::kJavaProgram;
  // Applies the same test as for the package's Java. Matching digests show only that the files are
  // the published ones; this confirms that they are the major version the game asked for.
  if (!java_release_matches(java, request.major))
    return error_from_message("Minecraft requires Java " + std::to_string(request.major) +
                              "; the downloaded runtime does not match.");
  return java;
}

}  // namespace velmora
