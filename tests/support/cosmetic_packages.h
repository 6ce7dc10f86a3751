#pragma once
// Cosmetic packages ("VMCA0001") written at test time, with the catalogue record that goes with
// each: every entry a zlib stream sealed with AES-256-GCM under the record's key, the entry's
// nonce and the stored header as associated data.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/json_values.h"

namespace velmora::test {

struct PackageEntry {
  std::string name;
  std::string content;  // before compression
  int level = 6;        // zlib level of its stream
  bool raw = false;     // `content` is sealed as it is, not compressed first (rawSize: its length)
};

struct PackageSpec {
  json::OrderedJson id = "cape:aurora";
  std::string type = "cape";
  json::OrderedJson renderer = json::OrderedJson{{"fps", 10}, {"frames", 1}};
  json::OrderedJson asset_version = 1;
  std::vector<PackageEntry> entries;
  // Changes the header after its entries are laid out and before anything is sealed, so that
  // the changed header is what the payloads authenticate.
  std::function<void(json::OrderedJson& header)> edit_header;
  std::size_t gap = 0;  // unused bytes in front of every payload
};

struct BuiltPackage {
  std::string file;
  json::OrderedJson record;  // id, enabled, url, hash, type, renderer, assetVersion, key
  std::size_t header_length = 0;
  std::size_t payload_start = 0;  // 12 + header length
};

BuiltPackage build_package(const PackageSpec& spec);

// The record's hash recomputed after the test changed the file.
void rehash(BuiltPackage& package);

// The same PNG with a text chunk before its end chunk, so that the file is exactly `size` bytes
// (at least the PNG's size plus 16). With `noise` the text is bytes that do not compress.
std::string padded_png(const std::string& png, std::size_t size, bool noise = false);

// A zlib stream of `content` at `level`.
std::string zlib_stream(const std::string& content, int level = 6);

// The package address on the service host for an id ("cape:aurora" -> .../cosmetics/cape-aurora.vmca).
std::string package_url(const std::string& id);

}  // namespace velmora::test
