// Reading package archives: entries, modes and content in blocks, and the refusals.

#include "runtime/zip_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "instances/log_text.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using test::ZipFile;

// The entry's content, or its error text.
std::string read_entry(const ZipReader& zip, std::size_t index, std::size_t* largest_block = nullptr) {
  std::string content;
  Status read = zip.read(index, [&](std::string_view block) -> Status {
    if (largest_block) *largest_block = std::max(*largest_block, block.size());
    content += block;
    return {};
  });
  return read ? content : "error: " + read.error().message;
}

std::size_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where the first entry's stored or deflated data starts.
std::size_t first_data_offset(const std::string& archive) { return 30 + le16(archive, 26) + le16(archive, 28); }

std::string large_body() {
  std::string body;
  for (int i = 0; body.size() < 400000; ++i) body += std::to_string(i * 7919 % 100003) + ",";
  return body;
}

TEST(ZipReader, ReadsEntriesModesAndContentInBlocks) {
  test::TempDir dir;
  const std::string body = large_body();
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
  EXPECT_LE(largest, 131072u);
  EXPECT_EQ(read_entry(*zip, 1), "plain");
  EXPECT_EQ(read_entry(*zip, 2), "");
  EXPECT_EQ(read_entry(*zip, 4), "error: Unable to read ZIP entry.");

  Status stopped = zip->read(0, [](std::string_view) -> Status { return error_from_message("Disk full."); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "Disk full.");

  ZipReader moved = std::move(*zip);
  EXPECT_EQ(read_entry(moved, 1), "plain");
}

TEST(ZipReader, DamagedEntryContentIsCorrupt) {
  test::TempDir dir;
  const std::string body = large_body();
  for (const bool deflate : {true, false}) {
    std::string archive = test::zip_archive({{"f", body, 0100644, deflate}, {"g", "fine"}});
    archive[first_data_offset(archive) + 5000] ^= 0x20;
    write_file(dir / "a.zip", archive);
    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip.ok()) << zip.error().message;
    EXPECT_EQ(read_entry(*zip, 0), "error: ZIP entry is corrupt.") << "deflate " << deflate;
    EXPECT_EQ(read_entry(*zip, 1), "fine");
  }
}

TEST(ZipReader, EncryptedEntriesAreRefused) {
  test::TempDir dir;
  std::string archive = test::zip_archive({{"secret", "text"}});
  const std::size_t central = archive.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  archive[central + 8] |= 1;  // general purpose flag: encrypted
  archive[8] |= 1;
  write_file(dir / "a.zip", archive);
  auto zip = ZipReader::open(dir / "a.zip");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  EXPECT_EQ(read_entry(*zip, 0), "error: Unsupported ZIP entry.");
}

TEST(ZipReader, FilesThatAreNoArchiveAreRefused) {
  test::TempDir dir;
  const std::string archive = test::zip_archive({{"f", "content"}});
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
  auto missing = ZipReader::open(dir / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, io_error_text(ENOENT));
}

}  // namespace
}  // namespace velmora
