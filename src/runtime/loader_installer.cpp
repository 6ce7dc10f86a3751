/*
 * Turns a loader kind and version into an installer address, reads JSON entries out of the
 * installer archive, runs the installer as a child process, and converts the coordinates and
 * arguments in its metadata into library paths and final texts. The functions share no state:
 * inputs arrive as parameters, and failures leave as an error text or, in the small record
 * helpers, as an empty optional. Text that becomes a path or an argument is checked on the way,
 * and one bad element fails the whole call. Running the installer blocks the calling thread until
 * the child ends or the time limit passes.
 */
#include "runtime/loader_installer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/java_platform.h"
#include "platform/process.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "runtime/version_metadata.h"
#include "runtime/zip_reader.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInvalidArtifact = "Invalid loader artifact.";
constexpr auto kInstallerPoll = std::chrono::milliseconds(200);

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dots are accepted because groups and versions contain them, so a part made only of dots passes
// here; that is why maven_artifact_path also validates the assembled path. An empty part, as in
// "a::1.0", is refused.
bool is_coordinate_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty piece.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

Result<std::string> loader_installer_url(std::string_view kind, std::string_view version) {
  // The version is put into the address twice as it stands, so it has to be a safe name before any
  // address is built.
  if (!is_safe_name(version)) return error_from_message("Invalid loader version.");
  const std::string v(version);
  if (kind == "forge")
    return "https://" + std::string(runtime_hosts::kForgeMaven) + "/net/minecraftforge/forge/" + v + "/forge-" + v +
           "-installer.jar";
  if (kind == "neoforge")
    return "https://" + std::string(runtime_hosts::kNeoForgeMaven) + "/releases/net/neoforged/neoforge/" + v +
           "/neoforge-" + v + "-installer.jar";
  return error_from_message("Unsupported installer.");
}

Result<json::Json> read_installer_json(const fs::path& installer, std::string_view entry) {
  // Opened and closed again just to give an installer that cannot be opened its own message, apart
  // from the one for a file that is no valid archive.
  const int fd = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_message("Loader installer is missing.");
  ::close(fd);
  auto zip = ZipReader::open(installer);
  if (!zip) return error_from_message("Invalid loader installer.");
  const auto& entries = zip->entries();
  std::size_t index = 0;
  while (index < entries.size() && entries[index].name != entry) ++index;
  if (index == entries.size() || entries[index].folder) return error_from_message("Loader installer metadata is missing.");
  // The size the archive declares is tested first, which refuses a large entry without unpacking
  // it.
  if (entries[index].size > kInstallerEntryLimit) return error_from_message("Loader metadata is too large.");
  std::string bytes;
  bool too_large = false;
  // The declared size need not equal what unpacking delivers, so the limit is tested again before
  // each block is appended; `bytes` never grows beyond kInstallerEntryLimit.
  auto read = zip->read(index, [&](std::string_view block) -> Status {
    if (bytes.size() + block.size() > kInstallerEntryLimit) {
      too_large = true;
      return error_from_message("Loader metadata is too large.");
    }
    bytes.append(block);
    return {};
  });
  // Looked at before `read`, so that a refusal for size keeps its own text instead of becoming the
  // general read error.
  if (too_large) return error_from_message("Loader metadata is too large.");
  if (!read) return error_from_message("Unable to read loader metadata.");
  auto value = json::parse_value(bytes);
  if (!value) return error_from_message("Invalid loader metadata.");
  return std::move(*value);
}

Status run_loader_installer(const fs::path& java, const fs::path& installer, const fs::path& folder,
                            std::chrono::milliseconds limit) {
  const fs::path log = folder / "installer.log";
  if (auto created = platform::write_file(log, "", false); !created)
    return error_from_message("Unable to create installer log.");
  platform::ProcessOptions options;
  options.argv = {display_path(java), "-Djava.awt.headless=true", "-jar", display_path(installer), "--installClient",
                  display_path(folder)};
  options.working_folder = folder;
  options.output_file = log;
  // The kill with a negative process ID below relies on this: the child leads a group whose ID is
  // its own process ID, so the signal reaches the helpers and not the launcher.
  options.own_process_group = true;
  auto child = platform::start_process(options);
  if (!child) return error_from_message("Unable to start official loader installer.");

  const auto started = Clock::now();
  auto stop = [&] {
    (void)child->kill();
    (void)child->wait();
  };
  for (;;) {
    // Three outcomes: an error, an empty state while the child still runs, or the exit state once
    // it has ended.
    auto state = child->try_wait();
    if (!state) {
      stop();
      return error_from_message("Unable to check loader installer.");
    }
    if (*state) {
      // The installer's own helpers end with it: nothing of the group outlives the run.
      (void)::kill(-child->pid(), SIGKILL);
      if ((*state)->success()) return {};
      return error_from_message("Loader installation failed. Details: " + display_path(log));
    }
    // Reached only when the child was still running a moment ago, so an installer that finished
    // during the last sleep counts as finished even if the limit has passed meanwhile.
    if (Clock::now() - started > limit) {
      stop();
      return error_from_message("Loader installation timed out. Try again; completed files are cached.");
    }
    std::this_thread::sleep_for(kInstallerPoll);
  }
}

