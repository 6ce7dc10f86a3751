/*
 * Exports small temporary instances to .mrpack archives and checks the result through the archive
 * alone. A test puts files on disk, describes them with export_file as the listing would, and
 * builds a lookup of release records keyed by SHA-512. It then calls the writer, which sends each
 * file either to the index as a download or into the archive under overrides/. Archives that
 * succeed are read back with libzip. Failures are judged by their message and by the number of
 * entries left in the exports folder. Files must be on disk before the writer runs, because it
 * checks them against the listing.
 */
#include "imports/pack_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "imports/import_fixtures.h"
#include "util/hashing.h"

namespace velmora {
namespace {

using test::TempDir;

// `content` stands for bytes that replace the file's own in the pack, such as an options.txt with
// a line taken out. The sha1, the sha512 and the size then describe those pack bytes, while the
// last digest describes the file on disk, which is how an edit made after the listing can still be
// noticed. Without `content` both sets describe the same bytes.
ExportFile export_file(const std::string& path, const std::string& bytes,
                       std::optional<std::string> content = std::nullopt) {
  const std::string& pack = content ? *content : bytes;
  return ExportFile{path, sha1_hex(pack), digest_hex(DigestKind::sha512, pack), digest_hex(DigestKind::sha512, bytes),
                    content, pack.size()};
}

// A Modrinth release record holding one file record for `file`.
json::Json release_for(const ExportFile& file, const std::string& url = "https://cdn.modrinth.com/data/AAAA/x.jar") {
  // Digests and size are copied from the listing so that the record matches in every field; a test
  // that needs a mismatch spoils one field afterwards.
  return json::Json{{"files", json::Json::array({json::Json{{"hashes", {{"sha1", file.sha1}, {"sha512", file.sha512}}},
                                                             {"size", file.size},
                                                             {"url", url}}})}};
}

// What the archive itself says about one entry. The defaults are values no exported entry should
// show, so an attribute lookup that fails is seen as a mismatch.
struct Entry {
  std::string name;
  std::string bytes;
  std::uint16_t method = 0;
  std::uint32_t attributes = 0;
  std::uint8_t system = 0;
};

// Returns the entries in the archive's index order, which the tests on order rely on. The function
// returns a value, so it cannot use ASSERT: an archive that won't open is recorded as a failure
// and answered with an empty list, and callers that index into the list check its size or contents
// first.
std::vector<Entry> read_entries(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(archive, nullptr);
  std::vector<Entry> entries;
  if (archive == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    // The name is copied into a string here because libzip owns the one in `stat` and frees it
    // with the archive. The buffer gets its full size up front, so the read below can fill it in
    // one call; an empty entry reads zero bytes.
    Entry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
    zip_file_get_external_attributes(archive, i, 0, &entry.system, &entry.attributes);
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, entry.bytes.data(), stat.size);
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_close(archive);
  return entries;
}

// Each test gets its own instance and exports folder, with the same archive name and profile. The
// paths are built from `dir`, so it has to stay the first member.
class PackWriter : public ::testing::Test {
 protected:
  // The writer is not expected to create the exports folder, as the test with a missing folder
  // shows. The angle brackets in the name show that the index carries it unescaped.
  void SetUp() override {
    std::filesystem::create_directories(exports);
    profile.name = "Cool <Pack>";
  }
  void put(const std::string& path, const std::string& bytes) { test::write_file(instance / path, bytes); }
  // The dependencies are the same for every test, so only the files and the lookup vary.
  Result<ExportResult> write(const std::vector<ExportFile>& files, const json::Json& lookup) {
    return write_mrpack_export(instance, archive, profile, json::Json{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}},
                               files, lookup);
  }
  // Counts whatever is in the folder, so a half-written or temporary file left beside the archive
  // fails the test as well. `count` is the number of entries that belong there: 0 after a failed
  // export, 1 when an archive is in place.
  void expect_only_original_exports(std::size_t count = 0) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exports), {}), count);
  }

  TempDir dir;
  std::filesystem::path instance = dir / "instances/one";
  std::filesystem::path exports = dir / "exports";
  std::filesystem::path archive = exports / "one-17.mrpack";
  Profile profile = test::profile_of("1.20.1", "fabric");
};

