#pragma once
// The catalogue's categories: the service's whole list, fetched at most once an hour per process
// and answered filtered to one content type.

#include <string_view>
#include <vector>

#include "modrinth/category.h"
#include "modrinth/content_manager.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kMaxCategories = 1000;
inline constexpr std::int64_t kCategoryCacheSeconds = 3600;

// At most 1000 categories; names of 1 to 64 bytes of [A-Za-z0-9-_+]; headers of at most 80 bytes
// without control characters (U+0000 to U+001F, U+007F to U+009F).
bool category_list_is_valid(const std::vector<Category>& categories);

// The categories of one content type ("datapack" asks for those of "mod"), sorted by header and
// then name, byte for byte, keeping the service's order among equals. "Invalid content type.",
// "Invalid Modrinth categories." or the request's own text. The cache lock is held across the
// request; a failed fetch leaves the cache as it was.
Result<std::vector<Category>> fetch_modrinth_categories(ContentManager& manager, std::string_view project_type);

}  // namespace velmora
