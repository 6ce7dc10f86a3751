/*
 * Reads a modpack archive into memory and decides where its configuration files may go.
 * read_mrpack checks the index document against the profile before it looks at any override, then
 * merges the two override folders into one sorted list with digests. Nothing is written while
 * reading. override_target_path turns a listed path into a place inside the instance, and
 * check_override_targets uses it to compare what is on disk with the digests recorded earlier.
 */
#include "content/modpack_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "content/content_files.h"
#include "content/content_index.h"
#include "core/instance_folders.h"
#include "core/runtime_kind.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "runtime/zip_reader.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxMembers = 10'000;
// In bytes these are 1 MiB for the index, 32 MiB for one override and 128 MiB for all overrides
// together. They bound memory use, since the index and the overrides are held in memory.
constexpr std::uint64_t kIndexLimit = 1'048'576;
constexpr std::uint64_t kOverrideLimit = 33'554'432;
constexpr std::uint64_t kOverrideTotalLimit = 134'217'728;
constexpr std::size_t kMaxOverrides = 2048;
constexpr std::string_view kIncompatible =
    "This modpack requires a different Minecraft version or loader. Create an instance with its Minecraft version and loader.";
constexpr std::string_view kUnsafeOverride = "Modpack contains an unsupported or unsafe override file.";

// A malformed document and one for another game version or loader both give false, so the caller
// reports them with the same text.
bool index_fits(const json::Json& doc, const Profile& profile) {
  if (!doc.is_object()) return false;
  auto format = doc.find("formatVersion");
  if (format == doc.end() || !format->is_number_integer() || *format != 1) return false;
  auto game = doc.find("game");
  if (game == doc.end() || !game->is_string() || game->get<std::string>() != "minecraft") return false;
  auto deps = doc.find("dependencies");
  if (deps == doc.end() || !deps->is_object()) return false;
  auto minecraft = deps->find("minecraft");
  if (minecraft == deps->end() || !minecraft->is_string() || minecraft->get<std::string>() != profile.version)
    return false;
  // modrinth_loader_key falls back to "fabric-loader" for any runtime it does not know. Without
  // this test, a runtime that has no Modrinth loader would be checked as if it were Fabric.
  if (!modrinth_loader_of_runtime(profile.runtime)) return false;
  auto loader = deps->find(modrinth_loader_key(profile.runtime));
  if (loader == deps->end() || !loader->is_string() || !is_safe_name(loader->get<std::string>())) return false;
  return !check_modpack_loaders(profile.runtime, *deps);
}

}  // namespace

std::string modrinth_loader_key(std::string_view runtime) {
  if (runtime == "neoforge") return "neoforge";
  if (runtime == "forge") return "forge";
  return "fabric-loader";
}

// True is the refusing answer: for "forge", the keys "minecraft" and "forge" give false, and an
// added "fabric-loader" gives true. A value that is not an object gives false as well, so a caller
// must test for that itself, as index_fits does.
bool check_modpack_loaders(std::string_view runtime, const json::Json& dependencies) {
  if (!dependencies.is_object()) return false;
  const std::string loader = modrinth_loader_key(runtime);
  for (const auto& [key, value] : dependencies.items())
    if (key != "minecraft" && key != loader) return true;
  return false;
}

