/*
 * Builds a new instance from a pack archive or a game folder and enters it in the settings. The
 * entry function inspects the source, applies a conversion if one was asked for, compares the pack
 * with the requested profile and makes sure the instance's ID is free. It then hands everything to
 * the assembling step, which fills a staging folder beside the final one from the pack, from local
 * CurseForge files and from downloads. Only a complete staging folder is renamed to the instance's
 * ID, within the same settings update that adds the profile. Slow disk work runs on the blocking
 * pool, and each step ends the import at its first error.
 */
#include "imports/import_instance.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "content/imported_files.h"
#include "core/async_runtime.h"
#include "core/settings_save.h"
#include "core/settings_validation.h"
#include "imports/conversion.h"
#include "imports/copy_steps.h"
#include "imports/curseforge_instance.h"
#include "imports/source_inspection.h"
#include "imports/unfinished_imports.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/own_attributes.h"
#include "platform/presence.h"
#include "runtime/loader_catalog.h"
#include "runtime/runtime_status.h"
#include "util/json_write.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

Error text(std::string_view message) { return error_from_message(message); }
Error task_failed() { return import_failed("the background task ended abnormally."); }
Error stopped() { return import_failed("the import was stopped."); }

// Only an unsigned integer 1 counts; "1" as text or 1.0 does not. The answer decides both whether
// the dependencies are checked and whether files are downloaded.
bool is_modrinth_index(const json::Json& manifest) {
  const json::Json* format = json::find_path(manifest, {"formatVersion"});
  return format && format->is_number_unsigned() && format->get<std::uint64_t>() == 1;
}

// A manifest with an empty file list is not treated as one, since there would be no references to
// look up.
bool is_curseforge_manifest(const json::Json& manifest) {
  const json::Json* type = json::find_path(manifest, {"manifestType"});
  const json::Json* files = json::find_path(manifest, {"files"});
  return type && type->is_string() && files && files->is_array() && !files->empty();
}

// The key a Modrinth pack names the runtime's loader by; none for runtimes without one.
std::optional<std::string_view> pack_loader_key(std::string_view runtime) {
  if (runtime == "forge") return "forge";
  if (runtime == "neoforge") return "neoforge";
  if (runtime == "fabric" || runtime == "fabric-standalone") return "fabric-loader";
  // Vanilla ends here as well as unknown runtimes; check_modrinth_pack tells them apart by asking
  // for exactly "vanilla".
  return std::nullopt;
}

// The dependencies must be exactly the game and the profile's loader. For a "fabric" profile,
// "minecraft" with "fabric-loader" passes; a missing loader or any further key is refused.
// Versions are not compared here, the caller has done that through the candidate.
Status check_modrinth_pack(const json::Json& manifest, const Profile& profile) {
  const auto loader = pack_loader_key(profile.runtime);
  const json::Json* dependencies = json::find_path(manifest, {"dependencies"});
  if (!dependencies || !dependencies->is_object()) return text("Modpack dependencies are missing.");
  const std::string* game = json::text_at(manifest, {"game"});
  bool supported = game && *game == "minecraft" &&
                   dependencies->contains("minecraft");
  if (loader) supported = supported && dependencies->contains(*loader);
  else supported = supported && profile.runtime == "vanilla";
  // An extra dependency would name something this instance does not provide, so a single one is
  // enough to refuse the pack.
  for (const auto& [key, value] : dependencies->items()) {
    if (key != "minecraft" && (!loader || key != *loader)) supported = false;
  }
  if (!supported) return text("This modpack requires an unsupported game or loader.");
  return {};
}

