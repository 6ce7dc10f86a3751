/*
 * Searches Modrinth for mods by name and then asks, hit by hit, for releases that suit the
 * Minecraft version and loader, keeping one per hit. Arguments are checked before a client is
 * made, so bad input sends no request. The same client serves the search and the follow-up
 * requests. A failed request ends the call with its error, while a hit without a usable id or
 * release is merely left out.
 */
#include "imports/mod_matching.h"

#include "core/runtime_kind.h"
#include "imports/conversion_client.h"
#include "imports/curseforge_pack.h"
#include "modrinth/content_manager.h"
#include "util/json_write.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::size_t kNameLimit = 160;
constexpr std::size_t kTitleLimit = 160;
constexpr std::size_t kVersionNumberLimit = 80;

// Modrinth joins the outer arrays with "and" and the texts inside one array with "or", so each
// condition gets its own array: [["project_type:mod"],["versions:1.20.1"],["categories:fabric"]].
std::string search_facets(const std::string& minecraft, const std::string& loader) {
  return json::to_compact(json::Json::array({json::Json::array({"project_type:mod"}),
                                             json::Json::array({"versions:" + minecraft}),
                                             json::Json::array({"categories:" + loader})}));
}

// The pointer refers into `value` and lives only as long as it does.
const std::string* text_at(const json::Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The first full release of the list, else its first release.
const json::Json& proposed_release(const std::vector<json::Json>& releases) {
  // The list must not be empty, since front() is the fallback; the caller skips empty lists. Of a
  // beta followed by a release the release is chosen, of a beta followed by an alpha the beta.
  for (const auto& release : releases) {
    const std::string* type = text_at(release, "version_type");
    if (type && *type == "release") return release;
  }
  return releases.front();
}

}  // namespace

const json::Record<ModMatch>& mod_match_record() {
  static const json::Record<ModMatch> record("ModMatch", {
                                                             json::field("projectId", &ModMatch::projectId),
                                                             json::field("title", &ModMatch::title),
                                                             json::field("versionId", &ModMatch::versionId),
                                                             json::field("version", &ModMatch::version),
                                                         });
  return record;
}

Result<std::vector<ModMatch>> curse_modrinth_matches(const std::string& name, const std::string& slug,
                                                     const std::string& minecraft, const std::string& runtime) {
  const std::size_t length = count_scalar_values(name);
  // The name is measured in Unicode scalar values, not bytes, so a long non-ASCII name is not
  // refused early. The slug is only validated; the search uses the name alone.
  if (length == 0 || length > kNameLimit || !is_plain_id(slug) || !is_safe_name(minecraft))
    return error_from_message("Invalid mod search.");
  const auto loader = modrinth_loader_of_runtime(runtime);
  if (!loader) return error_from_message("Select a mod loader.");
  auto client = conversion_http_client();
  if (!client) return client.error();

  auto page = modrinth_get(*client, "/search",
                           {{"query", name}, {"facets", search_facets(minecraft, *loader)}, {"limit", std::to_string(kMatchHitLimit)}});
  if (!page) return page.error();
  std::vector<ModMatch> matches;
  const json::Json* hits = nullptr;
  if (page->is_object())
    if (auto found = page->find("hits"); found != page->end() && found->is_array()) hits = &*found;
  // An answer without a hits array counts as no matches, not as an error.
  if (!hits) return matches;

  // The bound is repeated here because the answer could hold more hits than asked for. Skipped
  // hits use up places too, so fewer than three matches can result.
  for (std::size_t i = 0; i < hits->size() && i < kMatchHitLimit; ++i) {
    const json::Json& hit = (*hits)[i];
    const std::string* project_id = text_at(hit, "project_id");
    if (!project_id || !is_plain_id(*project_id)) continue;
    auto releases = fetch_matching_versions(*client, *project_id, minecraft, *loader);
    if (!releases) return releases.error();
    if (releases->empty()) continue;
    // Refers into `releases`, which lives until the end of this pass.
    const json::Json& release = proposed_release(*releases);
    const std::string* title = text_at(hit, "title");
    const std::string* version_id = text_at(release, "id");
    const std::string* version_number = text_at(release, "version_number");
    matches.push_back(ModMatch{*project_id, first_scalar_values(title ? *title : *project_id, kTitleLimit),
                               version_id ? *version_id : std::string(),
                               version_number ? first_scalar_values(*version_number, kVersionNumberLimit) : std::string()});
  }
  return matches;
}

}  // namespace velmora
