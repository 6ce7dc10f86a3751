/*
 * Brings loader-catalog.json in a cache folder up to date from three loader services and returns
 * the resulting status list. The three documents are fetched at the same time, then applied one
 * after another to the catalog read from the cache. A service that fails or sends something
 * unreadable leaves the entries of its own kind as they were. The file is written only if at least
 * one document could be used, and the client versions in the cache decide which catalog entries
 * are touched.
 */
#include "runtime/runtime_availability.h"

#include <array>
#include <thread>

#include "runtime/loader_catalog.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "platform/atomic_file.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

// Decodes each sequence to its code point and checks the value, not just the byte pattern. E2 82
// AC starts with 2, becomes 0x82 and then 0x20AC, which is accepted.
bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
    // is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Refuses values written with more bytes than they need, surrogates, and values past the
    // Unicode range. C0 80 decodes to 0, below the 0x80 required of two bytes.
    if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// `kind` is the key stored under each version in the catalog and also decides how the body is
// parsed.
struct LoaderSource {
  const char* kind;
  std::string url;
};

// Sets or removes `kind` for every listed version, making sure each has an object.
void apply_kind(LoaderCatalog& catalog, const std::vector<CatalogEntry>& listed, const std::string& kind,
                const std::function<std::optional<std::string>(const std::string&)>& choose) {
  // Versions outside `listed` keep their entries. A listed version for which nothing is chosen
  // loses this kind but keeps its object, even if that is then empty.
  for (const auto& entry : listed) {
    auto& kinds = catalog[entry.version];
    if (auto chosen = choose(entry.version)) kinds[kind] = *chosen;
    else kinds.erase(kind);
  }
}

}  // namespace

Result<std::vector<VersionAvailability>> refresh_runtime_availability(const std::filesystem::path& cache) {
  net::ClientOptions options;
  options.user_agent = "VelmoraLauncher/Preview";
  options.timeout = std::chrono::seconds(12);
  options.connect_timeout = std::chrono::seconds(5);
  options.follow_redirects = false;
  options.max_body_bytes.reset();  // each document is limited by the fetch itself
  const net::HttpClient client(options);

  LoaderCatalog catalog = read_loader_catalog(cache);
  // Read before any request goes out, so without a readable client list the refresh ends without
  // using the network.
  auto clients = read_client_catalog(cache);
  if (!clients) return clients.error();

  const std::array<LoaderSource, 3> sources = {{
      {"forge", "https://" + std::string(runtime_hosts::kForgeMaven) + "/net/minecraftforge/forge/maven-metadata.xml"},
      {"neoforge",
       "https://" + std::string(runtime_hosts::kNeoForgeMaven) + "/releases/net/neoforged/neoforge/maven-metadata.xml"},
      {"fabric-standalone", "https://" + std::string(runtime_hosts::kFabricMeta) + "/v2/versions/game"},
  }};
  // Each slot starts as a failure and is written by one thread only; the slots are read after the
  // joins, so they need no lock.
  std::array<Result<std::string>, 3> bodies = {error_from_message(""), error_from_message(""), error_from_message("")};
  {
    std::array<std::thread, 3> fetches;
    for (size_t i = 0; i < sources.size(); ++i)
      fetches[i] = std::thread([&, i] {
        // An exception leaving a thread's function would end the whole process, so it becomes that
        // source's error.
        try {
          bodies[i] = fetch_runtime_json(client, sources[i].url, kRuntimeMetadataLimit);
        } catch (const std::exception& e) {
          bodies[i] = error_from_message(e.what());
        }
      });
    for (auto& t : fetches) t.join();
  }

  bool any_success = false;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!bodies[i]) continue;
    const std::string kind = sources[i].kind;
    if (kind == "fabric-standalone") {
      auto value = json::parse_value(*bodies[i]);
      if (!value || !value->is_array()) continue;
      // Set once the document is readable, whatever it lists. An empty array counts as success and
      // removes this kind from every listed client version.
      any_success = true;
      apply_kind(catalog, clients->versions, kind, [&](const std::string& version) -> std::optional<std::string> {
        for (const auto& element : *value)
          if (element.is_object() && element.contains("version") && element["version"].is_string() &&
              element["version"].get<std::string>() == version)
            return std::string("stable");
        return std::nullopt;
      });
    } else {
      if (!is_valid_utf8(*bodies[i])) continue;
      auto versions = parse_maven_metadata(*bodies[i]);
      if (!versions) continue;
      any_success = true;
      apply_kind(catalog, clients->versions, kind,
                 [&](const std::string& version) { return select_loader_version(*versions, kind, version); });
    }
  }
  // Returns before the file is touched, so the earlier catalog stays on disk.
  if (!any_success)
    return error_from_message("Loader services are unavailable. Previously verified choices remain available.");

  json::Json document = json::Json::object();
  for (const auto& [version, kinds] : catalog) {
    json::Json entry = json::Json::object();
    for (const auto& [kind, loader] : kinds) entry[kind] = loader;
    document[version] = std::move(entry);
  }
  std::string text;
  // The text is finished before the lock is taken, so a catalog that cannot be serialised leaves
  // the file unchanged.
  try {
    text = json::to_pretty(document);
  } catch (const std::exception&) {
    return error_from_message("Invalid loader catalog.");
  }
  // Held until the function returns, so the status list is built before the lock is given up.
  auto catalogue_lock = lock_catalogue_files(cache);
  if (!catalogue_lock) return catalogue_lock.error();
  if (auto written = write_file_atomically(cache / "loader-catalog.json", text); !written) return written.error();
  return runtime_status_list(cache);
}

}  // namespace velmora
