#pragma once
// Opening the NameMC website's skin gallery or its search for a text in the user's browser.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora {

// The NameMC website, without a trailing slash.
inline constexpr std::string_view kNameMcUrl = "https://namemc.com";

// The page for `query`: the gallery for an empty (trimmed) text, else the search. Failures:
// "Search is too long." (over 80 characters before trimming).
Result<std::string> namemc_page(std::string_view query);

// Opens namemc_page through `open`. Failures: "Search is too long.", "Unable to open NameMC.".
Status open_namemc_search(const std::optional<std::string>& query,
                          const std::function<Status(std::string_view)>& open);

}  // namespace velmora
