// Reading package archives: entries, modes and content in blocks, and the refusals.

#include "runtime/zip_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "instances/log_text.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "support/zip_damage.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using test::ZipFile;

// The entry's content, or its error text.
std::string read_entry(const ZipReader& zip, std::size_t index, std::size_t* largest_block = nullptr) {
  std::string content;
  // The reader hands over content block by block, so the text is joined across calls. The largest
  // size is only ever raised, so a caller passes a counter that starts at 0.
  Status read = zip.read(index, [&](std::string_view block) -> Status {
    if (largest_block) *largest_block = std::max(*largest_block, block.size());
    content += block;
    return {};
  });
  // Content gathered before a failure is dropped and the error text takes its place, so one
  // comparison checks either outcome.
  return read ? content : "error: " + read.error().message;
}

// Joins the values of i * 7919 % 100003 with commas (0, 7919, 15838, ... and for i = 13, 102947
// wraps to 2944) until at least 400000 bytes are there. The result is the same on each call, and
// it is long enough that no single block of 131072 bytes can hold it.
std::string large_body() {
  std::string body;
  for (int i = 0; body.size() < 400000; ++i) body += std::to_string(i * 7919 % 100003) + ",";
  return body;
}

TEST(ZipReader, ReadsEntriesModesAndContentInBlocks) {
  test::TempDir dir;
  const std::string body = large_body();
  // The modes carry the file type in their upper bits: 0100000 is a regular file, 040000 a folder
  // and 0120000 a symbolic link. The trailing false stores that entry without deflating it, so
  // both ways of holding content are read.
  write_file(dir / "a.zip", test::zip_archive({
                                {"bin/java", body, 0100755},
                                {"stored.txt", "plain", 0100644, false},
                                {"lib/", "", 040755},
                                {"link", "target", 0120777},
                            }));
  auto zip = ZipReader::open(dir / "a.zip");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  const auto& entries = zip->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "bin/java");
  EXPECT_EQ(entries[0].size, body.size());
  EXPECT_EQ(entries[0].unixMode, 0100755u);
  EXPECT_FALSE(entries[0].folder);
  EXPECT_EQ(entries[1].unixMode, 0100644u);
  EXPECT_TRUE(entries[2].folder);
  EXPECT_EQ(entries[3].unixMode, 0120777u);

  std::size_t largest = 0;
  EXPECT_EQ(read_entry(*zip, 0, &largest), body);
  EXPECT_GT(largest, 0u);
  // With at least 400000 bytes of content and 131072 as the ceiling, the body has to arrive in
  // four blocks or more.
  EXPECT_LE(largest, 131072u);
  EXPECT_EQ(read_entry(*zip, 1), "plain");
  EXPECT_EQ(read_entry(*zip, 2), "");
  // The entries are numbered 0 to 3, so 4 is the first index past the end and has to answer an
  // error.
  EXPECT_EQ(read_entry(*zip, 4), "error: Unable to read ZIP entry.");

  // An error returned by the callback ends the read and comes back with its own message, which
  // keeps a failed write apart from a damaged archive.
  Status stopped = zip->read(0, [](std::string_view) -> Status { return error_from_message("Disk full."); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "Disk full.");

  // A moved reader has to take along what later reads need, so an entry is read through the new
  // object.
  ZipReader moved = std::move(*zip);
  EXPECT_EQ(read_entry(moved, 1), "plain");
}

TEST(ZipReader, DamagedEntryContentIsCorrupt) {
  test::TempDir dir;
  const std::string body = large_body();
  for (const bool deflate : {true, false}) {
    // The same damage is tried on deflated and on stored content. Opening still succeeds, the
    // change shows only when entry 0 is read, and the neighbouring entry stays readable.
    write_file(dir / "a.zip", test::with_changed_content(test::zip_archive({{"f", body, 0100644, deflate}, {"g", "fine"}}), 0, 5000));
    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip.ok()) << zip.error().message;
    EXPECT_EQ(read_entry(*zip, 0), "error: ZIP entry is corrupt.") << "deflate " << deflate;
    EXPECT_EQ(read_entry(*zip, 1), "fine");
  }
}

TEST(ZipReader, EncryptedEntriesAreRefused) {
  test::TempDir dir;
  write_file(dir / "a.zip", test::with_encrypted_entry(test::zip_archive({{"secret", "text"}}), 0));
  // One encrypted entry does not spoil the whole archive: opening works and the refusal comes with
  // the read.
  auto zip = ZipReader::open(dir / "a.zip");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  EXPECT_EQ(read_entry(*zip, 0), "error: Unsupported ZIP entry.");
}

