#include "imports/staged_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "imports/unfinished_imports.h"
#include "platform/fs.h"
#include "platform/presence.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFirstLine = "velmora-import-record 1\n";
constexpr std::string_view kLastLine = "end\n";

// A path with every space, control byte and '%' as %XX, so that a line holds one entry whatever
// its name.
std::string escaped(std::string_view path) {
  std::string out;
  for (const unsigned char c : path) {
    if (c <= ' ' || c == 0x7f || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string_view kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "link";
  return "other";
}

std::string line_of(const std::string& relative, const struct stat& info) {
  const long long mtime = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return std::string(kind_of(info.st_mode)) + ' ' + std::to_string(info.st_size) + ' ' + std::to_string(info.st_dev) +
         ' ' + std::to_string(info.st_ino) + ' ' + std::to_string(mtime) + ' ' + escaped(relative) + '\n';
}

// Adds a line for each entry below the folder open at `dir` (`relative` to the marked folder).
Status add_entries(int dir, const fs::path& shown, const std::string& relative, std::vector<std::string>& lines) {
  auto names = platform::list_folder_entries(dir, shown);
  if (!names) return names.error();
  for (const auto& name : *names) {
    if (relative.empty() && name == kImportMarkName) continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat info{};
    // Even an entry gone since the listing is answered: the folder is changing under the look.
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return error_from_message(platform::path_error_text("Unable to look at", shown / name, errno));
    lines.push_back(line_of(path, info));
    if (!S_ISDIR(info.st_mode)) continue;
    const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return error_from_message(platform::path_error_text("Unable to open", shown / name, errno));
    Status added = add_entries(child, shown / name, path, lines);
    ::close(child);
    if (!added) return added;
  }
  return {};
}

}  // namespace

Result<std::string> staged_record(int dir, const fs::path& shown) {
  std::vector<std::string> lines;
  if (auto added = add_entries(dir, shown, "", lines); !added) return added.error();
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    // In path order: the path is the line's last field.
    return std::string_view(a).substr(a.rfind(' ')) < std::string_view(b).substr(b.rfind(' '));
  });
  std::string text(kFirstLine);
  for (const auto& line : lines) text += line;
  text += kLastLine;
  return text;
}

}  // namespace velmora
