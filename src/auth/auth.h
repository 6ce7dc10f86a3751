#pragma once
// The account store as the rest of the launcher sees it. Signing in is not built yet: there is
// never an active account and sign-in is reported as not configured.

#include <filesystem>
#include <optional>
#include <string>

#include "util/json_values.h"

namespace velmora {

// A saved Minecraft account: uuid is the profile id as 32 hexadecimal digits without hyphens.
struct Account {
  std::string name;
  std::string uuid;
  bool slim = false;
};

inline json::OrderedJson account_to_json(const Account& a) {
  json::OrderedJson out = json::OrderedJson::object();
  out["name"] = a.name;
  out["uuid"] = a.uuid;
  out["slim"] = a.slim;
  return out;
}

class Auth {
 public:
  explicit Auth(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}

  // Picks up account changes another launcher process saved.
  void reload_accounts_if_changed() {}
  std::optional<Account> active_account() const { return std::nullopt; }
  // Whether signing in is possible with the present configuration.
  bool login_configured() const { return false; }

 private:
  std::filesystem::path data_folder_;
};

}  // namespace velmora
