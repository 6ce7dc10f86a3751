/*
 * Holds the text checks that other catalogue code runs before it trusts a type, identifier or
 * address. Content types are parsed from exact lower-case names, and the support check builds on
 * that parse together with the loader known for a runtime. The functions keep no state and answer
 * from their arguments alone.
 */
#include "modrinth/content_rules.h"

#include <algorithm>

#include "modrinth/modrinth_hosts.h"
#include "net/url_parts.h"

namespace velmora {

std::optional<ContentType> parse_content_type(std::string_view text) {
  if (text == "mod") return ContentType::mod;
  if (text == "shader") return ContentType::shader;
  if (text == "modpack") return ContentType::modpack;
  if (text == "datapack") return ContentType::datapack;
  if (text == "resourcepack") return ContentType::resourcepack;
  return std::nullopt;
}

Status check_content_type_supported(std::string_view project_type, std::string_view runtime) {
  auto type = parse_content_type(project_type);
  if (!type) return error_from_message(kContentTypeUnsupported);
  // These two types are let through before the runtime is looked at, so a runtime without a
  // Modrinth loader still takes them.
  if (type == ContentType::datapack || type == ContentType::resourcepack) return {};
  if (!modrinth_loader_of_runtime(runtime)) return error_from_message(kLoaderRuntimeRequired);
  return {};
}

bool has_shader_loader(const std::vector<std::string>& loaders) {
  return std::any_of(loaders.begin(), loaders.end(),
                     [](const std::string& l) { return l == "iris" || l == "optifine" || l == "canvas"; });
}

bool is_modrinth_id(std::string_view text) {
  // Callers join an accepted id straight into a request path. The allowed characters leave out
  // "/", "?", "%" and ".", so an id cannot add a path segment or a query.
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

Status check_modrinth_download_url(std::string_view url) {
  auto parts = net::parse_url_parts(url);
  if (!parts) return error_from_message(kInvalidDownloadUrl);
  // A fragment is never part of a file address.
  if (parts->scheme != "https" || parts->host != modrinth_hosts::kCdnHost || parts->port != "443" ||
      parts->has_credentials || url.find('#') != std::string_view::npos)
    return error_from_message(kDownloadNotFromCdn);
  return {};
}

}  // namespace velmora
