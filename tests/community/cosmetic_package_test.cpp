// Cosmetic packages: verification against the catalogue record, decoding of the entries, the
// choice of pictures and the cape animation frames.

#include <gtest/gtest.h>

#include <functional>

#include "community/cosmetic_package.h"
#include "community/streamed_package.h"
#include "support/cosmetic_packages.h"
#include "support/png_maker.h"
#include "util/base64.h"
#include "util/json_write.h"

namespace velmora::test {
namespace {

using json::OrderedJson;

// Half as high as wide, the shape a cape must have. Different seeds give different pictures, so a
// test can tell which one was chosen.
std::string cape_png(std::uint32_t width = 64, std::uint8_t seed = 1) {
  return make_png({.width = width, .height = width / 2, .seed = seed});
}

// Leaves the rest of the spec at its defaults, among them the type cape; tests of other types set
// `type` afterwards.
PackageSpec cape_spec(std::vector<PackageEntry> entries) {
  PackageSpec spec;
  spec.entries = std::move(entries);
  return spec;
}

// Sets one member of the header entry named `name`.
std::function<void(OrderedJson&)> set_entry(std::string name, std::string key, OrderedJson value) {
  // Captures copies, as the edit runs later, inside build_package. It changes what the header
  // claims, not the entry's stored bytes, and does so before the package is sealed. The package
  // therefore verifies, and the false claim itself has to be refused. A name that matches no entry
  // changes nothing.
  return [=](OrderedJson& header) {
    for (auto& entry : header["entries"])
      if (entry["name"] == name) entry[key] = value;
  };
}

// The failure's text, "ok" for a preview; a file read while it arrives must answer the same.
std::string failure(const BuiltPackage& package) {
  // The package is read in three ways: as a parsed preview, as written text, and as text from a
  // file still arriving. The last two are compared here, failures included, so each test that uses
  // this function covers streamed reading too. The returned text comes from the first.
  auto preview = parse_cosmetic_package(package.file, package.record);
  const std::string written = text_of(write_cosmetic_preview(package.file, package.record));
  EXPECT_EQ(text_of(read_while_arriving(package, 4096, 2)), written);
  return preview ? "ok" : preview.error().message;
}

TEST(CosmeticPackage, CapePreviewHasItsPictureAndFrames) {
  const std::string f0 = cape_png(64, 1), f1 = cape_png(64, 2), f2 = cape_png(64, 3);
  // The frames go in out of order, 001 before 000, and must come back sorted by name. The main
  // picture is the first frame, not the thumbnail.
  PackageSpec spec = cape_spec({{"thumbnail.png", make_png({.seed = 9})},
                                {"frames/001.png", f1},
                                {"frames/000.png", f0},
                                {"frames/002.png", f2}});
  // The rate is fps × frames kept ÷ frames declared, here 12 × 3 ÷ 3 = 12.0.
  spec.renderer = {{"fps", 12}, {"frames", 3}, {"layer", "back"}};
  BuiltPackage package = build_package(spec);
  auto preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  const std::string expected = R"({"image":")" + png_data_url(f0) + R"(","renderer":{"fps":12,"frames":3,"layer":"back"},)"
                               R"("cape":true,"type":"cape","animation":null,"capeFrames":[")" + png_data_url(f0) +
                               R"(",")" + png_data_url(f1) + R"(",")" + png_data_url(f2) + R"("],"capeFps":12.0})";
  EXPECT_EQ(json::to_compact(*preview), expected);
}

TEST(CosmeticPackage, MainPictureFollowsTheTypesPreference) {
  const std::string thumb = make_png({.seed = 4}), texture = make_png({.seed = 5}), frame = cape_png(64, 6);
  struct Case {
    std::string type;
    std::vector<PackageEntry> entries;
    std::string picture;
  };
  // An icon prefers the first frame to the thumbnail, a wing the reverse. A wing prefers the
  // texture to the thumbnail, an emote the reverse. The shield shows that a frame will do when
  // there is nothing else.
  const std::vector<Case> cases = {
      {"icon", {{"thumbnail.png", thumb}, {"frames/000.png", frame}}, frame},
      {"wing", {{"thumbnail.png", thumb}, {"frames/000.png", frame}}, thumb},
      {"wing", {{"thumbnail.png", thumb}, {"texture.png", texture}}, texture},
      {"emote", {{"texture.png", texture}, {"thumbnail.png", thumb}}, thumb},
      {"shield", {{"frames/000.png", frame}}, frame},
      // The first entry of a name is the one shown.
      {"aura", {{"texture.png", texture}, {"texture.png", thumb}}, texture},
  };
  for (const auto& c : cases) {
    PackageSpec spec = cape_spec(c.entries);
    spec.type = c.type;
    BuiltPackage package = build_package(spec);
    auto preview = parse_cosmetic_package(package.file, package.record);
    ASSERT_TRUE(preview) << c.type << ": " << preview.error().message;
    EXPECT_EQ((*preview)["image"], png_data_url(c.picture)) << c.type;
    EXPECT_EQ((*preview)["cape"], false);
    EXPECT_EQ((*preview)["capeFrames"], OrderedJson::array());
    EXPECT_EQ((*preview)["capeFps"], 0.0);
  }
}

