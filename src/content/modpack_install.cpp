/*
 * Expands each planned modpack into the projects its archive lists, and records its loader once
 * the install is in place. For one pack, expand_one reads the archive, resolves every listed file
 * to a Modrinth release with its requirements, checks the loader, and only then adds the members
 * to the plan and downloads them. The shared InstallWork carries the plan, the reusable files and
 * the overrides between these steps. finish_modpacks reads the archive from its installed place,
 * so it has to run after the files were moved there.
 */
#include "content/modpack_install.h"

#include <algorithm>
#include <charconv>

#include "content/content_download.h"
#include "content/content_files.h"
#include "core/store.h"
#include "modrinth/batch_lookups.h"
#include "modrinth/content_rules.h"
#include "platform/atomic_file.h"
#include "platform/presence.h"
#include "runtime/loader_catalog.h"
#include "runtime/loader_installer.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/names.h"
#include "util/parallel_work.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxPackFiles = 256;

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::string build;
};

// Accepts only a whole decimal number without leading zeros that fits 64 bits: "0" and "10" pass,
// while "", "01" and "1x" do not. compare relies on this to tell numeric identifiers from text.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Gives at least one part, and keeps empty ones: "1..2" gives "1", "" and "2". The parser depends
// on seeing those to refuse them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The build part is cut off first because it may itself contain a dash, then the pre-release part,
// and what remains must be three numbers. "0.16.0-beta.2+x" gives 0, 16, 0 with pre "beta", "2"
// and build "x"; "1.0.0-" is refused for its empty identifier, and "1.0" for having two numbers.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) || !read_number(core[2], v.patch))
    return std::nullopt;
  return v;
}

// -1, 0 or 1 as a is lower, equal or higher in semantic-version order (build compared last).
int compare(const SemVer& a, const SemVer& b) {
  auto three = [](const SemVer& v) { return std::tie(v.major, v.minor, v.patch); };
  if (three(a) != three(b)) return three(a) < three(b) ? -1 : 1;
  // A version without a pre-release part is the higher one: 1.0.0 comes after 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    std::uint64_t x = 0, y = 0;
    const bool nx = read_number(a.pre[i], x), ny = read_number(b.pre[i], y);
    // Numbers compare by value, so beta.2 is lower than beta.10, which a text comparison would
    // turn round. Equal numbers fall through to the next identifier.
    if (nx && ny && x != y) return x < y ? -1 : 1;
    // A numeric identifier ranks below a text one, so 1.0.0-1 is lower than 1.0.0-alpha.
    if (nx != ny) return nx ? -1 : 1;
    if (!nx && a.pre[i] != b.pre[i]) return a.pre[i] < b.pre[i] ? -1 : 1;
  }
  // Reached when all shared identifiers are equal; the shorter list is then lower, so rc comes
  // before rc.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  return 0;
}

// Passes when the list for this game version has a stable loader at least as high as the declared
// one; the exact version need not be there. A pack that declares 0.15.0 is accepted when 0.16.5 is
// listed as stable.
Status check_fabric_loader(const InstallWork& work, const json::Json& deps) {
  auto declared = deps.find("fabric-loader");
  if (declared == deps.end() || !declared->is_string()) return error_from_message("Modpack Fabric loader version is invalid.");
  auto wanted = parse_semver(declared->get<std::string>());
  if (!wanted) return error_from_message("Modpack Fabric loader version is invalid.");
  net::Request request;
  request.url = "https://" + std::string(runtime_hosts::kFabricMeta) + "/v2/versions/loader/" + work.profile.version;
  auto answer = work.manager.api_client.send(request);
  if (!answer) {
    // Status 0 is reported as a check that could not be made, any other status as a bad list.
    if (answer.error().status == 0) return error_from_message("Unable to verify modpack loader compatibility.");
    return error_from_message("Invalid Fabric loader list.");
  }
  auto list = json::parse_value(answer->body);
  if (!list) return error_from_message("Invalid Fabric loader list.");
  if (list->is_array()) {
    for (const auto& element : *list) {
      // An element with an unexpected shape is passed over and not treated as an error, so one odd
      // element cannot hide a suitable loader further on. The order of the list does not matter,
      // as the first match is enough.
      if (!element.is_object() || !element.contains("loader") || !element["loader"].is_object()) continue;
      const auto& loader = element["loader"];
      if (!loader.contains("stable") || loader["stable"] != true || !loader.contains("version") || !loader["version"].is_string())
        continue;
      auto version = parse_semver(loader["version"].get<std::string>());
      if (version && compare(*version, *wanted) >= 0) return {};
    }
  }
  return error_from_message("The modpack requires a Fabric loader that is not available as a stable release.");
}