// Seven files, of which only known.jar may become a download. The others each miss for one reason:
// a .disabled name, another sha1, a foreign host, an address that is not text, and for the last
// two no record at all.
TEST_F(PackWriter, SplitsDownloadsFromOverridesAndWritesTheIndexLast) {
  put("mods/known.jar", "known mod");
  put("mods/off.jar.disabled", "disabled mod");
  put("mods/other-sha1.jar", "sha1 differs");
  put("resourcepacks/elsewhere.zip", "pack on another host");
  put("shaderpacks/bad-url.zip", "url not text");
  put("config/a.toml", "a = 1");
  put("options.txt", "key_jump:key.keyboard.space\nlastServer:x\n");
  const auto known = export_file("mods/known.jar", "known mod");
  const auto off = export_file("mods/off.jar.disabled", "disabled mod");
  const auto other = export_file("mods/other-sha1.jar", "sha1 differs");
  const auto elsewhere = export_file("resourcepacks/elsewhere.zip", "pack on another host");
  const auto bad_url = export_file("shaderpacks/bad-url.zip", "url not text");
  const auto config = export_file("config/a.toml", "a = 1");
  // The disk holds a lastServer line that the pack must not, so the listing carries its own
  // content for this file.
  const auto options =
      export_file("options.txt", "key_jump:key.keyboard.space\nlastServer:x\n", std::string("key_jump:key.keyboard.space"));

  // The lookup is keyed by the sha512 of the pack bytes. The config file and options.txt get no
  // key, which alone makes them overrides.
  json::Json lookup = json::Json::object();
  lookup[known.sha512] = release_for(known);
  lookup[off.sha512] = release_for(off);
  lookup[other.sha512] = release_for(other);
  // The sha512 still matches through the key, so this shows that the sha1 has to agree too.
  lookup[other.sha512]["files"][0]["hashes"]["sha1"] = std::string(40, '0');
  // The first matching record decides: its foreign address makes an override, the later good one is not tried.
  lookup[elsewhere.sha512] = release_for(elsewhere, "https://example.com/x.zip");
  lookup[elsewhere.sha512]["files"].push_back(release_for(elsewhere)["files"][0]);
  lookup[bad_url.sha512] = release_for(bad_url);
  // A number where text is expected must turn the file into an override, not fail the export.
  lookup[bad_url.sha512]["files"][0]["url"] = 5;

  auto result = write({known, off, other, elsewhere, bad_url, config, options}, lookup);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->path, archive.string());
  EXPECT_EQ(result->downloads, 1u);
  // Seven files less one download; the index is an entry of the archive but is not counted.
  EXPECT_EQ(result->overrides, 6u);
  EXPECT_EQ(json::to_compact(export_result_record().write(*result)),
            R"({"path":")" + archive.string() + R"(","downloads":1,"overrides":6})");

  const auto entries = read_entries(archive);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.system, ZIP_OPSYS_UNIX) << e.name;
    // ZIP keeps a Unix mode in the upper 16 bits of the attributes, hence the shift: 0100644 is a
    // regular file, readable by all and writable by its owner.
    EXPECT_EQ(e.attributes, 0100644u << 16) << e.name;
  }
  // Overrides keep the order of the list given to the writer, and the download leaves no gap. The
  // index comes after them all.
  EXPECT_EQ(names, (std::vector<std::string>{"overrides/mods/off.jar.disabled", "overrides/mods/other-sha1.jar",
                                             "overrides/resourcepacks/elsewhere.zip", "overrides/shaderpacks/bad-url.zip",
                                             "overrides/config/a.toml", "overrides/options.txt", "modrinth.index.json"}));
  EXPECT_EQ(entries[1].bytes, "sha1 differs");
  // The carried content was written, not the longer text on disk.
  EXPECT_EQ(entries[5].bytes, "key_jump:key.keyboard.space");

  const auto index = test::parse(entries.back().bytes);
  EXPECT_EQ(index["formatVersion"], 1);
  EXPECT_EQ(index["game"], "minecraft");
  EXPECT_EQ(index["name"], "Cool <Pack>");
  EXPECT_TRUE(index["versionId"].is_string());
  EXPECT_EQ(index["dependencies"], (json::Json{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}));
  ASSERT_EQ(index["files"].size(), 1u);
  // The comparison covers the whole record, so an extra or missing key fails too. The address is
  // the one from the release record, and the path has no overrides/ prefix.
  EXPECT_EQ(index["files"][0], (json::Json{{"downloads", {"https://cdn.modrinth.com/data/AAAA/x.jar"}},
                                           {"env", {{"client", "required"}, {"server", "unsupported"}}},
                                           {"fileSize", known.size},
                                           {"hashes", {{"sha1", known.sha1}, {"sha512", known.sha512}}},
                                           {"path", "mods/known.jar"}}));
  // Pretty-printed with two spaces, keys in byte order.
  EXPECT_TRUE(entries.back().bytes.starts_with("{\n  \"dependencies\": {\n    \"fabric-loader\""));

  // Every entry carries 1980-01-01 00:00:00: DOS time 0 and date 0x0021 in the first local header.
  const std::string raw = test::read_file(archive);
  // In a local header the time is at offset 10 and the date at 12, both little-endian. The date
  // packs years since 1980, month and day as 0 << 9 | 1 << 5 | 1 = 33 = 0x0021, stored as 21 00.
  ASSERT_GT(raw.size(), 14u);
  EXPECT_EQ(raw.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(raw.substr(10, 4), std::string("\x00\x00\x21\x00", 4));
  // Central directory records repeat the time and date two bytes further in, at offset 12, as they
  // also name the version that made the entry. The search resumes past the signature just found.
  for (std::size_t at = raw.find("PK\x01\x02"); at != std::string::npos; at = raw.find("PK\x01\x02", at + 4)) {
    EXPECT_EQ(raw.substr(at + 12, 4), std::string("\x00\x00\x21\x00", 4));
  }
  expect_only_original_exports(1);
}

