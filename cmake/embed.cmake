# Writes a C++ source holding the front-end files as a table {path, content type, bytes}.
# Called at build time: cmake -DDIST=<dist folder> -DOUT=<generated .cpp> -DFILES=<a;b;...> -P embed.cmake
# The bytes are pulled in by the assembler (.incbin), so large pictures and music cost no
# C++ parsing; the build re-runs this script whenever a file changes, which recompiles the table.

function(velmora_content_type path out)
  string(TOLOWER "${path}" lower)
  get_filename_component(ext "${lower}" LAST_EXT)
  set(types
    ".html=text/html" ".js=text/javascript" ".mjs=text/javascript"
    ".css=text/css" ".json=application/json" ".svg=image/svg+xml" ".png=image/png"
    ".jpg=image/jpeg" ".jpeg=image/jpeg" ".gif=image/gif" ".webp=image/webp" ".ico=image/x-icon"
    ".ttf=font/ttf" ".otf=font/otf" ".woff=font/woff" ".woff2=font/woff2" ".ogg=audio/ogg"
    ".txt=text/plain")
  set(result "application/octet-stream")
  foreach(entry IN LISTS types)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} key)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 value)
    if(ext STREQUAL key)
      set(result "${value}")
      break()
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(body "")
set(table "")
set(index 0)
list(SORT FILES)
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH rel "${DIST}" "${file}")
  if(rel MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "front-end file name cannot be embedded: ${rel}")
  endif()
  velmora_content_type("${rel}" type)
  file(SIZE "${file}" size)
  string(APPEND body
    "__asm__(\".section .rodata\\n.balign 16\\nvelmora_embedded_${index}:\\n.incbin \\\"${file}\\\"\\n.byte 0\\n.previous\\n\");\n"
    "extern \"C\" const unsigned char velmora_embedded_${index}[] __asm__(\"velmora_embedded_${index}\");\n")
  string(APPEND table "    {\"/${rel}\", \"${type}\", velmora_embedded_${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from the dist/ folder at build time. Do not edit.\n#include \"platform/embedded_files.h\"\n\n")
string(APPEND text "${body}\nnamespace velmora {\n\nstd::span<const EmbeddedFile> embedded_files() {\n")
if(index EQUAL 0)
  string(APPEND text "  return {};\n")
else()
  string(APPEND text "  static const EmbeddedFile files[] = {\n${table}  };\n  return files;\n")
endif()
string(APPEND text "}\n\n}  // namespace velmora\n")
file(WRITE "${OUT}" "${text}")