// The loader version the source names for a Forge or NeoForge instance, "*" counting as none.
std::optional<std::string> named_loader_version(const json::Json& manifest, const std::string& runtime) {
  std::optional<std::string> version;
  // For Forge and NeoForge the runtime's name is also the dependency key, so it needs no
  // translation. This entry wins over the CurseForge form below.
  if (const std::string* own = json::text_at(manifest, {"dependencies", runtime})) {
    version = *own;
  } else {
    const json::Json* loaders = json::find_path(manifest, {"minecraft", "modLoaders"});
    if (loaders && loaders->is_array() && !loaders->empty()) {
      const std::string* id = json::text_at((*loaders)[0], {"id"});
      // The dash is part of the prefix: for "forge", the ID "forge-47.2.0" gives "47.2.0", while
      // "neoforge-21.1.0" does not match. Only the first listed loader is looked at.
      const std::string prefix = runtime + "-";
      if (id && id->starts_with(prefix)) version = id->substr(prefix.size());
    }
  }
  if (version == "*") return std::nullopt;
  return version;
}

// One of the import's own files, written plainly into the staging folder.
Status write_own_file(const fs::path& path, const std::string& bytes) {
  if (auto written = platform::write_file(path, bytes, false); !written) return import_failed(written.error().message);
  return {};
}

// <data folder>/instances, created when missing, refused when it is a link; its canonical path.
Result<fs::path> instances_folder(const Store& store) {
  const fs::path data = store.settings_path.parent_path();
  // A settings path without a folder part would otherwise place "instances" in the current
  // directory.
  if (data.empty()) return text("Data directory unavailable.");
  const fs::path instances = data / "instances";
  if (auto made = platform::create_directories(instances); !made) return import_failed(made.error().message);
  // Has to come before canonical(), which resolves links and would hide that the folder is one.
  auto attributes = platform::own_attributes(instances);
  if (!attributes) return import_failed(attributes.error().message);
  if (attributes->kind == platform::PathKind::link) return text("Instances directory must not be linked.");
  std::error_code ec;
  auto canonical = fs::canonical(instances, ec);
  if (ec) return import_failed(io_error_text(ec.value()));
  return canonical;
}

Result<std::string> staging_name() {
  // The nanosecond count keeps the names of successive imports apart. A clock before 1970 would
  // give a negative number and is refused.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  if (ns.count() < 0) return import_failed("the system clock is set before 1970");
  return std::string(kStagingPrefix) + std::to_string(ns.count());
}

std::string report_text(const SettingsCopyResult& tally, const Profile& profile, const std::string& source) {
  json::Json report = json::Json::object();
  report["copied"] = tally.copied;
  report["minecraft"] = profile.version;
  report["runtime"] = profile.runtime;
  report["skipped"] = tally.skipped;
  report["source"] = source;
  return json::to_pretty(report);
}

// Blocking work run on the blocking pool; "Import failed: ..." when the task itself breaks down.
template <class F>
auto on_blocking_pool(F work) -> std::invoke_result_t<F&> {
  // There are two layers of failure: the outer one means that the task itself broke down, the
  // inner one is the work's own result and is passed on unchanged. The work must therefore return
  // a type that an Error converts to.
  auto answer = run_blocking(std::move(work));
  if (!answer) return task_failed();
  return std::move(*answer);
}