TEST(CosmeticPackage, EmoteCarriesItsAnimationInTheWrittenOrder) {
  PackageSpec spec = cape_spec({{"thumbnail.png", make_png()}, {"animation.json", R"({"z":1,"a":[1.0,2],"m":null})"}});
  spec.type = "emote";
  BuiltPackage package = build_package(spec);
  auto preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(json::to_compact((*preview)["animation"]), R"({"z":1,"a":[1.0,2],"m":null})");

  spec.entries.pop_back();
  package = build_package(spec);
  preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_TRUE((*preview)["animation"].is_null());
}

TEST(CosmeticPackage, IdentityComparesJsonKinds) {
  // 1 and 1.0 differ; a member missing on both sides is equal; members compare in any order.
  PackageSpec spec = cape_spec({{"texture.png", make_png()}});
  spec.type = "wing";
  spec.renderer = {{"a", 1}, {"b", {1, 2}}};
  BuiltPackage package = build_package(spec);
  package.record["renderer"] = {{"b", {1, 2}}, {"a", 1}};
  EXPECT_EQ(failure(package), "ok");
  package.record["assetVersion"] = 1.0;
  // The header holds the integer 1. The two are equal as numbers, but their kinds differ, and that
  // is enough for a mismatch.
  EXPECT_EQ(failure(package), "Cosmetic identity mismatch.");

  spec.edit_header = [](OrderedJson& header) { header.erase("assetVersion"); };
  package = build_package(spec);
  package.record.erase("assetVersion");
  EXPECT_EQ(failure(package), "ok");
}

struct BadCase {
  const char* what;
  // Runs before the build, so the hash and the tags fit the change and the package gets as far as
  // the check under test.
  std::function<void(PackageSpec&)> spec;
  std::function<void(BuiltPackage&)> after;  // changes made to the built file or record
  const char* text;
};