// Confirms that the declared loader fits the game version and that a checksum is published for its
// installer. Only the checksum file is fetched here, not the installer.
Status check_forge_loader(const InstallWork& work, const json::Json& deps) {
  const std::string& kind = work.profile.runtime;
  const std::string key = kind == "neoforge" ? "neoforge" : kind == "forge" ? "forge" : "fabric-loader";
  auto declared = deps.find(key);
  if (declared == deps.end() || !declared->is_string()) return error_from_message("Modpack loader is missing.");
  const std::string version = declared->get<std::string>();
  // Tested before the version becomes part of an address.
  if (!is_safe_name(version)) return error_from_message("Invalid modpack loader version.");
  const std::string full = resolve_loader_version(kind, work.profile.version, version);
  if (!loader_version_matches(kind, work.profile.version, full))
    return error_from_message("Modpack loader does not match this Minecraft version.");
  auto url = loader_installer_url(kind, full);
  if (!url) return url.error();
  auto body = fetch_runtime_json(work.manager.api_client, *url + ".sha1", 4096);
  if (!body) return body.error();
  if (!is_valid_utf8(*body)) return error_from_message("Invalid modpack loader checksum.");
  const auto start = body->find_first_not_of(" \t\r\n\f\v");
  // Takes the first word of the answer, as a checksum file may carry more text after it. With no
  // white space behind the word the computed length is very large, and substr cuts it to the end
  // of the text.
  const auto word = start == std::string::npos ? std::string() : body->substr(start, body->find_first_of(" \t\r\n\f\v", start) - start);
  // A SHA-1 digest is 40 hex digits; an empty answer gives an empty word and fails here.
  if (!is_hex_text(word, 40)) return error_from_message("Modpack loader has no published integrity checksum.");
  return {};
}

// The element pointer borrows from the pack's document, which must outlive this record.
struct MemberFile {
  std::string type;
  std::string filename;
  std::string sha512;
  const json::Json* element;
};

// Has three outcomes: an error, nothing for a file the client does not support, or the checked
// file. The client test comes first, so an element that is left out cannot fail the pack through a
// bad path or a missing hash.
Result<std::optional<MemberFile>> read_member(const json::Json& element) {
  if (element.is_object()) {
    auto env = element.find("env");
    if (env != element.end() && env->is_object()) {
      auto client = env->find("client");
      if (client != env->end() && client->is_string() && *client == "unsupported") return std::optional<MemberFile>();
    }
  }
  if (!element.is_object() || !element.contains("path") || !element["path"].is_string())
    return error_from_message("Modpack file path is missing.");
  const std::string path = element["path"].get<std::string>();
  MemberFile member;
  member.element = &element;
  if (path.starts_with("mods/")) member.type = "mod";
  else if (path.starts_with("resourcepacks/")) member.type = "resourcepack";
  else if (path.starts_with("shaderpacks/")) member.type = "shader";
  else return error_from_message("Modpack downloads outside mods/resourcepacks/shaderpacks are unsupported.");
  const auto slash = path.find('/');
  member.filename = path.substr(slash + 1);
  // Only files directly inside the content folder are accepted: "mods/a.jar" gives "a.jar", while
  // "mods/sub/a.jar" leaves "sub/a.jar" and is refused.
  if (member.filename.find('/') != std::string::npos || !is_safe_content_filename(member.filename))
    return error_from_message("Invalid modpack content path.");
  const json::Json* sha = nullptr;
  // Each key is tested before it is read, because operator[] on a constant JSON object requires
  // the key to exist.
  if (element.contains("hashes") && element["hashes"].is_object() && element["hashes"].contains("sha512"))
    sha = &element["hashes"]["sha512"];
  if (!sha || !sha->is_string() || !is_sha512_text(sha->get<std::string>()))
    return error_from_message("Modpack file lacks a SHA512 hash.");
  member.sha512 = sha->get<std::string>();
  if (!element.contains("downloads") || !element["downloads"].is_array()) return error_from_message("Modpack download URL missing.");
  // The addresses are only checked here. The download later uses the address from the matching
  // release file.
  for (const auto& url : element["downloads"]) {
    if (!url.is_string()) return error_from_message("Invalid modpack download URL.");
    if (auto ok = check_modrinth_download_url(url.get<std::string>()); !ok) return ok.error();
  }
  return std::optional<MemberFile>(std::move(member));
}

