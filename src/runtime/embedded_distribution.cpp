// The embedded distribution texts, pulled in by the assembler so their bytes stay exactly those
// of the source files (the manifest's bytes identify the release).
#include "runtime/distribution.h"

#ifndef VELMORA_RUNTIME_DATA_DIR
#error "VELMORA_RUNTIME_DATA_DIR must name the folder of the embedded distribution files"
#endif

__asm__(".section .rodata\n.balign 16\nvelmora_distribution_manifest:\n.incbin \"" VELMORA_RUNTIME_DATA_DIR
        "/distribution_manifest.json\"\nvelmora_distribution_manifest_end:\n"
        ".balign 16\nvelmora_pinned_releases:\n.incbin \"" VELMORA_RUNTIME_DATA_DIR
        "/pinned_releases.json\"\nvelmora_pinned_releases_end:\n.previous\n");
extern "C" const char velmora_distribution_manifest[] __asm__("velmora_distribution_manifest");
extern "C" const char velmora_distribution_manifest_end[] __asm__("velmora_distribution_manifest_end");
extern "C" const char velmora_pinned_releases[] __asm__("velmora_pinned_releases");
extern "C" const char velmora_pinned_releases_end[] __asm__("velmora_pinned_releases_end");

namespace velmora {

std::string_view embedded_manifest_bytes() {
  return {velmora_distribution_manifest,
          static_cast<size_t>(velmora_distribution_manifest_end - velmora_distribution_manifest)};
}

std::string_view embedded_pinned_releases_bytes() {
  return {velmora_pinned_releases, static_cast<size_t>(velmora_pinned_releases_end - velmora_pinned_releases)};
}

}  // namespace velmora
