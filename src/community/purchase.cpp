#include "community/purchase.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "community/service_request.h"
#include "util/hashing.h"

namespace velmora {
namespace {

constexpr std::array<std::string_view, 6> kPurchasableSlots = {"emote", "cape", "icon", "wing", "shield", "bundle"};
constexpr std::int64_t kMaxPrice = 1'000'000'000;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_account_id(const std::string& account_id) {
  std::size_t digits = 0;
  for (char c : account_id) {
    if (c == '-') continue;
    if (!is_hex_digit(c)) return false;
    ++digits;
  }
  return digits == 32;
}

bool is_item(const std::string& item) {
  const std::size_t colon = item.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view slot(item.data(), colon);
  const std::string_view id = std::string_view(item).substr(colon + 1);
  if (std::find(kPurchasableSlots.begin(), kPurchasableSlots.end(), slot) == kPurchasableSlots.end()) return false;
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The answer's me.uuid when it is a text.
const json::OrderedJson* answered_uuid(const json::OrderedJson& answer) {
  if (!answer.is_object()) return nullptr;
  auto me = answer.find("me");
  if (me == answer.end() || !me->is_object()) return nullptr;
  auto uuid = me->find("uuid");
  return uuid != me->end() && uuid->is_string() ? &*uuid : nullptr;
}

}  // namespace

bool is_request_id(const std::string& request_id) {
  return request_id.size() >= 16 && request_id.size() <= 64 &&
         std::all_of(request_id.begin(), request_id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

Status validate_purchase_request(const std::string& account_id, const std::string& item, std::int64_t expected_price,
                                 const std::string& request_id) {
  if (!is_account_id(account_id)) return error_from_message("Sign in before purchasing.");
  if (!is_item(item)) return error_from_message("Invalid cosmetic.");
  if (expected_price < 0 || expected_price > kMaxPrice) return error_from_message("Refresh the shop before purchasing.");
  if (!is_request_id(request_id)) return error_from_message("Invalid purchase request.");
  return {};
}

Result<json::OrderedJson> shop_purchase(Auth& auth, const std::string& account_id, const std::string& item,
                                        std::int64_t expected_price, const std::string& request_id) {
  if (auto valid = validate_purchase_request(account_id, item, expected_price, request_id); !valid)
    return valid.error();
  json::Json body{{"item", item}, {"expectedPrice", expected_price}, {"requestId", request_id}};
  auto answer = service_request(auth, "/v1/purchase", body, account_id);
  if (!answer) return answer.error();
  // The new state must be the buyer's: a record of another account never reaches the page.
  if (const auto* uuid = answered_uuid(*answer); uuid && !same_account_id(uuid->get<std::string>(), account_id))
    return error_from_message("Account changed. Refresh the shop.");
  return answer;
}

}  // namespace velmora
