// Preloaded into a test's child process (LD_PRELOAD), fails every stat, lstat, open and opendir of
// one kind of path with a chosen errno, for paths whose names the test cannot know in advance (an
// import's staging folder is named after the moment it is made). A path fails when it contains
// VELMORA_FAIL_LOOKS_IN and ends with VELMORA_FAIL_LOOKS_END, with no "/" between the two; the
// errno is VELMORA_FAIL_LOOKS_ERRNO. Only absolute paths are failed: a call relative to an open
// folder (as a removal of a tree makes) is let through, as strace's -P lets it through.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool fails(const char* path) {
  const char* in = std::getenv("VELMORA_FAIL_LOOKS_IN");
  const char* end = std::getenv("VELMORA_FAIL_LOOKS_END");
  if (path == nullptr || path[0] != '/' || in == nullptr || *in == '\0') return false;
  const std::string_view text = path, inner = in, tail = end != nullptr ? end : "";
  const std::size_t at = text.find(inner);
  if (at == std::string_view::npos || !text.ends_with(tail)) return false;
  const std::size_t from = at + inner.size();
  if (text.size() < from + tail.size()) return false;
  return text.substr(from, text.size() - tail.size() - from).find('/') == std::string_view::npos;
}

int failure() {
  const char* number = std::getenv("VELMORA_FAIL_LOOKS_ERRNO");
  errno = number != nullptr ? std::atoi(number) : EIO;
  return -1;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

#define VELMORA_STAT_LIKE(name, type)                                               \
  int name(const char* path, type* info) {                                         \
    if (fails(path)) return failure();                                             \
    return next<int (*)(const char*, type*)>(#name)(path, info);                   \
  }
VELMORA_STAT_LIKE(stat, struct stat)
VELMORA_STAT_LIKE(lstat, struct stat)
VELMORA_STAT_LIKE(stat64, struct stat64)
VELMORA_STAT_LIKE(lstat64, struct stat64)

#define VELMORA_FSTATAT_LIKE(name, type)                                            \
  int name(int dir, const char* path, type* info, int flags) {                     \
    if (fails(path)) return failure();                                             \
    return next<int (*)(int, const char*, type*, int)>(#name)(dir, path, info, flags); \
  }
VELMORA_FSTATAT_LIKE(fstatat, struct stat)
VELMORA_FSTATAT_LIKE(fstatat64, struct stat64)

#define VELMORA_OPEN_LIKE(name)                                                     \
  int name(const char* path, int flags, ...) {                                     \
    va_list args;                                                                  \
    va_start(args, flags);                                                         \
    const mode_t mode = mode_of(flags, args);                                      \
    va_end(args);                                                                  \
    if (fails(path)) return failure();                                             \
    return next<int (*)(const char*, int, ...)>(#name)(path, flags, mode);         \
  }
VELMORA_OPEN_LIKE(open)
VELMORA_OPEN_LIKE(open64)

#define VELMORA_OPENAT_LIKE(name)                                                   \
  int name(int dir, const char* path, int flags, ...) {                            \
    va_list args;                                                                  \
    va_start(args, flags);                                                         \
    const mode_t mode = mode_of(flags, args);                                      \
    va_end(args);                                                                  \
    if (fails(path)) return failure();                                             \
    return next<int (*)(int, const char*, int, ...)>(#name)(dir, path, flags, mode); \
  }
VELMORA_OPENAT_LIKE(openat)
VELMORA_OPENAT_LIKE(openat64)

DIR* opendir(const char* path) {
  if (fails(path)) {
    failure();
    return nullptr;
  }
  return next<DIR* (*)(const char*)>("opendir")(path);
}

}  // extern "C"
