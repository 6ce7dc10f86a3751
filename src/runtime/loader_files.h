#pragma once
// What an official Forge or NeoForge installer left in its loader runtime folder, checked against
// the installer's own metadata: the installed client profile, every library it names (hashed on
// every launch), the class path with the official libraries the loader does not replace, and the
// loader's arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "runtime/loader_installer.h"
#include "runtime/loader_plan.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The first whitespace-separated word of a text; empty when there is none.
std::string first_word(std::string_view text);

// The first word of what a maven publishes at <url>.sha1 (at most 4,096 bytes); nothing when that
// text is not UTF-8. The fetch's error text otherwise.
Result<std::optional<std::string>> fetch_digest_word(const net::HttpClient& client, const std::string& url);

// minecraft.json of a version cache folder. "Missing Minecraft metadata.", "Invalid Minecraft metadata.".
Result<json::Json> read_minecraft_document(const std::filesystem::path& runtime_folder);

// Makes `target` a verified copy of the version cache's minecraft.jar: kept when its size and
// SHA-1 are those of the version document's client, otherwise copied through a staging file
// that must match before it replaces the target. "Unable to stage Minecraft client.".
Status stage_client_jar(const std::filesystem::path& runtime_folder, const json::Json& minecraft,
                        const std::filesystem::path& target);

struct InstalledLoader {
  const ClientPreparation* preparation = nullptr;
  std::filesystem::path folder;              // the loader runtime folder
  std::string id;                            // the installed profile's name (a safe name)
  const json::Json* installProfile = nullptr;
  const json::Json* version = nullptr;       // version.json of the installer
  const json::Json* minecraft = nullptr;     // minecraft.json of the official client
  std::optional<TextRecord> verifiedRecord;  // the record, when it verified before this launch
  const net::HttpClient* client = nullptr;
};

struct CheckedLoader {
  LoaderLaunchPlan plan;
  json::Json record;  // the verification record to store
};

// The loader's plan from the official client's plan, and the record of every file checked.
Result<CheckedLoader> check_installed_loader(const InstalledLoader& loader, LoaderLaunchPlan base);

}  // namespace velmora
