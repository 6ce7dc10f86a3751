#pragma once
// The catalogue search: one page of at most 20 projects of one content type, filtered around a
// target instance (or the new-instance target), each hit with the page's compatibility verdict.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/store.h"
#include "modrinth/content_manager.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::uint32_t kMaxSearchOffset = 10000;
inline constexpr std::string_view kInvalidSearchFilters = "Invalid content search filters.";

struct SearchRequest {
  std::string query;
  std::string projectType;
  std::string instanceId;
  std::optional<std::uint32_t> offset;
  std::optional<std::string> sort;
  std::optional<std::vector<std::string>> categories;
  std::optional<std::string> gameVersion;
  std::optional<std::string> loader;
  std::optional<std::string> environment;
};

using FacetGroups = std::vector<std::vector<std::string>>;

struct SearchQuery {
  FacetGroups facets;
  QueryPairs pairs;  // query, facets, index, offset, limit
};

// The placeholder instance "new": version empty, runtime "fabric-standalone", never stored.
Profile new_instance_target();

// Checks the filters ("Invalid content search filters." for all of them) and builds the facets
// and the five query pairs.
Result<SearchQuery> build_search_query(const std::string& query, const std::string& content_type,
                                       const Profile& target, std::uint32_t offset, const std::string& sort,
                                       const std::vector<std::string>& categories);

// Remove every group holding a "versions:" facet, or a "categories:" facet of a mod loader.
void drop_version_facets(FacetGroups& facets);
void drop_loader_facets(FacetGroups& facets);

// One element of the service's `hits` with the page's verdict, as a SearchHit object.
json::OrderedJson parse_search_hit(const json::Json& hit, bool compatible, const std::string& reason);

// The whole search, answering a SearchPage {hits, offset, totalHits}.
Result<json::OrderedJson> modrinth_search(ContentManager& manager, Store& store, const SearchRequest& request);

}  // namespace velmora
