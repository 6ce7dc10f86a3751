/*
 * Exercises the local skin library on a real temporary folder, where each picture is a PNG named
 * after its SHA-256 and library.json keeps order, names and arms. Saving, listing and removing
 * take a Store, and the folder of its settings file decides where skins/ lies. A successful call
 * answers with the whole library, a failed one with a message, so the tests check the answer and
 * then the bytes on disk. Many of them plant damaged, oversized or special files first and compare
 * the folder before and after. The last test covers the choice and opening of NameMC pages.
 */
#include "community/skin_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "community/namemc.h"
#include "core/settings.h"
#include "core/store.h"
#include "support/png_maker.h"
#include "support/temp_dir.h"
#include "util/base64.h"
#include "util/hashing.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::make_png;
using test::read_file;
using test::write_file;

// The members build on one another in the order they are declared: the temporary folder, the paths
// inside it, then the store. Moving one up would use a path before it exists.
class SkinLibraryTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::path skins = data / "skins";
  Store store{data / "launcher-settings.json", default_settings()};

  // Creates the data folder but not skins/, which the library has to create itself.
  void SetUp() override { fs::create_directories(data); }

  // Encodes the picture correctly. Tests of malformed Base64 call save_skin_from_png directly
  // instead.
  Result<json::OrderedJson> save(const std::string& name, const std::string& png, const std::string& variant = "classic") {
    return save_skin_from_png(store, name, base64_encode(png), variant);
  }
  // Turns success into the text "saved", so one comparison covers both outcomes.
  std::string save_error(const std::string& name, const std::string& png, const std::string& variant = "classic") {
    auto answer = save(name, png, variant);
    return answer ? "saved" : answer.error().message;
  }
  // Every file under skins/ with its bytes.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> out;
    if (!fs::exists(skins)) return out;
    // Anything that is not a regular file gets a marker instead of being read, since opening a
    // pipe without a writer would block.
    for (const auto& entry : fs::directory_iterator(skins))
      out[entry.path().filename().string()] = entry.is_regular_file() ? read_file(entry.path()) : "<not a file>";
    return out;
  }
  std::string index() { return read_file(skins / "library.json"); }
};

TEST_F(SkinLibraryTest, AnEmptyLibraryListsNothingAndCreatesItsFolder) {
  auto listed = list_saved_skins(store);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(), "[]");
  EXPECT_TRUE(fs::is_directory(skins));
}

TEST_F(SkinLibraryTest, SavingWritesThePngAndTheIndexAndAnswersTheWholeLibrary) {
  const std::string first = make_png({.seed = 1});
  // A picture 32 pixels high goes with classic arms, the default of save().
  const std::string second = make_png({.height = 32, .seed = 2});
  ASSERT_TRUE(save("  First  ", first, "slim"));
  auto answer = save("<img src=x onerror=alert(1)>", second);
  ASSERT_TRUE(answer) << answer.error().message;
  const std::string id1 = sha256_hex(first), id2 = sha256_hex(second);
  // The index is compared byte for byte: two-space indent, members in the order id, name, variant,
  // and no line break at the end. The first name is stored trimmed, the markup in the second
  // exactly as typed.
  EXPECT_EQ(index(), "[\n  {\n    \"id\": \"" + id1 + "\",\n    \"name\": \"First\",\n    \"variant\": \"slim\"\n  },\n"
                     "  {\n    \"id\": \"" + id2 + "\",\n    \"name\": \"<img src=x onerror=alert(1)>\",\n"
                     "    \"variant\": \"classic\"\n  }\n]");
  EXPECT_EQ(read_file(skins / (id1 + ".png")), first);
  ASSERT_EQ(answer->size(), 2u);
  // The answer adds the picture as a data URL, which the index does not hold.
  EXPECT_EQ((*answer)[1].dump(), json::OrderedJson({{"id", id2}, {"name", "<img src=x onerror=alert(1)>"},
                                                    {"variant", "classic"}, {"image", png_data_url(second)}})
                                     .dump());
  EXPECT_EQ(list_saved_skins(store)->dump(), answer->dump());
  // The name under which a new index is staged must be gone after a save.
  EXPECT_FALSE(fs::exists(skins / "library.tmp"));

  // The same picture again: one entry, now last, with the later name and arms.
  auto again = save("Again", first, "classic");
  // Equal bytes give an equal id, so the old entry is replaced and moves from first to last.
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ((*again)[1]["id"], id1);
  EXPECT_EQ((*again)[1]["name"], "Again");
  EXPECT_EQ((*again)[1]["variant"], "classic");
}

