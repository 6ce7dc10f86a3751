#pragma once
// A classified crash of a game, as listed under `crashes` by the launcher state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct CrashRecord {
  unsigned __int128 id = 0;
  std::string instanceId;
  std::optional<std::int32_t> exitCode;  // written as null when absent
  std::string message;

  bool operator==(const CrashRecord&) const = default;
};

// Compact JSON: {"id":...,"instanceId":...,"exitCode":...,"message":...}, the id in full decimal.
std::string write_crash_record(const CrashRecord& record);
// Compact JSON array of the records in list order.
std::string write_crash_records(const std::vector<CrashRecord>& records);

}  // namespace velmora
