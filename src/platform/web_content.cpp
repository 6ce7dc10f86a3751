/*
 * Answers application-scheme requests from the embedded files and builds the content security
 * policy sent with them. serve_app_path resolves the path to a file, decompresses it and, for
 * HTML, swaps the style placeholders for numbers. Those same numbers then go into the page's
 * policy together with the script hashes, so body and policy must come from one call. Other files
 * get the base policy, built from the same directive list.
 */
#include "platform/web_content.h"

#include <brotli/decode.h>
#include <openssl/rand.h>

#include <algorithm>
#include <random>

#include "util/form_encoding.h"

namespace velmora {

namespace {

struct Directive {
  std::string_view name;
  std::vector<std::string> sources;
};

std::vector<Directive> base_directives() {
  std::vector<std::string> images = {"'self'", "data:"};
  for (std::string_view host : kPictureHosts) images.emplace_back(host);
  return {
      {"default-src", {"'self'"}},
      {"img-src", images},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'"}},
      {"script-src", {"'self'"}},
      // The command bridge is a script-message handler, not a connection: the page opens none.
      {"connect-src", {"'none'"}},
      // Large music tracks play from blob: addresses the page makes from the bytes it was handed.
      {"media-src", {"'self'", "data:", "blob:"}},
  };
}

std::string join(const std::vector<Directive>& directives) {
  std::string text;
  for (const Directive& d : directives) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const std::string& source : d.sources) text += " " + source;
  }
  return text;
}

// With nothing to add, the directive stays exactly as in the base policy. Otherwise 'self' is put
// first if absent, and the extra sources follow in the order given.
void add_sources(Directive& directive, const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  auto& sources = directive.sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
  sources.insert(sources.end(), extra.begin(), extra.end());
}


}  // namespace

// The binary search relies on embedded_files() being sorted by path in plain string order.
// lower_bound stops at the first path not less than the wanted one, so equality still has to be
// checked.
const EmbeddedFile* find_embedded_file(std::string_view path) {
  auto files = embedded_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

std::string base_content_security_policy() { return join(base_directives()); }

std::string page_content_security_policy(const std::vector<std::uint64_t>& style_nonces,
                                         const std::vector<std::string>& script_hashes) {
  std::vector<Directive> directives = base_directives();
  std::vector<std::string> nonces;
  // Browsers ignore 'unsafe-inline' once style-src lists a nonce, so on such a page an inline
  // style element needs a listed nonce to apply. A page without placeholders adds none and keeps
  // 'unsafe-inline' in effect.
  for (std::uint64_t n : style_nonces) nonces.push_back("'nonce-" + std::to_string(n) + "'");
  for (Directive& d : directives) {
    if (d.name == "style-src") add_sources(d, nonces);
    if (d.name == "script-src") add_sources(d, script_hashes);
  }
  return join(directives);
}

std::string apply_style_nonces(std::string_view page, const std::function<std::uint64_t()>& next_nonce,
                               std::vector<std::uint64_t>& nonces) {
  std::string out;
  out.reserve(page.size());
  std::size_t from = 0;
  // Each round copies the text before a placeholder, writes the number, and resumes behind the
  // placeholder, so inserted text is never searched again. The tail after the last one is appended
  // below the loop.
  for (std::size_t at; (at = page.find(kStyleNoncePlaceholder, from)) != std::string_view::npos;) {
    std::uint64_t nonce = next_nonce();
    nonces.push_back(nonce);
    out.append(page.substr(from, at - from));
    out += std::to_string(nonce);
    from = at + kStyleNoncePlaceholder.size();
  }
  out.append(page.substr(from));
  return out;
}

std::string embedded_file_bytes(const EmbeddedFile& file) {
  std::string bytes(file.size, '\0');
  // In: the room in the buffer; out: the bytes produced. A result shorter than the recorded size
  // counts as a failure, and a failure gives an empty string.
  std::size_t written = bytes.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed_size, file.compressed, &written, reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != file.size) return {};
  return bytes;
}

const std::vector<std::string>& embedded_script_hashes() {
  // Built on the first call and shared afterwards; initialisation of a local static is
  // thread-safe.
  static const std::vector<std::string> hashes = [] {
    std::vector<std::string> list;
    for (std::string_view hash : embedded_script_hash_list()) list.emplace_back(hash);
    return list;
  }();
  return hashes;
}

std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    std::random_device device;
    value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return value;
}

const EmbeddedFile* resolve_app_path(std::string_view request_path) {
  // Removed before decoding, so a trailing "%2F" survives as a slash. "/" becomes empty here and
  // then "/index.html".
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "/index.html";
  // For "/news/" this tries "/news", "/news.html", "/news/index.html" and "/index.html", so an
  // unknown path gets the start page instead of an error.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* file = find_embedded_file(candidate)) return file;
  }
  return nullptr;
}

// A prefix test, so a type with parameters such as "text/html; charset=utf-8" counts too.
bool AppResponse::is_html(const EmbeddedFile& file) { return file.content_type.starts_with("text/html"); }

AppResponse serve_app_path(std::string_view request_path, const std::function<std::uint64_t()>& next_nonce) {
  AppResponse response;
  response.file = resolve_app_path(request_path);
  if (!response.file) return response;
  response.body = embedded_file_bytes(*response.file);
  if (!AppResponse::is_html(*response.file)) {
    response.content_security_policy = base_content_security_policy();
    return response;
  }
  std::vector<std::uint64_t> nonces;
  // Must run before the policy is built, because it fills `nonces`.
  response.body = apply_style_nonces(response.body, next_nonce, nonces);
  response.content_security_policy = page_content_security_policy(nonces, embedded_script_hashes());
  return response;
}

}  // namespace velmora