TEST_F(SkinLibraryTest, NamesAreTrimmedAndHeldToThirtyTwoCharacters) {
  std::string emoji32, emoji33;
  // This emoji takes four bytes, so 32 of them are 128 bytes: the limit counts characters, not
  // bytes.
  for (int i = 0; i < 32; ++i) emoji32 += "\xF0\x9F\x98\x80";
  emoji33 = emoji32 + "\xF0\x9F\x98\x80";
  const std::string png = make_png();
  EXPECT_EQ(save_error(std::string(32, 'a'), png), "saved");
  EXPECT_EQ(save_error(emoji32, png), "saved");
  const std::string refused = "Choose a skin name with 1\u201332 characters.";
  // Besides length, control characters are refused: the tab, U+0085 and 0x7F. Three spaces fail
  // because nothing is left after trimming.
  for (const std::string& name : {std::string(33, 'a'), emoji33, std::string("a\tb"), std::string("a\u0085b"),
                                  std::string("   "), std::string(""), std::string("a\x7f")})
    EXPECT_EQ(save_error(name, png), refused) << name;
}

TEST_F(SkinLibraryTest, RefusedInputLeavesTheLibraryByteForByte) {
  ASSERT_TRUE(save("Kept", make_png({.seed = 9})));
  const auto before = files();
  const std::string png = make_png();
  std::string at_limit = png, over_limit = png;
  // Zero bytes after the end of the PNG change its size but leave it readable. 262,144 is 256 ×
  // 1024, the largest size accepted, and the next byte is too many.
  at_limit.resize(262'144, '\0');
  over_limit.resize(262'145, '\0');
  const std::string b64 = base64_encode(png);
  // Base64 ends in "=" only when the length is not a multiple of 3. The extra byte guarantees
  // padding, so that erasing it really makes the text invalid.
  std::string unpadded = base64_encode(png.size() % 3 ? png : png + "x");
  std::erase(unpadded, '=');
  // 262,500 bytes are 87,500 groups of three, or 350,000 characters. That is the longest text
  // accepted for decoding, yet it decodes to more than 262,144 bytes. One more character fails the
  // first limit, and this text passes it and fails the second, which has its own message.
  std::string text_at_limit = base64_encode(std::string(262'500, 'x'));
  ASSERT_EQ(text_at_limit.size(), 350'000u);
  const struct {
    const char* what;
    std::string text;
    std::string variant;
    std::string expected;
  } cases[] = {
      {"data-URL prefix", "data:image/png;base64," + b64, "classic", "Invalid skin PNG."},
      {"white space", b64.substr(0, 8) + " " + b64.substr(8), "classic", "Invalid skin PNG."},
      {"line break", b64 + "\n", "classic", "Invalid skin PNG."},
      {"no padding", unpadded, "classic", "Invalid skin PNG."},
      {"350,001 characters", text_at_limit + "A", "classic", "Skin PNG must be under 256 KB."},
      {"350,000 characters", text_at_limit, "classic", "Skin PNG must be under 256 KB for the local library."},
      {"262,145 bytes", base64_encode(over_limit), "classic", "Skin PNG must be under 256 KB for the local library."},
      {"a JPEG", base64_encode("\xFF\xD8\xFF\xE0 jpeg"), "classic", "Choose a PNG skin under 2 MB."},
      {"64 x 48", base64_encode(test::with_header_size(png, 64, 48)), "classic", "Skin size must be 64 × 64 or 64 × 32 pixels."},
      {"64 x 32 slim", base64_encode(make_png({.height = 32})), "slim", "A 64 × 32 skin requires Classic arms."},
      {"Classic", b64, "Classic", "Choose Classic or Slim."},
  };
  for (const auto& c : cases) {
    auto answer = save_skin_from_png(store, "Name", c.text, c.variant);
    EXPECT_EQ(answer ? "saved" : answer.error().message, c.expected) << c.what;
    // Covers the index and the pictures, so a refused save may not leave a stray file either.
    EXPECT_EQ(files(), before) << c.what;
  }
  // The counterpart to the refusals: the same kind of padded picture is accepted at exactly the
  // limit.
  EXPECT_EQ(save_error("Exactly 256 KiB", at_limit), "saved");
}

// The full library is written by hand instead of through a hundred saves. The seeds 0 to 99 make
// distinct pictures, and seed 200 is a new one.
TEST_F(SkinLibraryTest, HoldsAtMostOneHundredSkins) {
  std::string text = "[";
  std::vector<std::string> pngs;
  for (int i = 0; i < 100; ++i) {
    pngs.push_back(make_png({.seed = static_cast<std::uint8_t>(i)}));
    const std::string id = sha256_hex(pngs.back());
    write_file(skins / (id + ".png"), pngs.back());
    text += std::string(i ? "," : "") + R"({"id":")" + id + R"(","name":"n)" + std::to_string(i) + R"(","variant":"classic"})";
  }
  write_file(skins / "library.json", text + "]");
  EXPECT_EQ(save_error("New", make_png({.seed = 200})), "The skin library contains 100 skins.");
  // A picture already in the library may be saved even when it is full, because its entry is
  // replaced. The count stays at 100 and the entry moves from position 3 to 99.
  auto again = save("Again", pngs[3]);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->size(), 100u);
  EXPECT_EQ((*again)[99]["name"], "Again");
}

TEST_F(SkinLibraryTest, AHandEditedIndexIsRefusedAndNeverOverwritten) {
  const std::string id = sha256_hex(make_png());
  const std::string entry = R"({"id":")" + id + R"(","name":"n","variant":"classic"})";
  std::string entries101 = "[" + entry;
  // One entry plus a hundred copies, one more than the library may hold.
  for (int i = 0; i < 100; ++i) entries101 += "," + entry;
  entries101 += "]";
  std::string large = "[" + entry + "]";
  // The padding is white space, so the index remains valid JSON and is refused for its size alone.
  large.resize(262'145, ' ');
  const struct {
    const char* what;
    std::string index;
    std::string expected;
  } cases[] = {
      {"262,145 bytes", large, "Skin library index is too large."},
      {"101 entries", entries101, "Skin library index is invalid."},
      {"variant Slim", R"([{"id":")" + id + R"(","name":"n","variant":"Slim"}])", "Skin library index is invalid."},
      {"63-digit id", R"([{"id":")" + id.substr(1) + R"(","name":"n","variant":"classic"}])", "Skin library index is invalid."},
      {"name a number", R"([{"id":")" + id + R"(","name":5,"variant":"classic"}])", "Skin library index is invalid."},
      {"not JSON", "[{", "Skin library index is invalid."},
      {"an object", "{}", "Skin library index is invalid."},
  };
  // No picture lies in the folder, yet the message is about the index, so the index is judged
  // before any picture is looked for. Saving must fail in the same way as listing, or it would
  // replace what the player had edited.
  for (const auto& c : cases) {
    write_file(skins / "library.json", c.index);
    const auto before = files();
    auto listed = list_saved_skins(store);
    EXPECT_EQ(listed ? "listed" : listed.error().message, c.expected) << c.what;
    EXPECT_EQ(save_error("New", make_png({.seed = 7})), c.expected) << c.what;
    EXPECT_EQ(files(), before) << c.what;
  }
}

// Only a missing index is an empty library: one that cannot be read is reported, and a save does
// not replace the whole library with an index of one skin.
TEST_F(SkinLibraryTest, AnUnreadableIndexIsNotTakenForAnEmptyLibrary) {
  ASSERT_TRUE(save("One", make_png({.seed = 1})));
  const std::string kept = index();
  fs::rename(skins / "library.json", dir / "library.json");
  // The content behind the link is still a valid index. It is the link at this name that is
  // refused, for reading as well as for saving.
  fs::create_symlink(dir / "library.json", skins / "library.json");
  EXPECT_EQ(list_saved_skins(store).error().message, "Unable to read skin library.");
  EXPECT_EQ(save_error("Two", make_png({.seed = 2})), "Unable to read skin library.");
  EXPECT_EQ(read_file(dir / "library.json"), kept);
  // The link must survive too: a save that renamed a new index over it would drop the entries kept
  // behind it.
  EXPECT_TRUE(fs::is_symlink(skins / "library.json"));
}

TEST_F(SkinLibraryTest, PicturesChangedOrRemovedByHand) {
  const std::string png = make_png();
  const std::string id = sha256_hex(png);
  ASSERT_TRUE(save("Edited", png));
  // A valid PNG, but its hash no longer matches the id in its name. One such picture makes the
  // whole listing fail.
  write_file(skins / (id + ".png"), make_png({.seed = 5}));
  EXPECT_EQ(list_saved_skins(store).error().message, "Saved skin changed outside the launcher.");
  fs::remove(skins / (id + ".png"));
  EXPECT_EQ(list_saved_skins(store).error().message, "Saved skin is missing.");
  // Here an error does not mean that nothing changed: the entry is taken out of the index even
  // though there is no image to delete. That is the way out of a library that cannot be listed.
  EXPECT_EQ(remove_saved_skin(store, id).error().message, "Skin removed; its image could not be deleted.");
  EXPECT_EQ(index(), "[]");
  EXPECT_EQ(list_saved_skins(store)->dump(), "[]");
}

// Special files at the library's names never hang a save, and its answer matches the disk: a
// save answered with success has its picture and its entry, one answered with an error leaves the
// index as it was and no new picture.
TEST_F(SkinLibraryTest, SpecialFilesAtTheLibrarysNamesNeverLeaveHalfASave) {
  const std::string other = make_png({.seed = 7});
  const std::string png = make_png({.seed = 8});
  const std::string id = sha256_hex(png);
  struct Case {
    std::string what;
    std::function<void()> place;
    bool saved;
    std::string error;  // checked when not empty
  };
  const fs::path outside = dir / "outside.png";
  // A pipe or a link at the picture's name gives way to the new file, whereas a folder cannot be
  // replaced by one. A pipe at either staging name stops the save. Since the answer holds the
  // whole library, an unreadable picture of another entry makes the save fail as well.
  const std::vector<Case> cases = {
      {"pipe at the picture", [&] { ASSERT_EQ(::mkfifo((skins / (id + ".png")).c_str(), 0600), 0); }, true, ""},
      {"link at the picture", [&] {
         write_file(outside, "outside");
         fs::create_symlink(outside, skins / (id + ".png"));
       }, true, ""},
      {"folder at the picture", [&] { fs::create_directories(skins / (id + ".png") / "inner"); }, false, ""},
      {"pipe at the picture's staging name", [&] { ASSERT_EQ(::mkfifo((skins / (id + ".tmp")).c_str(), 0600), 0); }, false, ""},
      {"pipe at the index's staging name", [&] { ASSERT_EQ(::mkfifo((skins / "library.tmp").c_str(), 0600), 0); }, false, ""},
      {"pipe at another entry's picture", [&] {
         fs::remove(skins / (sha256_hex(other) + ".png"));
         ASSERT_EQ(::mkfifo((skins / (sha256_hex(other) + ".png")).c_str(), 0600), 0);
       }, false, "Saved skin is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the special files of the previous case, which would otherwise disturb the next one.
    fs::remove_all(skins);
    ASSERT_TRUE(save("Other", other));
    const std::string index_before = index();
    // Must follow the first save, which creates the folder and would itself fail on a pipe at the
    // index's staging name. A failed ASSERT inside the function leaves that function, not the
    // test.
    c.place();
    auto answer = save("New", png);
    ASSERT_EQ(static_cast<bool>(answer), c.saved) << (answer ? answer->dump() : answer.error().message);
    const fs::path picture = skins / (id + ".png");
    if (c.saved) {
      ASSERT_EQ(answer->size(), 2u);
      EXPECT_EQ((*answer)[1]["name"], "New");
      // symlink_status does not follow links, so a link still standing at the name would fail
      // here.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture)));
      EXPECT_EQ(read_file(picture), png);
      EXPECT_NE(index().find(id), std::string::npos);
      // Exists in the link case alone. Its bytes show that the save replaced the link instead of
      // writing through it.
      if (fs::exists(outside)) {
        EXPECT_EQ(read_file(outside), "outside");
      }
      fs::remove(outside);
    } else {
      if (!c.error.empty()) {
        EXPECT_EQ(answer.error().message, c.error);
      }
      EXPECT_EQ(index(), index_before);
      // In the folder case something does exist at this name, so the check asks for a regular file
      // and not for mere existence.
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(picture))) << "a picture without its entry";
    }
  }
}

TEST_F(SkinLibraryTest, RemovingFindsTheIdExactly) {
  const std::string png = make_png();
  const std::string id = sha256_hex(png);
  ASSERT_TRUE(save("Gone", png));
  ASSERT_TRUE(save("Stays", make_png({.seed = 3})));
  std::string upper = id;
  // In capitals the id is still 64 hex digits and therefore well formed, but it matches no entry,
  // as ids are compared exactly.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto before = files();
  EXPECT_EQ(remove_saved_skin(store, upper).error().message, "Skin not found.");
  EXPECT_EQ(remove_saved_skin(store, id.substr(1)).error().message, "Invalid skin ID.");
  // Back to 64 characters, but "g" is no hex digit, so length alone does not make an id valid.
  EXPECT_EQ(remove_saved_skin(store, id.substr(1) + "g").error().message, "Invalid skin ID.");
  EXPECT_EQ(files(), before);
  auto answer = remove_saved_skin(store, id);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["name"], "Stays");
  EXPECT_FALSE(fs::exists(skins / (id + ".png")));
}

TEST_F(SkinLibraryTest, ASkinsLinkLeavingTheDataFolderIsRefused) {
  fs::create_directories(dir / "elsewhere");
  // Here skins/ itself is the link. Both listing and saving must refuse before they write, which
  // the empty target shows afterwards.
  fs::create_directory_symlink(dir / "elsewhere", skins);
  EXPECT_EQ(list_saved_skins(store).error().message, "Skin library leaves the launcher directory.");
  EXPECT_EQ(save_error("x", make_png()), "Skin library leaves the launcher directory.");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // A bare file name has no parent folder, so there is no place to derive skins/ from.
  Store nowhere{"launcher-settings.json", default_settings()};
  EXPECT_EQ(list_saved_skins(nowhere).error().message, "Launcher folder unavailable.");
}

TEST(NameMc, ChoosesTheGalleryOrTheSearchPage) {
  EXPECT_EQ(namemc_page("").value(), "https://namemc.com/minecraft-skins");
  EXPECT_EQ(namemc_page("   ").value(), "https://namemc.com/minecraft-skins");
  // The search is trimmed, inner spaces become "+", and characters with a meaning in a query are
  // percent-encoded, so "&" and "#" cannot end the search term early.
  EXPECT_EQ(namemc_page(" two words ").value(), "https://namemc.com/search?q=two+words");
  EXPECT_EQ(namemc_page("a&b=c#d").value(), "https://namemc.com/search?q=a%26b%3Dc%23d");
  std::string eighty;
  // Each "é" is two bytes, so 160 bytes pass as 80 characters, and one more letter is too long.
  for (int i = 0; i < 80; ++i) eighty += "\xC3\xA9";
  EXPECT_TRUE(namemc_page(eighty));
  EXPECT_EQ(namemc_page(eighty + "a").error().message, "Search is too long.");

  std::vector<std::string> opened;
  // The opener is passed in, so the test records the address instead of starting a browser.
  auto open = [&](std::string_view target) -> Status {
    opened.emplace_back(target);
    return {};
  };
  EXPECT_TRUE(open_namemc_search(std::nullopt, open));
  EXPECT_EQ(opened, std::vector<std::string>{"https://namemc.com/minecraft-skins"});
  // The opener's own message is not passed on; the caller gets one fixed text.
  auto refuse = [](std::string_view) -> Status { return error_from_message("no"); };
  EXPECT_EQ(open_namemc_search(std::string("x"), refuse).error().message, "Unable to open NameMC.");
}

}  // namespace
}  // namespace velmora
