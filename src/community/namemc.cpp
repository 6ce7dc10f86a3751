/*
 * Builds a NameMC address from a search text and passes it to an opener supplied by the caller.
 */
#include "community/namemc.h"

#include "util/form_encoding.h"
#include "util/unicode.h"

namespace velmora {

Result<std::string> namemc_page(std::string_view query) {
  // Counts characters, not bytes, and does so before trimming: 81 spaces fail although they would
  // trim to nothing.
  if (count_scalar_values(query) > 80) return error_from_message("Search is too long.");
  const std::string trimmed = trim_unicode_whitespace(query);
  if (trimmed.empty()) return std::string(kNameMcUrl) + "/minecraft-skins";
  return std::string(kNameMcUrl) + "/search?" + form_urlencode_pairs({{"q", trimmed}});
}

Status open_namemc_search(const std::optional<std::string>& query, const std::function<Status(std::string_view)>& open) {
  // A missing query is treated as empty and leads to the gallery.
  auto page = namemc_page(query.value_or(""));
  if (!page) return page.error();
  if (!open(*page)) return error_from_message("Unable to open NameMC.");
  return {};
}

}  // namespace velmora
