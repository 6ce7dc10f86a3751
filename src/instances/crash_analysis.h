#pragma once
// Explaining a game that ended with a nonzero exit code: one fixed message chosen from the end of
// its console log, kept in velmora-last-crash.json and in the recent crash list; the console log
// and the newest fresh crash files also feed the anonymous crash statistics.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/running_client.h"

namespace velmora {

inline constexpr std::string_view kLastCrashFile = "velmora-last-crash.json";
inline constexpr std::string_view kOutOfMemoryMessage =
    "Java ran out of memory. Increase this instance's RAM if sufficient system memory is available.";

// The user message for a crash with this console log tail.
std::string crash_message(std::optional<std::int32_t> exit_code, std::string_view log_text);

// Classifies one crash: statistics, velmora-last-crash.json, recent crash list. Never fails.
void analyse_crash(const std::string& instance_id, std::optional<std::int32_t> exit_code,
                   const std::filesystem::path& instance_folder, const std::filesystem::path& settings_file,
                   const std::string& minecraft_version, const std::string& runtime);

// The end handler of every game this launcher starts: scrubs the access token from the JVM's
// fatal-error log, then classifies a nonzero exit (a signal death counts as 128 + signal).
void handle_client_end(Store& store, const RunningClient& client, const platform::ExitStatus& status);

// Replaces every copy of `secret` in the JVM's fatal-error log hs_err_pid<pid>.log of the folder
// with "<redacted>". Nothing happens when there is no such plain file or no copy in it.
void scrub_fatal_error_log(const std::filesystem::path& instance_folder, long pid, std::string_view secret);

// A plain file (no link) named hs_err_pid*.log or crash-*.txt, written less than 120 s ago.
bool is_recent_crash_file(const std::filesystem::path& path);

// The newest recent crash file directly in the folder, if any.
std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& folder);

}  // namespace velmora
