// Shop purchases and referrals: argument forms refused before anything is sent, bodies byte for
// byte, one charge per request id, the account a purchase is for, and the service's refusals.

#include <gtest/gtest.h>

#include "community/purchase.h"
#include "velmora_fixture.h"

namespace velmora::test {
namespace {

// The tests run the shop and referral commands against a fake service that keeps coins, and check
// the answers, the posted bodies and the balances. A purchase must pass the form check and name
// the signed-in account before it is sent, and a record in the answer must belong to that account
// too. A request id that succeeded is answered again without a second charge, so tests that need a
// new charge on the same account use a new id.
const std::string kRequest = "5b0c1f6e-2a34-4d8e-9f10-a1b2c3d4e5f6";

json::Json purchase(const std::string& item, std::int64_t price, const std::string& request = kRequest,
                    const std::string& account = kUuidAHyphens) {
  // The accountId is only for the launcher's own check: the body posted to /v1/purchase holds the
  // other three values.
  return {{"accountId", account}, {"item", item}, {"expectedPrice", price}, {"requestId", request}};
}

class PurchaseTest : public VelmoraTest {
 protected:
  void SetUp() override {
    VelmoraTest::SetUp();
    sign_in_steve();
  }
};

// The first broken rule answers, in the order account, item, price, request id: an empty account
// with the item "aura", price -1 and no request id gives the sign-in text. Prices run from 0 to
// 1,000,000,000 and request ids from 16 to 64 characters. An aura is refused here although it can
// be equipped.
TEST(ValidatePurchaseRequest, EachRuleHasItsTextInOrder) {
  // The longest id allowed after the colon; one more "a" makes 65 and is refused.
  const std::string id64(64, 'a');
  const struct {
    std::string account, item;
    std::int64_t price;
    std::string request, text;  // empty: valid
  } cases[] = {
      {kUuidAHyphens, "cape:aurora", 500, kRequest, ""},
      {"0A1B2C3D4E5F60718293A4B5C6D7E8F9", "bundle:starter", 0, "abcdefghijklmnop", ""},
      {kUuidA, "icon:" + id64, 1'000'000'000, std::string(64, '_'), ""},
      {kUuidA.substr(1), "cape:aurora", 500, kRequest, "Sign in before purchasing."},
      {kUuidA + "0", "cape:aurora", 500, kRequest, "Sign in before purchasing."},
      {"g" + kUuidA.substr(1), "cape:aurora", 500, kRequest, "Sign in before purchasing."},
      {"", "aura", -1, "", "Sign in before purchasing."},
      {kUuidA, "aura:glow", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "cape:Aurora", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "cape:", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "cape:" + id64 + "a", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "cape:a:b", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "Cape:aurora", 500, kRequest, "Invalid cosmetic."},
      {kUuidA, "capeaurora", -1, "", "Invalid cosmetic."},
      {kUuidA, "cape:aurora", 1'000'000'001, kRequest, "Refresh the shop before purchasing."},
      {kUuidA, "cape:aurora", -1, "", "Refresh the shop before purchasing."},
      {kUuidA, "cape:aurora", 500, std::string(15, 'a'), "Invalid purchase request."},
      {kUuidA, "cape:aurora", 500, std::string(65, 'a'), "Invalid purchase request."},
      {kUuidA, "cape:aurora", 500, "abcdefghijklmnop.", "Invalid purchase request."},
  };
  for (const auto& c : cases) {
    auto valid = validate_purchase_request(c.account, c.item, c.price, c.request);
    EXPECT_EQ(valid ? std::string() : valid.error().message, c.text) << c.account << " " << c.item;
  }
}

TEST_F(PurchaseTest, RefusedArgumentsSendNothing) {
  EXPECT_EQ(error_of("shop_purchase", purchase("aura:glow", 600)), "Invalid cosmetic.");
  EXPECT_EQ(error_of("shop_purchase", purchase("cape:aurora", 500, "short")), "Invalid purchase request.");
  EXPECT_EQ(error_of("shop_purchase", purchase("cape:aurora", 500, kRequest, "")), "Sign in before purchasing.");
  // Another account's id: not even the sign-in exchange is made.
  EXPECT_EQ(error_of("shop_purchase", purchase("cape:aurora", 500, kRequest, kUuidB)),
            "Account changed. Confirm this purchase again.");
  json::Json fraction = purchase("cape:aurora", 500);
  // A fractional price is refused, not rounded. Only the failure is checked here, not its text.
  fraction["expectedPrice"] = 500.5;
  EXPECT_FALSE(call("shop_purchase", fraction).ok());
  EXPECT_EQ(sent(), 0u);
}

TEST_F(PurchaseTest, ARepeatedRequestIdIsChargedOnce) {
  const std::string first = result_of("shop_purchase", purchase("cape:aurora", 500));
  EXPECT_EQ(velmora.bodies("/v1/purchase")[0],
            R"({"expectedPrice":500,"item":"cape:aurora","requestId":")" + kRequest + "\"}");
  // The account starts with 2500 coins, and 500 are taken.
  EXPECT_EQ(coins(kUuidA), 2000);
  // rfind with position 0 looks only at the start, so this checks that the answer begins with the
  // buyer's record.
  EXPECT_EQ(first.rfind(R"({"me":{"uuid":")" + kUuidAHyphens, 0), 0u) << first;
  EXPECT_EQ(result_of("shop_purchase", purchase("cape:aurora", 500)), first);
  EXPECT_EQ(coins(kUuidA), 2000);

  // An answer lost on its way back: the retry with the same id answers the purchase made.
  const std::string second = "9c0c1f6e-2a34-4d8e-9f10-a1b2c3d4e5f6";
  velmora.drop_next_answer("/v1/purchase");
  EXPECT_EQ(error_of("shop_purchase", purchase("wing:feather", 900, second)), "Service response interrupted.");
  // The service had already taken the 900 coins, 2000 - 900 = 1100, although the launcher saw an
  // error. This is why a retry must keep its request id.
  EXPECT_EQ(coins(kUuidA), 1100);
  const std::string retried = result_of("shop_purchase", purchase("wing:feather", 900, second));
  EXPECT_NE(retried.find(R"("coins":1100)"), std::string::npos) << retried;
  EXPECT_EQ(coins(kUuidA), 1100);
}

TEST_F(PurchaseTest, TheServiceRefusalsComeBackWordForWord) {
  // The rows below run in order on this balance: 450 is too little for the cape at 500 but enough
  // for the icon at 200.
  velmora.locked([](VelmoraState& s) { s.account(kUuidA).coins = 450; });
  const struct {
    json::Json args;
    const char* text;
  } cases[] = {
      {purchase("cape:aurora", 400), "Price changed. Refresh the shop."},
      {purchase("cape:aurora", 500), "Not enough coins."},
      {purchase("cape:missing", 10), "Offer unavailable."},
      {purchase("icon:star", 200, "aaaaaaaaaaaaaaaaaaaa"), nullptr},
      {purchase("icon:star", 200, "bbbbbbbbbbbbbbbbbbbb"), "Already owned."},
  };
  for (const auto& c : cases) {
    // A null text marks the row that must succeed. It buys the icon, so the next row, with a fresh
    // request id, is told "Already owned."
    if (c.text)
      EXPECT_EQ(error_of("shop_purchase", c.args), c.text) << c.args.dump();
    else
      result_of("shop_purchase", c.args);
  }
  EXPECT_EQ(coins(kUuidA), 250);
  // A refusal is not kept: the same request id succeeds once the price is right.
  velmora.locked([](VelmoraState& s) { s.account(kUuidA).coins = 500; });
  // This id was refused three times above. A balance equal to the price is enough and ends at 0.
  result_of("shop_purchase", purchase("cape:aurora", 500));
  EXPECT_EQ(coins(kUuidA), 0);
}

TEST_F(PurchaseTest, AnAnswerForAnotherAccountIsRefused) {
  const std::string forged = R"({"me":{"uuid":"ffeeddcc-bbaa-9988-7766-554433221100","coins":5}})";
  // This check comes after sending: the arguments are in order, and only the uuid in the answer is
  // wrong.
  service.on("POST", kVelmoraServiceHost, "/v1/purchase", FakeReply::json(forged));
  EXPECT_EQ(error_of("shop_purchase", purchase("cape:aurora", 500)), "Account changed. Refresh the shop.");
  // The buyer's own record in another spelling, and an answer without one, pass unchanged.
  const std::string own = R"({"me":{"uuid":")" + kUuidA + R"(","coins":5}})";
  service.on("POST", kVelmoraServiceHost, "/v1/purchase", FakeReply::json(own));
  EXPECT_EQ(result_of("shop_purchase", purchase("cape:aurora", 500)), own);
  service.on("POST", kVelmoraServiceHost, "/v1/purchase", FakeReply::json(R"({"ok":true})"));
  EXPECT_EQ(result_of("shop_purchase", purchase("cape:aurora", 500)), R"({"ok":true})");
}

TEST_F(PurchaseTest, ShopStateWithoutQuotesIsHandedOnAsItCame) {
  // With null quotes the service's answer has no purchaseQuotes. The launcher neither fails, adds
  // the field nor asks a second time.
  velmora.locked([](VelmoraState& s) { s.purchase_quotes = nullptr; });
  const std::string state = result_of("shop_state");
  EXPECT_EQ(state.find("purchaseQuotes"), std::string::npos);
  EXPECT_EQ(state.rfind(R"({"me":{"uuid":)", 0), 0u) << state;
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/me"), 1u);
}

TEST_F(PurchaseTest, ReferralCodesAreTrimmedCheckedAndRedeemedOnce) {
  velmora.locked([](VelmoraState& s) { s.account(kUuidB).name = "Alex_02"; });
  // Each pair holds the arguments and the expected text. A code is 1 to 16 letters, digits or
  // underscores after trimming, so 17 characters, a hyphen or a dot fail. The row with request id
  // "x" shows that the code is checked before the request id.
  const json::Json refused[][2] = {
      {{{"accountId", kUuidA}, {"code", " \t "}, {"requestId", kRequest}}, "Enter a Minecraft username."},
      {{{"accountId", kUuidA}, {"code", std::string(17, 'a')}, {"requestId", kRequest}}, "Enter a Minecraft username."},
      {{{"accountId", kUuidA}, {"code", "Alex-02"}, {"requestId", "x"}}, "Enter a Minecraft username."},
      {{{"accountId", kUuidA}, {"code", "Alex.02"}, {"requestId", kRequest}}, "Enter a Minecraft username."},
      {{{"accountId", kUuidA}, {"code", "Alex_02"}, {"requestId", std::string(15, 'a')}}, "Invalid referral request."},
      {{{"accountId", ""}, {"code", "Alex_02"}, {"requestId", kRequest}},
       "Account changed. Confirm this purchase again."},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of("redeem_referral", c[0]), c[1].get<std::string>()) << c[0].dump();
  EXPECT_EQ(sent(), 0u);

  // The account is in upper case without hyphens and still matches. Trimming also covers the
  // no-break space and the ideographic space, so the body below holds the bare Alex_02.
  const json::Json redeem{{"accountId", "0A1B2C3D4E5F60718293A4B5C6D7E8F9"},
                          {"code", "\u00a0 Alex_02\t\u3000"},
                          {"requestId", kRequest}};
  result_of("redeem_referral", redeem);
  EXPECT_EQ(velmora.bodies("/v1/referral/redeem")[0], R"({"code":"Alex_02","requestId":")" + kRequest + "\"}");
  // Redeeming adds 250 to the 2500 coins of the one who redeems; the owner of the code still has
  // 2500.
  EXPECT_EQ(coins(kUuidA), 2750);
  EXPECT_EQ(coins(kUuidB), 2500);
  result_of("redeem_referral", redeem);  // the repeat answers the first success
  EXPECT_EQ(coins(kUuidA), 2750);
  json::Json again = redeem;
  // With a new id the stored success is not answered again, so the limit of one redemption per
  // account applies.
  again["requestId"] = "another-request-id-1";
  EXPECT_EQ(error_of("redeem_referral", again), "You already redeemed a referral code.");

  const std::string state = result_of("referral_state", {{"accountId", kUuidA}});
  // The account's own code is its player name, and redeemed is true because of the redemption
  // above.
  EXPECT_EQ(state.rfind(R"({"code":"Steve_01","invited":0,"redeemed":true,"settings":{"enabled":true,)", 0), 0u)
      << state;
  EXPECT_EQ(error_of("referral_state", {{"accountId", kUuidB}}), "Account changed. Confirm this purchase again.");
}

}  // namespace
}  // namespace velmora::test
