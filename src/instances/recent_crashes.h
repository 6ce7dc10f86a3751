#pragma once
// The process-wide list of the 16 most recent classified crashes, read by the state snapshot.

#include <vector>

#include "instances/crash_record.h"

namespace velmora {

inline constexpr std::size_t kMaxRecentCrashes = 16;

// Appends a record, dropping the oldest first when 16 are kept; nothing when the list is poisoned.
void add_recent_crash(CrashRecord record);
// A copy of the list, oldest first; empty when the list was left poisoned.
std::vector<CrashRecord> recent_crash_records();

}  // namespace velmora
