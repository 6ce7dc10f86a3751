// The UTF-8 check alone, apart from the rest of util/unicode: it needs only ICU's header macros,
// so a program that checks texts but never changes their case does not load the ICU library.

#include <cstdint>

#include <unicode/utf8.h>

#include "util/unicode.h"

namespace velmora {

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int64_t>(text.size());
  int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace velmora
