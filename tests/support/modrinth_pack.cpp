/*
 * Builds Modrinth pack archives in memory, with index entries that describe given bodies by their
 * computed digests and sizes.
 */
#include "support/modrinth_pack.h"

#include "util/hashing.h"

namespace velmora::test {

json::Json modrinth_pack_file(const std::string& path, const std::string& body) {
  // Nothing is served here: a test that downloads "mods/x.jar" must itself put the body on the CDN
  // at /data/x/mods/x.jar.
  return json::Json{{"path", path},
                    {"hashes", {{"sha1", sha1_hex(body)}, {"sha512", digest_hex(DigestKind::sha512, body)}}},
                    {"env", {{"client", "required"}, {"server", "required"}}},
                    {"downloads", json::Json::array({"https://cdn.modrinth.com/data/x/" + path})},
                    {"fileSize", body.size()}};
}

std::string modrinth_pack(const json::Json& files, const json::Json& dependencies, const std::vector<ZipFile>& members,
                          const std::string& name) {
  const json::Json index{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                         {"name", name},       {"files", files},      {"dependencies", dependencies}};
  // The index goes first and members follow in the given order, with no check for a second
  // modrinth.index.json.
  std::vector<ZipFile> all{{"modrinth.index.json", index.dump()}};
  all.insert(all.end(), members.begin(), members.end());
  return zip_archive(all);
}

}  // namespace velmora::test
