#pragma once
// The parts of an absolute URL as libcurl's URL parser reads them, for checks of where an
// address from outside may point.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

struct UrlParts {
  std::string scheme;            // as written
  std::string host;              // as written (no case folding)
  std::string port;              // the explicit port, else the scheme's default ("443" for https)
  bool explicit_port = false;    // a port is written in the text (":443" included)
  std::string path;
  std::optional<std::string> query;  // without "?"; none when the text has no "?"
  bool has_credentials = false;  // a user name, password or login options
};

// Nothing when the text is no absolute URL with a scheme and a host, or holds a blank or a control
// character.
std::optional<UrlParts> parse_url_parts(std::string_view text);

}  // namespace velmora::net