// What stopped a read, for callers that word each case their own way; an entry that does not
// open is told apart without reading it.
TEST(ZipReader, AFailedReadSaysWhatFailed) {
  test::TempDir dir;
  const std::string body = large_body();
  const auto deflated = test::zip_archive({{"f", body}});
  const auto stored = test::zip_archive({{"f", body, 0100644, false}});
  // One byte off in each direction is the smallest wrong length, so an inexact comparison of sizes
  // would let it through.
  const auto longer = static_cast<std::uint32_t>(body.size() + 1), shorter = static_cast<std::uint32_t>(body.size() - 1);
  // Content and Length faults share the text "ZIP entry is corrupt.", so the fault value is what
  // tells them apart.
  const struct {
    const char* name;
    std::string archive;
    ZipReadFault fault;
    std::string text;
  } cases[] = {
      {"encrypted", test::with_encrypted_entry(deflated, 0), ZipReadFault::Open, "Unsupported ZIP entry."},
      {"changed deflated bytes", test::with_changed_content(deflated, 0, 5000), ZipReadFault::Content, "ZIP entry is corrupt."},
      {"changed stored bytes", test::with_changed_content(stored, 0, 5000), ZipReadFault::Content, "ZIP entry is corrupt."},
      {"deflated, recorded longer", test::with_recorded_size(deflated, 0, longer), ZipReadFault::Length, "ZIP entry is corrupt."},
      {"deflated, recorded shorter", test::with_recorded_size(deflated, 0, shorter), ZipReadFault::Length, "ZIP entry is corrupt."},
      {"stored, recorded longer", test::with_recorded_size(stored, 0, longer), ZipReadFault::Length, "ZIP entry is corrupt."},
      {"stored, recorded shorter", test::with_recorded_size(stored, 0, shorter), ZipReadFault::Length, "ZIP entry is corrupt."},
  };
  for (const auto& c : cases) {
    write_file(dir / "a.zip", c.archive);
    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip.ok()) << c.name << ": " << zip.error().message;
    // This callback accepts whatever it gets, so a failure can only come from the archive.
    auto read = zip->read_entry(0, [](std::string_view) -> Status { return {}; });
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().fault, c.fault) << c.name;
    EXPECT_EQ(read.error().error.message, c.text) << c.name;
    // Only the encrypted entry fails to open. Changed bytes and wrong sizes pass this check
    // because they come to light during the read.
    EXPECT_EQ(zip->check_opens(0).ok(), c.fault != ZipReadFault::Open) << c.name;
  }

  write_file(dir / "a.zip", deflated);
  auto zip = ZipReader::open(dir / "a.zip");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  EXPECT_TRUE(zip->check_opens(0).ok());
  EXPECT_EQ(zip->check_opens(1).error().message, "Unable to read ZIP entry.");
  // The archive is intact here, so the failure is the callback's own and is reported as Sink with
  // its message unchanged.
  auto stopped = zip->read_entry(0, [](std::string_view) -> Status { return error_from_message("Disk full."); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().fault, ZipReadFault::Sink);
  EXPECT_EQ(stopped.error().error.message, "Disk full.");
}

TEST(ZipReader, FilesThatAreNoArchiveAreRefused) {
  test::TempDir dir;
  const std::string archive = test::zip_archive({{"f", "content"}});
  // The last case drops the final 10 bytes of a good archive, which cuts into the closing record
  // that a ZIP file is located by.
  const std::pair<std::string, std::string> cases[] = {
      {"not a zip archive at all, just some text that goes on for a while", "Invalid ZIP archive."},
      {"", "Invalid ZIP archive."},
      {archive.substr(0, archive.size() - 10), "Invalid ZIP archive."},
  };
  for (const auto& [bytes, text] : cases) {
    write_file(dir / "x.zip", bytes);
    auto zip = ZipReader::open(dir / "x.zip");
    ASSERT_FALSE(zip.ok()) << bytes.size();
    EXPECT_EQ(zip.error().message, text) << bytes.size();
  }
  // A path that does not exist answers the system's error text, not the one for a bad archive.
  auto missing = ZipReader::open(dir / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, io_error_text(ENOENT));
}

}  // namespace
}  // namespace velmora
