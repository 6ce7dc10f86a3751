#pragma once
// Articles of the Minecraft launcher-content service's news and patch-notes documents, turned into
// one uniform record, and the rule for links to the Minecraft website.

#include <functional>
#include <string>
#include <string_view>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

enum class FeedVariant { news, patch_notes };

// https, the website host or "www." in front, no user name or password, no port but 443.
bool is_minecraft_article_link(std::string_view text);

// {"entries": [FeedArticle...]} of the first 120 usable entries; "Minecraft feed format
// unavailable.", "Minecraft feed contains no readable articles.".
Result<json::OrderedJson> normalize_news_feed(const json::Json& document, FeedVariant variant);

// Hands an article link to `open`; "This article link is unavailable.", "Unable to open
// Minecraft news.".
Status open_article_link(std::string_view url, const std::function<Status(std::string_view)>& open);

}  // namespace velmora
