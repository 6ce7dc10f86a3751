#include "instances/crash_record.h"

#include "util/json_write.h"

namespace velmora {

std::string write_crash_record(const CrashRecord& record) {
  // The id may exceed 64 bits, which a JSON value cannot hold: write it as text in front of the rest.
  const json::OrderedJson rest = {
      {"instanceId", record.instanceId},
      {"exitCode", record.exitCode ? json::OrderedJson(*record.exitCode) : json::OrderedJson(nullptr)},
      {"message", record.message},
  };
  return "{\"id\":" + json::decimal_u128(record.id) + "," + json::to_compact(rest).substr(1);
}

std::string write_crash_records(const std::vector<CrashRecord>& records) {
  std::string text = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    text += write_crash_record(records[i]);
  }
  return text + "]";
}

}  // namespace velmora
