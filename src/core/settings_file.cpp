#include "core/settings_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "core/settings_save.h"
#include "core/settings_validation.h"
#include "platform/file_read.h"
#include "platform/presence.h"
#include "util/json_parse.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// A reader's own text (bad JSON, a value of the wrong type, bytes that are not UTF-8) as a sentence
// that names the file.
Error unreadable_settings(const std::filesystem::path& path, std::string why) {
  if (!why.ends_with('.')) why += '.';
  return error_from_message(path.string() + " cannot be read as settings: " + why);
}

// Changes made after reading that reach the file only with the next save.
void adjust_in_memory(Settings& settings) {
  if (settings.concurrentDownloads == 0) settings.concurrentDownloads = 1;
  if (settings.concurrentDownloads > 16) settings.concurrentDownloads = 16;
  for (auto& profile : settings.profiles) {
    if (profile.name == "Mein Velmora") profile.name = "Velmora " + profile.version;
  }
}

Result<Settings> read_settings_file(const std::filesystem::path& path, SettingsFault& fault) {
  auto text = read_whole_file(path, kSettingsFileLimit);
  if (!text) {
    const FileReadFailure& failure = text.error();
    // Only a read the system refused leaves the file's content unknown.
    const bool refused = failure.kind != FileReadError::too_large && failure.found == std::filesystem::file_type::unknown;
    fault = refused ? SettingsFault::unreadable : SettingsFault::invalid;
    if (failure.kind == FileReadError::too_large)
      return error_from_message(path.string() + " is larger than " + std::to_string(kSettingsFileLimit >> 20) +
                                " MiB.");
    // A folder, a link, a pipe or a device is named as such; any other failure names the file and
    // the system's reason.
    return error_from_message(file_failure_text(path, failure));
  }
  fault = SettingsFault::invalid;
  if (!is_valid_utf8(*text)) return unreadable_settings(path, "stream did not contain valid UTF-8");
  auto value = json::parse_value(*text);
  if (!value) return unreadable_settings(path, value.error().message);
  auto settings = settings_from_json(*value);
  if (!settings) return unreadable_settings(path, settings.error().message);

  adjust_in_memory(*settings);
  if (auto st = validate_settings(*settings); !st) return st.error();
  return std::move(*settings);
}

}  // namespace

Result<Settings> load_settings_file(const std::filesystem::path& path, SettingsFault* fault) {
  SettingsFault kind = SettingsFault::unreadable;
  // Launchers starting together take turns: the one that finds no file writes the defaults whole
  // (staged and renamed, so a crash never leaves a part of them), the others read after it.
  Result<Settings> loaded = error_from_message("Settings could not be loaded.");
  auto locked = with_settings_file_lock(path, [&]() -> Status {
    // A link is looked at, not followed: a dangling one must not lead the defaults out of the folder.
    // Any failure to examine the file but its absence (permission denied, I/O error) must not lead
    // to the defaults being written over settings that may well exist.
    auto there = platform::is_there(path, platform::Links::not_followed);
    if (!there) return there.error();
    if (!*there) {
      Settings defaults = default_settings();
      if (auto st = replace_settings_file(path, defaults, /*flush=*/true); !st) return st;
      loaded = std::move(defaults);
      return {};
    }
    loaded = read_settings_file(path, kind);
    return {};
  });
  if (fault != nullptr) *fault = kind;
  if (!locked) return locked.error();
  return loaded;
}

}  // namespace velmora