// The cases start from the same valid one-frame cape, so the text shows which check refused the
// change. The order of the checks matters too: with a bad nonce and no key, the nonce is the one
// named.
TEST(CosmeticPackage, RefusesBrokenPackagesWithTheirText) {
  const std::string png = cape_png();
  // Flips the lowest bit of one byte and hashes the file again. The file then passes the hash
  // comparison, and the damage has to be found by the checks behind it.
  auto tamper = [](std::size_t at) {
    return [at](BuiltPackage& p) {
      p.file[at] = static_cast<char>(p.file[at] ^ 0x01);
      rehash(p);
    };
  };
  // The header text starts at byte 12, which is why eleven bytes are too few and '[' is written
  // there. The largest rawSize allowed is 16,777,216. A cape 4,160 wide and 2,080 high has the
  // right shape and is refused for its width alone. "File changed after hashing" leaves out the
  // rehash on purpose, as the hash is what must fail.
  const std::vector<BadCase> cases = {
      {"eleven bytes", nullptr, [](BuiltPackage& p) { p.file.resize(11); rehash(p); }, "Invalid cosmetic package."},
      {"wrong magic", nullptr, [](BuiltPackage& p) { p.file[7] = '2'; rehash(p); }, "Invalid cosmetic package."},
      {"hash in upper case", nullptr,
       [](BuiltPackage& p) {
         // Upper-case hex means the same digest, but the hash must match as text.
         std::string hash = p.record["hash"];
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p.record["hash"] = hash;
       },
       "Invalid cosmetic package."},
      {"hash not a text", nullptr, [](BuiltPackage& p) { p.record["hash"] = 5; }, "Invalid cosmetic package."},
      {"file changed after hashing", nullptr, [](BuiltPackage& p) { p.file.back() ^= 1; }, "Invalid cosmetic package."},
      {"header past the end", nullptr,
       [](BuiltPackage& p) { p.file.resize(p.payload_start - 1); rehash(p); }, "Invalid cosmetic header."},
      {"header not JSON", nullptr, [](BuiltPackage& p) { p.file[12] = '['; rehash(p); }, "Invalid cosmetic header."},
      {"tampered header outside the identity",
       [](PackageSpec& s) { s.edit_header = [](OrderedJson& h) { h["note"] = "aaaa"; }; },
       [](BuiltPackage& p) {
         // Swapping one letter keeps the header's length, and it still parses with the same
         // identity. Only the verification, which covers the header as well, can notice.
         const std::size_t at = p.file.find("aaaa");
         p.file[at] = 'b';
         rehash(p);
       },
       "Asset verification failed."},
      {"tampered header id", nullptr,
       [](BuiltPackage& p) {
         // A changed header would also fail the verification. The identity text shows that header
         // and record are compared first.
         const std::size_t at = p.file.find("aurora");
         p.file[at] = 'A';
         rehash(p);
       },
       "Cosmetic identity mismatch."},
      {"tampered payload", nullptr, [&](BuiltPackage& p) { tamper(p.payload_start + 3)(p); }, "Asset verification failed."},
      {"tampered tag", nullptr, [&](BuiltPackage& p) { tamper(p.file.size() - 1)(p); }, "Asset verification failed."},
      {"entries missing", [](PackageSpec& s) { s.edit_header = [](OrderedJson& h) { h.erase("entries"); }; }, nullptr,
       "Invalid cosmetic records."},
      {"no picture", [](PackageSpec& s) { s.entries[0].name = "frames/x.jpg"; }, nullptr, "Preview unavailable."},
      {"31-byte key", nullptr, [](BuiltPackage& p) { p.record["key"] = base64_encode(std::string(31, 'k')); },
       "Invalid key."},
      {"key not base64", nullptr, [](BuiltPackage& p) { p.record["key"] = "abc"; }, "Invalid key."},
      {"nonce of 11 bytes", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "nonce", base64_encode(std::string(11, 'n'))); },
       nullptr, "Invalid nonce."},
      {"bad nonce before a missing key",
       [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "nonce", "***"); },
       [](BuiltPackage& p) { p.record.erase("key"); }, "Invalid nonce."},
      {"offset a fraction", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "offset", 0.0); }, nullptr,
       "Invalid offset."},
      {"negative size", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "size", -1); }, nullptr,
       "Invalid size."},
      {"offset past the end", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "offset", 1'000'000); },
       nullptr, "Invalid preview bounds."},
      {"offset plus size past the end", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "offset", 5); },
       nullptr, "Invalid preview bounds."},
      {"rawSize 16,777,217", [](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "rawSize", 16'777'217); },
       nullptr, "Invalid preview bounds."},
      {"rawSize one more", [&](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "rawSize", png.size() + 1); },
       nullptr, "Invalid preview size."},
      {"rawSize one less", [&](PackageSpec& s) { s.edit_header = set_entry("frames/000.png", "rawSize", png.size() - 1); },
       nullptr, "Invalid preview size."},
      {"zlib bomb",
       [](PackageSpec& s) {
         // 64 MiB of zeros pack into a small stream that claims to hold 1,000 bytes. The claim is
         // within bounds, so the excess shows only when the stream is unpacked.
         s.entries[0].content = std::string(64u << 20, '\0');
         s.entries[0].level = 9;
         s.edit_header = set_entry("frames/000.png", "rawSize", 1000);
       },
       nullptr, "Invalid preview size."},
      {"not a PNG", [](PackageSpec& s) { s.entries[0].content = "GIF89a but longer"; }, nullptr, "Invalid preview image."},
      {"cape PNG broken", [&](PackageSpec& s) { s.entries[0].content = png.substr(0, 20); }, nullptr, "Invalid cape PNG"},
      {"cape 4,097 wide", [&](PackageSpec& s) { s.entries[0].content = with_header_size(png, 4097, 2048); }, nullptr,
       "Invalid cape dimensions."},
      {"cape 4,160 wide", [&](PackageSpec& s) { s.entries[0].content = with_header_size(png, 4160, 2080); }, nullptr,
       "Invalid cape dimensions."},
      {"cape not half as high", [](PackageSpec& s) { s.entries[0].content = make_png({.width = 128, .height = 128}); },
       nullptr, "Invalid cape dimensions."},
      {"frame of another size",
       [](PackageSpec& s) { s.entries.push_back({"frames/001.png", cape_png(128)}); }, nullptr,
       "Cape frame dimensions differ."},
      {"frame broken", [&](PackageSpec& s) { s.entries.push_back({"frames/001.png", "not a png at all"}); }, nullptr,
       "Invalid cape PNG"},
      {"animation over 2,000,000 bytes",
       [](PackageSpec& s) {
         // Two brackets around 1,999,999 spaces make 2,000,001 bytes: one over the limit, but
         // valid JSON.
         s.type = "emote";
         s.entries.push_back({"animation.json", "[" + std::string(1'999'999, ' ') + "]"});
       },
       nullptr, "Animation too large."},
      {"animation nested 100,000 deep",
       [](PackageSpec& s) {
         // Balanced and only 200,000 bytes long, so neither syntax nor size is the reason. The
         // depth must end in an error, not in an exhausted stack.
         s.type = "emote";
         s.entries.push_back({"animation.json", std::string(100'000, '[') + std::string(100'000, ']')});
       },
       nullptr, "Invalid animation."},
      {"animation not JSON",
       [](PackageSpec& s) {
         s.type = "emote";
         s.entries.push_back({"animation.json", "{\"a\":\xff}"});
       },
       nullptr, "Invalid animation."},
  };
  for (const auto& c : cases) {
    PackageSpec spec = cape_spec({{"frames/000.png", png}});
    if (c.spec) c.spec(spec);
    BuiltPackage package = build_package(spec);
    if (c.after) c.after(package);
    EXPECT_EQ(failure(package), c.text) << c.what;
  }
}

