// Cosmetic packages read while they download: the same preview text and the same failure texts as
// a package read whole, whatever the pieces, the number of workers and the order of the entries in
// the file; work done before the digest is known is used only once it matched.

#include <gtest/gtest.h>

#include <cstdio>

#include "community/cosmetic_package.h"
#include "community/streamed_package.h"
#include "platform/child_wait.h"
#include "support/cosmetic_packages.h"
#include "support/png_maker.h"
#include "util/base64.h"
#include "util/hashing.h"

namespace velmora::test {
namespace {

std::string cape_png(std::uint32_t width, std::uint8_t seed) {
  return make_png({.width = width, .height = width / 2, .seed = seed});
}

// `count` frames named frames/000.png onwards, frame i with seed i + `seed`, at zlib level 1 to 9
// in turn so that their streams differ in size.
std::vector<PackageEntry> frames(std::size_t count, std::uint8_t seed = 0, std::uint32_t width = 64) {
  std::vector<PackageEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/%03zu.png", i);
    const std::string png = cape_png(width, static_cast<std::uint8_t>(i + seed));
    entries.push_back({name, padded_png(png, png.size() + 16 + 3000 * (i % 4), i % 2 == 0), static_cast<int>(i % 9) + 1});
  }
  return entries;
}

PackageSpec spec_of(std::string type, std::vector<PackageEntry> entries) {
  PackageSpec spec;
  spec.type = std::move(type);
  spec.renderer = {{"fps", 12}, {"frames", entries.size()}};
  spec.entries = std::move(entries);
  return spec;
}

TEST(PackageStream, AnyPiecesAndWorkersGiveTheWrittenText) {
  std::vector<PackageEntry> cape = frames(12);
  cape.insert(cape.begin(), {"thumbnail.png", make_png({.seed = 40})});
  PackageSpec with_gaps = spec_of("cape", frames(5, 7));
  with_gaps.gap = 100;
  const std::vector<std::pair<const char*, PackageSpec>> packages = {
      {"cape of 12 frames", spec_of("cape", cape)},
      {"cape with gaps between payloads", with_gaps},
      {"cape of one frame", spec_of("cape", frames(1))},
      {"wing", spec_of("wing", {{"texture.png", make_png({.seed = 2})}, {"frames/000.png", cape_png(64, 3)}})},
      {"emote with an animation", spec_of("emote", {{"thumbnail.png", make_png()}, {"animation.json", R"({"b":[1,2.5]})"}})},
      {"emote without one", spec_of("emote", {{"thumbnail.png", make_png()}})},
  };
  for (const auto& [what, spec] : packages) {
    const BuiltPackage package = build_package(spec);
    auto written = write_cosmetic_preview(package.file, package.record);
    ASSERT_TRUE(written) << what << ": " << written.error().message;
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16'384}, package.file.size()}) {
      for (unsigned workers : {0u, 1u, 3u}) {
        EXPECT_EQ(text_of(read_while_arriving(package, piece, workers)), written->text())
            << what << ", pieces of " << piece << ", " << workers << " workers";
      }
    }
  }
}

TEST(PackageStream, EntriesStoredOutOfOrderLandInNameOrder) {
  // The file holds the frames last to first, and the largest first; they still show in name order.
  std::vector<PackageEntry> entries = frames(9, 20);
  std::vector<std::string> pictures;
  for (const auto& entry : entries) pictures.push_back(entry.content);
  std::reverse(entries.begin(), entries.end());
  const BuiltPackage package = build_package(spec_of("cape", entries));
  auto preview = read_while_arriving(package, 1000, 3);
  ASSERT_TRUE(preview) << preview.error().message;
  std::string expected = R"({"image":")" + png_data_url(pictures[0]) + R"(","renderer":{"fps":12,"frames":9},)"
                         R"("cape":true,"type":"cape","animation":null,"capeFrames":[)";
  for (std::size_t i = 0; i < pictures.size(); ++i) expected += (i ? ",\"" : "\"") + png_data_url(pictures[i]) + "\"";
  expected += R"(],"capeFps":12.0})";
  EXPECT_EQ(preview->text(), expected);
}

// Every byte but the last taken, and every entry that does not need it read.
void all_but_the_last_byte(PackageStream& stream, const std::string& file, std::size_t entries_in_reach) {
  stream.take(std::string_view(file).substr(0, file.size() - 1));
  ASSERT_TRUE(wait_until([&] { return stream.entries_read() == entries_in_reach; }));
}

