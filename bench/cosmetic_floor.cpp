// The floor of the cosmetic preview benchmark (bench/cosmetic-bench.sh): only the byte work a
// preview of <dir>/package.vmca cannot do without, with OpenSSL and zlib directly: the SHA-256 of
// the file, AES-256-GCM opening and inflating of every entry, and base64 of the pictures.
//
//   cosmetic_floor <dir>     prints "floor_seconds=<s>"
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// EVP_DecodeBlock counts each '=' as a zero byte, so its result is a multiple of three and the
// padding is cut off afterwards: "QUI=" decodes to 3 bytes, and the single '=' brings that down to
// 2.
std::string decode64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: cosmetic_floor <dir>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::string file = read_all(dir + "/package.vmca");
  const auto record = nlohmann::json::parse(read_all(dir + "/record.json"));
  const std::string key = decode64(record["key"].get<std::string>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());

  // The clock starts once the package is in memory and the key is decoded, so disk reads and the
  // parsing of the record stay out of the floor.
  const auto start = std::chrono::steady_clock::now();
  unsigned char digest[32];
  unsigned int digest_size = 0;
  EVP_Digest(file.data(), file.size(), digest, &digest_size, EVP_sha256(), nullptr);

  // Bytes 8 to 11 hold the header's length, highest byte first, and the header starts at byte 12.
  // With 00 00 01 2C the length is 300 and the payloads begin at byte 312.
  const std::size_t header_length = (std::size_t{bytes[8]} << 24) | (std::size_t{bytes[9]} << 16) |
                                    (std::size_t{bytes[10]} << 8) | bytes[11];
  const std::string header = file.substr(12, header_length);
  const auto entries = nlohmann::json::parse(header)["entries"];
  std::size_t encoded_total = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (const auto& entry : entries) {
    // The offset counts from the end of the header, and the size includes the 16-byte tag that
    // closes each payload: a size of 1016 means 1000 bytes of ciphertext, then the tag.
    const std::size_t offset = entry["offset"], size = entry["size"], raw = entry["rawSize"];
    const std::string nonce = decode64(entry["nonce"].get<std::string>());
    const unsigned char* payload = bytes + 12 + header_length + offset;
    std::string plain(size - 16, '\0');
    int len = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce given,
    // because the length has to be set before the nonce is read. One context serves every entry
    // this way.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    // A null output passes the header as additional authenticated data. This has to come before
    // the ciphertext, and it ties each entry to the exact header bytes.
    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(header.data()),
                      static_cast<int>(header.size()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, payload, static_cast<int>(size - 16));
    // The expected tag has to be set before the final call, which is where it is checked.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(payload + size - 16));
    if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1) {
      std::cerr << "entry does not authenticate\n";
      return 1;
    }
    std::string picture(raw, '\0');
    // uncompress takes the buffer's capacity here and leaves the inflated length in its place.
    // Longer data fails for want of room, shorter data fails the comparison with raw.
    uLongf out_size = raw;
    if (uncompress(reinterpret_cast<Bytef*>(picture.data()), &out_size, reinterpret_cast<const Bytef*>(plain.data()),
                   plain.size()) != Z_OK ||
        out_size != raw) {
      std::cerr << "entry does not inflate\n";
      return 1;
    }
    // Every started group of 3 bytes becomes 4 characters, and one more byte is for the NUL that
    // EVP_EncodeBlock appends but does not count: 10 bytes need 16 + 1.
    std::string encoded((raw + 2) / 3 * 4 + 1, '\0');
    encoded_total += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                                              reinterpret_cast<const unsigned char*>(picture.data()),
                                                              static_cast<int>(raw)));
  }
  EVP_CIPHER_CTX_free(ctx);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "floor: " << entries.size() << " entries, " << encoded_total << " base64 bytes\n";
  std::cout << "floor_seconds=" << seconds << std::endl;
  return 0;
}
