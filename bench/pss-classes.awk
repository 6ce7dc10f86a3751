# Sums the Pss of /proc/<pid>/smaps files by the kind of mapping, for bench/startup-bench.sh:
#   awk -f bench/pss-classes.awk /proc/<pid>/smaps ...
# prints one line "class=N.NMB ..." with the classes in falling order (under 0.5 MB left out).
# Classes: llvm (libLLVM), webkit (libwebkit2gtk, libjavascriptcoregtk), gl (Mesa drivers and
# their memfd/dri buffers), icu (libicudata), other-libs (every other shared object), program (the
# launcher's own executable and its window module, the floor's program), fonts, caches
# (fontconfig and mesa shader caches), shm (shared memory between the processes), heap (brk),
# stack, anon (anonymous mappings: malloc arenas, the script heap, decoded pictures, GL buffers),
# other.
function classify(name) {
  if (name == "") return "anon"
  if (name == "[heap]") return "heap"
  if (name ~ /^\[stack/) return "stack"
  if (name ~ /^\[anon:/) return "anon"
  if (name ~ /^\[/) return "other"
  if (name ~ /libLLVM/) return "llvm"
  if (name ~ /libwebkit2gtk|libjavascriptcoregtk|WebKit(Web|Network)Process/) return "webkit"
  if (name ~ /libicudata/) return "icu"
  if (name ~ /dri|libgallium|libEGL_mesa|libGLX_mesa|libglapi|mesa|\/dev\/dri|libgbm/) return "gl"
  if (name ~ /velmora|startup-floor/) return "program"
  if (name ~ /\.(ttf|otf|ttc|pfb|woff2?)( |$)/) return "fonts"
  if (name ~ /fontconfig|\.cache-/) return "caches"
  if (name ~ /^\/memfd:|^\/dev\/shm|SYSV/) return "shm"
  if (name ~ /\.so/) return "other-libs"
  return "other"
}
/^[0-9a-f]+-[0-9a-f]+ / {
  name = ""
  for (i = 6; i <= NF; i++) name = name (i > 6 ? " " : "") $i
  class = classify(name)
  next
}
/^Pss:/ { kb[class] += $2 }
END {
  n = 0
  for (c in kb) if (kb[c] >= 512) order[++n] = c
  for (i = 1; i <= n; i++)
    for (j = i + 1; j <= n; j++)
      if (kb[order[j]] > kb[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
  line = ""
  for (i = 1; i <= n; i++) line = line sprintf("%s%s=%.1fMB", (i > 1 ? " " : ""), order[i], kb[order[i]] / 1024)
  print line
}
