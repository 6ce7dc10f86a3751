/*
 * Answers one content type's categories out of a process-wide cache of the full list. The list is
 * fetched and checked under the cache lock when the entry is absent or too old, and then filtered
 * and sorted on a private copy after the lock is released.
 */
#include "modrinth/categories.h"

#include <algorithm>

#include "modrinth/content_rules.h"
#include "modrinth/records.h"

namespace velmora {
namespace {

bool is_category_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '+';
  });
}

// C0 controls, DEL and the C1 controls as UTF-8 (C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool category_list_is_valid(const std::vector<Category>& categories) {
  if (categories.size() > kMaxCategories) return false;
  return std::all_of(categories.begin(), categories.end(), [](const Category& c) {
    return is_category_name(c.name) && c.header.size() <= 80 && !has_control_character(c.header);
  });
}

Result<std::vector<Category>> fetch_modrinth_categories(ContentManager& manager, std::string_view project_type) {
  // Tested first, so a bad type costs neither the lock nor a request.
  if (!parse_content_type(project_type)) return error_from_message("Invalid content type.");

  std::vector<Category> all;
  {
    // Callers that arrive during a fetch wait here and then find the fresh entry, so they do not
    // send a request of their own.
    std::lock_guard lock(manager.category_mutex);
    auto& cache = manager.category_cache;
    if (cache && whole_seconds_since(manager, cache->fetched_at) < kCategoryCacheSeconds) {
      all = cache->category_list;
    } else {
      auto document = modrinth_get(manager, "/tag/category");
      if (!document) return document.error();
      // The count is tested before the entries are read.
      if (document->is_array() && document->size() > kMaxCategories)
        return error_from_message("Invalid Modrinth categories.");
      auto categories = read_category_list(*document);
      if (!categories || !category_list_is_valid(*categories)) return error_from_message("Invalid Modrinth categories.");
      // Reached only with a checked list, so a bad answer never replaces the cached one. The cache
      // gets a copy because the list itself is moved out next.
      cache = CategoryCacheEntry{manager.clock.monotonic_now(), *categories};
      all = std::move(*categories);
    }
  }

  // No entry is matched against "datapack" itself; such a request gets the "mod" entries.
  const std::string_view wanted = project_type == "datapack" ? std::string_view("mod") : project_type;
  std::vector<Category> kept;
  for (auto& category : all)
    if (category.project_type == wanted) kept.push_back(std::move(category));
  std::stable_sort(kept.begin(), kept.end(), [](const Category& a, const Category& b) {
    if (a.header != b.header) return a.header < b.header;
    return a.name < b.name;
  });
  return kept;
}

}  // namespace velmora