// What batch requests answered ahead of the member-by-member resolution: the releases of member
// digests and the projects and releases those need. Whatever they did not answer is looked up one
// member at a time, as if there were no batches, so the outcome and its texts stay the same.
struct MemberRecords {
  std::map<std::string, Version> by_digest;
  KnownRecords known;
};

MemberRecords look_up_in_batches(const InstallWork& work, const std::vector<const json::Json*>& elements) {
  MemberRecords records;
  std::vector<std::string> digests;
  for (const json::Json* element : elements) {
    auto member = read_member(*element);
    if (!member) break;  // the resolution stops at this element; nothing after it is looked up
    if (*member) digests.push_back((*member)->sha512);
  }
  if (digests.empty()) return records;
  records.by_digest = releases_of_sha512(work.manager, digests, work.concurrent_downloads);

  std::vector<std::string> project_ids, version_ids;
  for (const auto& [digest, release] : records.by_digest) {
    records.known.versions.emplace(release.id, release);
    project_ids.push_back(release.project_id);
    // Required dependencies need their project and, when named, their release. For incompatible
    // ones only a named release is asked for, and other kinds are not looked up.
    for (const auto& dep : release.dependencies) {
      if (dep.dependency_type == "required" && dep.project_id) project_ids.push_back(*dep.project_id);
      if ((dep.dependency_type == "required" || dep.dependency_type == "incompatible") && dep.version_id)
        version_ids.push_back(*dep.version_id);
    }
  }
  add_known_records(work.manager, project_ids, version_ids, work.concurrent_downloads, records.known);
  return records;
}

// The release of a member's file: from the batch answer, else GET /version_file.
Result<Version> member_release(const InstallWork& work, const MemberRecords& records, const std::string& sha512) {
  if (auto batched = records.by_digest.find(sha512); batched != records.by_digest.end()) return batched->second;
  auto found = modrinth_get(work.manager, "/version_file/" + sha512, {{"algorithm", "sha512"}});
  if (!found) return found.error();
  auto release = read_version(*found);
  if (!release) return error_from_message("A modpack file is not available from Modrinth.");
  return std::move(*release);
}

// The plan of one element of a pack's file list: the release of its file and that release's
// requirements, the file's own project adjusted to the pack's file. None: the element is left out.
Result<std::optional<ReleasePlan>> resolve_member(const InstallWork& work, const MemberRecords& records,
                                                  const json::Json& element) {
  auto member = read_member(element);
  if (!member) return member.error();
  if (!*member) return std::optional<ReleasePlan>();
  const MemberFile& m = **member;
  auto release = member_release(work, records, m.sha512);
  if (!release) return release.error();
  auto plan = resolve_release(work.manager, work.profile, work.index, {release->project_id, release->id, std::nullopt, false},
                              &records.known);
  if (!plan) return plan.error();
  // The plan also holds the release's requirements, so the pack's own project has to be searched
  // for and is not assumed to be first.
  auto own = std::find_if(plan->begin(), plan->end(), [&](const PlannedPack& p) { return p.entry.projectId == release->project_id; });
  if (own == plan->end()) return error_from_message("Modpack dependency could not be resolved.");
  if (own->entry.projectType != m.type) return error_from_message("Modpack content type does not match its file path.");
  const json::Json* size = m.element->contains("fileSize") ? &(*m.element)["fileSize"] : nullptr;
  // A release can have several files, so both digest and size must agree with the pack. A missing
  // or negative fileSize matches nothing; the sign is tested before the conversion, which would
  // turn -1 into a huge unsigned number.
  auto file = std::find_if(release->files.begin(), release->files.end(), [&](const RemoteFile& f) {
    auto digest = f.hashes.find("sha512");
    return digest != f.hashes.end() && ascii_lower(digest->second) == ascii_lower(m.sha512) && size &&
           (size->is_number_unsigned() || (size->is_number_integer() && size->get<std::int64_t>() >= 0)) &&
           size->get<std::uint64_t>() == f.size;
  });
  if (file == release->files.end()) return error_from_message("Modpack file does not match its Modrinth release.");
  if (auto ok = check_modrinth_download_url(file->url); !ok) return ok.error();
  // The pack decides which file of the release is installed and under what name, replacing the
  // choice made by resolve_release.
  own->file = *file;
  own->entry.filename = m.filename;
  // Kept in lower case because later steps compare digests as plain text.
  own->entry.sha512 = ascii_lower(m.sha512);
  const Installed* existing = find_entry(work.index.entries, own->entry.projectId);
  // A project that is already installed keeps its mark, so one the user chose does not turn into a
  // dependency; a new one is marked as a dependency.
  own->entry.dependency = existing ? existing->dependency : true;
  return std::optional<ReleasePlan>(std::move(*plan));
}

