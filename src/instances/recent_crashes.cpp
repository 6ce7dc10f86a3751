/*
 * Keeps one bounded crash list for the whole process, created on first use and reached only under
 * its lock, both to append and to copy out.
 */
#include "instances/recent_crashes.h"

#include "util/guarded.h"

namespace velmora {
namespace {

Guarded<std::vector<CrashRecord>>& crash_list() {
  static Guarded<std::vector<CrashRecord>> list;
  return list;
}

}  // namespace

void add_recent_crash(CrashRecord record) {
  auto access = crash_list().lock();
  if (!access) return;
  auto& list = **access;
  // With 16 records held, 16 - 16 + 1 = 1 goes from the front, so the append ends at 16 again.
  if (list.size() >= kMaxRecentCrashes) list.erase(list.begin(), list.begin() + (list.size() - kMaxRecentCrashes + 1));
  list.push_back(std::move(record));
}

std::vector<CrashRecord> recent_crash_records() {
  auto access = crash_list().lock();
  if (!access) return {};
  return **access;
}

}  // namespace velmora
