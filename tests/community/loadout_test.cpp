// Equipping cosmetics and switching chroma: the loadout sent byte for byte, refused arguments
// sending nothing, and the service's refusal of a loadout read at an older revision.

#include <gtest/gtest.h>

#include "community/loadout.h"
#include "velmora_fixture.h"

namespace velmora::test {
namespace {

// The tests run equip_cosmetic and set_cosmetic_chroma for a signed-in account and compare the
// bodies posted to /v1/loadout. SetUp seeds owned items, a look and revision 3, so the expected
// bodies can be written out in full. A command reads /v1/me, builds the complete loadout from that
// record and posts it with the revision it read, which the service compares with its own. The last
// test calls loadout_from_record directly, without a service.
class LoadoutTest : public VelmoraTest {
 protected:
  void SetUp() override {
    VelmoraTest::SetUp();
    sign_in_steve();
    velmora.locked([](VelmoraState& s) {
      VelmoraAccount& steve = s.account(kUuidA);
      steve.owned = {"cape:aurora", "wing:feather", "aura:glow", "emote:wave"};
      steve.look["wing"] = "wing:feather";
      // The emote and the auraColors below belong to the look but not to the loadout: no expected
      // body contains them.
      steve.look["emote"] = "emote:wave";
      steve.look["auraColors"] = {{"aura:glow", "#ff00aa"}};
      steve.loadout_revision = 3;
    });
  }
  std::vector<std::string> loadouts() { return velmora.bodies("/v1/loadout"); }
};

TEST_F(LoadoutTest, EquipSendsTheWholeLoadoutAndAnswersTheRecordAfterwards) {
  const std::string after = result_of("equip_cosmetic", {{"slot", "cape"}, {"item", "cape:aurora"}});
  ASSERT_EQ(loadouts().size(), 1u);
  // Equipping a cape also sets capeFlags to 7, and taking it off below sets them to 0. The wing
  // already worn is sent along, since the body replaces the whole loadout.
  EXPECT_EQ(loadouts()[0], R"({"aura":"","cape":"cape:aurora","capeFlags":7,"chroma":[],"expectedRevision":3,)"
                           R"("icon":"","shareIcon":true,"shield":"","wing":"wing:feather"})");
  EXPECT_NE(after.find(R"("cape":"cape:aurora")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("loadoutRevision":4)"), std::string::npos) << after;
  // One read before the write, for the loadout and its revision, and one after it, for the record
  // that is answered.
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/me"), 2u);

  result_of("equip_cosmetic", {{"slot", "cape"}, {"item", ""}});
  EXPECT_EQ(loadouts()[1], R"({"aura":"","cape":"","capeFlags":0,"chroma":[],"expectedRevision":4,)"
                           R"("icon":"","shareIcon":true,"shield":"","wing":"wing:feather"})");
}

TEST_F(LoadoutTest, RefusedArgumentsSendNothing) {
  // "cape:" is 5 bytes, so 76 more make 81, one over the limit.
  const std::string item81 = "cape:" + std::string(76, 'a');
  const json::Json cases[] = {
      {{"slot", "Cape"}, {"item", "cape:aurora"}},  {{"slot", "emote"}, {"item", "emote:wave"}},
      {{"slot", "cape"}, {"item", "wing:feather"}}, {{"slot", "cape"}, {"item", item81}},
      {{"slot", ""}, {"item", ""}},                 {{"slot", "cape"}, {"item", "cape"}},
  };
  // emote:wave is owned and well formed but refused, because an emote is not a slot this command
  // fills.
  for (const auto& args : cases) EXPECT_EQ(error_of("equip_cosmetic", args), "Invalid cosmetic.") << args.dump();
  for (const std::string& item : {std::string(), std::string("cape"), std::string(81, ':')})
    EXPECT_EQ(error_of("set_cosmetic_chroma", {{"item", item}, {"enabled", true}}), "Invalid cosmetic.") << item;
  EXPECT_EQ(sent(), 0u);

  // An item of exactly 80 bytes and the slot name with its colon alone pass the form check.
  error_of("equip_cosmetic", {{"slot", "cape"}, {"item", "cape:" + std::string(75, 'a')}});
  result_of("equip_cosmetic", {{"slot", "shield"}, {"item", ""}});
  // The 80-byte item counts too: its form passed and it was sent, and the service then answered
  // with an error.
  EXPECT_EQ(loadouts().size(), 2u);
}

TEST_F(LoadoutTest, ALoadoutReadAtAnOlderRevisionIsRefusedAndNothingIsReadAgain) {
  // Another launcher changes the loadout between this one's read and its write.
  velmora.before_next_answer("/v1/me", [this] {
    // The launcher has read revision 3 while the service now holds 4, so the expectedRevision it
    // sends no longer matches.
    velmora.locked([](VelmoraState& s) { ++s.account(kUuidA).loadout_revision; });
  });
  EXPECT_EQ(error_of("equip_cosmetic", {{"slot", "aura"}, {"item", "aura:glow"}}),
            "Your loadout changed. Refresh and try again.");
  // A second read would mean the command had retried by itself over the other launcher's change.
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/me"), 1u);
  EXPECT_EQ(velmora.locked([](VelmoraState& s) { return s.account(kUuidA).look["aura"]; }), "");

  // An item the account does not own is the service's to refuse.
  EXPECT_EQ(error_of("equip_cosmetic", {{"slot", "icon"}, {"item", "icon:star"}}), "You do not own this cosmetic.");
}

TEST_F(LoadoutTest, ChromaMovesTheItemToTheEndOrRemovesEveryCopy) {
  velmora.locked([](VelmoraState& s) {
    s.account(kUuidA).look["chroma"] = {"aura:glow", "wing:feather", "aura:glow"};
  });
  // Both copies of aura:glow are taken out and one is appended: [aura, wing, aura] becomes [wing,
  // aura].
  const std::string after = result_of("set_cosmetic_chroma", {{"item", "aura:glow"}, {"enabled", true}});
  EXPECT_EQ(loadouts()[0], R"({"aura":"","cape":"","capeFlags":0,"chroma":["wing:feather","aura:glow"],)"
                           R"("expectedRevision":3,"icon":"","shareIcon":true,"shield":"","wing":"wing:feather"})");
  EXPECT_NE(after.find(R"("chroma":["wing:feather","aura:glow"])"), std::string::npos) << after;
  // The first call stored a list without duplicates, so the doubled one is put back to show that
  // disabling removes both copies.
  velmora.locked([](VelmoraState& s) {
    s.account(kUuidA).look["chroma"] = {"aura:glow", "wing:feather", "aura:glow"};
  });
  result_of("set_cosmetic_chroma", {{"item", "aura:glow"}, {"enabled", false}});
  EXPECT_NE(loadouts()[1].find(R"("chroma":["wing:feather"])"), std::string::npos) << loadouts()[1];
}

// The loadout built from records that lack parts or hold other kinds of values.
TEST(LoadoutFromRecord, MissingPartsReadAsNullOrTheirDefaults) {
  // Only aura and chroma have defaults, "" and [], also used when the value is of the wrong kind,
  // such as 5 or "x". The other fields pass through as they are, so 7.0 stays 7.0 and "3" stays a
  // string, and null marks a missing one. Object keys come out sorted, also inside icon.
  const struct {
    const char* record;
    const char* body;
  } cases[] = {
      {R"({})", R"({"aura":"","cape":null,"capeFlags":null,"chroma":[],"expectedRevision":null,"icon":null,)"
                R"("shareIcon":null,"shield":null,"wing":null})"},
      {R"([1])", R"({"aura":"","cape":null,"capeFlags":null,"chroma":[],"expectedRevision":null,"icon":null,)"
                 R"("shareIcon":null,"shield":null,"wing":null})"},
      {R"({"me":{"look":{"aura":5,"chroma":"x","emote":"emote:wave","auraColors":{"a":1},"icon":{"z":1,"a":2},)"
       R"("capeFlags":3.5},"shareIcon":false,"loadoutRevision":7.0}})",
       R"({"aura":"","cape":null,"capeFlags":3.5,"chroma":[],"expectedRevision":7.0,"icon":{"a":2,"z":1},)"
       R"("shareIcon":false,"shield":null,"wing":null})"},
      {R"({"me":{"look":null,"loadoutRevision":"3"}})",
       R"({"aura":"","cape":null,"capeFlags":null,"chroma":[],"expectedRevision":"3","icon":null,)"
       R"("shareIcon":null,"shield":null,"wing":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_compact(loadout_from_record(json::OrderedJson::parse(c.record))), c.body) << c.record;
  }
}

}  // namespace
}  // namespace velmora::test