// With nothing to override, the archive is still written and holds one entry.
TEST_F(PackWriter, AllDownloadsLeaveTheIndexAlone) {
  put("mods/known.jar", "known mod");
  const auto known = export_file("mods/known.jar", "known mod");
  json::Json lookup = json::Json::object();
  lookup[known.sha512] = release_for(known);
  auto result = write({known}, lookup);
  ASSERT_TRUE(result) << result.error().message;
  const auto entries = read_entries(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "modrinth.index.json");
}

// Neither file has a settled stamp, so the writer has to compare bytes. The loop edits first a
// file that goes into the archive, then one that is only a download, whose bytes the pack never
// holds but which must still match its listing.
TEST_F(PackWriter, FileEditedAfterListingLeavesNoArchive) {
  put("config/a.toml", "a = 1");
  put("mods/known.jar", "known mod");
  const auto config = export_file("config/a.toml", "a = 1");
  const auto known = export_file("mods/known.jar", "known mod");
  json::Json lookup = json::Json::object();
  lookup[known.sha512] = release_for(known);
  for (const std::string edited : {"config/a.toml", "mods/known.jar"}) {
    SCOPED_TRACE(edited);
    put(edited, "edited");
    auto result = write({config, known}, lookup);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Instance files changed during export. Close the game and retry.");
    expect_only_original_exports();
    // Both files are put back so that the next round fails because of its own edit only.
    put("config/a.toml", "a = 1");
    put("mods/known.jar", "known mod");
  }
}

