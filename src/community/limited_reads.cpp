/*
 * Sends requests and turns each outcome into a body or an error text. download_limited and
 * download_streamed share download_outcome, while read_minecraft_response counts the bytes itself
 * as they arrive. Both ways judge the status first, then the size, then a broken body, so the
 * reported error is the earliest cause. check_texture_url works on the address alone, before a
 * request is made from it.
 */
#include "community/limited_reads.h"

#include "auth/auth_constants.h"
#include "net/url_parts.h"

namespace velmora {
namespace {

bool success(long status) { return status >= 200 && status <= 299; }

Status download_outcome(const net::HttpResult& answer, std::string_view no_answer, StatusText status_text) {
  // A failed send can still carry the status that arrived before the body broke off. A 404 with a
  // broken body is therefore reported by its status and not as an interruption; 0 means that
  // nothing answered.
  const long status = answer ? answer->status : answer.error().status;
  if (status == 0) return error_from_message(no_answer);
  if (!success(status))
    return status_text ? Error{status_text(status)} : error_from_message("Download unavailable.");
  if (!answer) {
    if (answer.error().kind == net::FailureKind::TooLarge) return error_from_message("Download too large.");
    return error_from_message("Download interrupted.");
  }
  return {};
}

}  // namespace

Result<std::string> download_limited(const net::HttpClient& client, const net::Request& request, std::size_t limit,
                                     std::string_view no_answer, StatusText status_text) {
  auto answer = client.send_with_limit(request, limit);
  auto outcome = download_outcome(answer, no_answer, status_text);
  // The body may be moved out only after this check, which has shown that `answer` holds a value.
  if (!outcome) return outcome.error();
  return std::move(answer->body);
}

Status download_streamed(const net::HttpClient& client, const net::ClientOptions& options, const net::Request& request,
                         std::string_view no_answer, const net::BodySink& sink, StatusText status_text) {
  return download_outcome(client.send_with_options(request, options, sink), no_answer, status_text);
}

Result<std::string> read_minecraft_response(const net::HttpClient& client, const net::Request& request,
                                            std::size_t limit, std::string_view no_answer) {
  std::string body;
  bool too_large = false;
  auto answer = client.send_with_limit(request, std::nullopt, [&](std::string_view chunk) {
    // The body never grows past `limit`, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a chunk of 2 passes and a chunk of 3 ends the read without being appended.
    if (chunk.size() > limit - body.size()) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  const long status = answer ? answer->status : answer.error().status;
  if (status == 0) return error_from_message(no_answer);
  if (!success(status)) return Error{"Minecraft request failed (HTTP " + std::to_string(status) + ")."};
  // This comes before the test of `answer` because the sink's refusal breaks the transfer off,
  // which would otherwise read as an interruption.
  if (too_large) return error_from_message("Minecraft response too large.");
  if (!answer) return error_from_message("Minecraft download interrupted.");
  return body;
}

std::string with_https(std::string_view address) {
  std::string out;
  constexpr std::string_view kHttp = "http://";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = address.find(kHttp, from);
    if (at == std::string_view::npos) break;
    out.append(address.substr(from, at - from));
    out.append("https://");
    from = at + kHttp.size();
  }
  out.append(address.substr(from));
  return out;
}

Result<std::string> check_texture_url(std::string_view address) {
  std::string url = with_https(address);
  auto parts = net::parse_url_parts(url);
  if (!parts) return error_from_message("Invalid Minecraft texture.");
  if (parts->scheme != "https" || parts->host != kMinecraftTextureHost || parts->has_credentials)
    return error_from_message("Invalid Minecraft texture source.");
  return url;
}

net::Request get_request(std::string url) {
  net::Request request;
  request.url = std::move(url);
  return request;
}

}  // namespace velmora
