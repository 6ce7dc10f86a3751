#include "platform/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/random.h"
#include "util/aes_gcm.h"

namespace velmora::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// A key in memory, wiped when it goes out of scope.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};


Error key_error(std::string_view what, const std::filesystem::path& path, int err) {
  return error_from_message(std::string(what) + " " + path.string() + ": " + io_error_text(err) + ".");
}

// Gives back to the user alone a key folder or key file that others may read or write (after a
// restore from a backup, say), and says so on standard error.
Status make_private(int fd, const struct stat& st, mode_t keep, const std::filesystem::path& path, const char* what) {
  if ((st.st_mode & 077) == 0) return {};
  if (::fchmod(fd, st.st_mode & keep) != 0) return key_error("Cannot restrict", path, errno);
  std::fprintf(stderr, "The %s %s could be used by other users; its permissions were set back to %s.\n", what,
               path.c_str(), keep == 0700 ? "0700" : "0600");
  return {};
}

Status check_key_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status{} : key_error("Cannot open key folder", folder, errno);
  struct stat st {};
  Status result;
  if (::fstat(fd, &st) != 0) result = key_error("Cannot examine", folder, errno);
  else if (st.st_uid != ::geteuid()) result = error_from_message("The key folder " + folder.string() + " belongs to another user.");
  else result = make_private(fd, st, 0700, folder, "key folder");
  ::close(fd);
  return result;
}

// Reads exactly one key from `path`. A missing file is passed back through `missing`. Only a
// regular file of this user's is read (never a link, a pipe or a device), and a key that others
// could read is made private first.
Status read_key(const std::filesystem::path& path, Key& key, bool& missing) {
  missing = false;
  if (Status folder = check_key_folder(path.parent_path()); !folder) return folder;
  auto opened = open_state_file(path, StateFileAccess::read);
  if (!opened) {
    missing = opened.error() == FileReadError::missing;
    return error_from_message("The key file cannot be used: " + file_failure_text(path, opened.error()));
  }
  const int fd = *opened;
  struct stat st {};
  Status checked;
  if (::fstat(fd, &st) != 0) checked = key_error("Cannot examine key file", path, errno);
  else if (st.st_uid != ::geteuid()) checked = error_from_message("The key file " + path.string() + " belongs to another user.");
  else checked = make_private(fd, st, 0600, path, "key file");
  if (!checked) {
    ::close(fd);
    return checked;
  }
  // One byte more than a key, to notice a file of the wrong size.
  std::array<unsigned char, kKeySize + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  Status st_key;
  if (got != kKeySize) st_key = error_from_message("The key file " + path.string() + " is damaged.");
  else std::memcpy(key.bytes.data(), buf.data(), kKeySize);
  OPENSSL_cleanse(buf.data(), buf.size());
  return st_key;
}

// Makes a new key file. The key is written to a private temporary file (mkstemp creates it with
// O_EXCL and mode 0600) and then published with link(), which fails when the name exists: a
// concurrent creator either wins whole or loses whole, and no reader ever sees a half-written key.
Status create_key(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.parent_path().empty()) {
    if (Status st = platform::create_directories(folder.parent_path()); !st) return st;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return key_error("Cannot create", folder, errno);

  std::string temp = (folder / ".vault-key-XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return key_error("Cannot create key file in", folder, errno);
  Key key;
  Status st = fill_random(key.bytes.data(), key.bytes.size());
  if (st) st = write_all(fd, std::string_view(reinterpret_cast<const char*>(key.bytes.data()), kKeySize));
  if (st && ::fsync(fd) != 0) st = key_error("Cannot flush", temp, errno);
  ::close(fd);
  if (st && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) st = key_error("Cannot create", path, errno);
  ::unlink(temp.c_str());
  if (st) (void)sync_folder(folder);
  return st;
}

Status load_key(const std::filesystem::path& path, bool create, Key& key) {
  bool missing = false;
  Status st = read_key(path, key, missing);
  if (st || !missing || !create) return st;
  if (Status made = create_key(path); !made) return made;
  return read_key(path, key, missing);
}

std::string associated_data(std::string_view entropy) {
  std::string aad(1, static_cast<char>(kVersion));
  aad.append(entropy);
  return aad;
}

unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

DataProtector::DataProtector(std::filesystem::path key_path) : key_path_(std::move(key_path)) {}

Result<std::string> DataProtector::protect(std::string_view plain, std::string_view entropy) const {
  if (plain.size() > static_cast<std::size_t>(INT32_MAX) - 64) return error_from_message("The data is too large.");
  Key key;
  if (Status st = load_key(key_path_, /*create=*/true, key); !st) return st.error();

  std::string nonce(kNonceSize, '\0');
  if (Status st = fill_random(bytes_of(nonce), kNonceSize); !st) return st.error();
  const std::string_view key_bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  auto sealed = aes256_gcm_seal(key_bytes, nonce, associated_data(entropy), plain);
  if (!sealed) return error_from_message("Encryption failed.");
  std::string blob(1, static_cast<char>(kVersion));
  blob += nonce;
  blob += *sealed;
  OPENSSL_cleanse(sealed->data(), sealed->size());
  return blob;
}

Status DataProtector::check_key_file() const {
  Key key;
  bool missing = false;
  Status st = read_key(key_path_, key, missing);
  if (missing) return {};
  return st;
}

Result<std::string> DataProtector::unprotect(std::string_view blob, std::string_view entropy) const {
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion)
    return error_from_message("The protected data is not in a known format.");
  if (blob.size() > static_cast<std::size_t>(INT32_MAX)) return error_from_message("The data is too large.");
  Key key;
  if (Status st = load_key(key_path_, /*create=*/false, key); !st) return st.error();

  const std::string_view key_bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  auto plain = aes256_gcm_open(key_bytes, blob.substr(1, kNonceSize), associated_data(entropy), blob.substr(1 + kNonceSize));
  if (!plain) return error_from_message("The protected data could not be decrypted with this key.");
  return std::move(*plain);
}

Result<std::filesystem::path> default_protection_key_path() {
  Result<std::filesystem::path> local = local_app_data_folder();
  if (!local) return local.error();
  return *local / "velmora-launcher-keys" / "vault.key";
}

Result<DataProtector> default_data_protector() {
  Result<std::filesystem::path> path = default_protection_key_path();
  if (!path) return path.error();
  return DataProtector(std::move(*path));
}

}  // namespace velmora::platform