// Steps 10 on: the instance assembled in `staging`, then moved in and recorded in the settings.
Result<SettingsCopyResult> assemble(const ImportRequest& request, Store& store, ImportSource source,
                                    const ImportCandidate& candidate, std::vector<CurseForgeLocalFile> references,
                                    std::vector<std::string> conversion_notes, const fs::path& instances) {
  const Profile& profile = request.profile;
  // A copy, because `source` is moved into the first background task while the manifest is still
  // needed for the downloads, the loader version and the dependencies.
  const json::Json manifest = source.manifest;
  auto name = staging_name();
  if (!name) return name.error();
  const fs::path target = instances / profile.id;
  // A sibling of the target, so moving the finished instance in is a rename within one folder and
  // not a copy.
  const fs::path staging_path = instances / *name;
  // Whatever moment the process dies, the mark tells the next start what to remove.
  auto staging = ImportMark::make_folder(staging_path);
  if (!staging) return staging.error();

  SettingsCopyResult result;
  auto extracted = on_blocking_pool([source = std::move(source), staging_path, profile, options = request.options]() mutable {
    return extract_pack_overrides({std::move(source), staging_path, profile, options});
  });
  if (!extracted) return extracted.error();
  result.copied = extracted->written;
  result.skipped = std::move(extracted->notes);
  // Conversion notes join the skipped list, so the user sees them in the answer and in the written
  // report.
  result.skipped.insert(result.skipped.end(), conversion_notes.begin(), conversion_notes.end());

  if (!references.empty()) {
    auto copied = on_blocking_pool([references = std::move(references), staging_path, profile, options = request.options] {
      return copy_curseforge_references({references, staging_path, profile, options});
    });
    if (!copied) return copied.error();
    result.copied += copied->written;
    result.skipped.insert(result.skipped.end(), copied->notes.begin(), copied->notes.end());
  }

  // The first look at the stop request in this function: the background steps above are not given
  // it and run to their end. The download below receives it and can stop midway.
  if (request.stop.stop_requested()) return stopped();
  if (is_modrinth_index(manifest)) {
    PackDownloadTally tally;
    auto downloaded = download_pack_files(manifest, staging_path, profile, request.options, tally,
                                          {request.stop, request.download_stall_limit});
    if (!downloaded) return downloaded.error();
    result.copied += tally.copied;
    result.skipped.insert(result.skipped.end(), tally.skipped.begin(), tally.skipped.end());
  }
  // Judged after all three sources of files and before the import writes its own, which do not
  // count. A pack made up only of downloads therefore passes if at least one file arrived.
  if (result.copied == 0) return text("No compatible files matched the selected import options.");

  if (profile.runtime == "forge" || profile.runtime == "neoforge") {
    if (auto loader = named_loader_version(manifest, profile.runtime)) {
      // The version is text from the pack, so it is checked before it is resolved and stored. A
      // pack that names none gets no loader-version.json.
      if (!is_safe_name(*loader)) return text("Invalid imported loader version.");
      const std::string resolved = resolve_loader_version(profile.runtime, profile.version, *loader);
      if (auto written = write_own_file(staging_path / "loader-version.json", json::to_compact(json::Json(resolved)));
          !written)
        return written.error();
    }
  }
  // Runs once extraction, references and downloads are done, so it finds all of their files; the
  // dependency list and the report are written afterwards.
  if (auto indexed = index_imported_files(staging_path); !indexed) return indexed.error();
  if (const json::Json* dependencies = json::find_path(manifest, {"dependencies"}); dependencies && dependencies->is_object()) {
    if (auto written = write_own_file(staging_path / "velmora-pack-dependencies.json", json::to_compact(*dependencies));
        !written)
      return written.error();
  }
  // Comes last because it holds the final count and the full list of skipped files.
  if (auto written = write_own_file(staging_path / "velmora-import-report.json", report_text(result, profile, candidate.source));
      !written)
    return written.error();

  // The folder is moved in and the settings written under the settings lock, so no other change
  // of the settings comes in between; a failed write moves the folder out again.
  auto recorded = store.update_settings(
      [&](Settings& draft) -> Status {
        // Asked again under the lock: another change may have taken the ID since the import began.
        if (find_profile(draft.profiles, profile.id)) return text("Instance ID is already in use.");
        draft.profiles.push_back(profile);
        return validate_settings(draft);
      },
      [&](const Settings& updated) -> Status {
        // What the import staged is recorded in the mark first: a kill after the move leaves an
        // unlisted folder that the next start removes only while it holds just that.
        if (auto recorded = staging->record_staged(); !recorded) return recorded;
        // Fails rather than overwrites if something has appeared at the target since the check at
        // the start.
        if (auto moved = platform::rename_no_replace(staging_path, target); !moved)
          return import_failed(moved.error().message);
        // The mark has to follow the folder, or it would go on pointing at a staging path that no
        // longer exists.
        staging->moved_to(target);
        if (auto written = write_settings_file(store.settings_path, updated, true); !written) {
          // The mark is told of the way back only if that rename worked, so it keeps naming the
          // place where the folder really is. The write error is returned in both cases.
          if (platform::rename_no_replace(target, staging_path)) staging->moved_to(staging_path);
          return written;
        }
        // Taken only after the write succeeded, so the answer shows settings that are on disk.
        result.settings = clone_settings(updated);
        return {};
      });
  if (!recorded) return recorded.error();
  // Recorded in the settings on disk and in memory: the instance is whole and listed. A mark that
  // stays is said: the instance is there, and the next start removes the mark.
  if (auto unmarked = staging->finish(); !unmarked) {
    std::string why = unmarked.error().message;  // "The import mark ... could not be removed: ...."
    // Fits the sentence into the middle of another: "The import mark ... removed: busy." becomes
    // "the import mark ... removed: busy;". This relies on the message starting with "The" and
    // ending with a full stop.
    why[0] = 't';
    why.back() = ';';
    return text("The instance was imported, but " + why + " the next start removes it.");
  }
  return result;
}

}  // namespace

