/*
 * Turns news and patch-notes documents into records with the same nine text keys, and decides
 * which links may be opened. Both uses share is_minecraft_article_link: normalizing drops entries
 * whose link fails it, and open_article_link applies it again to the link its caller passes.
 * Missing or mistyped members become empty text, so only the title and the link decide whether an
 * entry is kept.
 */
#include "services/feed_articles.h"

#include "core/app_config.h"
#include "net/url_parts.h"
#include "services/remote_pictures.h"
#include "util/form_encoding.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::size_t kEntriesExamined = 120;
constexpr std::size_t kArticleLinkLimit = 1000;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The member's text, or the empty text when it is missing or not a string.
std::string text_of(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string cleaned(const json::Json& object, std::string_view key, std::size_t limit) {
  return clean_text(text_of(object, key), limit);
}

// Patch-notes records link to a search for their title. Form encoding keeps a "&" in the title
// from starting another query parameter.
std::string search_page_link(const std::string& title) {
  return "https://www." + std::string(kMinecraftWebsiteHost) + "/en-us/search?q=" + form_urlencode(title);
}

std::string picture_of(const json::Json& entry, FeedVariant variant) {
  if (!entry.is_object()) return {};
  auto it = entry.find(variant == FeedVariant::news ? "newsPageImage" : "image");
  if (it == entry.end()) return {};
  return news_picture(text_of(*it, "url"));
}

}  // namespace

bool is_minecraft_article_link(std::string_view text) {
  auto parts = net::parse_url_parts(text);
  if (!parts) return false;
  const std::string host = ascii_lower(parts->host);
  // The host is compared whole, so a longer name that merely contains the site's name fails.
  // Search links name no port, so they pass only because the parser reports 443 for them.
  const std::string site(kMinecraftWebsiteHost);
  return ascii_lower(parts->scheme) == "https" && (host == site || host == "www." + site) && !parts->has_credentials &&
         parts->port == "443";
}

Result<json::OrderedJson> normalize_news_feed(const json::Json& document, FeedVariant variant) {
  if (!document.is_object()) return error_from_message("Minecraft feed format unavailable.");
  auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array()) return error_from_message("Minecraft feed format unavailable.");
  json::OrderedJson records = json::OrderedJson::array();
  std::size_t examined = 0;
  for (const json::Json& entry : *entries) {
    // Skipped entries count too: the first 120 are examined and the 121st ends the loop, however
    // many were dropped. The result thus stays within the 120 entries read_cached_feed accepts.
    if (examined++ == kEntriesExamined) break;
    std::string title = cleaned(entry, "title", 180);
    if (title.empty()) continue;
    std::string link = variant == FeedVariant::news ? cleaned(entry, "readMoreLink", kArticleLinkLimit) : search_page_link(title);
    if (!is_minecraft_article_link(link)) continue;
    json::OrderedJson record = json::OrderedJson::object();
    record["id"] = cleaned(entry, "id", 120);
    record["title"] = std::move(title);
    record["date"] = cleaned(entry, "date", 40);
    record["summary"] = cleaned(entry, variant == FeedVariant::news ? "text" : "shortText", 700);
    record["image"] = picture_of(entry, variant);
    record["url"] = std::move(link);
    record["contentPath"] = cleaned(entry, "contentPath", 200);
    record["version"] = cleaned(entry, "version", 80);
    record["type"] = cleaned(entry, "type", 30);
    records.push_back(std::move(record));
  }
  // An empty list is an error, so that library_feed falls back to its saved copy and never stores
  // a list read_cached_feed would reject.
  if (records.empty()) return error_from_message("Minecraft feed contains no readable articles.");
  json::OrderedJson result = json::OrderedJson::object();
  result["entries"] = std::move(records);
  return result;
}

Status open_article_link(std::string_view url, const std::function<Status(std::string_view)>& open) {
  if (url.size() > kArticleLinkLimit || !is_minecraft_article_link(url)) {
    return error_from_message("This article link is unavailable.");
  }
  // The opener's own error is replaced by this fixed text.
  if (!open(url)) return error_from_message("Unable to open Minecraft news.");
  return {};
}

}  // namespace velmora
