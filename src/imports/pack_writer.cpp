/*
 * Exports an instance as a Modrinth pack, built in a hidden part file that is flushed and then
 * renamed into place. fill_archive sorts the listed files into downloads and overrides and hands
 * both to one PackPreparer as numbered jobs. Download jobs are taken at once as a check, while
 * overrides are merely registered with libzip as callback sources, whose data is taken when
 * zip_close asks for it. The sources share one WriterState, through which a preparer's error gets
 * past libzip's own error codes back to the caller. The preparer, that state and the index text
 * must therefore live until the archive is closed or discarded.
 */
#include "imports/pack_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "imports/file_rules.h"
#include "imports/pack_prepare.h"
#include "imports/source_inspection.h"
#include "modrinth/content_rules.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::uint64_t kPrepareBudget = 256ull << 20;  // bytes read ahead of the archive
// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day below: (0 << 9)
// | (1 << 5) | 1 = 0x0021.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
// The type bits of a regular file plus rw-r--r--, 0x81A4 in hexadecimal; ZIP keeps a Unix mode in
// the upper half of the external attributes, hence the shift by 16 where it is used.
constexpr std::uint32_t kEntryMode = 0100644;

bool has_lookup_prefix(std::string_view path) {
  return path.starts_with("mods/") || path.starts_with("resourcepacks/") || path.starts_with("shaderpacks/");
}