// The ordered type keeps the keys in the sequence they are set here.
json::OrderedJson settings_copy_result_to_json(const SettingsCopyResult& result) {
  json::OrderedJson answer = json::OrderedJson::object();
  answer["settings"] = settings_to_json(result.settings);
  answer["copied"] = result.copied;
  answer["skipped"] = result.skipped;
  return answer;
}

Result<SettingsCopyResult> import_into_new_instance(const ImportRequest& request, Store& store) {
  const Profile& profile = request.profile;
  // The ID later becomes a folder name below the instances folder, so it is checked before any
  // path is built from it.
  if (!is_safe_name(profile.id) || profile.runtime == "native")
    return text("Imports require a new Fabric, Forge, NeoForge or Vanilla instance.");
  if (auto offered = check_runtime_offered(request.runtimes, profile); !offered) return offered.error();

  auto source = on_blocking_pool([path = request.path] { return inspect_import_source(path); });
  if (!source) return source.error();

  std::vector<std::string> conversion_notes;
  if (request.conversion) {
    // Gets the source itself and runs before the manifest is read, so all later checks judge the
    // pack as the conversion leaves it.
    auto notes = convert_pack_to_modrinth(*request.conversion, *source, profile);
    if (!notes) return notes.error();
    conversion_notes = std::move(*notes);
  }

  std::optional<fs::path> support;
  if (request.supportPath) support = fs::path(*request.supportPath);
  const ImportCandidate candidate = read_pack_manifest(*source, support);
  // Only what the pack states is compared: one for 1.20.1 is refused for a 1.21 profile, while one
  // that names no version or runtime leaves the choice to the profile.
  if ((candidate.version && *candidate.version != profile.version) ||
      (candidate.runtime && *candidate.runtime != profile.runtime))
    return text("Use the Minecraft version and loader specified by this pack.");

  const json::Json& manifest = source->manifest;
  if (is_modrinth_index(manifest)) {
    if (auto checked = check_modrinth_pack(manifest, profile); !checked) return checked.error();
  }

  std::vector<CurseForgeLocalFile> references;
  if (is_curseforge_manifest(manifest)) {
    // A support path given by the user comes first, then the source's own folder. An archive
    // without a support path has no folder to search, and the lookup is told so by an empty value.
    std::optional<fs::path> folder = support;
    if (!folder && !source->archive) folder = source->root;
    auto found = on_blocking_pool([manifest, folder] { return read_curseforge_instance(manifest, folder); });
    if (!found) return found.error();
    references = std::move(*found);
  }

  auto instances = instances_folder(store);
  if (!instances) return instances.error();
  // Leftovers of imports killed before they finished never pile up, nor block this one's id; what
  // cannot be settled now is left for the next start.
  if (auto held = store.settings_copy()) (void)remove_unfinished_imports(*instances, held->profiles);
  // Comes after the clean-up and before any file is staged, so a taken ID is reported without the
  // work of extracting and downloading. The rename at the end guards against later arrivals.
  auto taken = platform::is_there(*instances / profile.id, platform::Links::followed);
  if (!taken) return import_failed(taken.error().message);
  if (*taken) return text("An instance with that ID already exists.");

  return assemble(request, store, std::move(*source), candidate, std::move(references), std::move(conversion_notes),
                  *instances);
}

}  // namespace velmora
