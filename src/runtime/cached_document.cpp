/*
 * Serves a JSON document from its cached file, or fetches and stores it again when that copy is
 * missing, malformed or refused by the check.
 */
#include "runtime/cached_document.h"

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "util/json_parse.h"

namespace velmora {

Result<json::Json> load_cached_document(const CachedDocument& document) {
  auto stored = read_whole_file(document.file);
  // Only a missing file leads on to the fetch; other read errors end here.
  if (!stored && stored.error() != FileReadError::missing) return error_from_message(document.unreadable);
  if (stored) {
    if (auto value = json::parse_value(*stored); value && document.check(*value)) return std::move(*value);
  }
  auto body = document.fetch();
  if (!body) return body.error();
  auto value = json::parse_value(*body);
  if (!value) return error_from_message(document.invalid);
  if (auto usable = document.check(*value); !usable) return usable.error();
  // Stores the fetched bytes as they came. A failed write fails the whole call, although the value
  // is usable.
  if (auto written = write_file_atomically(document.file, *body); !written) return written.error();
  return std::move(*value);
}

Result<platform::FileLock> take_cache_lock(const std::filesystem::path& file, std::string_view unable,
                                           std::string_view busy) {
  auto lock = platform::try_lock_file(file);
  if (!lock) return error_from_message(unable);
  // The outer result tells whether the attempt worked, the inner one whether the lock was
  // obtained.
  if (!*lock) return error_from_message(busy);
  return std::move(**lock);
}

}  // namespace velmora
