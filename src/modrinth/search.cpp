/*
 * Builds and runs one catalogue search. build_search_query checks the basic filters and derives
 * facets from the target, then modrinth_search replaces or adds groups for the request's own
 * version, loader and environment and rewrites the facets text before sending. In the service's
 * facet syntax the groups must all match, while one entry of a group is enough. The filter checks
 * come before the requests, so bad input costs no network traffic except for the category list,
 * which has to be fetched. Hits are copied loosely, with null for what is absent.
 */
#include "modrinth/search.h"

#include <algorithm>
#include <array>

#include "core/instance_folders.h"
#include "modrinth/categories.h"
#include "modrinth/content_rules.h"
#include "util/json_write.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::array<std::string_view, 5> kSorts = {"relevance", "downloads", "follows", "newest", "updated"};
constexpr std::array<std::string_view, 4> kLoaders = {"forge", "quilt", "fabric", "neoforge"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view text) {
  return std::find(values.begin(), values.end(), text) != values.end();
}

// Accepts 1 to 64 ASCII letters, digits, plus signs, hyphens and underscores. A colon is refused,
// so a category cannot bring a facet prefix of its own.
bool is_search_category(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '_';
  });
}

bool takes_loader(std::string_view content_type) { return content_type == "mod" || content_type == "modpack"; }

// The result is a JSON array of arrays, such as [["project_type:mod"],["categories:fabric"]].
std::string facets_text(const FacetGroups& facets) {
  json::Json groups = json::Json::array();
  for (const auto& group : facets) groups.push_back(group);
  return json::to_compact(groups);
}

// Gives null when the hit is no object or lacks the key, so the keys of the output object are
// always present. The value's type is not checked.
json::OrderedJson copy_of(const json::Json& hit, const char* key) {
  if (!hit.is_object()) return nullptr;
  auto found = hit.find(key);
  if (found == hit.end()) return nullptr;
  return json::OrderedJson(*found);
}

}  // namespace

Profile new_instance_target() {
  Profile target;
  target.id = "new";
  target.name = "New instance";
  // An empty version produces the bare facet "versions:", which modrinth_search removes for this
  // target in either branch of its version step.
  target.version = "";
  target.memory = 5;
  target.runtime = "fabric-standalone";
  return target;
}

Result<SearchQuery> build_search_query(const std::string& query, const std::string& content_type,
                                       const Profile& target, std::uint32_t offset, const std::string& sort,
                                       const std::vector<std::string>& categories) {
  // The query is limited by Unicode scalar values, not bytes: 160 two-byte letters still pass
  // although they take 320 bytes.
  const bool valid = count_scalar_values(query) <= 160 && parse_content_type(content_type) && one_of(kSorts, sort) &&
                     categories.size() <= 8 && std::all_of(categories.begin(), categories.end(), is_search_category);
  if (!valid) return error_from_message(kInvalidSearchFilters);

  SearchQuery out;
  out.facets.push_back({"project_type:" + content_type});
  out.facets.push_back({"versions:" + target.version});
  if (takes_loader(content_type)) {
    // A runtime that maps to no loader adds no group, which leaves the loader open.
    if (auto loader = modrinth_loader_of_runtime(target.runtime)) out.facets.push_back({"categories:" + *loader});
  }
  // One group per category, so a project has to carry all the chosen categories, not just one of
  // them.
  for (const auto& category : categories) out.facets.push_back({"categories:" + category});
  // modrinth_search overwrites the second pair by position, so "facets" has to stay at index 1.
  out.pairs = {{"query", query},
               {"facets", facets_text(out.facets)},
               {"index", sort},
               {"offset", std::to_string(offset)},
               {"limit", "20"}};
  return out;
}

void drop_version_facets(FacetGroups& facets) {
  std::erase_if(facets, [](const std::vector<std::string>& group) {
    return std::any_of(group.begin(), group.end(), [](const std::string& f) { return f.starts_with("versions:"); });
  });
}

void drop_loader_facets(FacetGroups& facets) {
  std::erase_if(facets, [](const std::vector<std::string>& group) {
    return std::any_of(group.begin(), group.end(), [](const std::string& f) {
      // 11 is the length of "categories:", so only the name after it is compared. Groups for
      // ordinary categories stay.
      return f.starts_with("categories:") && one_of(kLoaders, std::string_view(f).substr(11));
    });
  });
}

