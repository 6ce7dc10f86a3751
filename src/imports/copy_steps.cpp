/*
 * Copies a pack's files into a new instance's folder in two steps that share write_into_folder.
 * extract_pack_overrides writes the files carried by the pack itself, and
 * copy_curseforge_references adds files found on this computer after comparing them with their
 * listed size and SHA-1. The references belong after the overrides, since they are checked against
 * what is already in the folder. Files left out on purpose become notes, while anything else that
 * goes wrong ends the step with an error and leaves the files written so far in place.
 */
#include "imports/copy_steps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "imports/mod_metadata.h"
#include "platform/fs.h"
#include "platform/file_read.h"
#include "platform/own_attributes.h"
#include "platform/presence.h"
#include "runtime/loader_catalog.h"
#include "util/hashing.h"
#include "util/names.h"

namespace velmora {
namespace {

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Drops at most one leading folder, then renames custom_mods to mods.
// "client-overrides/custom_mods/x.jar" loses 17 characters and becomes "mods/x.jar";
// "overrides/config/a.toml" becomes "config/a.toml". A path with none of these prefixes stays as
// it is.
std::string destination_of(std::string_view path, const std::string& extra) {
  std::string_view rest = path;
  if (starts_with(rest, "client-overrides/")) rest.remove_prefix(17);
  else if (starts_with(rest, "overrides/")) rest.remove_prefix(10);
  else if (!extra.empty() && starts_with(rest, extra)) rest.remove_prefix(extra.size());
  std::string destination(rest);
  if (starts_with(destination, "custom_mods/")) destination.replace(0, 12, "mods/");
  return destination;
}

}  // namespace

Status write_into_folder(const std::filesystem::path& folder, std::string_view relative, std::string_view bytes) {
  if (!is_safe_relative_path(relative)) return error_from_message("Unsafe source file.");
  std::filesystem::path at = folder;
  std::string_view rest = relative;
  // Makes the parent folders one at a time: "config/a/b.txt" makes config, then config/a, and
  // leaves b.txt as the rest.
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    at /= std::string(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return import_failed(io_error_text(errno));
    // EEXIST is also the answer when a file or a link has that name, so the entry itself is looked
    // at. Going on through a link could put the file outside the instance folder.
    auto attributes = platform::own_attributes(at);
    if (!attributes) return import_failed(attributes.error().message);
    if (attributes->kind != platform::PathKind::directory) return import_failed(io_error_text(ENOTDIR));
  }
  at /= std::string(rest);
  if (auto written = platform::write_file(at, bytes, false); !written) return import_failed(written.error().message);
  return {};
}

Result<PackExtraction> extract_pack_overrides(PackExtractionInput input) {
  PackExtraction result;
  std::vector<SourceFile> files = input.source.files;
  // Moves the client overrides behind all other files and keeps the order within both groups, so
  // they are written after the general overrides they may repeat.
  std::stable_partition(files.begin(), files.end(), [](const SourceFile& f) { return !starts_with(f.path, "client-overrides/"); });
  std::string extra;
  if (const auto* overrides = input.source.manifest.is_object() ? &input.source.manifest : nullptr) {
    auto found = overrides->find("overrides");
    // The manifest can name its own overrides folder: "pack" makes the prefix "pack/". Without a
    // usable text the prefix stays empty and destination_of skips it.
    if (found != overrides->end() && found->is_string() && is_safe_relative_path(found->get_ref<const std::string&>()))
      extra = found->get<std::string>() + "/";
  }
  const bool vanilla = !canonical_loader_kind(input.profile.runtime);
  std::set<std::string> destinations;
  std::uint64_t total = 0;
  for (const auto& file : files) {
    const std::string destination = destination_of(file.path, extra);
    if (!is_selected_file(destination, input.options)) {
      if (starts_with(destination, "mods/")) result.notes.push_back(destination + ": excluded by import options or client-specific");
      continue;
    }
    // The insert runs for every selected file, but a repeated destination is forgiven only for
    // client overrides. Names differing just in case count as the same destination.
    if (!destinations.insert(ascii_lower(destination)).second && !starts_with(file.path, "client-overrides/"))
      return error_from_message("Archive contains duplicate destination paths.");
    auto bytes = check_source_file(input.source, file.path);
    if (!bytes) return bytes.error();
    if (starts_with(destination, "mods/")) {
      if (vanilla) {
        result.notes.push_back(destination + ": Vanilla instance");
        continue;
      }
      if (auto reason = inspect_mod_metadata(destination, *bytes, input.profile)) {
        result.notes.push_back(destination + ": " + *reason);
        continue;
      }
    }
    // Only the options.txt at the top of the instance is filtered; one in a subfolder is copied as
    // it is.
    std::string content = destination == "options.txt" ? filter_options_txt(*bytes, input.options) : std::move(*bytes);
    // Counted on the bytes actually written: the archive directory's sizes are only claims.
    total += content.size();
    if (total > kSourceTotalLimit) return error_from_message("Import exceeds the 256 MB per file or 4 GB total limit.");
    if (auto written = write_into_folder(input.destination, destination, content); !written) return written.error();
    // Counts writes, not distinct paths: a file written from the overrides and again from the
    // client overrides adds two.
    ++result.written;
  }
  // The source was moved in with the input and is handed back here, so the caller regains it only
  // on success.
  result.source = std::move(input.source);
  return result;
}

Result<ReferenceCopy> copy_curseforge_references(ReferenceCopyInput input) {
  ReferenceCopy result;
  std::uint64_t total = 0;
  std::set<std::string> names;
  for (const auto& file : input.files) {
    if (!is_selected_file(file.name, input.options)) {
      result.notes.push_back(file.name + ": excluded");
      continue;
    }
    // Compared by subtraction because total + file.size could wrap around and slip under the
    // limit.
    if (file.size > UINT64_MAX - total) return error_from_message("Modpack too large.");
    total += file.size;
    if (total > kSourceTotalLimit) return error_from_message("Modpack size limit exceeded.");
    if (!names.insert(ascii_lower(file.name)).second)
      return error_from_message("CurseForge references duplicate destination names.");
    auto attributes = platform::own_attributes(file.source);
    if (!attributes) return import_failed(attributes.error().message);
    if (attributes->kind == platform::PathKind::link) return error_from_message("CurseForge source was replaced by a link.");
    auto bytes = read_whole_file(file.source, kSourceFileLimit);
    // A file too large to read is reported as a mismatch with the listed file, not as a read
    // failure.
    const bool modified = !bytes && bytes.error() == FileReadError::too_large;
    if (!bytes && !modified) {
      // The link test is repeated on the read's own finding, as the file may have been exchanged
      // since its attributes were looked at.
      if (bytes.error().found == std::filesystem::file_type::symlink)
        return error_from_message("CurseForge source was replaced by a link.");
      return import_failed(bytes.error().os_error != 0 ? io_error_text(bytes.error().os_error)
                                                       : file_failure_text(file.source, bytes.error()));
    }
    // `modified` has to come first: when it is set there are no bytes to look at. The size is
    // compared before the hash, which spares hashing a file that already differs.
    if (modified || bytes->size() != file.size || sha1_hex(*bytes) != file.sha1)
      return error_from_message(file.name + " was modified locally and does not match the CurseForge file checksum.");
    if (starts_with(file.name, "mods/")) {
      if (auto reason = inspect_mod_metadata(file.name, *bytes, input.profile)) {
        result.notes.push_back(file.name + ": " + *reason);
        continue;
      }
    }
    const std::filesystem::path target = input.destination / file.name;
    // An override already there is compared, never written over: a failed look is not "nothing there".
    auto existing = platform::look_at(target);
    if (!existing) return import_failed(existing.error().message);
    if (!*existing) {
      if (auto written = write_into_folder(input.destination, file.name, *bytes); !written) return written.error();
      ++result.written;
      continue;
    }
    if (!S_ISREG((*existing)->st_mode)) return import_failed(file.name + " is not a plain file");
    auto present = read_whole_file(target, kSourceFileLimit);
    if (!present) return import_failed(file_failure_text(target, present.error()));
    // Equal bytes are accepted without writing, and the file is not counted in `written`.
    if (*present != *bytes) return error_from_message("CurseForge reference conflicts with an archive override.");
  }
  return result;
}

}  // namespace velmora