// The members of one pack document: each file's release and its requirements, without repeats.
// Their records are first asked for in batches; then the elements, independent of each other,
// resolve up to concurrentDownloads at once. The answer, and which failure counts when several
// elements fail, are those of going through the list one element after another (no element after
// a failed one is started).
Result<ReleasePlan> resolve_members(const InstallWork& work, const json::Json& files) {
  std::vector<const json::Json*> elements;
  for (const auto& element : files) elements.push_back(&element);
  const MemberRecords records = look_up_in_batches(work, elements);
  // One slot for each element, created before the work starts, so parallel tasks write to separate
  // places and the vector never moves. An empty slot was not run, a slot with an error failed, and
  // a result without a plan was left out.
  std::vector<std::optional<Result<std::optional<ReleasePlan>>>> resolved(elements.size());
  const std::size_t failed = run_until_first_failure(elements.size(), work.concurrent_downloads, [&](std::size_t at) {
    resolved[at] = resolve_member(work, records, *elements[at]);
    return resolved[at]->ok();
  });

  ReleasePlan members;
  for (std::size_t at = 0; at < elements.size(); ++at) {
    // Must come before the slot is read as a plan. Returning here also keeps the loop away from
    // later slots, which may never have been filled.
    if (at == failed) return resolved[at]->error();
    if (!**resolved[at]) continue;
    for (auto& pack : ***resolved[at]) {
      auto listed = std::find_if(members.begin(), members.end(), [&](const PlannedPack& p) { return p.entry.projectId == pack.entry.projectId; });
      if (listed == members.end()) {
        members.push_back(std::move(pack));
      } else if (listed->entry.versionId != pack.entry.versionId || listed->entry.sha512 != pack.entry.sha512) {
        return error_from_message("Modpack dependencies request conflicting versions.");
      }
    }
  }
  return members;
}

// Checks every member against the instance first, then downloads the ones not already installed
// together, at most concurrentDownloads at once.
Status add_members(InstallWork& work, ReleasePlan members) {
  std::vector<PackDownload> downloads;
  for (auto& member : members) {
    // The plan already holds what was planned before this pack and the members of packs expanded
    // earlier, so the same project can turn up again.
    auto planned = std::find_if(work.plan.begin(), work.plan.end(), [&](const PlannedPack& p) { return p.entry.projectId == member.entry.projectId; });
    if (planned != work.plan.end()) {
      if (planned->entry.versionId == member.entry.versionId && planned->entry.sha512 == member.entry.sha512) continue;
      return error_from_message("Modpack requests conflicting dependencies.");
    }
    auto folder = content_folder(work.instance_folder, member.entry.projectType);
    if (!folder) return folder.error();
    if (const Installed* old = find_entry(work.index.entries, member.entry.projectId)) {
      auto old_folder = content_folder(work.instance_folder, old->projectType);
      if (!old_folder) return old_folder.error();
      // An installed copy that was changed on disk stops the install, so that edits are not lost
      // when it is replaced.
      if (auto unchanged = check_installed_file_unchanged(*old_folder, *old); !unchanged) return unchanged;
    }
    const auto target = installed_file_path(*folder, member.entry);
    auto there = platform::is_there(target, platform::Links::followed);
    if (!there) return there.error();
    if (*there) {
      bool owned = false;
      for (const auto& e : work.index.entries) {
        if (e.projectType != member.entry.projectType) continue;
        auto own = content_folder(work.instance_folder, e.projectType);
        // The target may be occupied only by a file that an index entry of the same type accounts
        // for, which need not be the entry of this project.
        if (own && installed_file_path(*own, e) == target) owned = true;
      }
      if (!owned) return error_from_message("A local modpack file would be overwritten.");
    }
    // Summed again for each member over the growing plan, so earlier members and files that are
    // reused count too. No member has been downloaded when the limit refuses.
    std::uint64_t total = member.file.size;
    for (const auto& p : work.plan) total += p.file.size;
    if (total > kMaxInstallBytes) return error_from_message("Modpack exceeds the 1 GB installation limit.");
    auto reused = inspect_installed_content(work.instance_folder, work.index.entries, member.entry, member.file.size);
    if (!reused) return reused.error();
    if (*reused) work.reuse[member.entry.projectId] = **reused;
    else downloads.push_back({staged_file(work, member.entry.projectId), member.file, member.entry.projectId});
    // Last in the loop because it moves the member away, and the lines above still read it.
    work.plan.push_back(std::move(member));
  }
  return download_packs(downloads, work.manager, work.shell, work.instance_id, work.concurrent_downloads);
}

