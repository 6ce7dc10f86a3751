/*
 * Turns an opened CurseForge pack into mod names and page slugs. read_curseforge_pack checks the
 * manifest, loads modlist.html and hands its text to parse_curseforge_modlist, which cuts it at
 * each link, gets the slug from modlist_slug and the name from clean_link_text. Links that do not
 * fit are skipped silently while parsing; the comparison of counts in read_curseforge_pack is what
 * notices the gap, and is the one tie between the two lists.
 */
#include "imports/curseforge_pack.h"

#include "imports/source_inspection.h"
#include "net/url_parts.h"
#include "util/json_lookup.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::size_t kModListLimit = 2097152;
constexpr std::size_t kLinkLimit = 2048;

// Expects a code point up to 0x10FFFF outside the surrogates, as reference_number ensures. For
// example 0xE9 takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A numeric reference's digits ("41" of "&#x41;"); one leading '+' is allowed.
std::optional<char32_t> reference_number(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so value is below 2^32 before the next multiplication and a long
    // run of digits cannot overflow 64 bits.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Takes what stands between '&' and ';'. Matching is case-sensitive: "#X41" falls to the decimal
// branch, fails at the X and gives nullopt, upon which the caller keeps the text as written.
std::optional<char32_t> decode_reference(std::string_view ref) {
  if (ref == "lt") return U'<';
  if (ref == "gt") return U'>';
  if (ref == "amp") return U'&';
  if (ref == "quot") return U'"';
  if (ref == "apos" || ref == "#39") return U'\'';
  if (ref.starts_with("#x")) return reference_number(ref.substr(2), 16);
  if (ref.starts_with("#")) return reference_number(ref.substr(1), 10);
  return std::nullopt;
}

// Decodes one UTF-8 character at `i` of valid UTF-8 text.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte tells how many bytes follow: 0xC3 0xA9 has one, so c starts as 3 and becomes 3 *
  // 64 + 0x29 = 0xE9. Continuation bytes are not checked, hence the need for valid text.
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (int k = 0; k < extra && i < text.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// Accepts https links without credentials on a listed host whose path has exactly three segments:
// "/minecraft/mc-mods/some-mod/" gives "some-mod", while a further "/files" makes four and is
// refused.
std::optional<std::string> modlist_slug(std::string_view address) {
  auto url = net::parse_url_parts(address);
  if (!url || ascii_lower(url->scheme) != "https" || url->has_credentials) return std::nullopt;
  const std::string host = ascii_lower(url->host);
  bool known = false;
  for (auto h : kCurseForgeWebsiteHosts) known = known || host == h;
  if (!known) return std::nullopt;
  std::string_view path = url->path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> segments;
  // A doubled slash inside the path yields an empty segment, which is kept and makes the checks
  // below fail.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() != 3 || segments[0] != "minecraft") return std::nullopt;
  if (segments[1] != "mc-mods" && segments[1] != "texture-packs" && segments[1] != "shaders") return std::nullopt;
  if (!is_plain_id(segments[2])) return std::nullopt;
  return std::string(segments[2]);
}

}  // namespace

const json::Record<ModListEntry>& mod_list_entry_record() {
  static const json::Record<ModListEntry> record("ModListEntry", {
      json::field("name", &ModListEntry::name),
      json::field("slug", &ModListEntry::slug),
  });
  return record;
}

const json::Record<CurseForgePack>& curseforge_pack_record() {
  // Calling mod_list_entry_record here completes that static first, so it is also destroyed after
  // this one.
  static const json::Record<CurseForgePack> record("CurseForgePack", {
      json::field("mods", &CurseForgePack::mods, mod_list_entry_record()),
      json::field("minecraft", &CurseForgePack::minecraft),
      json::field("runtime", &CurseForgePack::runtime),
  });
  return record;
}

bool is_plain_id(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Decoding runs once from left to right and does not reread its output: "&amp;lt;" yields "&lt;",
// not "<". An '&' without a later ';' stays as written.
std::string clean_link_text(std::string_view raw) {
  std::string decoded;
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      decoded.append(raw.substr(i));
      break;
    }
    decoded.append(raw.substr(i, amp - i));
    const std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) {
      decoded.append(raw.substr(amp));
      break;
    }
    if (auto c = decode_reference(raw.substr(amp + 1, semi - amp - 1))) append_utf8(decoded, *c);
    else decoded.append(raw.substr(amp, semi - amp + 1));
    i = semi + 1;
  }
  // Cleaning comes after decoding, so a control character written as a reference is dropped too;
  // the lossy pass gives next_char the valid UTF-8 it relies on.
  const std::string text = decode_utf8_lossy(decoded);
  std::string out;
  std::size_t kept = 0;
  // The limit counts kept characters, not bytes, so a multi-byte character is never split.
  for (std::size_t at = 0; at < text.size() && kept < 160;) {
    const std::size_t start = at;
    const char32_t c = next_char(text, at);
    if (is_control_char(c)) continue;
    out.append(text, start, at - start);
    ++kept;
  }
  return out;
}

