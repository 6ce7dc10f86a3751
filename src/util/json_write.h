#pragma once
// Writing JSON the one way every caller shares. Compact: no blanks, no line breaks. Pretty: one
// member per line, two spaces per level, `"key": value`, [] and {} when empty, line feeds only,
// nothing after the closing bracket. Texts are UTF-8 as they are (an ill-formed byte sequence
// becomes U+FFFD); control characters are \b \t \n \f \r or \u00xx. Floats are written in their
// shortest form that reads back the same.
//
// OrderedJson keeps keys in insertion order (records: declaration order); Json keeps them in
// ascending byte order (values assembled member by member).

#include <cstdint>
#include <string>

#include "util/json_answer.h"
#include "util/json_values.h"

namespace velmora::json {

std::string to_compact(const OrderedJson& value);
std::string to_pretty(const OrderedJson& value);
std::string to_compact(const Json& value);
std::string to_pretty(const Json& value);

// The compact text appended to `out`, which grows once: large answers (tens of megabytes of
// pictures) are written without copying them again.
void append_compact(std::string& out, const OrderedJson& value);
void append_compact(std::string& out, const Json& value);
// A command's answer: its written text as it is, or its value written.
void append_compact(std::string& out, const AnswerJson& answer);
std::string to_compact(const AnswerJson& answer);

// Bytes of the compact text, without writing it.
std::uint64_t compact_size(const OrderedJson& value);
std::uint64_t compact_size(const Json& value);

// A floating-point member: null when not finite.
OrderedJson float_or_null(double value);

// Plain decimal digits of an unsigned integer of up to 128 bits.
std::string decimal_u128(unsigned __int128 value);

}  // namespace velmora::json
