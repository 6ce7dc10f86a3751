#pragma once
// Reading answers of outside hosts whole, each kind within its own byte limit and with its own
// texts, and the check of where a skin or cape picture may be fetched from.

#include <cstddef>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/result.h"

namespace velmora {

// Text for an answer status outside 200-299, chosen by the caller.
using StatusText = std::string (*)(long status);

// Sends `request` and reads its body whole, at most `limit` bytes (exactly `limit` passes).
// Failures: `no_answer` (nothing answered: connection, TLS, time-out), "Download unavailable."
// or status_text (a status outside 200-299, body unused), "Download too large." (declared or
// received length above the limit), "Download interrupted." (the body broke off).
Result<std::string> download_limited(const net::HttpClient& client, const net::Request& request, std::size_t limit,
                                     std::string_view no_answer, StatusText status_text = nullptr);

// As download_limited, under `options` (their body limit in place of `limit`) on the client's
// connections, the body handed to `sink` piece by piece as it arrives instead of being kept; a sink
// that answers false breaks the download off ("Download interrupted.").
Status download_streamed(const net::HttpClient& client, const net::ClientOptions& options, const net::Request& request,
                         std::string_view no_answer, const net::BodySink& sink, StatusText status_text = nullptr);

// Sends `request` to a Minecraft host and reads its body whole, at most `limit` bytes; a declared
// length is not consulted. Failures: `no_answer`, "Minecraft request failed (HTTP <status>).",
// "Minecraft response too large.", "Minecraft download interrupted.".
Result<std::string> read_minecraft_response(const net::HttpClient& client, const net::Request& request,
                                            std::size_t limit, std::string_view no_answer);

// Every "http://" in the text turned into "https://".
std::string with_https(std::string_view address);

// The address of a skin or cape picture, every "http://" turned into "https://", when it is an
// https address on the Minecraft texture host without user name or password. Failures:
// "Invalid Minecraft texture." (no URL), "Invalid Minecraft texture source.".
Result<std::string> check_texture_url(std::string_view address);

// A GET of `url` with no headers.
net::Request get_request(std::string url);

}  // namespace velmora
