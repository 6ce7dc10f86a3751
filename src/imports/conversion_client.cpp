/*
 * Sets up the HTTP client for conversion runs and looks up a project's releases on Modrinth. The
 * lookup asks the service to filter by game version and loader, then applies version_value_matches
 * to each answer, the same test the conversion uses on single releases.
 */
#include "imports/conversion_client.h"

#include "imports/curseforge_pack.h"
#include "imports/file_rules.h"
#include "modrinth/content_manager.h"
#include "platform/curl_library.h"
#include "util/json_write.h"

namespace velmora {
namespace {

// Whole texts are compared, so "1.20" does not match a release listing only "1.20.1". A missing or
// non-array member counts as no match.
bool holds_text(const json::Json& release, const char* key, std::string_view text) {
  auto list = release.find(key);
  if (list == release.end() || !list->is_array()) return false;
  for (const auto& item : *list)
    if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
  return false;
}

// The service takes its filters as JSON arrays in text form: 1.20.1 becomes ["1.20.1"].
std::string one_text_array(std::string_view text) { return json::to_compact(json::Json::array({std::string(text)})); }

}  // namespace

net::ClientOptions conversion_client_options() {
  net::ClientOptions options;
  options.user_agent = std::string(kConversionUserAgent);
  options.timeout = kConversionTimeout;
  options.connect_timeout = std::chrono::milliseconds(0);
  options.follow_redirects = false;
  options.max_body_bytes.reset();
  return options;
}

Result<net::HttpClient> conversion_http_client() {
  if (auto library = platform::load_curl(); !library) return import_failed(library.error().message);
  return net::HttpClient(conversion_client_options());
}

bool version_value_matches(const json::Json& release, std::string_view minecraft, std::string_view loader) {
  if (!release.is_object()) return false;
  return holds_text(release, "game_versions", minecraft) && holds_text(release, "loaders", loader);
}

Result<std::vector<json::Json>> fetch_matching_versions(const net::HttpClient& client, std::string_view project_id,
                                                        std::string_view minecraft, std::string_view loader) {
  // The id becomes part of the request path below, so it is checked before it is joined in.
  if (!is_plain_id(project_id)) return error_from_message("Invalid Modrinth project.");
  auto answer = modrinth_get(client, "/project/" + std::string(project_id) + "/version",
                             {{"game_versions", one_text_array(minecraft)}, {"loaders", one_text_array(loader)}});
  if (!answer) return answer.error();
  if (!answer->is_array()) return error_from_message("Invalid Modrinth version list.");
  std::vector<json::Json> found;
  for (auto& release : *answer) {
    // Counts the releases kept, not those looked at; unsuitable ones do not use up the limit.
    if (found.size() == kMatchingVersionLimit) break;
    if (version_value_matches(release, minecraft, loader)) found.push_back(std::move(release));
  }
  return found;
}

}  // namespace velmora
