/*
 * Picks the Microsoft application id used for sign-in. A missing file yields the built-in id,
 * while a file that exists must be readable, parse to a JSON object and hold an id of an accepted
 * form. Any other outcome is an error, so a broken file does not silently fall back to the
 * default. login_configured takes the same path and keeps only whether it succeeded.
 */
#include "auth/sign_in_config.h"

#include <cstddef>
#include <limits>

#include "auth/auth_constants.h"
#include "platform/file_read.h"
#include "util/hashing.h"
#include "util/json_record.h"
#include "util/json_tree.h"

namespace velmora {
namespace {

struct SignInConfig {
  std::string clientId;
};

const json::Record<SignInConfig>& sign_in_config_record() {
  static const json::Record<SignInConfig> record("Config", {
      json::field("clientId", &SignInConfig::clientId),
  });
  return record;
}

}  // namespace

bool is_legacy_client_id(std::string_view id) { return id.size() == 16; }

bool is_valid_client_id(std::string_view id) {
  if (id.size() == 16) {
    for (char c : id)
      if (!is_hex_digit(c)) return false;
    return true;
  }
  // The other form has 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, which puts its four
  // hyphens at indexes 8, 13, 18 and 23.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? id[i] != '-' : !is_hex_digit(id[i])) return false;
  }
  return true;
}

Result<std::string> read_sign_in_config(const std::filesystem::path& data_folder) {
  auto bytes = read_whole_file(data_folder / kSignInConfigFileName);
  if (!bytes) {
    if (bytes.error() == FileReadError::missing) return std::string(kDefaultClientId);
    return error_from_message("Unable to read sign-in configuration.");
  }
  auto tree = json::parse_tree(*bytes);
  if (!tree || !tree->is_object()) return error_from_message("Invalid sign-in configuration.");
  auto config = sign_in_config_record().read(*tree);
  if (!config) return error_from_message("Invalid sign-in configuration.");
  if (!is_valid_client_id(config->clientId)) return error_from_message("Invalid Microsoft application ID.");
  return std::move(config->clientId);
}

bool login_configured(const std::filesystem::path& data_folder) { return read_sign_in_config(data_folder).ok(); }

}  // namespace velmora