std::vector<ModListEntry> parse_curseforge_modlist(std::string_view html) {
  std::vector<ModListEntry> entries;
  std::size_t at = html.find("<a ");
  std::size_t pieces = 0;
  // Rejected links count as well, which bounds the work on a long page.
  while (at != std::string_view::npos && pieces < kLinkLimit) {
    ++pieces;
    const std::size_t start = at + 3;
    const std::size_t next = html.find("<a ", start);
    const std::string_view piece = html.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Advanced before the checks, so each continue below moves on to the next link.
    at = next;
    const std::size_t close = piece.find('>');
    if (close == std::string_view::npos) continue;
    const std::string_view tag = piece.substr(0, close);
    const std::string_view rest = piece.substr(close + 1);
    const std::size_t href = tag.find("href=\"");
    if (href == std::string_view::npos) continue;
    const std::size_t quote = tag.find('"', href + 6);
    if (quote == std::string_view::npos) continue;
    auto slug = modlist_slug(tag.substr(href + 6, quote - href - 6));
    if (!slug) continue;
    const std::string_view text = rest.substr(0, rest.find("</a>"));
    // Link text with a tag inside is skipped, not stripped; so is text that runs into another tag
    // because the closing one is missing.
    if (text.find('<') != std::string_view::npos) continue;
    std::string name = clean_link_text(text);
    // The last " (by " starts the author part: "Map (by Hand) (by Someone)" becomes "Map (by
    // Hand)".
    if (const std::size_t by = name.rfind(" (by "); by != std::string::npos) name.resize(by);
    name = trim_unicode_whitespace(name);
    if (name.empty()) continue;
    entries.push_back({std::move(name), std::move(*slug)});
  }
  return entries;
}

Result<CurseForgePack> read_curseforge_pack(const ImportSource& source) {
  const json::Json& manifest = source.manifest;
  const json::Json* type = json::find_path(manifest, {"manifestType"});
  const json::Json* version = json::find_path(manifest, {"manifestVersion"});
  const bool integer_one = version && version->is_number_integer() &&
                           (version->is_number_unsigned() ? version->get<std::uint64_t>() == 1 : version->get<std::int64_t>() == 1);
  if (!type || !type->is_string() || *type != "minecraftModpack" || !integer_one)
    return error_from_message("Choose a CurseForge modpack ZIP.");
  const json::Json* files = json::find_path(manifest, {"files"});
  if (!files || !files->is_array() || files->empty() || files->size() > 1024)
    return error_from_message("CurseForge file list is missing or too large.");
  auto bytes = check_source_file(source, "modlist.html");
  if (!bytes)
    return error_from_message("This ZIP has no mod names. Locate its installed CurseForge instance to import the exact files.");
  if (bytes->size() > kModListLimit) return error_from_message("Mod list exceeds the size limit.");
  auto mods = parse_curseforge_modlist(decode_utf8_lossy(*bytes));
  // A link skipped during parsing leaves mods shorter than files, so a partial list ends here
  // instead of yielding a pack with mods left out.
  if (mods.size() != files->size())
    return error_from_message(
        "The mod list does not cover every file reference. Locate the installed CurseForge instance for an exact import.");
  const ImportCandidate candidate = read_pack_manifest(source, std::nullopt);
  if (!candidate.version) return error_from_message("Pack Minecraft version is missing.");
  if (!candidate.runtime) return error_from_message("Pack loader is missing.");
  return CurseForgePack{std::move(mods), *candidate.version, *candidate.runtime};
}

}  // namespace velmora
