#pragma once
// A built package read by PackageStream as a download would hand it over, in pieces of `piece`
// bytes.

#include <algorithm>
#include <string>
#include <string_view>

#include "community/package_stream.h"
#include "support/cosmetic_packages.h"

namespace velmora::test {

inline Result<json::WrittenText> read_while_arriving(const BuiltPackage& package, std::size_t piece, unsigned workers) {
  PackageStream stream(package.record, package.file.size(), workers);
  const std::string_view file = package.file;
  for (std::size_t at = 0; at < file.size(); at += piece) {
    if (!stream.take(file.substr(at, piece))) return error_from_message("over capacity");
  }
  return stream.finish();
}

// The text of a result, or its failure's text.
inline std::string text_of(const Result<json::WrittenText>& result) {
  return result ? std::string(result->text()) : result.error().message;
}

}  // namespace velmora::test
