/*
 * Builds a POST whose body is serialised up front, so the request does not refer back to the JSON
 * value.
 */
#include "net/json_request.h"

#include <string>

#include "util/json_write.h"

namespace velmora::net {

Request json_post(std::string_view url, const json::Json& body) {
  Request request;
  request.method = Method::Post;
  request.url = std::string(url);
  request.body = json::to_compact(body);
  request.content_type = "application/json";
  return request;
}

}  // namespace velmora::net
