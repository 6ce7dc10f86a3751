#pragma once
// The front-end files compiled into the program (generated at build time from dist/).

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora {

struct EmbeddedFile {
  std::string_view path;          // below dist/, with a leading "/": "/index.html", "/assets/main.js"
  std::string_view content_type;  // chosen from the file name's extension
  const unsigned char* data;
  std::size_t size;

  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// The file with exactly this path (case-sensitive), or null.
const EmbeddedFile* find_embedded_file(std::string_view path);

}  // namespace velmora
