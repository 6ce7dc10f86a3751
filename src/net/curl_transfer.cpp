/*
 * Prepares a curl handle for one HTTPS request, collects the answer through callbacks and turns
 * the outcome into a Response or a Failure. attach must come first, then the transfer runs and
 * calls on_header and on_body, and finish reads the result. The callbacks stop a transfer by
 * returning 0, which curl reports as a plain write error, so too_large_ and aborted_ carry the
 * real reason to finish. The handle keeps pointers into the object, which therefore must neither
 * move nor die before the transfer has ended.
 */
#include "net/curl_transfer.h"

#include <charconv>
#include <memory>
#include <utility>

#include "net/transport.h"
#include "platform/large_pages.h"
#include "platform/url_parser.h"

namespace velmora::net {

using platform::curl;

namespace {

// The most a body kept whole reserves up front from its declared length.
constexpr std::uint64_t kLargestReservation = std::uint64_t{256} << 20;

bool has_line_break(std::string_view text) {
  // The explicit length 3 makes the NUL byte part of the set. It counts as a break because texts
  // go to curl as C strings, which would end there.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Only the back loses CR and LF, which is enough for header lines: "\r\n" becomes empty and "
  // 1024\r\n" becomes "1024".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only and so does not depend on the locale; other bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Failure invalid(std::string detail) { return Failure{FailureKind::InvalidRequest, std::move(detail), 0}; }

// Only absolute https URLs with a host name are sent anywhere.
std::optional<Failure> check_url(const std::string& url) {
  if (has_line_break(url)) return invalid("malformed URL");
  auto parsed = platform::parse_url(url, 0);
  if (!parsed) return invalid("malformed URL");
  auto scheme = platform::url_part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme) return invalid("malformed URL");
  if (*scheme != "https") return invalid("only https URLs are allowed");
  auto host = platform::url_part(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return invalid("URL without a host");
  return std::nullopt;
}

// Sorts curl codes into the kinds callers can act on. A write error falls under Other here, and
// finish corrects it when a callback caused it.
FailureKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return FailureKind::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return FailureKind::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FailureKind::InvalidRequest;
    case CURLE_FILESIZE_EXCEEDED:
      return FailureKind::TooLarge;
    default:
      return FailureKind::Other;
  }
}

}  // namespace

std::optional<std::string> ResponseHeaders::find(std::string_view name) const {
  // With repeated headers the first one wins.
  for (const auto& field : fields)
    if (equals_ignoring_case(field.name, name)) return field.value;
  return std::nullopt;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Patch: return "PATCH";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new method lacks a case.
  return "GET";
}

CurlTransfer::CurlTransfer(const ClientOptions& options, const Request& request, BodySink sink)
    : options_(options), request_(request), sink_(std::move(sink)) {}

CurlTransfer::~CurlTransfer() {
  // curl does not copy these lists, so they are freed only here, after the transfer. Freeing a
  // null list is allowed.
  curl().slist_free_all(header_list_);
  curl().slist_free_all(connect_to_list_);
}