TEST(CosmeticPackage, MalformedStreamsAreInvalidPreviews) {
  const std::string stream = zlib_stream(std::string(5000, 'q'));
  // The first stream loses its 4-byte checksum and the last 2 bytes of data, the second is not
  // zlib at all, the third is empty. All are told apart from a stream that unpacks to the wrong
  // length, which gives "Invalid preview size."
  const std::vector<std::string> broken = {stream.substr(0, stream.size() - 6), std::string(40, 'j'), ""};
  for (const std::string& plain : broken) {
    PackageSpec spec = cape_spec({{"texture.png", plain, 6, true}});
    spec.type = "wing";
    spec.edit_header = set_entry("texture.png", "rawSize", 5000);
    EXPECT_EQ(failure(build_package(spec)), "Invalid preview.") << plain.size();
  }
}

TEST(CosmeticPackage, HeaderLengthLimit) {
  for (std::size_t length : {std::size_t{262'144}, std::size_t{262'145}}) {
    PackageSpec spec = cape_spec({{"texture.png", make_png()}});
    spec.type = "wing";
    spec.edit_header = [&](OrderedJson& header) {
      // The empty pad goes in first so that its name and quotes are counted in `now`; after that
      // each p adds exactly one byte. The assertion on header_length checks that the built header
      // has the intended length.
      header["pad"] = "";
      const std::size_t now = json::to_compact(header).size();
      header["pad"] = std::string(length - now, 'p');
    };
    BuiltPackage package = build_package(spec);
    ASSERT_EQ(package.header_length, length);
    EXPECT_EQ(failure(package), length == 262'144 ? "ok" : "Invalid cosmetic header.");
  }
}

// Frames padded to `size` bytes each, frame i with seed i.
std::vector<PackageEntry> padded_frames(std::size_t count, std::size_t size, std::vector<std::string>& pictures) {
  std::vector<PackageEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    // Three digits keep byte order and number order the same up to frame 999, so pictures[i] is
    // the frame that sorts to place i. For that, `pictures` must be empty at the call.
    std::snprintf(name, sizeof name, "frames/%03zu.png", i);
    pictures.push_back(padded_png(cape_png(64, static_cast<std::uint8_t>(i)), size));
    entries.push_back({name, pictures.back(), 1});
  }
  return entries;
}

