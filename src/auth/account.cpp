/*
 * Defines how accounts and the content of accounts.json map to JSON keys. Both records are built
 * once, on first use, and describe reading and writing together, so a key added here covers both
 * directions. The metadata record nests the account record for its list.
 */
#include "auth/account.h"

namespace velmora {
namespace {

// A list of texts kept as an ordered set: written in ascending byte order, duplicates collapse.
json::Field<Metadata> text_set_field(std::string key, std::set<std::string> Metadata::*member) {
  json::Field<Metadata> f;
  // Copied here because the next line moves the key away.
  f.read_key = key;
  f.key = std::move(key);
  f.required = false;
  f.read = [member](const json::Node& node, Metadata& metadata) -> Status {
    std::vector<std::string> texts;
    if (auto status = json::read_member(node, texts); !status) return status;
    // Replaces whatever the set held before: ["b", "a", "b"] is read as {a, b}.
    metadata.*member = std::set<std::string>(texts.begin(), texts.end());
    return {};
  };
  f.write = [member](const Metadata& metadata) {
    json::OrderedJson array = json::OrderedJson::array();
    for (const auto& text : metadata.*member) array.push_back(text);
    return array;
  };
  // Answers false even for an empty set, whose written form is [].
  f.absent = [](const Metadata&) { return false; };
  return f;
}

}  // namespace

const json::Record<Account>& account_record() {
  static const json::Record<Account> record("Account", {
      json::field("name", &Account::name),
      json::field("uuid", &Account::uuid),
      json::field("slim", &Account::slim),
  });
  return record;
}

const json::Record<Metadata>& metadata_record() {
  static const json::Record<Metadata> record("Metadata", {
      json::field("active", &Metadata::active),
      json::field("accounts", &Metadata::accounts, account_record()).optional(),
      text_set_field("launcher_hidden", &Metadata::launcher_hidden),
      text_set_field("client_hidden", &Metadata::client_hidden),
  });
  return record;
}

std::string metadata_to_text(const Metadata& metadata) { return json::to_pretty(metadata_record().write(metadata)); }

}  // namespace velmora