std::optional<Failure> CurlTransfer::attach(CURL* h) {
  // All checks run before the first option is set, so a refused request leaves the handle
  // untouched.
  if (auto failure = check_url(request_.url)) return failure;
  if (has_line_break(options_.user_agent) || has_line_break(request_.content_type)) return invalid("header with a line break");
  for (const auto& field : request_.headers) {
    if (field.name.empty() || has_line_break(field.name) || has_line_break(field.value) ||
        field.name.find(':') != std::string::npos)
      return invalid("header with a line break");
  }

  auto add_header = [this](const std::string& line) { header_list_ = curl().slist_append(header_list_, line.c_str()); };
  for (const auto& field : request_.headers)
    add_header(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
  const bool sends_body = !request_.body.empty() || request_.method == Method::Post ||
                          request_.method == Method::Put || request_.method == Method::Patch;
  if (!request_.content_type.empty()) {
    add_header("Content-Type: " + request_.content_type);
  } else if (sends_body) {
    add_header("Content-Type:");  // libcurl would otherwise announce a form body
  }
  add_header("Expect:");  // send bodies at once, without waiting for "100 Continue"

  curl().easy_setopt(h, CURLOPT_URL, request_.url.c_str());
  // Keeps curl from using signals for timeouts, which is not safe in a program with several
  // threads.
  curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
  curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // check_url sees only the first address. This option holds redirects to https as well; one to
  // http ends as CURLE_UNSUPPORTED_PROTOCOL and so as InvalidRequest.
  curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  if (options_.follow_redirects) curl().easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
  // With a stall limit there is no limit on the total time (0 turns it off), so a long download
  // may run on while data keeps arriving.
  curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, options_.stall_limit ? 0L : static_cast<long>(options_.timeout.count()));
  if (options_.stall_limit) {
    // Averaging under 1 byte per second for the whole stall limit ends the transfer with the same
    // code as a timeout, so callers see Timeout in both cases.
    curl().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_limit->count()));
  }
  curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  if (!options_.user_agent.empty()) curl().easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());

  // The override sends connections to other addresses and replaces the trusted certificates with
  // its own file. Certificate and host name checks stay on, and proxies are bypassed for all
  // hosts.
  if (auto redirect = current_transport_override()) {
    for (const auto& entry : redirect->connect_to) connect_to_list_ = curl().slist_append(connect_to_list_, entry.c_str());
    ca_file_ = redirect->ca_file;
    curl().easy_setopt(h, CURLOPT_CONNECT_TO, connect_to_list_);
    curl().easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    curl().easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl().easy_setopt(h, CURLOPT_NOPROXY, "*");
  }

  switch (request_.method) {
    case Method::Get:
      curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl().easy_setopt(h, CURLOPT_POST, 1L);
      break;
    default:
      // The temporary string is enough, as curl copies this option. It changes only the verb; a
      // body is still sent through the POST options below.
      curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request_.method)).c_str());
      break;
  }
  if (sends_body) {
    // The size is given explicitly because curl would otherwise measure the body up to its first
    // NUL byte.
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    // Unlike other text options this one is not copied, so the body must stay unchanged in memory
    // until the transfer ends.
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data());
  }

  curl().easy_setopt(h, CURLOPT_HTTPHEADER, header_list_);
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl().easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, this);
  return std::nullopt;
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    self->headers_.fields.clear();  // a new answer: an interim one or a followed redirect came before
    return n;
  }
  if (trim(line).empty()) {
    // End of the header block: refuse a declared body over the limit before reading any of it.
    auto declared = self->headers_.find("Content-Length");
    if (declared && self->options_.max_body_bytes) {
      std::uint64_t length = 0;
      // A number too big for 64 bits counts as over the limit. Text that is not wholly a number
      // does not, and the running count in on_body then enforces the limit.
      auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
      const bool over = ec == std::errc::result_out_of_range ||
                        (ec == std::errc() && end == declared->data() + declared->size() &&
                         length > *self->options_.max_body_bytes);
      if (over) {
        self->too_large_ = true;
        return 0;
      }
      // A body kept whole grows once to its declared length, which the limit bounds.
      if (ec == std::errc() && !self->sink_ && length <= kLargestReservation) reserve_large(self->body_, length);
    }
    return n;
  }
  auto colon = line.find(':');
  // A line without a colon is skipped, and returning n tells curl to go on.
  if (colon == std::string_view::npos) return n;
  self->headers_.fields.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return n;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const size_t n = size * count;
  // Counts the bytes really received, so the limit also holds when no length was declared. The
  // piece that would cross it is not stored or passed on: with a limit of 100 and 90 received, 10
  // more pass and 11 stop the transfer.
  if (self->options_.max_body_bytes && self->received_ + n > *self->options_.max_body_bytes) {
    self->too_large_ = true;
    return 0;
  }
  self->received_ += n;
  if (self->sink_) {
    // The sink stops the transfer by returning false. With a sink set, body_ stays empty and so
    // does the body of the Response.
    if (!self->sink_(std::string_view(data, n))) {
      self->aborted_ = true;
      return 0;
    }
  } else {
    self->body_.append(data, n);
  }
  return n;
}

HttpResult CurlTransfer::finish(CURL* h, CURLcode code) {
  long status = 0;
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Any HTTP status counts as a Response here, 404 and 500 included, so callers must check it
  // themselves. Headers and body are moved out, which allows one finish per transfer.
  if (code == CURLE_OK) return Response{status, std::move(headers_), std::move(body_)};

  // curl's detailed text is preferred; the general one for the code is used when the buffer is
  // empty.
  Failure failure{kind_of(code), error_buffer_[0] ? std::string(error_buffer_) : curl().easy_strerror(code), status};
  // too_large_ is set only where a limit exists, so reading the limit for the message is valid.
  if (too_large_) {
    failure.kind = FailureKind::TooLarge;
    failure.detail = "response body exceeds " + std::to_string(*options_.max_body_bytes) + " bytes";
  } else if (aborted_) {
    failure.kind = FailureKind::Aborted;
    failure.detail = "transfer stopped by the receiver";
  }
  return failure;
}

}  // namespace velmora::net