TEST(CosmeticPackage, TwoHundredFramesGiveOneHundredEightyEvenlySpread) {
  std::vector<std::string> pictures;
  PackageSpec spec = cape_spec(padded_frames(200, 100'000, pictures));
  spec.renderer = {{"fps", 20}, {"frames", 200}};
  BuiltPackage package = build_package(spec);
  auto preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  const auto& frames = (*preview)["capeFrames"];
  ASSERT_EQ(frames.size(), 180u);
  // Integer division picks the frames: place 8 takes 1600 / 180 = 8 and place 9 takes 1800 / 180 =
  // 10, so frame 9 is skipped. The last place, 179, takes frame 198.
  for (std::size_t i = 0; i < 180; ++i) ASSERT_EQ(frames[i], png_data_url(pictures[i * 200 / 180])) << i;
  // 20 × 180 ÷ 200 = 18. The animation keeps its ten seconds: 200 frames at 20 or 180 at 18.
  EXPECT_EQ((*preview)["capeFps"], 18.0);
}

TEST(CosmeticPackage, FramesOverTheirByteBudgetAreHalved) {
  std::vector<std::string> pictures;
  // 180 frames are within the count limit, but at 262,144 bytes each they make 45 MiB, which is
  // over the byte budget. Every second one, 22.5 MiB in all, fits.
  PackageSpec spec = cape_spec(padded_frames(180, 262'144, pictures));
  spec.renderer = {{"fps", 30}};
  BuiltPackage package = build_package(spec);
  auto preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  const auto& frames = (*preview)["capeFrames"];
  ASSERT_EQ(frames.size(), 90u);
  for (std::size_t i = 0; i < 90; ++i) ASSERT_EQ(frames[i], png_data_url(pictures[2 * i])) << i;
  // fps 30 with no frame count: 30 × 90 ÷ 1.
  EXPECT_EQ((*preview)["capeFps"], 2700.0);
}

TEST(CosmeticPackage, FramesSortByBytesAndOneFrameShowsNoAnimation) {
  const std::string a = cape_png(64, 1), b = cape_png(64, 2);
  // Names compare byte by byte, so "frames/010.png" comes before "frames/2.png". Sorted by number,
  // the result would be a, a, b instead of a, b, a.
  BuiltPackage package = build_package(cape_spec({{"frames/2.png", a}, {"frames/010.png", b}, {"frames/000.png", a}}));
  auto preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["capeFrames"], OrderedJson::array({png_data_url(a), png_data_url(b), png_data_url(a)}));

  package = build_package(cape_spec({{"thumbnail.png", cape_png(128)}, {"frames/001.png", cape_png(64)}}));
  preview = parse_cosmetic_package(package.file, package.record);
  ASSERT_TRUE(preview) << preview.error().message;
  // One frame is not an animation, and its size may then differ from the thumbnail's without an
  // error.
  EXPECT_EQ((*preview)["capeFrames"], OrderedJson::array());
  EXPECT_EQ((*preview)["capeFps"], 0.0);
  // The main picture of a cape is checked even without an animation.
  package = build_package(cape_spec({{"thumbnail.png", make_png({.width = 64, .height = 64})}}));
  EXPECT_EQ(failure(package), "Invalid cape dimensions.");
}

TEST(CapeTexture, SizesAndMemoryLimit) {
  EXPECT_TRUE(check_cape_texture(cape_png(64)));
  // Only the size in the PNG header changes; the picture data is still that of 64 × 32. The check
  // accepts it, so it goes by the header and not by the pixels.
  auto big = check_cape_texture(with_header_size(cape_png(64), 4096, 2048));
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_EQ(big->width, 4096u);
  // 16-bit RGBA at 4,096 × 2,048 fills exactly 64 MiB; any wider is refused by its width.
  EXPECT_TRUE(check_cape_texture(with_header_size(make_png({.width = 64, .height = 32, .bit_depth = 16}), 4096, 2048)));
  // 96 × 48 is half as high as wide and still refused, so the shape alone does not decide. A size
  // of 0 × 0 counts as a broken PNG, not as wrong dimensions.
  EXPECT_EQ(check_cape_texture(with_header_size(cape_png(64), 96, 48)).error().message, "Invalid cape dimensions.");
  EXPECT_EQ(check_cape_texture(with_header_size(cape_png(64), 0, 0)).error().message, "Invalid cape PNG");
  EXPECT_EQ(check_cape_texture("").error().message, "Invalid cape PNG");
}

}  // namespace
}  // namespace velmora::test