TEST(PackageStream, EarlyWorkCountsOnlyOnceTheDigestMatches) {
  // The main picture is frames/000.png, read once as the picture and once as a frame; of the six
  // entries read, only frames/004.png ends at the file's last byte.
  const BuiltPackage package = build_package(spec_of("cape", frames(5)));
  auto written = write_cosmetic_preview(package.file, package.record);
  ASSERT_TRUE(written) << written.error().message;
  {
    PackageStream stream(package.record, package.file.size(), 2);
    all_but_the_last_byte(stream, package.file, 5);
    stream.take(std::string_view(package.file).substr(package.file.size() - 1));
    EXPECT_EQ(text_of(stream.finish()), written->text());
    EXPECT_GE(stream.entries_read_early(), 5u);  // the last one too, when a worker got to it first
  }

  // Another package sealed under the same public key, of the same identity, other pictures:
  // every entry opens and checks, but the file is not the one the catalogue names.
  const BuiltPackage forged = build_package(spec_of("cape", frames(5, 100)));
  ASSERT_NE(forged.file, package.file);
  {
    PackageStream stream(package.record, forged.file.size(), 2);
    all_but_the_last_byte(stream, forged.file, 5);
    stream.take(std::string_view(forged.file).substr(forged.file.size() - 1));
    EXPECT_EQ(text_of(stream.finish()), "Invalid cosmetic package.");
    EXPECT_EQ(stream.entries_read_early(), 0u);
  }

  // A frame of another size found among the early work answers as the whole file does.
  std::vector<PackageEntry> mixed = frames(5);
  mixed[2] = {"frames/002.png", cape_png(128, 2)};
  const BuiltPackage uneven = build_package(spec_of("cape", mixed));
  EXPECT_EQ(text_of(read_while_arriving(uneven, 512, 2)), "Cape frame dimensions differ.");
}

TEST(PackageStream, TheDigestTakenBesideTheDownloadCoversEveryByte) {
  // Four frames that do not compress: about 2.4 MB, several of the hashing thread's steps.
  std::vector<PackageEntry> entries;
  for (std::uint8_t i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/%03u.png", unsigned{i});
    entries.push_back({name, padded_png(cape_png(64, i), 600'000, true)});
  }
  const BuiltPackage package = build_package(spec_of("cape", entries));
  auto written = write_cosmetic_preview(package.file, package.record);
  ASSERT_TRUE(written) << written.error().message;
  const std::size_t step = PackageStream::kHashStep;
  ASSERT_GT(package.file.size(), 4 * step);
  // Pieces ending on the steps and across them; the four entries before the last one are read
  // early, and count only when the digest of every byte matched.
  const std::string_view file = package.file;
  for (std::size_t piece : {step, step + 1, std::size_t{16'384}}) {
    for (unsigned workers : {1u, 3u}) {
      PackageStream stream(package.record, file.size(), workers);
      for (std::size_t at = 0; at < file.size() - 1; at += piece)
        stream.take(file.substr(at, std::min(piece, file.size() - 1 - at)));
      ASSERT_TRUE(wait_until([&] { return stream.entries_read() == 4; }));
      stream.take(file.substr(file.size() - 1));
      EXPECT_EQ(text_of(stream.finish()), written->text()) << piece << ", " << workers << " workers";
      EXPECT_GE(stream.entries_read_early(), 4u) << piece << ", " << workers << " workers";
    }
  }
  EXPECT_EQ(text_of(read_while_arriving(package, file.size(), 2)), written->text());  // one piece: all of it at once
  // A file cut on a step answers as the whole file would.
  const std::string_view on_steps = file.substr(0, 4 * step);
  PackageStream cut(package.record, package.file.size(), 1);
  for (std::size_t at = 0; at < on_steps.size(); at += step) cut.take(on_steps.substr(at, step));
  EXPECT_EQ(text_of(cut.finish()), "Invalid cosmetic package.");

  // The same frames but the last sealed anew: only the file's end differs, and only its digest
  // tells the two apart before the last entry is read.
  std::vector<PackageEntry> changed = entries;
  changed.back().content = padded_png(cape_png(64, 9), 600'000, true);
  const BuiltPackage forged = build_package(spec_of("cape", changed));
  ASSERT_EQ(forged.file.substr(0, 1'000'000), package.file.substr(0, 1'000'000));
  ASSERT_TRUE(forged.file != package.file);
  PackageStream stream(package.record, forged.file.size(), 1);
  for (std::size_t at = 0; at < forged.file.size(); at += step) stream.take(std::string_view(forged.file).substr(at, step));
  EXPECT_EQ(text_of(stream.finish()), "Invalid cosmetic package.");
  EXPECT_EQ(stream.entries_read_early(), 0u);
}

TEST(PackageStream, ADownloadBrokenOffStopsItsWorkers) {
  const BuiltPackage package = build_package(spec_of("cape", frames(6)));
  for (std::size_t cut : {std::size_t{5}, package.payload_start, package.file.size() - 1}) {
    PackageStream stream(package.record, package.file.size(), 3);
    stream.take(std::string_view(package.file).substr(0, cut));
  }  // the workers, some waiting for bytes that never come, end with the stream
  PackageStream stream(package.record, package.file.size(), 1);
  EXPECT_TRUE(stream.take(package.file));
  EXPECT_FALSE(stream.take("x"));  // over the capacity
  EXPECT_EQ(text_of(stream.finish()), text_of(write_cosmetic_preview(package.file, package.record)));
}

}  // namespace
}  // namespace velmora::test
