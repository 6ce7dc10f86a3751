#include "support/velmora_packages.h"

#include <openssl/evp.h>
#include <zlib.h>

#include "support/runtime_fakes.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string raw_deflate(std::string_view data) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string sha256_text(std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += digits[value[i] >> 4];
    out += digits[value[i] & 15];
  }
  return out;
}

std::string zip_archive(const std::vector<ZipFile>& files) {
  std::string out;
  std::string directory;
  for (const auto& file : files) {
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(file.body.data()), static_cast<uInt>(file.body.size())));
    const std::string data = file.deflate ? raw_deflate(file.body) : file.body;
    const std::uint32_t method = file.deflate ? 8 : 0;
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put32(out, 0);  // time and date
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(file.body.size()));
    put16(out, static_cast<std::uint32_t>(file.name.size()));
    put16(out, 0);
    out += file.name;
    out += data;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 20);  // made on Unix
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(file.body.size()));
    put16(directory, static_cast<std::uint32_t>(file.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, file.mode << 16);
    put32(directory, offset);
    directory += file.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(files.size()));
  put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

GeneratedPackage make_package(const std::vector<ZipFile>& files) {
  GeneratedPackage generated;
  generated.archive = zip_archive(files);
  generated.package.sha256 = sha256_text(generated.archive);
  generated.package.size = generated.archive.size();
  for (const auto& file : files) generated.package.files.push_back(File{file.name, file.body.size(), sha256_text(file.body)});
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
                              R"("sha256":")" + sha256_text(client_jar) + "\"}";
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
  fake_.on("GET", kVelmoraHost, "/downloads/" + package.package.sha256, std::move(reply));
}

}  // namespace velmora::test
