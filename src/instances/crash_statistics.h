#pragma once
// Anonymous crash statistics: a small report of each classified crash (kind, software components
// and filtered stack frames; no ids, names or paths), posted to the Velmora service at most five
// times per launcher run, and only while anonymousStatistics is on in the settings file on disk.

#include "core/app_config.h"
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::string_view kCrashStatisticsPath = "/v1/crash-statistics";
inline constexpr unsigned kMaxCrashReportsPerRun = 5;

struct CrashStatistics {
  std::optional<std::int32_t> exitCode;
  std::string category;
  std::vector<std::string> components;
  std::vector<std::string> frames;
  std::string minecraftVersion;
  std::string runtime;
};

// The request body: compact JSON with schema 1, the build number and the fixed system name first.
std::string write_crash_statistics(const CrashStatistics& report);

// Reads the settings file on disk: "anonymousStatistics" absent or true gives true; an unreadable
// file, invalid JSON, a top-level value that is not an object or a non-boolean value gives false.
bool crash_statistics_enabled(const std::filesystem::path& settings_file);

// Builds the report of one crash from its statistics text (no network work).
CrashStatistics build_crash_statistics(std::optional<std::int32_t> exit_code, std::string_view text,
                                       std::string_view minecraft_version, std::string_view runtime);

// At most 24 Java and native stack frames of allowed packages and modules, in text order.
std::vector<std::string> extract_crash_frames(std::string_view text);

// When enabled and fewer than five reports left in this run, builds the report and posts it from a
// detached task; returns at once and never fails.
void report_crash_statistics(const std::filesystem::path& settings_file, std::optional<std::int32_t> exit_code,
                             std::string_view text, std::string_view minecraft_version, std::string_view runtime);

// Posts one report (8 s limit, no redirects, no user agent) unless statistics were switched off in
// the meantime; the answer is dropped.
void upload_crash_statistics(const std::filesystem::path& settings_file, const CrashStatistics& report);

// The number of reports reserved in this run.
std::atomic<unsigned>& crash_reports_sent();

}  // namespace velmora
