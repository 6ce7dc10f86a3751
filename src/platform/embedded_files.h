#pragma once
// The front-end files compiled into the program (generated at build time from the front end's
// build output): each body brotli-compressed, decompressed each time it is served.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct EmbeddedFile {
  std::string_view path;          // below the output folder, with a leading "/": "/index.html"
  std::string_view content_type;  // chosen from the file name's extension
  const unsigned char* compressed;  // brotli; files with equal bytes share one body
  std::size_t compressed_size;
  std::size_t size;  // of the decompressed bytes

  std::string_view compressed_bytes() const { return {reinterpret_cast<const char*>(compressed), compressed_size}; }
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// 'sha256-<base64>' (single quotes included) of every script file, computed by the build.
std::span<const std::string_view> embedded_script_hash_list();

// The file with exactly this path (case-sensitive), or null.
const EmbeddedFile* find_embedded_file(std::string_view path);

// The file's bytes; empty when the stored body does not decompress to its recorded size.
std::string embedded_file_bytes(const EmbeddedFile& file);

}  // namespace velmora