// Whole names are compared, case included. matches_instance refuses a profile whose main class is
// not listed, so a loader with a new entry class needs a new line here.
bool is_supported_main_class(std::string_view main_class) {
  return main_class == "cpw.mods.modlauncher.Launcher" || main_class == "net.neoforged.fml.startup.Client" ||
         main_class == "net.minecraft.launchwrapper.Launch" ||
         main_class == "net.minecraftforge.bootstrap.ForgeBootstrap" ||
         main_class == "cpw.mods.bootstraplauncher.BootstrapLauncher";
}

// For example "[a.b:c:1.0:client@zip]" loses its brackets, yields the extension "zip" and four
// parts, and becomes "a/b/c/1.0/c-1.0-client.zip". Without "@" the extension is "jar".
Result<std::string> maven_artifact_path(std::string_view coordinate) {
  while (!coordinate.empty() && (coordinate.front() == '[' || coordinate.front() == ']')) coordinate.remove_prefix(1);
  while (!coordinate.empty() && (coordinate.back() == '[' || coordinate.back() == ']')) coordinate.remove_suffix(1);
  std::string_view extension = "jar";
  // Cut off before the split at ":", or the extension would stay attached to the version or
  // classifier. The first "@" counts; a second one remains in the extension and fails the test for
  // letters and digits.
  if (const std::size_t at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  const auto parts = split(coordinate, ':');
  if (parts.size() != 3 && parts.size() != 4) return error_from_message(kInvalidArtifact);
  for (char c : extension)
    if (!is_ascii_alnum(c)) return error_from_message(kInvalidArtifact);
  for (std::string_view part : parts)
    if (!is_coordinate_part(part)) return error_from_message(kInvalidArtifact);
  std::string group(parts[0]);
  // Only dots in the group become folders; version "1.0" stays a single folder name.
  for (char& c : group)
    if (c == '.') c = '/';
  const std::string artifact(parts[1]);
  const std::string version(parts[2]);
  std::string path = group + "/" + artifact + "/" + version + "/" + artifact + "-" + version;
  if (parts.size() == 4) path += "-" + std::string(parts[3]);
  path += "." + std::string(extension);
  if (auto valid = validate_runtime_path(path); !valid) return valid.error();
  return path;
}

Result<std::vector<std::string>> substitute_loader_arguments(const json::Json& arguments, const fs::path& libraries,
                                                             std::string_view minecraft_version) {
  std::vector<std::string> out;
  if (!arguments.is_array()) return out;
  const std::string folder = display_path(libraries);
  const std::string separator(1, platform::kClassPathSeparator);
  auto take = [&](const json::Json& element) -> Status {
    if (!element.is_string()) return error_from_message("Invalid loader argument.");
    std::string text = element.get<std::string>();
    replace_all(text, "${version_name}", minecraft_version);
    replace_all(text, "${library_directory}", folder);
    replace_all(text, "${classpath_separator}", separator);
    // A "${" that is still there belongs to a placeholder not handled here, and the list fails
    // rather than handing it to the game unreplaced. The explicit length 3 matters: the set starts
    // with a NUL, and without the length the view would be empty.
    if (text.find("${") != std::string::npos || text.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
      return error_from_message("Unsupported loader argument.");
    out.push_back(std::move(text));
    return {};
  };
  for (const json::Json* element : argument_elements(arguments))
    if (auto taken = take(*element); !taken) return taken.error();
  return out;
}

// One value that is not a text discards the whole record. An empty object gives an empty record,
// which verify_runtime_files then refuses.
std::optional<TextRecord> parse_optional_json(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  auto value = json::parse_value(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  TextRecord record;
  for (const auto& [key, member] : value->items()) {
    if (!member.is_string()) return std::nullopt;
    record[key] = member.get<std::string>();
  }
  return record;
}

// Each read failure becomes an empty optional, so callers cannot tell a missing file from an
// unreadable one and treat both as nothing stored.
std::optional<std::string> read_optional_file(const fs::path& path) {
  auto bytes = read_whole_file(path, kInstallerEntryLimit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool is_sha1_hex(std::string_view text) { return is_hex_text(text, 40); }

// Version and classifier are dropped, so "a.b:c:1.0" and "a.b:c:2.0" share the key "a.b:c" and can
// be matched as one library.
std::string library_key(std::string_view coordinate) {
  const auto parts = split(coordinate, ':');
  if (parts.size() < 2) return std::string(coordinate);
  return std::string(parts[0]) + ":" + std::string(parts[1]);
}

}  // namespace velmora
