#include "runtime/version_metadata.h"

#include <sys/stat.h>

#include <array>

#include "platform/presence.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/java_platform.h"
#include "runtime/runtime_downloads.h"
#include "runtime/zip_reader.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

bool rule_applies(const json::Json& rule) {
  if (!rule.is_object()) return false;
  if (rule.contains("features")) return false;
  if (const std::string* name = json::text_at(rule, {"os", "name"}); name && *name != platform::kRuleOsName) return false;
  if (const std::string* arch = json::text_at(rule, {"os", "arch"}); arch && *arch != "amd64" && *arch != "x86_64")
    return false;
  return true;
}

// Options that make the JVM run a program or load code named by the option itself.
constexpr std::array<std::string_view, 5> kCodeRunningOptions = {"-XX:OnError", "-XX:OnOutOfMemoryError",
                                                                 "-javaagent", "-agentpath", "-agentlib"};

}  // namespace

std::vector<const json::Json*> argument_elements(const json::Json& list) {
  static const json::Json null_value;
  std::vector<const json::Json*> out;
  for (const auto& entry : list) {
    const json::Json* value = &entry;
    if (entry.is_object()) {
      if (!rules_allow(entry)) continue;
      auto found = entry.find("value");
      value = found == entry.end() ? &null_value : &*found;
    }
    if (value->is_array()) {
      for (const auto& element : *value) out.push_back(&element);
    } else {
      out.push_back(value);
    }
  }
  return out;
}

bool rules_allow(const json::Json& entry) {
  if (!entry.is_object()) return true;
  auto rules = entry.find("rules");
  if (rules == entry.end() || !rules->is_array()) return true;
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (!rule_applies(rule)) continue;
    const std::string* action = json::text_at(rule, {"action"});
    allowed = action && *action == "allow";
  }
  return allowed;
}

std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table) {
  std::string out(text);
  for (const auto& [name, value] : table) {
    replace_all(out, "${" + name + "}", value);
  }
  return out;
}

Status check_java_option(std::string_view argument) {
  for (std::string_view option : kCodeRunningOptions) {
    if (!argument.starts_with(option)) continue;
    const std::string_view rest = argument.substr(option.size());
    if (rest.empty() || rest.front() == '=' || rest.front() == ':')
      return error_from_message("The game's metadata asks for the Java option " + std::string(option) +
                                ", which the launcher does not allow.");
  }
  return {};
}

Result<std::vector<std::string>> official_jvm_arguments(const json::Json& document, const PlaceholderTable& properties) {
  std::vector<std::string> out;
  const json::Json* list = json::find_path(document, {"arguments", "jvm"});
  if (!list || !list->is_array()) return out;
  bool classpath_value_next = false;
  for (const json::Json* element : argument_elements(*list)) {
    if (!element->is_string()) return error_from_message("Invalid Minecraft JVM argument.");
    const std::string& text = element->get_ref<const std::string&>();
    if (classpath_value_next) {
      classpath_value_next = false;
      continue;
    }
    if (text == "-cp" || text == "-classpath" || text == "--class-path") {
      classpath_value_next = true;
      continue;
    }
    std::string kept = text;
    if (text.find("${") != std::string::npos) {
      if (!text.starts_with("-D")) return error_from_message("Unsupported Minecraft JVM placeholder.");
      kept = substitute_placeholders(text, properties);
      if (kept.find("${") != std::string::npos) continue;
    }
    if (auto safe = check_java_option(kept); !safe) return safe.error();
    out.push_back(std::move(kept));
  }
  if (classpath_value_next) return error_from_message("Missing Minecraft classpath argument.");
  return out;
}

Result<std::vector<std::string>> official_game_arguments(const json::Json& document) {
  std::vector<std::string> out;
  if (const std::string* legacy = json::text_at(document, {"minecraftArguments"})) {
    std::size_t at = 0;
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    while ((at = legacy->find_first_not_of(kSpace, at)) != std::string::npos) {
      const std::size_t end = legacy->find_first_of(kSpace, at);
      out.push_back(legacy->substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
    return out;
  }
  const json::Json* list = json::find_path(document, {"arguments", "game"});
  if (!list || !list->is_array()) return error_from_message("Missing official game arguments.");
  for (const json::Json* element : argument_elements(*list)) {
    if (!element->is_string()) return error_from_message("Invalid official game argument.");
    out.push_back(element->get<std::string>());
  }
  return out;
}

Result<net::BatchFile> parse_library_download(const fs::path& base, const json::Json& download) {
  const std::string* path = json::text_at(download, {"path"});
  if (!path) return error_from_message("Missing library path.");
  auto relative = validate_runtime_path(*path);
  if (!relative) return relative.error();
  const std::string* url = json::text_at(download, {"url"});
  if (!url) return error_from_message("Missing library URL.");
  const std::string* sha1 = json::text_at(download, {"sha1"});
  if (!sha1) return error_from_message("Missing library hash.");
  return net::BatchFile{base / *relative, *url, DigestKind::sha1, *sha1, json::unsigned_at(download, {"size"})};
}

Result<std::vector<net::BatchFile>> collect_official_libraries(const json::Json& document, const fs::path& libraries) {
  const json::Json* list = json::find_path(document, {"libraries"});
  if (!list || !list->is_array()) return error_from_message("Missing Minecraft libraries.");
  std::vector<net::BatchFile> out;
  static const json::Json null_value;
  for (const auto& library : *list) {
    if (!rules_allow(library)) continue;
    const std::string* classifier = json::text_at(library, {"natives", platform::kNativesKey});
    if (!classifier) continue;
    const std::string name = substitute_placeholders(*classifier, {{"arch", "64"}});
    const json::Json* download = json::find_path(library, {"downloads", "classifiers", name});
    auto file = parse_library_download(libraries, download ? *download : null_value);
    if (!file) return file.error();
    out.push_back(std::move(*file));
  }
  return out;
}

Status extract_native_libraries(const std::vector<net::BatchFile>& archives, const fs::path& natives) {
  std::error_code ec;
  platform::create_private_directories(natives, ec);
  if (ec) return error_from_message("Unable to create native library directory.");
  for (const auto& archive : archives) {
    // Only an archive that is not there is missing; one that cannot be looked at says why.
    auto looked = platform::look_at(archive.path, platform::Links::followed);
    if (!looked) return looked.error();
    if (!*looked || !S_ISREG((*looked)->st_mode)) return error_from_message("Missing native archive.");
    auto zip = ZipReader::open(archive.path);
    if (!zip) return error_from_message("Invalid native archive.");
    const auto& entries = zip->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& entry = entries[i];
      if (entry.folder || entry.name.starts_with("META-INF/")) continue;
      auto relative = validate_runtime_path(entry.name);
      if (!relative) return relative.error();
      const bool link = entry.unixMode && S_ISLNK(*entry.unixMode);
      if (link || entry.size > kNativeEntryLimit) return error_from_message("Invalid native library entry.");
      std::string bytes;
      auto read = zip->read(i, [&](std::string_view block) -> Status {
        if (bytes.size() + block.size() > kNativeEntryLimit) return error_from_message("Invalid native library entry.");
        bytes.append(block);
        return {};
      });
      if (!read) return error_from_message("Unable to extract native library.");
      const fs::path target = natives / *relative;
      if (auto existing = read_whole_file(target, kNativeEntryLimit); existing && *existing == bytes) continue;
      platform::create_private_directories(target.parent_path(), ec);
      if (ec) return error_from_message("Unable to create native library folder.");
      if (auto written = write_file_atomically(target, bytes); !written) return written;
    }
  }
  return {};
}

}  // namespace velmora
