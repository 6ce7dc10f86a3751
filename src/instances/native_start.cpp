/*
 * Checks a client build against its recorded digest, then launches it in the instance's own folder
 * and waits for the marker that shows it is running. The order matters: nothing in the instance
 * folder is touched until the jar has passed, and the folder must exist before the log in it is
 * truncated and handed to the new process. The first step that fails ends the start with its text,
 * and progress goes to the sink before the slow steps.
 */
#include "instances/native_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/file_read.h"

#include "util/hashing.h"

namespace velmora {
namespace {

constexpr std::size_t kHashBlock = 65536;
constexpr std::uint64_t kReportStep = 4 * 1024 * 1024;

// An empty sink is allowed and simply drops the report.
void report(const ProgressSink& progress, const std::string& id, const char* stage, const char* message,
            std::optional<std::uint64_t> completed = {}, std::optional<std::uint64_t> total = {}) {
  if (progress) progress(LaunchProgress{id, stage, message, completed, total});
}

// Hashes client.jar in 64 KiB blocks, reporting every 4 MiB, and compares it with the record.
Status verify_client_jar(const NativeStart& start, const ProgressSink& progress) {
  const std::string& id = start.profile.id;
  int fd = ::open((start.build.folder / "client.jar").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error_from_message("Client build is missing.");
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return error_from_message("Unable to verify client build.");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  report(progress, id, "verifying", "Verifying native client", 0, size);

  Sha256State digest;
  // When the digest state tests false the loop is skipped, the value stays empty and the start
  // ends as unable to verify.
  bool ok = static_cast<bool>(digest);
  std::vector<char> block(kHashBlock);
  std::uint64_t done = 0;
  std::uint64_t next_report = 0;
  while (ok) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
    // The first block reports at once because next_report starts at 0. After its 65536 bytes the
    // next report is due at 65536 + 4194304 = 4259840. The comparison with size makes the final
    // block report as well, however few bytes came since the last one.
    if (done >= next_report || done == size) {
      report(progress, id, "verifying", "Verifying native client", done, size);
      next_report = done + kReportStep;
    }
  }
  ::close(fd);
  // A read error and an empty digest both end as unable to verify, which keeps them apart from a
  // digest that was computed and differs.
  const std::string value = ok ? digest.hex() : std::string();
  if (value.empty()) return error_from_message("Unable to verify client build.");
  if (value != start.build.sha256)
    return error_from_message("Client build verification failed. Restage the native runtime.");
  return {};
}

}  // namespace

// Java hands everything after the main class to the program, so JVM options must stay before
// build.mainClass and game arguments after it. The class path entries are joined as stored, which
// means they resolve only when the process runs in the build folder.
std::vector<std::string> native_jvm_arguments(const Profile& profile, const NativeBuild& build,
                                              const std::filesystem::path& instance_folder,
                                              const Settings& settings, const MinecraftSession& session) {
  std::string classpath;
  for (std::size_t i = 0; i < build.classpath.size(); ++i) {
    if (i > 0) classpath += platform::kClassPathSeparator;
    classpath += build.classpath[i];
  }
  std::vector<std::string> args = {
      "-Xmx" + std::to_string(profile.memory) + "G",
      "-Dfile.encoding=UTF-8",
      std::string("-Dvelmora.allowMultipleInstances=") + (settings.allowMultipleInstances ? "true" : "false"),
      "-cp",
      classpath,
      build.mainClass,
      "--username", session.name,
      "--version", profile.version,
      "--gameDir", instance_folder.string(),
      "--assetsDir", (build.folder / "assets").string(),
      "--assetIndex", build.assetIndex,
      // The game reads its access token from its arguments only.
      "--accessToken", session.token,
      "--width", std::to_string(settings.gameWidth),
      "--height", std::to_string(settings.gameHeight),
  };
  if (settings.gameFullscreen) args.push_back("--fullscreen");
  for (const char* tail : {"--uuid", session.uuid.c_str(), "--userType", "msa"}) args.emplace_back(tail);
  return args;
}

Result<RunningClient> start_native_client(const NativeStart& start, const ProgressSink& progress, ReadyWait wait) {
  const std::string& id = start.profile.id;
  if (auto verified = verify_client_jar(start, progress); !verified) return verified.error();

  const auto instance = start.dataFolder / "instances" / id;
  std::error_code ec;
  platform::create_private_directories(instance, ec);
  if (ec) return error_from_message(io_error_text(ec.value()));
  report(progress, id, "preparing", "Preparing game folder");

  const auto marker = ready_marker_path(instance);
  const auto log = instance / "launcher.log";
  if (auto truncated = truncate_console_log(log); !truncated) return truncated.error();

  platform::ProcessOptions options;
  // The JVM replaces %p with its process id, so a fatal-error log lands in the instance folder and
  // not in the working folder. These options go before the rest because the rest contains the main
  // class.
  options.argv = {start.java.string(), "-XX:ErrorFile=" + (instance / "hs_err_pid%p.log").string(),
                  "-Dvelmora.launcherReady=" + marker.string()};
  for (auto& arg : native_jvm_arguments(start.profile, start.build, instance, start.settings, start.session))
    options.argv.push_back(std::move(arg));
  // Needed by the relative class path entries. The game still keeps its files in the instance
  // folder through --gameDir.
  options.working_folder = start.build.folder;
  options.output_file = log;
  report(progress, id, "starting", "Starting Java and acquiring instance lock");

  auto child = platform::start_process(options);
  if (!child) return error_from_message("Unable to start the bundled Java runtime.");
  auto process = std::make_shared<platform::ChildProcess>(std::move(*child));

  // The token goes along with the process because the running client's record keeps it for
  // scrubbing the fatal-error log later.
  return await_ready_marker(std::move(process), marker, id, start.session.token, wait,
                            ReadyTexts{"Unable to check client launch.", kClientCouldNotStart, kClientDidNotConfirm});
}

}  // namespace velmora
