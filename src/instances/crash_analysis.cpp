/*
 * Reacts to the end of a game: it removes the access token from the JVM's fatal-error log and,
 * after a failed exit, chooses an explanation for the user. handle_client_end scrubs first and
 * then calls analyse_crash, which reads the console log and fresh crash reports, hands them to the
 * statistics and stores one record on disk and in the recent list. The order matters, because the
 * reports come from the folder that was just scrubbed. A missing log still gives a record.
 */
#include "instances/crash_analysis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/store.h"
#include "instances/crash_statistics.h"
#include "instances/log_text.h"
#include "instances/recent_crashes.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/json_write.h"

namespace velmora {

constexpr std::size_t kMaxFatalErrorLog = 64 * 1024 * 1024;
namespace {

constexpr std::size_t kCrashTextLimit = 65536;
// The unsigned code does not fit a signed 32-bit value; the cast gives -1073741819, the form in
// which the exit code is compared.
constexpr std::int32_t kAccessViolation = static_cast<std::int32_t>(0xC0000005u);
constexpr std::int64_t kRecentNanoseconds = 120'000'000'000;

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The last-write time of a recent crash file, nothing for any other entry.
std::optional<std::int64_t> recent_crash_time(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string_view n = name;
  bool named = (n.starts_with("hs_err_pid") && n.ends_with(".log")) || (n.starts_with("crash-") && n.ends_with(".txt"));
  if (!named) return std::nullopt;
  struct stat info {};
  // lstat looks at the entry itself, so a link with a matching name is refused, as is a folder.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t age = nanoseconds(now) - nanoseconds(info.st_mtim);
  // A time in the future gives a negative age and is refused; an age of 119 s passes, exactly 120
  // s does not.
  if (age < 0 || age >= kRecentNanoseconds) return std::nullopt;
  return nanoseconds(info.st_mtim);
}

std::string pretty_record(const CrashRecord& record) {
  const std::string code = record.exitCode ? std::to_string(*record.exitCode) : "null";
  return "{\n  \"id\": " + json::decimal_u128(record.id) + ",\n  \"instanceId\": " +
         json::to_compact(json::OrderedJson(record.instanceId)) + ",\n  \"exitCode\": " + code +
         ",\n  \"message\": " + json::to_compact(json::OrderedJson(record.message)) + "\n}";
}

// A plain whole-file write that never follows a link planted in the instance folder.
void write_last_crash(const std::filesystem::path& path, const std::string& text) {
  int fd;
  do {
    // O_NONBLOCK makes the open of a pipe without a reader fail instead of waiting, and O_TRUNC
    // keeps the tail of a longer earlier record from staying behind.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  (void)platform::write_all(fd, text);
  ::close(fd);
}

unsigned __int128 milliseconds_since_1970() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

// The first match wins, so the order decides. Memory exhaustion beats the exit code, and the exit
// code beats the graphics markers: -1073741819 with VK_ERROR_DEVICE_LOST in the log gives the
// access violation text, while the statistics file that case under graphics_device_lost.
std::string crash_message(std::optional<std::int32_t> exit_code, std::string_view log) {
  if (contains(log, "OutOfMemoryError")) return std::string(kOutOfMemoryMessage);
  if (exit_code && *exit_code == kAccessViolation)
    return "A native access violation stopped Minecraft (0xC0000005). Java itself, a graphics driver or a native mod "
           "may be involved; this exit code alone does not identify the cause. Check launcher.log, hs_err_pid*.log "
           "and crash-reports in this instance's folder. Repairing the runtime or updating an affected driver may "
           "help once the failing component is identified.";
  if (contains(log, "VK_ERROR_DEVICE_LOST") || contains(log, "EXCEPTION_ACCESS_VIOLATION"))
    return "The graphics driver or native runtime failed. Check the crash report; updating the graphics driver or "
           "trying OpenGL may help.";
  if (contains(log, "Incompatible mods found") || contains(log, "Mod resolution encountered an incompatible mod set"))
    return "Installed mods are incompatible. Check their Minecraft version and required dependencies.";
  return "Minecraft exited unexpectedly. The exit code alone does not identify the cause. Open this instance's "
         "folder and inspect launcher.log and crash-reports.";
}

bool is_recent_crash_file(const std::filesystem::path& path) { return recent_crash_time(path).has_value(); }

// A folder that cannot be opened sets ec and ends the loop at once, giving nothing; an error
// midway keeps the newest file found so far.
std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> newest;
  std::int64_t newest_time = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    auto time = recent_crash_time(it->path());
    // Strictly newer only: among equal times the first listed stays.
    if (time && (!newest || *time > newest_time)) {
      newest = it->path();
      newest_time = *time;
    }
  }
  return newest;
}

void analyse_crash(const std::string& instance_id, std::optional<std::int32_t> exit_code,
                   const std::filesystem::path& instance_folder, const std::filesystem::path& settings_file,
                   const std::string& minecraft_version, const std::string& runtime) {
  // A log that cannot be read counts as empty text. The cut may fall inside a character, which the
  // lossy decoding tolerates.
  const std::string log = decode_utf8_lossy(read_file_tail(instance_folder / "launcher.log", kCrashTextLimit).value_or(""));

  // The statistics get the log plus the head of the newest report of each folder; the user's
  // message below rests on the log alone.
  std::string statistics_text = log;
  for (const auto& folder : {instance_folder, instance_folder / "crash-reports"}) {
    auto report = newest_crash_report(folder);
    if (!report) continue;
    auto head = read_file_head(*report, kCrashTextLimit);
    if (!head) continue;
    // The line break keeps the last log line apart from the first report line, since frames are
    // found line by line.
    statistics_text += '\n';
    statistics_text += decode_utf8_lossy(*head);
  }
  report_crash_statistics(settings_file, exit_code, statistics_text, minecraft_version, runtime);

  CrashRecord record{milliseconds_since_1970(), instance_id, exit_code, crash_message(exit_code, log)};
  write_last_crash(instance_folder / kLastCrashFile, pretty_record(record));
  // The record is moved away here, so the file has to be written before.
  add_recent_crash(std::move(record));
}

void scrub_fatal_error_log(const std::filesystem::path& instance_folder, long pid, std::string_view secret) {
  // An empty secret would match at each position and the replacing loop would never end.
  if (secret.empty()) return;
  const auto log = instance_folder / ("hs_err_pid" + std::to_string(pid) + ".log");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(log, ec))) return;
  auto text = read_file_head(log, kMaxFatalErrorLog);
  if (!text || text->find(secret) == std::string::npos) return;
  for (auto at = text->find(secret); at != std::string::npos; at = text->find(secret, at))
    text->replace(at, secret.size(), "<redacted>");
  (void)write_file_atomically(log, *text);
}

void handle_client_end(Store& store, const RunningClient& client, const platform::ExitStatus& status) {
  auto data = store.data_folder();
  if (!data) return;
  const auto folder = *data / "instances" / client.instanceId;
  // This runs before the success test, so a game that ended normally is scrubbed too.
  if (client.process) scrub_fatal_error_log(folder, client.process->pid(), client.accessToken);
  if (status.success()) return;
  std::string version = "unknown";
  std::string runtime = "unknown";
  // Busy settings or a profile that is no longer listed leave both values at "unknown"; the crash
  // is still analysed.
  if (auto settings = store.settings.lock()) {
    for (const Profile& profile : (**settings).profiles) {
      if (profile.id != client.instanceId) continue;
      version = profile.version;
      runtime = profile.runtime;
      break;
    }
  }
  // A signal death counts as a crash too, with the shell's code 128 + signal.
  const std::int32_t code = status.signaled ? 128 + status.code : status.code;
  analyse_crash(client.instanceId, code, folder, store.settings_path, version, runtime);
}

}  // namespace velmora