// A file the listing found settled is trusted by its stamp alone while the stamp holds; any write
// moves the stamp (the change time even when the modification time is put back, the inode when a
// copy is renamed over it), and the bytes are then compared again. Downloads and carried files
// alike.
TEST_F(PackWriter, SettledStampsStillCatchEveryEdit) {
  const std::string original = "known mod";
  // Puts back the access and modification times, as a tool hiding its edit could. The change time
  // can't be set this way, and that is what gives the edit away.
  const auto restore_times = [](const std::filesystem::path& path, const struct stat& was) {
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // One way of changing the file between listing and export, with the answer the writer must give.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&, const struct stat&)> edit;
    const char* answer;  // none: exported
  };
  const char* changed = "Instance files changed during export. Close the game and retry.";
  const Case cases[] = {
      {"untouched", [](const auto&, const auto&) {}, nullptr},
      {"touched, bytes kept",
       [](const auto& path, const auto&) { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }, nullptr},
      {"same size, times put back",
       [&](const auto& path, const auto& was) {
         // As long as the original, nine bytes, so the size can't tell the two apart.
         test::write_file(path, "known MOD");
         restore_times(path, was);
       },
       changed},
      {"a copy renamed over it with the old times",
       [&](const auto& path, const auto& was) {
         // Written under another name first, so the rename below brings in a file with a different
         // inode but the old modification time.
         test::write_file(path.string() + ".new", "KNOWN mod");
         restore_times(path.string() + ".new", was);
         std::filesystem::rename(path.string() + ".new", path);
       },
       changed},
      {"appended", [](const auto& path, const auto&) { std::ofstream(path, std::ios::app) << "!"; }, changed},
      {"a link put in its place",
       [&](const auto& path, const auto&) {
         // The file has to go first, since a link can't be made over an existing name.
         std::filesystem::remove(path);
         test::make_link(dir / "elsewhere", path);
       },
       "Unsafe source file."},
  };
  for (const bool carried : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (carried ? " (carried)" : " (download)"));
      // The case before may have left a link here, and writing through it would not make a regular
      // file. Removing the name first gives each case a new file.
      std::filesystem::remove(instance / "mods/known.jar");
      put("mods/known.jar", original);
      auto file = export_file("mods/known.jar", original);
      // The stamp and the times are taken after the file is written and before the edit, as a
      // listing would see it.
      file.settled = platform::stamp_at(instance / "mods/known.jar");
      struct stat was{};
      ASSERT_EQ(::lstat((instance / "mods/known.jar").c_str(), &was), 0);
      json::Json lookup = json::Json::object();
      // Without a record in the lookup the file is carried in the archive; with one it becomes a
      // download. Both routes must give the same answer.
      if (!carried) lookup[file.sha512] = release_for(file);
      c.edit(instance / "mods/known.jar", was);
      auto result = write({file}, lookup);
      if (c.answer == nullptr) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->downloads, carried ? 0u : 1u);
        // The writer refuses an archive name that exists, so the next case needs it gone.
        std::filesystem::remove(archive);
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.answer);
      }
      expect_only_original_exports();
    }
  }

  // While the stamp holds, a download is not read again at all: a listing digest that no longer
  // matches the bytes goes unnoticed, which only the stamp's guarantee makes sound.
  std::filesystem::remove(instance / "mods/known.jar");
  put("mods/known.jar", original);
  auto file = export_file("mods/known.jar", original);
  json::Json lookup = json::Json::object();
  lookup[file.sha512] = release_for(file);
  // Only the digest of the disk bytes is spoiled. The sha512 is left alone because it is the key
  // that finds the release record.
  file.sourceSha512 = std::string(128, '0');
  file.settled = platform::stamp_at(instance / "mods/known.jar");
  EXPECT_TRUE(write({file}, lookup));
}