// The download address of the first Modrinth file record with exactly these bytes, when that
// address is on Modrinth's download host; none makes the file an override.
std::optional<std::string> download_url(const ExportFile& file, const json::Json& lookup) {
  // A switched-off file such as "mods/a.jar.disabled" is carried as an override even when its
  // bytes are known to Modrinth, as is a file outside the three folders.
  if (!has_lookup_prefix(file.path) || file.path.ends_with(".disabled")) return std::nullopt;
  if (!lookup.is_object()) return std::nullopt;
  auto release = lookup.find(file.sha512);
  if (release == lookup.end() || !release->is_object()) return std::nullopt;
  auto records = release->find("files");
  if (records == release->end() || !records->is_array()) return std::nullopt;
  // Records that are malformed or describe other bytes are skipped. The first one whose SHA-512,
  // SHA-1 and size all agree decides the answer.
  for (const auto& record : *records) {
    if (!record.is_object()) continue;
    auto hashes = record.find("hashes");
    auto size = record.find("size");
    if (hashes == record.end() || !hashes->is_object() || size == record.end()) continue;
    auto sha512 = hashes->find("sha512");
    auto sha1 = hashes->find("sha1");
    if (sha512 == hashes->end() || !sha512->is_string() || sha512->get_ref<const std::string&>() != file.sha512) continue;
    if (sha1 == hashes->end() || !sha1->is_string() || sha1->get_ref<const std::string&>() != file.sha1) continue;
    // A negative, fractional or textual size is not an unsigned number, so such a record never
    // matches.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() != file.size) continue;
    auto url = record.find("url");
    // From here on the record has matched, so a missing or refused address ends the search instead
    // of trying the next record; the file is then carried.
    if (url == record.end() || !url->is_string()) return std::nullopt;
    const auto& text = url->get_ref<const std::string&>();
    if (!check_modrinth_download_url(text)) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

// Seconds since 1970 as text, so exports made in different seconds get different ids; a clock set
// before 1970 gives "0".
std::string version_id_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? "0" : std::to_string(seconds);
}

// Shared by the sources of one archive, which point to it without owning it. It has to stay in
// place until zip_close or zip_discard has finished with them.
struct WriterState {
  PackPreparer* preparer = nullptr;
  std::optional<Error> failure;  // the first failure of an entry's source, answered as it is
};

// One carried file, already deflated by the preparer: libzip copies the stream as it is. Taken
// from the preparer when the archive first asks for it and dropped once copied.
struct PreparedSource {
  WriterState* state = nullptr;
  std::size_t job = 0;
  bool taken = false;
  PreparedFile prepared;
  // Position in the deflated stream, not in the original file.
  std::uint64_t offset = 0;
  zip_error_t error{};

  // Both the stat and the open command call this, whichever comes first, and `taken` makes sure
  // the job is taken from the preparer just once. A failed take leaves `taken` false.
  bool load() {
    if (taken) return true;
    auto result = state->preparer->take(job);
    if (!result) return fail(result.error());
    taken = true;
    prepared = std::move(*result);
    return true;
  }
  // libzip can carry no more than its own error codes, so it is told of a plain read error while
  // the real reason waits in the shared state. A later failure does not replace an earlier one.
  bool fail(Error reason) {
    if (!state->failure) state->failure = std::move(reason);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return false;
  }
};

// Follows libzip's source protocol: -1 reports a failure, whose details libzip then fetches with
// ZIP_SOURCE_ERROR. `user` is the PreparedSource made in add_override, owned by the libzip source
// until ZIP_SOURCE_FREE.
zip_int64_t prepared_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<PreparedSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      if (!source->load()) return -1;
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Closing empties the buffer but keeps `length`, and load() does not take a job twice.
      // Opening the source a second time therefore succeeds, and it is this test that stops the
      // read from using an empty buffer.
      if (!source->prepared.buffer.data && source->prepared.length != 0) {  // its buffer was given back
        zip_error_set(&source->error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      const std::size_t n = source->prepared.read_stream(source->offset, static_cast<char*>(data),
                                                         static_cast<std::size_t>(length));
      source->offset += n;
      // A count of 0 tells libzip that the stream has ended.
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      // The buffer goes back as soon as this entry is copied, not when the source is freed, so
      // finished files do not pile up in memory while the rest are written.
      source->state->preparer->give_back(std::move(source->prepared.buffer));
      source->prepared.buffer = PackBuffer{};
      return 0;
    case ZIP_SOURCE_STAT: {
      // libzip may ask for sizes before it opens the source, and they are known only once the job
      // has been taken.
      if (!source->load()) return -1;
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source->prepared.size;
      stat->comp_size = source->prepared.stream_size();
      // Naming the same method that set_entry_attributes requests is what makes libzip copy the
      // stream; with a different method here it would treat the data as needing conversion.
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->crc = source->prepared.crc;
      // libzip ignores a field whose bit is not set, so each value filled in above needs its flag.
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      // Frees the object that `user` points to, so nothing may use it after the libzip source is
      // gone.
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not offered, so libzip has to read the stream from front to back. The list ends
      // with -1.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The message text belongs to the archive, so this has to be called before zip_discard.
Error archive_error(zip_t* archive) { return import_failed(zip_strerror(archive)); }

// Deflate at level 6, the fixed 1980-01-01 time and mode 0644 for the entry just added.
Status set_entry_attributes(zip_t* archive, zip_int64_t index) {
  const auto at = static_cast<zip_uint64_t>(index);
  // The fixed date keeps entry times independent of the instance's files. The attribute value is
  // 0x81A4 << 16 = 0x81A40000, read as a Unix mode because of ZIP_OPSYS_UNIX.
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_dostime(archive, at, 0, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0) {
    return archive_error(archive);
  }
  return {};
}

// Registers one carried file without reading it; `job` is its number in the preparer. Ownership
// moves on at each step: `data` passes to the libzip source once that is created, and the source
// passes to the archive once zip_file_add succeeds.
Status add_override(zip_t* archive, WriterState& state, const ExportFile& file, std::size_t job) {
  zip_error_t error;
  zip_error_init(&error);
  auto* data = new PreparedSource;
  data->state = &state;
  data->job = job;
  zip_error_init(&data->error);
  zip_source_t* source = zip_source_function_create(prepared_callback, data, &error);
  if (source == nullptr) {
    // No source exists yet that would run ZIP_SOURCE_FREE, so the object is deleted by hand. The
    // message is built before zip_error_fini because it may live inside `error`.
    delete data;
    Error failed = import_failed(zip_error_strerror(&error));
    zip_error_fini(&error);
    return failed;
  }
  zip_error_fini(&error);
  const std::string name = "overrides/" + file.path;
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A failed add leaves the source with the caller; freeing it runs the callback, which deletes
    // `data`.
    zip_source_free(source);
    return archive_error(archive);
  }
  return set_entry_attributes(archive, index);
}

Status add_index(zip_t* archive, const std::string& text) {
  // The buffer source copies nothing; `text` outlives zip_close.
  zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
  if (source == nullptr) return archive_error(archive);
  const zip_int64_t index = zip_file_add(archive, "modrinth.index.json", source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return archive_error(archive);
  }
  return set_entry_attributes(archive, index);
}

Status flush_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return import_failed(io_error_text(errno));
  const int result = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int code = errno;
  ::close(fd);
  if (result != 0) return import_failed(io_error_text(code));
  return {};
}

// Fills the staged archive; `staged` exists (empty) on entry.
Result<ExportResult> fill_archive(const std::filesystem::path& instance_folder, const std::filesystem::path& staged,
                                  const Profile& profile, const json::Json& dependencies,
                                  const std::vector<ExportFile>& files, const json::Json& lookup) {
  // The folder is inspected again for the export, so one that inspection refuses, or whose files
  // exceed its size limits, ends here before an archive is opened.
  auto source = inspect_import_source(instance_folder.string());
  if (!source) return source.error();

  int code = 0;
  // ZIP_TRUNCATE makes libzip start a new archive instead of trying to read the empty part file as
  // one.
  zip_t* archive = zip_open(staged.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error failed = import_failed(zip_error_strerror(&error));
    zip_error_fini(&error);
    return failed;
  }
  ExportResult result;
  json::Json downloads = json::Json::array();
  // For failures before zip_close: drops the archive and its registered sources without writing
  // anything. Returning without it would leak both.
  auto abandon = [&](Error error) -> Result<ExportResult> {
    zip_discard(archive);
    return error;
  };

  // Downloads are not carried, but each must still be the file that was listed: they are checked
  // first, then the carried files are deflated ahead of the archive.
  std::vector<PrepareJob> jobs;
  // Points into `files`, which stays unchanged for the whole call.
  std::vector<const ExportFile*> carried;
  for (const auto& file : files) {
    if (auto url = download_url(file, lookup)) {
      jobs.push_back({&file, false});
      downloads.push_back(json::Json{{"downloads", json::Json::array({*url})},
                                     {"env", {{"client", "required"}, {"server", "unsupported"}}},
                                     {"fileSize", file.size},
                                     {"hashes", {{"sha1", file.sha1}, {"sha512", file.sha512}}},
                                     {"path", file.path}});
    } else {
      carried.push_back(&file);
    }
  }
  // Downloads come first in the job list, so the carried file at position n is job checked + n.
  // For the files A (download), B (carried), C (download), D (carried) the jobs are A, C, B, D;
  // `checked` is 2, B is job 2 and D is job 3.
  const std::size_t checked = jobs.size();
  for (const ExportFile* file : carried) jobs.push_back({file, true});
  PackPreparer preparer(*source, std::move(jobs), export_file_threads(),
                        kPrepareBudget);
  WriterState state{&preparer, std::nullopt};
  // Waits for each download's check in order, so a changed file stops the export before an
  // override is registered.
  for (std::size_t at = 0; at < checked; ++at) {
    if (auto taken = preparer.take(at); !taken) return abandon(taken.error());
  }
  for (std::size_t at = 0; at < carried.size(); ++at) {
    if (auto added = add_override(archive, state, *carried[at], checked + at); !added) return abandon(added.error());
    ++result.overrides;
  }
  // Counted before the array is moved into the index below.
  result.downloads = downloads.size();

  json::Json index = json::Json::object();
  index["dependencies"] = dependencies;
  index["files"] = std::move(downloads);
  index["formatVersion"] = 1;
  index["game"] = "minecraft";
  index["name"] = profile.name;
  index["versionId"] = version_id_now();
  std::string text;
  // An exception leaving this function would pass by zip_discard, so it is turned into an ordinary
  // failure here.
  try {
    text = json::to_pretty(index);
  } catch (const std::exception& e) {
    return abandon(import_failed(e.what()));
  }
  if (auto added = add_index(archive, text); !added) return abandon(added.error());

  // The overrides are read and checked while the archive is written out.
  if (zip_close(archive) != 0) {
    Error failed = state.failure ? *state.failure : archive_error(archive);
    zip_discard(archive);
    return failed;
  }
  return result;
}

constexpr std::string_view kPartSuffix = ".mrpack.part";
constexpr std::size_t kTemporaryTail = 7;  // libzip's "." and six characters after the archive's name

// `name` is the hidden part file `part` or one of libzip's temporary copies of it.
bool is_part_file(std::string_view name, std::string_view part) {
  if (!name.starts_with(part)) return false;
  // For the part ".x-5.mrpack.part", 16 characters long, a temporary copy has 23 characters with a
  // dot at position 16.
  return name.size() == part.size() || (name.size() == part.size() + kTemporaryTail && name[part.size()] == '.');
}

// The part file an export of `id` names ".<id>-<digits>.mrpack.part"; none for other names.
std::optional<std::string_view> export_part_name(std::string_view name, std::string_view id) {
  // The order of the tests keeps each substr in range: the dot proves that position 1 exists, and
  // the matching id proves that position 1 + id.size() does.
  if (!name.starts_with(".") || name.substr(1, id.size()) != id || name.substr(1 + id.size(), 1) != "-")
    return std::nullopt;
  // With the id "ab" and the name ".ab-17.mrpack.part.Xy12Zq", the digits start at 4 and end at 6,
  // and the first 18 characters are returned. The result is a view into `name`. What follows the
  // part name is left for is_part_file to judge.
  const std::size_t digits = 2 + id.size();
  std::size_t end = digits;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  // At least one digit is required, so ".ab-.mrpack.part" is not accepted.
  if (end == digits || name.substr(end, kPartSuffix.size()) != kPartSuffix) return std::nullopt;
  return name.substr(0, end + kPartSuffix.size());
}

// Unlinks the regular files of `folder` whose names `matches` accepts.
template <class Match>
void remove_matching_files(const std::filesystem::path& folder, Match matches) {
  // Names are looked up and unlinked relative to this descriptor, so the work stays in the folder
  // that was opened even if its path changes meanwhile. A folder that is itself a link is not
  // opened.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  for (const auto& name : platform::folder_entry_names(dir)) {
    struct stat info{};
    // The entry itself is examined, not what it points to, so a link or folder with a matching
    // name stays.
    if (matches(std::string_view(name)) && ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(dir);
}

}  // namespace

void remove_export_leftovers(const std::filesystem::path& exports, std::string_view id) {
  remove_matching_files(exports, [id](std::string_view name) {
    auto part = export_part_name(name, id);
    return part && is_part_file(name, *part);
  });
}

const json::Record<ExportResult>& export_result_record() {
  static const json::Record<ExportResult> record("ExportResult", {
      json::field("path", &ExportResult::path),
      json::field("downloads", &ExportResult::downloads),
      json::field("overrides", &ExportResult::overrides),
  });
  return record;
}

Result<ExportResult> write_mrpack_export(const std::filesystem::path& instance_folder,
                                         const std::filesystem::path& archive_path, const Profile& profile,
                                         const json::Json& dependencies, const std::vector<ExportFile>& files,
                                         const json::Json& lookup) {
  // The archive is filled under a hidden name, so a crash never leaves a truncated pack that looks
  // finished; the name itself is refused up front when taken.
  struct stat info{};
  auto taken = platform::is_there(archive_path);
  if (!taken) return import_failed(taken.error().message);
  // This is an early answer that saves the work; a file that appears under the name later is
  // caught by rename_no_replace.
  if (*taken) return import_failed(io_error_text(EEXIST));
  // "ab-17.mrpack" is staged as ".ab-17.mrpack.part", the form export_part_name recognises after a
  // crash. Being in the same folder, it can be renamed without copying.
  const std::filesystem::path staged =
      archive_path.parent_path() / ("." + archive_path.filename().string() + ".part");
  // O_EXCL refuses a part file that already exists, and returning here skips the cleanup below, so
  // a file this call did not create is not deleted.
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return import_failed(io_error_text(errno));
  ::close(fd);

  auto written = fill_archive(instance_folder, staged, profile, dependencies, files, lookup);
  Status placed;
  if (written) {
    // The contents must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete pack.
    placed = flush_file(staged);
    if (placed) {
      if (auto moved = platform::rename_no_replace(staged, archive_path); !moved) {
        // If the final name exists by now, the caller gets the same message as from the check at
        // the start; otherwise the rename's own error is passed on.
        placed = import_failed(::lstat(archive_path.c_str(), &info) == 0 ? io_error_text(EEXIST) : moved.error().message);
      }
    }
  }
  if (!written || !placed) {
    // The part file and whatever temporary copy libzip left of it; the part file by its name
    // first, in case the folder cannot be listed.
    ::unlink(staged.c_str());
    const std::string part = staged.filename().string();
    remove_matching_files(staged.parent_path(), [&part](std::string_view name) { return is_part_file(name, part); });
    return written ? Result<ExportResult>(placed.error()) : written;
  }
  (void)platform::sync_folder(archive_path.parent_path());
  // fill_archive leaves the path empty; it is set once the pack stands under its final name.
  written->path = archive_path.string();
  return written;
}

Result<ExportResult> run_export_writer(const std::filesystem::path& instance_folder,
                                       const std::filesystem::path& archive_path, const Profile& profile,
                                       const json::Json& dependencies, const std::vector<ExportFile>& files,
                                       const json::Json& lookup, platform::FileLock content_lock,
                                       platform::FileLock instance_lock) {
  // The locks are parameters of this call: they are released when it returns or unwinds.
  auto result = write_mrpack_export(instance_folder, archive_path, profile, dependencies, files, lookup);
  // Released after the part file has been renamed or removed, so the next holder of the instance
  // lock can run remove_export_leftovers without hitting a running export.
  instance_lock.unlock();
  content_lock.unlock();
  return result;
}

}  // namespace velmora
