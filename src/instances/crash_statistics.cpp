/*
 * Reduces a crash to a small report and posts it in the background. report_crash_statistics checks
 * the setting, reserves one of this run's slots in a shared atomic counter, builds the report and
 * starts a detached task; that task runs upload_crash_statistics, which checks the setting again
 * before sending. Only selected parts of the text go into the report: fixed category and component
 * names, and stack frames that java_frame or native_frame rebuild from parts they have checked.
 */
#include "instances/crash_statistics.h"

#include <array>

#include "core/async_runtime.h"
#include "instances/log_text.h"
#include "core/runtime_kind.h"
#include "net/http_client.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::uint64_t kBuildNumber = 2026102605;
constexpr std::size_t kMaxFrames = 24;
constexpr std::int32_t kAccessViolation = static_cast<std::int32_t>(0xC0000005u);
constexpr std::size_t kSettingsReadLimit = 16 * 1024 * 1024;

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

bool starts_with_any(std::string_view text, const auto& prefixes) {
  for (std::string_view p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first match wins, in an order that differs from crash_message: a lost graphics device is
// named before the exit code is looked at. The text holds crash reports as well as the log, so a
// marker in either counts.
std::string category_of(std::optional<std::int32_t> exit_code, std::string_view text) {
  if (contains(text, "OutOfMemoryError")) return "out_of_memory";
  if (contains(text, "VK_ERROR_DEVICE_LOST")) return "graphics_device_lost";
  if (exit_code && *exit_code == kAccessViolation) return "native_access_violation";
  if (contains(text, "EXCEPTION_ACCESS_VIOLATION")) return "native_access_violation";
  if (contains(text, "Incompatible mods found") || contains(text, "Mod resolution encountered an incompatible mod set"))
    return "incompatible_mods";
  if (contains(text, "MixinApplyError") || contains(text, "MixinTransformerError")) return "mixin_failure";
  return "unexpected_exit";
}

std::vector<std::string> components_of(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kComponents = {{
      {"jvm.dll", "jvm"},
      {"org.lwjgl.", "lwjgl"},
      {"net.caffeinemc.mods.sodium.", "sodium"},
      {"net.irisshaders.", "iris"},
      {"eu.velmora.", "velmora"},
      {"net.minecraft.", "minecraft"},
      {"org.spongepowered.asm.mixin.", "mixin"},
  }};
  std::vector<std::string> out;
  // Names come out in table order and at most once, wherever the markers stand: a text with
  // org.lwjgl. before jvm.dll gives jvm, lwjgl.
  for (const auto& [marker, name] : kComponents) {
    if (contains(text, marker)) out.emplace_back(name);
  }
  return out;
}

// Only digits and dots pass, so 1.20.1 is kept while 24w14a or 1.21-pre1 becomes "unknown".
std::string version_of(std::string_view version) {
  if (version.empty() || count_scalar_values(version) > 24) return "unknown";
  for (char c : version) {
    if (!((c >= '0' && c <= '9') || c == '.')) return "unknown";
  }
  return std::string(version);
}

std::optional<std::string> java_frame(std::string_view rest) {
  static constexpr std::array<std::string_view, 9> kPackages = {
      "net.minecraft.", "eu.velmora.", "java.", "javax.", "org.lwjgl.", "org.spongepowered.asm.mixin.",
      "net.caffeinemc.mods.sodium.", "net.irisshaders.", "net.fabricmc."};
  std::string_view body = rest.substr(3);
  auto open = body.find('(');
  // The closing bracket must be the last character, so a line with a trailing note such as a jar
  // name is refused whole.
  if (open == std::string_view::npos || open + 1 >= body.size() || !body.ends_with(')')) return std::nullopt;
  std::string_view method = body.substr(0, open);
  if (method.size() > 220 || !starts_with_any(method, kPackages)) return std::nullopt;
  for (char c : method) {
    if (!is_ascii_alnum(c) && c != '$' && c != '.' && c != '<' && c != '>' && c != '_') return std::nullopt;
  }
  std::string_view location = body.substr(open + 1, body.size() - open - 2);
  if (location != "Unknown Source" && location != "Native Method") {
    auto colon = location.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view file = location.substr(0, colon);
    std::string_view line = location.substr(colon + 1);
    if (file.size() < 5 || file.size() > 100 || !file.ends_with(".java")) return std::nullopt;
    for (char c : file) {
      if (!is_ascii_alnum(c) && c != '$' && c != '.' && c != '_') return std::nullopt;
    }
    if (line.size() > 7) return std::nullopt;
    for (char c : line) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  return std::string(method) + "(" + std::string(location) + ")";
}

std::optional<std::string> native_frame(std::string_view rest) {
  static constexpr std::array<std::string_view, 8> kModules = {"jvm.dll",      "java.dll",     "lwjgl.dll",
                                                               "nvoglv64.dll", "atio6axx.dll", "ig9icd64.dll",
                                                               "vulkan-1.dll", "lwjgl_opengl.dll"};
  // The substr calls below need at least four characters; substr(4) on a shorter view would throw.
  if (rest.size() <= 3) return std::nullopt;
  if (!(rest[0] == 'C' || rest[0] == 'V' || rest[0] == 'v') || rest.substr(1, 3) != "  [") return std::nullopt;
  std::string_view inside = rest.substr(4);
  // "C  [jvm.dll+0x1a2b]  name" is cut to jvm.dll+0x1a2b, so a symbol name after the bracket does
  // not get into the report. Without a closing bracket the rest of the line is taken and has to
  // pass the same checks.
  inside = inside.substr(0, inside.find(']'));
  auto plus = inside.find("+0x");
  if (plus == std::string_view::npos) return std::nullopt;
  std::string_view module = inside.substr(0, plus);
  std::string_view offset = inside.substr(plus + 3);
  bool allowed = false;
  for (std::string_view m : kModules) allowed = allowed || module == m;
  if (!allowed || offset.empty() || offset.size() > 16) return std::nullopt;
  for (char c : offset) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return std::string(module) + "+0x" + std::string(offset);
}

std::optional<std::string> frame_of_line(std::string_view line) {
  std::string trimmed = trim_unicode_whitespace(line);
  // rest is a view into trimmed, which must outlive it. The JVM puts "# " before the summary lines
  // of its fatal-error log; with that removed, "# C  [jvm.dll+0x1a2b]" is read like an ordinary
  // frame.
  std::string_view rest = trimmed;
  while (rest.starts_with("# ")) rest.remove_prefix(2);
  if (count_scalar_values(rest) < 3) return std::nullopt;
  if (rest.starts_with("at ")) return java_frame(rest);
  return native_frame(rest);
}

}  // namespace

// One counter serves the whole process. Nothing here lowers it, so a slot stays used when the
// upload fails or the setting is switched off in between.
std::atomic<unsigned>& crash_reports_sent() {
  static std::atomic<unsigned> count{0};
  return count;
}

std::string write_crash_statistics(const CrashStatistics& report) {
  json::OrderedJson body = json::OrderedJson::object();
  body["schema"] = 1;
  body["build"] = kBuildNumber;
  body["os"] = "windows";
  body["exitCode"] = report.exitCode ? json::OrderedJson(*report.exitCode) : json::OrderedJson(nullptr);
  body["category"] = report.category;
  body["components"] = report.components;
  body["frames"] = report.frames;
  body["minecraftVersion"] = report.minecraftVersion;
  body["runtime"] = report.runtime;
  return json::to_compact(body);
}

bool crash_statistics_enabled(const std::filesystem::path& settings_file) {
  // The file is read again on each call, so a change saved between the two checks of a report
  // takes effect.
  auto bytes = read_file_head(settings_file, kSettingsReadLimit);
  if (!bytes) return false;
  auto value = json::parse_value(*bytes);
  if (!value || !value->is_object()) return false;
  auto it = value->find("anonymousStatistics");
  if (it == value->end()) return true;
  return it->is_boolean() && it->get<bool>();
}

// The limit runs over the whole text; analyse_crash puts the console log first, so a log with 24
// accepted frames leaves no room for those of the crash reports.
std::vector<std::string> extract_crash_frames(std::string_view text) {
  std::vector<std::string> frames;
  while (!text.empty() && frames.size() < kMaxFrames) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto frame = frame_of_line(line)) frames.push_back(std::move(*frame));
  }
  return frames;
}

