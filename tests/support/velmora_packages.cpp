/*
 * Builds ZIP archives in memory with libzip and describes them as package records whose digests
 * and sizes match the bytes. native_distribution puts a stub Java runtime, guard jars and a game
 * build through make_package, which calls zip_archive and hashes the result. GeneratedPackage
 * keeps record and bytes together: groups hands out the records, while VelmoraServiceFake serves
 * the bytes under a path made from the digest. A package must therefore be complete before it is
 * served.
 */
#include "support/velmora_packages.h"

#include <openssl/evp.h>
#include <zip.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "support/runtime_fakes.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

// libzip refuses a second entry of the same name, yet the installer's tests need such archives:
// a repeated name is written under a stand-in of the same length that occurs nowhere else, and the
// stand-in's two copies (local header, directory) are swapped for the name afterwards.
std::string stand_in(const std::string& name, std::size_t& counter, const std::vector<ZipFile>& files) {
  // The counter is written in base 36 from the right over a run of '~': for a five-character name,
  // 1 gives ~~~~1 and 36 gives ~~~10.
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (;; ++counter) {
    std::string candidate(name.size(), '~');
    std::size_t value = counter;
    for (std::size_t i = candidate.size(); i-- > 0 && value > 0; value /= 36) candidate[i] = digits[value % 36];
    bool used = false;
    for (const auto& file : files)
      used = used || file.name.find(candidate) != std::string::npos || file.body.find(candidate) != std::string::npos;
    if (!used) return candidate;
  }
}

std::string memory_archive_bytes(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0) throw std::runtime_error("zip: no archive bytes");
  if (stat.size == 0) return {};  // libzip writes nothing for an archive without entries
  if (zip_source_open(source) != 0) throw std::runtime_error("zip: no archive bytes");
  std::string out(stat.size, '\0');
  const zip_int64_t n = zip_source_read(source, out.data(), out.size());
  zip_source_close(source);
  // A failed read returns -1 and fails this comparison too; the source is closed first, so the
  // throw does not leave it open.
  if (n != static_cast<zip_int64_t>(out.size())) throw std::runtime_error("zip: short archive");
  return out;
}

}  // namespace

std::string zip_archive(const std::vector<ZipFile>& files) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    // After a failed open libzip has not taken the source over, so it still has to be freed here.
    if (source) zip_source_free(source);
    throw std::runtime_error("zip: cannot create an archive in memory");
  }
  zip_source_keep(source);  // the bytes stay readable after zip_close
  // Holds the extra reference from zip_source_keep and releases it on return or throw; closing or
  // discarding the archive drops the archive's own.
  const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> kept(source, &zip_source_free);

  std::set<std::string> names;
  std::vector<std::pair<std::string, std::string>> renames;  // stand-in, name
  std::size_t counter = 1;
  for (const auto& file : files) {
    std::string name = file.name;
    if (!names.insert(file.name).second) {
      name = stand_in(file.name, counter, files);
      renames.emplace_back(name, file.name);
    }
    // libzip does not copy the body but reads it during zip_close, so files must stay unchanged
    // until then.
    zip_source_t* body = zip_source_buffer(archive, file.body.data(), file.body.size(), 0);
    const zip_int64_t index = body ? zip_file_add(archive, name.c_str(), body, 0) : -1;
    if (index < 0) {
      // The archive owns the body source only once zip_file_add has succeeded.
      if (body) zip_source_free(body);
      zip_discard(archive);
      throw std::runtime_error("zip: cannot add " + file.name);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, i, file.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // The Unix mode goes in the upper 16 bits of the external attributes: 0100644 is 0x81A4,
    // stored as 0x81A40000.
    zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, file.mode << 16);
    zip_file_set_mtime(archive, i, 1704067200, 0);  // fixed, so the same files give the same bytes
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open.
    zip_discard(archive);
    throw std::runtime_error("zip: cannot write the archive");
  }

  std::string out = memory_archive_bytes(source);
  for (const auto& [candidate, name] : renames) {
    std::vector<std::size_t> found;
    for (std::size_t at = out.find(candidate); at != std::string::npos; at = out.find(candidate, at + 1)) found.push_back(at);
    if (found.size() != 2) throw std::runtime_error("zip: stand-in for " + name + " is not unique");
    for (const std::size_t at : found) out.replace(at, name.size(), name);
  }
  return out;
}