// Many files of mixed sizes and kinds are deflated on several threads while the archive is written:
// libzip and unzip both read every entry back intact and in list order.
TEST_F(PackWriter, ManyFilesCompressedAheadReadBackIntact) {
  // The seed is fixed, so a failing run can be repeated with the same sizes and bytes.
  std::mt19937 random(7);
  std::vector<ExportFile> files;
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    // Every seventh file is empty. Of the rest, those whose number divides by three reach up to
    // 899,999 bytes and the others stay below 5,000, so large and small files finish out of step.
    const std::size_t size = i % 7 == 0 ? 0 : static_cast<std::size_t>(random() % (i % 3 == 0 ? 900000 : 5000));
    std::string bytes(size, '\0');
    // Even files get random bytes that hardly shrink, odd ones only the letters a to c, which
    // shrink well.
    for (auto& byte : bytes) byte = static_cast<char>(i % 2 == 0 ? random() : 'a' + random() % 3);
    const std::string path = "config/f" + std::to_string(i) + ".bin";
    put(path, bytes);
    files.push_back(export_file(path, bytes));
    contents.push_back(bytes);
  }
  // Already-compressed files of at least 1 MiB go out as stored blocks framed on the way out, one
  // ending exactly on a block's end and one a byte past it.
  for (const std::size_t size : {65535u * 17, 65535u * 17 + 1}) {
    // 16 full blocks of 65,535 bytes make 1,048,560, just short of 1 MiB, so 17 is the smallest
    // count of whole blocks that passes it.
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    const std::string path = "resourcepacks/r" + std::to_string(size) + ".zip";
    put(path, bytes);
    files.push_back(export_file(path, bytes));
    contents.push_back(bytes);
  }
  put("options.txt", "lang:en_us\n");
  files.push_back(export_file("options.txt", "lang:en_us\n", std::string("lang:en_us")));
  contents.push_back("lang:en_us");

  auto result = write(files, json::Json::object());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->overrides, files.size());
  const auto entries = read_entries(archive);
  // One more than the list, for the index.
  ASSERT_EQ(entries.size(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(entries[i].name, "overrides/" + files[i].path);
    // Stored blocks are part of the deflate format, so even the files that were not shrunk carry
    // this method.
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
    // Compared inside EXPECT_TRUE so that a failure names the file and doesn't print up to a
    // megabyte of bytes.
    EXPECT_TRUE(entries[i].bytes == contents[i]) << files[i].path;
  }
  EXPECT_EQ(entries.back().name, "modrinth.index.json");
  // The -t option unpacks every entry and checks its CRC without writing files, which gives a
  // second reader's opinion besides libzip.
  const std::string command = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);

  // A file edited late in the list fails the export while earlier ones are still being deflated.
  std::filesystem::remove(archive);
  // This file was empty, as 35 is a multiple of 7, so the listing no longer fits in size or bytes.
  // The earlier archive was removed first; otherwise the export would fail over its name instead.
  put("config/f35.bin", "edited");
  auto edited = write(files, json::Json::object());
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().message, "Instance files changed during export. Close the game and retry.");
  expect_only_original_exports();
}

// The file is listed while it is a regular one and then replaced by a link that leads out of the
// instance. Only the presence of some message is checked, not its wording.
TEST_F(PackWriter, MissingOrLinkedFileFailsWithTheReadersText) {
  put("config/a.toml", "a = 1");
  const auto config = export_file("config/a.toml", "a = 1");
  std::filesystem::remove(instance / "config/a.toml");
  test::make_link(dir / "elsewhere", instance / "config/a.toml");
  auto result = write({config}, json::Json::object());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
  expect_only_original_exports();
}

// The count of 1 is the file that was there before: the writer neither replaces it nor leaves a
// temporary file next to it.
TEST_F(PackWriter, ExistingArchiveNameIsRefusedAndKept) {
  put("config/a.toml", "a = 1");
  test::write_file(archive, "someone else's file");
  auto result = write({export_file("config/a.toml", "a = 1")}, json::Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Import failed: File exists (os error 17)");
  EXPECT_EQ(test::read_file(archive), "someone else's file");
  expect_only_original_exports(1);
}

// Calls the writer directly because the fixture's helper fixes the archive path, and this test
// needs one whose parent folder doesn't exist.
TEST_F(PackWriter, UnwritableExportsFolderAnswersTheSystemText) {
  put("config/a.toml", "a = 1");
  auto result = write_mrpack_export(instance, dir / "missing/one-1.mrpack", profile, json::Json::object(),
                                    {export_file("config/a.toml", "a = 1")}, json::Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Import failed: No such file or directory (os error 2)");
}

// Both locks are handed over to the writer, and the export is made to fail by a listing of "x" for
// a file that holds "a = 1". The locks must be free again on that path too, or the instance would
// stay blocked after a failed export.
TEST_F(PackWriter, WriterReleasesBothLocks) {
  put("config/a.toml", "a = 1");
  auto content = platform::try_lock_file(instance / ".velmora-content.lock");
  auto held = platform::try_lock_file(instance / ".velmora-instance.lock");
  // Two layers are checked for each lock: the outer one is an error while trying, the inner one is
  // empty when the lock was not obtained.
  ASSERT_TRUE(content && *content && held && *held);
  auto result = run_export_writer(instance, archive, profile, json::Json::object(), {export_file("config/a.toml", "x")},
                                  json::Json::object(), std::move(**content), std::move(**held));
  EXPECT_FALSE(result);
  for (const char* name : {".velmora-content.lock", ".velmora-instance.lock"}) {
    // Taking each lock again is the proof that it was released.
    auto again = platform::try_lock_file(instance / name);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has_value()) << name;
  }
}

}  // namespace
}  // namespace velmora