CrashStatistics build_crash_statistics(std::optional<std::int32_t> exit_code, std::string_view text,
                                       std::string_view minecraft_version, std::string_view runtime) {
  CrashStatistics report;
  report.exitCode = exit_code;
  report.category = category_of(exit_code, text);
  report.components = components_of(text);
  report.minecraftVersion = version_of(minecraft_version);
  report.runtime = is_known_runtime(runtime) ? std::string(runtime) : "unknown";
  report.frames = extract_crash_frames(text);
  return report;
}

void report_crash_statistics(const std::filesystem::path& settings_file, std::optional<std::int32_t> exit_code,
                             std::string_view text, std::string_view minecraft_version, std::string_view runtime) {
  if (!crash_statistics_enabled(settings_file)) return;
  auto& sent = crash_reports_sent();
  unsigned count = sent.load();
  // A failed exchange loads the current value into count, and the limit is tested again. Of two
  // threads that both see 4, one stores 5 and the other then reads 5 and returns.
  do {
    if (count >= kMaxCrashReportsPerRun) return;
  } while (!sent.compare_exchange_weak(count, count + 1));
  // The report is built before the task starts because text is only a view of the caller's string;
  // the task owns its report and path.
  CrashStatistics report = build_crash_statistics(exit_code, text, minecraft_version, runtime);
  spawn([settings_file, report = std::move(report)] { upload_crash_statistics(settings_file, report); });
}

void upload_crash_statistics(const std::filesystem::path& settings_file, const CrashStatistics& report) {
  try {
    net::ClientOptions options;
    options.timeout = std::chrono::seconds(8);
    // Without redirects the body goes to the address built below and to no other.
    options.follow_redirects = false;
    net::HttpClient client(options);
    if (!crash_statistics_enabled(settings_file)) return;
    net::Request request;
    request.method = net::Method::Post;
    request.url = std::string(kVelmoraServiceBase) + std::string(kCrashStatisticsPath);
    request.body = write_crash_statistics(report);
    request.content_type = "application/json";
    (void)client.send(request);
  } catch (...) {
    // A report that cannot be sent is lost without a trace.
  }
}

}  // namespace velmora
