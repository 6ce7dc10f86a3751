#pragma once
// A CurseForge pack's mod list: names and CurseForge page slugs taken from its modlist.html, with
// the pack's Minecraft version and runtime. Never contacts CurseForge.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "imports/file_rules.h"
#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

// The CurseForge website's host names that mod list links must use.
inline constexpr std::array<std::string_view, 2> kCurseForgeWebsiteHosts = {"curseforge.com", "www.curseforge.com"};

struct ModListEntry {
  std::string name;
  std::string slug;
};

struct CurseForgePack {
  std::vector<ModListEntry> mods;
  std::string minecraft;
  std::string runtime;
};

const json::Record<ModListEntry>& mod_list_entry_record();
// Keys "mods", "minecraft", "runtime".
const json::Record<CurseForgePack>& curseforge_pack_record();

// 1 to 80 ASCII letters, digits, '_' or '-'.
bool is_plain_id(std::string_view text);

// A link's text with the common character references decoded, control characters dropped, at
// most 160 characters.
std::string clean_link_text(std::string_view raw);

// The mod pages linked in modlist.html, in link order (a literal scan, no HTML parser).
std::vector<ModListEntry> parse_curseforge_modlist(std::string_view html);

Result<CurseForgePack> read_curseforge_pack(const ImportSource& source);

}  // namespace velmora