Result<ModpackContents> read_mrpack(const std::filesystem::path& archive, const Profile& profile) {
  // Opened and closed only to tell a file that cannot be read from one that is not a valid
  // archive, as the two have different messages.
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_message("Modpack archive is unavailable.");
  ::close(fd);
  auto zip = ZipReader::open(archive);
  if (!zip) return error_from_message("Invalid Modrinth modpack archive.");
  const auto& entries = zip->entries();
  if (entries.size() > kMaxMembers) return error_from_message("Modpack archive has too many entries.");

  auto index_at = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name == "modrinth.index.json"; });
  if (index_at == entries.end()) return error_from_message("Modpack index is missing.");
  const auto index_member = static_cast<std::size_t>(index_at - entries.begin());
  std::string index_text;
  auto index_read = zip->read_entry(index_member, [&](std::string_view block) -> Status {
    // Counts the bytes actually delivered and stops before the block is added, so the text never
    // grows past the limit; exactly 1,048,576 bytes still pass.
    if (index_text.size() + block.size() > kIndexLimit) return error_from_message("Modpack index is too large.");
    index_text.append(block);
    return {};
  });
  if (!index_read) {
    switch (index_read.error().fault) {
      case ZipReadFault::Open:
        return error_from_message("Modpack index is missing.");
      // This fault comes from the callback above, so its own message about the size is passed on.
      case ZipReadFault::Sink:
        return index_read.error().error;
      default:
        return error_from_message("Invalid modpack index.");
    }
  }
  auto doc = json::parse_value(index_text);
  if (!doc) return error_from_message("Invalid modpack index.");
  if (!index_fits(*doc, profile)) return error_from_message(kIncompatible);

  std::map<std::string, std::pair<OverrideFile, bool>> table;  // lower-cased path -> file, from a client override
  std::set<std::string> regular_keys, client_keys;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // Runs for every entry, also those outside the override folders, so one entry that does not
    // open refuses the whole archive.
    if (!zip->check_opens(i)) return error_from_message("Invalid modpack ZIP entry.");
    std::string relative;
    bool client = false;
    if (entry.name.starts_with("overrides/")) {
      // 10 is the length of "overrides/", and 17 below that of "client-overrides/".
      relative = entry.name.substr(10);
    } else if (entry.name.starts_with("client-overrides/")) {
      relative = entry.name.substr(17);
      client = true;
    } else {
      continue;
    }
    if (entry.folder || entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;
    const std::string key = ascii_lower(relative);
    auto& seen = client ? client_keys : regular_keys;
    // In a Unix mode the bits under 0xF000 hold the file type and 0xA000 is a symbolic link, so
    // 0xA1FF is refused. Duplicates are looked for within one override folder and without regard
    // to case: "config/A.txt" and "config/a.txt" under "overrides/" clash, while the same path in
    // both folders is allowed.
    if ((entry.unixMode && (*entry.unixMode & 0xF000) == 0xA000) || !is_safe_override_path(relative) ||
        seen.count(key) || entry.size > kOverrideLimit)
      return error_from_message(kUnsafeOverride);
    seen.insert(key);
    // Both copies count when a path is in both folders, even though only one is kept.
    total += entry.size;
    if (total > kOverrideTotalLimit) return error_from_message("Modpack configuration exceeds the 128 MB limit.");
    // The reader gives no more bytes than the declared size, which is within the limit.
    std::string data;
    auto member = zip->read_entry(i, [&](std::string_view block) -> Status {
      data.append(block);
      return {};
    });
    if (!member && member.error().fault == ZipReadFault::Length) return error_from_message("Modpack override size mismatch.");
    if (!member) return error_from_message("Unable to read modpack configuration.");
    auto existing = table.find(key);
    // The client copy wins in either order: a regular file that comes later is skipped here, and a
    // client file that comes later replaces the slot below.
    if (!client && existing != table.end() && existing->second.second) continue;
    // Braced initializers are evaluated from left to right, so the digest is taken before the data
    // is moved away.
    OverrideFile file{relative, digest_hex(DigestKind::sha512, data), std::move(data)};
    table[key] = {std::move(file), client};
  }
  // Checked after merging, so a path present in both folders counts once.
  if (table.size() > kMaxOverrides) return error_from_message("Modpack has too many configuration files.");

  ModpackContents contents{std::move(*doc), {}};
  for (auto& [key, slot] : table) contents.overrides.push_back(std::move(slot.first));
  // The table is ordered by lower-cased path; this sorts by the stored spelling, where "B" comes
  // before "a".
  std::sort(contents.overrides.begin(), contents.overrides.end(),
            [](const OverrideFile& a, const OverrideFile& b) { return a.path < b.path; });
  return contents;
}

Result<std::filesystem::path> override_target_path(const std::filesystem::path& instance_folder, std::string_view path) {
  if (!is_safe_override_path(path)) return error_from_message("Modpack override leaves its supported game folders.");
  const auto target = instance_folder / std::string(path);
  const auto parent = target.parent_path();
  if (parent.empty() || !target.has_filename()) return error_from_message("Invalid modpack override.");
  std::error_code ec;
  platform::create_private_directories(parent, ec);
  if (ec) return error_from_message("Unable to prepare modpack configuration.");
  // The check on the path's text cannot see links on disk. Resolving the parent shows where it
  // really leads, and that works only on an existing folder, which is why it is created first. The
  // last component is appended unresolved.
  const auto canonical = std::filesystem::canonical(parent, ec);
  if (ec) return error_from_message("Unable to open modpack configuration.");
  if (!path_within(canonical, instance_folder)) return error_from_message("Modpack configuration leaves the instance directory.");
  return canonical / target.filename();
}

// Looking up a target also creates its parent folders, even when the check then refuses. The first
// loop covers files about to be written, the second every recorded file, including those the new
// pack no longer has. A target that does not exist passes both.
Status check_override_targets(const std::filesystem::path& instance_folder, const std::vector<OverrideFile>& files,
                              const std::vector<PackOverride>& previous) {
  auto unchanged = [](const std::filesystem::path& target, const std::string& sha512) -> Status {
    auto digest = hash_installed_file(target);
    if (!digest) return digest.error();
    if (*digest != sha512) return error_from_message("Modpack configuration was edited locally and will not be overwritten.");
    return {};
  };
  for (const auto& file : files) {
    auto target = override_target_path(instance_folder, file.path);
    if (!target) return target.error();
    auto there = platform::is_there(*target, platform::Links::followed);
    if (!there) return there.error();
    if (!*there) continue;
    // The path must match the record exactly, including case; a file on disk without such a record
    // counts as the user's own.
    auto record = std::find_if(previous.begin(), previous.end(), [&](const PackOverride& o) { return o.path == file.path; });
    if (record == previous.end())
      return error_from_message("This modpack would overwrite an existing local configuration file.");
    if (auto status = unchanged(*target, record->sha512); !status) return status;
  }
  for (const auto& record : previous) {
    auto target = override_target_path(instance_folder, record.path);
    if (!target) return target.error();
    auto there = platform::is_there(*target, platform::Links::followed);
    if (!there) return there.error();
    if (!*there) continue;
    if (auto status = unchanged(*target, record.sha512); !status) return status;
  }
  return {};
}

}  // namespace velmora