json::OrderedJson parse_search_hit(const json::Json& hit, bool compatible, const std::string& reason) {
  json::OrderedJson out = json::OrderedJson::object();
  out["projectId"] = copy_of(hit, "project_id");
  out["title"] = copy_of(hit, "title");
  out["description"] = copy_of(hit, "description");
  out["author"] = copy_of(hit, "author");
  out["iconUrl"] = copy_of(hit, "icon_url");
  out["downloads"] = copy_of(hit, "downloads");
  out["projectType"] = copy_of(hit, "project_type");
  out["compatible"] = compatible;
  out["reason"] = reason;
  return out;
}

Result<json::OrderedJson> modrinth_search(ContentManager& manager, Store& store, const SearchRequest& request) {
  const bool new_target = request.instanceId == "new";
  Profile target;
  if (new_target) {
    target = new_instance_target();
  } else {
    auto found = find_instance_profile(store, request.instanceId);
    if (!found) return found.error();
    target = std::move(*found);
  }

  // A larger offset is lowered, not refused: 12000 becomes 10000, and the page reports 10000 back.
  const std::uint32_t offset = std::min(request.offset.value_or(0), kMaxSearchOffset);
  const std::string sort = request.sort.value_or("relevance");
  const std::vector<std::string> categories = request.categories.value_or(std::vector<std::string>{});
  auto built = build_search_query(request.query, request.projectType, target, offset, sort, categories);
  if (!built) return built.error();
  FacetGroups facets = std::move(built->facets);

  // Three cases: a given version replaces the target's, an empty one searches all versions, and an
  // absent one keeps the instance's version, or none for the new target.
  if (request.gameVersion) {
    const std::string& version = *request.gameVersion;
    if (!version.empty() && !is_safe_name(version)) return error_from_message("Invalid Minecraft version.");
    drop_version_facets(facets);
    if (!version.empty()) facets.push_back({"versions:" + version});
  } else if (new_target) {
    drop_version_facets(facets);
  }

  // "instance" keeps the loader facet derived from the runtime, and an empty text means any
  // loader. Left out, it is "instance" for a real instance and any loader for the new target.
  const std::string loader = request.loader.value_or(new_target ? "" : "instance");
  if (loader != "instance") {
    if (!loader.empty() && !one_of(kLoaders, loader)) return error_from_message("Invalid loader.");
    // The name is checked before this test, so an unknown loader is an error for every content
    // type, while a known one has no effect on types that take none.
    if (takes_loader(request.projectType)) {
      drop_loader_facets(facets);
      if (!loader.empty()) facets.push_back({"categories:" + loader});
    }
  }

  const std::string environment = request.environment.value_or("");
  if (!environment.empty()) {
    if (environment != "client" && environment != "server") return error_from_message("Invalid environment.");
    // Both facets share one group, so for "client" a project matches whether its client side is
    // required or optional.
    facets.push_back({environment + "_side:required", environment + "_side:optional"});
  }

  QueryPairs pairs = std::move(built->pairs);
  // The text built earlier describes the facets before the changes above, so it must be written
  // again.
  pairs[1].second = facets_text(facets);

  // The pattern check only covered the characters; here each category must also be in the
  // service's list for this content type. Without categories the extra request is skipped.
  if (!categories.empty()) {
    auto available = fetch_modrinth_categories(manager, request.projectType);
    if (!available) return available.error();
    for (const auto& wanted : categories) {
      const bool listed = std::any_of(available->begin(), available->end(),
                                      [&](const Category& c) { return c.name == wanted; });
      if (!listed) return error_from_message("Category is not available for this content type.");
    }
  }

  auto answer = modrinth_get(manager, "/search", pairs);
  if (!answer) return answer.error();

  // The verdict depends on the content type and the target's runtime, not on a single project, so
  // one result serves every hit of the page.
  const Status verdict = check_content_type_supported(request.projectType, target.runtime);
  const std::string reason = verdict ? "" : verdict.error().message;
  if (!answer->is_object()) return error_from_message("Invalid Modrinth search results.");
  auto hits = answer->find("hits");
  if (hits == answer->end() || !hits->is_array()) return error_from_message("Invalid Modrinth search results.");

  json::OrderedJson page = json::OrderedJson::object();
  json::OrderedJson list = json::OrderedJson::array();
  for (const auto& hit : *hits) list.push_back(parse_search_hit(hit, verdict.ok(), reason));
  page["hits"] = std::move(list);
  page["offset"] = offset;
  page["totalHits"] = copy_of(*answer, "total_hits");
  return page;
}

}  // namespace velmora
