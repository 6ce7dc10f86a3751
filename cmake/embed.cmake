# Writes a C++ source holding the front end's table {path, content type, brotli body, size} and
# the script hashes, from the manifest the front-end build writes (web/build.mjs):
#   file<TAB>/path<TAB>content type<TAB>body file<TAB>size     one line per file
#   script-hash<TAB>'sha256-...'                               one line per script
# Called at build time: cmake -DMANIFEST=<manifest.tsv> -DOUT=<generated .cpp> -P embed.cmake
# The compressed bodies are pulled in by the assembler (.incbin), so they cost no C++ parsing;
# files with the same bytes share one body.

get_filename_component(folder "${MANIFEST}" DIRECTORY)
file(STRINGS "${MANIFEST}" lines)
set(bodies "")
set(table "")
set(hashes "")
set(files 0)
set(body_names "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 kind)
  if(kind STREQUAL "script-hash")
    list(GET fields 1 hash)
    string(APPEND hashes "    \"${hash}\",\n")
    continue()
  endif()
  list(GET fields 1 path)
  list(GET fields 2 type)
  list(GET fields 3 body)
  list(GET fields 4 size)
  if(path MATCHES "[\"\\\\]")
    message(FATAL_ERROR "front-end file name cannot be embedded: ${path}")
  endif()
  string(MAKE_C_IDENTIFIER "velmora_embedded_${body}" symbol)
  list(FIND body_names "${body}" seen)
  if(seen EQUAL -1)
    list(APPEND body_names "${body}")
    file(SIZE "${folder}/${body}" compressed_size)
    set(${symbol}_size ${compressed_size})
    string(APPEND bodies
      "__asm__(\".section .rodata\\n.balign 16\\n${symbol}:\\n.incbin \\\"${folder}/${body}\\\"\\n.previous\\n\");\n"
      "extern \"C\" const unsigned char ${symbol}[] __asm__(\"${symbol}\");\n")
  endif()
  string(APPEND table "    {\"${path}\", \"${type}\", ${symbol}, ${${symbol}_size}u, ${size}u},\n")
  math(EXPR files "${files} + 1")
endforeach()

set(text "// Generated from the front end's build output. Do not edit.\n#include \"platform/embedded_files.h\"\n\n")
string(APPEND text "${bodies}\nnamespace velmora {\n\nstd::span<const EmbeddedFile> embedded_files() {\n")
if(files EQUAL 0)
  string(APPEND text "  return {};\n")
else()
  string(APPEND text "  static const EmbeddedFile files[] = {\n${table}  };\n  return files;\n")
endif()
string(APPEND text "}\n\nstd::span<const std::string_view> embedded_script_hash_list() {\n")
if(hashes STREQUAL "")
  string(APPEND text "  return {};\n")
else()
  string(APPEND text "  static const std::string_view hashes[] = {\n${hashes}  };\n  return hashes;\n")
endif()
string(APPEND text "}\n\n}  // namespace velmora\n")
file(WRITE "${OUT}" "${text}")