Status expand_one(InstallWork& work, std::size_t at) {
  // Copied, not referenced: the plan grows in add_members, which can move its elements.
  const std::string id = work.plan[at].entry.projectId;
  auto reused = work.reuse.find(id);
  const auto archive = reused != work.reuse.end() ? reused->second : staged_file(work, id);
  auto contents = read_mrpack(archive, work.profile);
  if (!contents) return contents.error();
  const json::Json& doc = contents->index;
  if (!doc.contains("files") || !doc["files"].is_array()) return error_from_message("Modpack file list is missing.");
  // Counts the raw list, including files that are later left out for the client.
  if (doc["files"].size() > kMaxPackFiles) return error_from_message("This modpack contains more than 256 files.");
  auto members = resolve_members(work, doc["files"]);
  if (!members) return members.error();

  // The key is known to exist and to be an object, as read_mrpack refuses a document without it.
  const json::Json& deps = doc["dependencies"];
  const std::string& runtime = work.profile.runtime;
  if (runtime == "fabric" || runtime == "fabric-standalone") {
    if (auto ok = check_fabric_loader(work, deps); !ok) return ok;
  } else if (auto ok = check_forge_loader(work, deps); !ok) {
    return ok;
  }

  // This reference is valid only until add_members appends to the plan, so everything written to
  // the entry has to come before that call.
  Installed& entry = work.plan[at].entry;
  for (const auto& m : *members) entry.dependsOn.push_back(m.entry.projectId);
  // std::unique removes only neighbouring repeats, hence the sort. Repeats arise when the entry
  // already depended on a project that is also a member.
  std::sort(entry.dependsOn.begin(), entry.dependsOn.end());
  entry.dependsOn.erase(std::unique(entry.dependsOn.begin(), entry.dependsOn.end()), entry.dependsOn.end());
  entry.overrides.clear();
  // Has to come before the next loop, which moves the paths and digests away.
  for (const auto& file : contents->overrides) entry.overrides.push_back({file.path, file.sha512});
  for (auto& file : contents->overrides) work.new_overrides.push_back(std::move(file));
  return add_members(work, std::move(*members));
}

}  // namespace

Status expand_modpacks(InstallWork& work) {
  // Taken before the loop, because expanding a pack appends its members. Those are not expanded in
  // turn.
  const std::size_t planned = work.plan.size();
  for (std::size_t at = 0; at < planned; ++at) {
    if (work.plan[at].entry.projectType != "modpack") continue;
    if (auto ok = expand_one(work, at); !ok) return ok;
  }
  return {};
}

Status finish_modpacks(const InstallWork& work) {
  const std::string& runtime = work.profile.runtime;
  bool any_modpack = false;
  for (const auto& pack : work.plan) {
    if (pack.entry.projectType != "modpack") continue;
    any_modpack = true;
    // Fabric packs only set the flag; a loader selection is written for Forge and NeoForge alone.
    if (runtime != "forge" && runtime != "neoforge") continue;
    auto folder = content_folder(work.instance_folder, "modpack");
    if (!folder) return folder.error();
    auto contents = read_mrpack(installed_file_path(*folder, pack.entry), work.profile);
    if (!contents) return contents.error();
    const auto& deps = contents->index["dependencies"];
    auto loader = deps.find(runtime);
    if (loader == deps.end() || !loader->is_string()) return error_from_message("Modpack loader is missing.");
    // The two loaders are saved in different forms: Forge joins game and loader version, as in
    // "1.20.1-47.2.0", and NeoForge uses the loader version by itself. With several modpacks in
    // the plan, the last one written stays.
    const std::string selection =
        runtime == "forge" ? work.profile.version + "-" + loader->get<std::string>() : loader->get<std::string>();
    if (!write_file_atomically(work.instance_folder / "loader-version.json", json::to_compact(json::Json(selection))))
      return error_from_message("Unable to save loader selection.");
  }
  // Without a modpack the launcher's data folder is left alone.
  if (!any_modpack) return {};
  auto data = work.store.data_folder();
  if (!data) return error_from_message("Launcher folder unavailable.");
  std::error_code ec;
  // Done for every runtime once a modpack was installed. The error code is ignored, so a file that
  // is absent or cannot be removed does not fail the finished install.
  std::filesystem::remove(*data / "fabric-runtimes" / work.profile.version / "fabric.json", ec);
  return {};
}

}  // namespace velmora