GeneratedPackage make_package(const std::vector<ZipFile>& files) {
  GeneratedPackage generated;
  generated.archive = zip_archive(files);
  generated.package.sha256 = sha256_hex(generated.archive);
  generated.package.size = generated.archive.size();
  // These digests and sizes are of the uncompressed bodies, unlike the package's own, which are of
  // the archive.
  for (const auto& file : files) generated.package.files.push_back(File{file.name, file.body.size(), sha256_hex(file.body)});
  return generated;
}

std::map<std::string, Package> NativeDistribution::groups() const {
  std::map<std::string, Package> out;
  for (const auto& [name, generated] : packages) out[name] = generated.package;
  return out;
}

NativeDistribution native_distribution(const std::filesystem::path& java, const std::filesystem::path& guard_jar,
                                       const std::filesystem::path& game_class,
                                       const std::map<std::string, std::string>& assets, std::size_t client_jar_size) {
  NativeDistribution d;
  const std::string build = "native-1.21.11/";
  // java.exe is a shell script that passes its arguments on to the given java, hence the execute
  // bits in its mode.
  d.packages["java21"] = make_package({
      {build + "java/bin/java.exe", "#!/bin/sh\nexec '" + java.string() + "' \"$@\"\n", 0100755},
      {build + "java/release", "JAVA_VERSION=\"21.0.7\"\n"},
  });
  const std::string guard = read_file(guard_jar);
  d.packages["common"] = make_package({
      {"fabric/velmora-mod.jar", "mod bytes"},
      {"loader-instance-guard.jar", guard},
      {build + "instance-guard.jar", guard},
  });
  const std::string game_jar = zip_archive({{"net/minecraft/client/main/Main.class", read_file(game_class), 0100644}});
  const std::string client_jar = generated_body(client_jar_size, 7);
  // Asset names go in unescaped, so they must need no JSON escaping. An asset "a" with content
  // "hi" gives {"objects":{"a":{"hash":"...","size":2}}}.
  std::string index = "{\"objects\":{";
  bool first = true;
  for (const auto& [name, body] : assets) {
    if (!first) index += ",";
    first = false;
    index += "\"" + name + "\":{\"hash\":\"" + sha1_hex(body) + "\",\"size\":" + std::to_string(body.size()) + "}";
  }
  index += "}}";
  const std::string runtime = R"({"version":"1.21.11","clientVersion":"1.21.11","mainClass":"eu.velmora.launcher.InstanceGuard",)"
                              R"("assetIndex":"29","java":"java/bin/java.exe","classpath":["instance-guard.jar","game.jar"],)"
                              R"("sha256":")" + sha256_hex(client_jar) + "\"}";
  d.packages["native"] = make_package({
      {build + "runtime.json", runtime},
      {build + "client.jar", client_jar, 0100644, false},
      {build + "game.jar", game_jar},
      {build + "assets/indexes/29.json", index},
  });
  return d;
}

void VelmoraServiceFake::serve(const GeneratedPackage& package) {
  FakeReply reply;
  reply.content_type = "application/octet-stream";
  reply.body = package.archive;
  serve(package, std::move(reply));
}

void VelmoraServiceFake::serve(const GeneratedPackage& package, FakeReply reply) {
  // The path follows the package's digest and not the reply, so a test can answer a valid address
  // with an error or other bytes.
  fake_.on("GET", kVelmoraHost, "/downloads/" + package.package.sha256, std::move(reply));
}

}  // namespace velmora::test
