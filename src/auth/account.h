#pragma once
// The saved accounts as the rest of the launcher sees them, and the Metadata record kept in
// accounts.json (which accounts exist, which is active, which are hidden on either side).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_record.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// A saved Minecraft account: uuid is the profile id as 32 hexadecimal digits without hyphens,
// compared byte for byte.
struct Account {
  std::string name;
  std::string uuid;
  bool slim = false;

  bool operator==(const Account&) const = default;
};

// Keys name, uuid, slim in this order; all three required when read.
const json::Record<Account>& account_record();

inline json::OrderedJson account_to_json(const Account& a) { return account_record().write(a); }

// The content of accounts.json.
struct Metadata {
  std::optional<std::string> active;          // uuid of the active account
  std::vector<Account> accounts;              // oldest sign-in first
  std::set<std::string> launcher_hidden;      // removed in the launcher; still offered to the game client
  std::set<std::string> client_hidden;        // removed by the game client; still shown in the launcher

  bool operator==(const Metadata&) const = default;
};

inline constexpr std::size_t kMetadataSizeLimit = 262'144;

// Every key may be absent; a key given twice fails; duplicates inside a hidden list collapse.
const json::Record<Metadata>& metadata_record();

// The pretty form written to accounts.json: two spaces per level, no line break at the end.
std::string metadata_to_text(const Metadata& metadata);

}  // namespace velmora
