/*
 * Answers WebKit's requests on the application scheme from content held in the program.
 * Registration ties the scheme to one handler, which looks up the path, then replies with a memory
 * stream carrying the file's type and security policy, or with a not-found error.
 */
#include "platform/gtk_scheme.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/web_content.h"

namespace velmora {

namespace {

// WebKit does not take ownership of the error, so it is freed here after the request is finished.
void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// With VELMORA_TRACE_STARTUP set, one line on standard error when the page's first file is asked
// for (wall clock in ms), for bench/startup-bench.sh.
void trace_first_request() {
  static bool printed = false;
  if (printed || std::getenv("VELMORA_TRACE_STARTUP") == nullptr) return;
  printed = true;
  std::fprintf(stderr, "velmora-trace: first page request at %lld ms\n", static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stderr);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  trace_first_request();
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing path is looked up as an empty one, since a std::string cannot be built from null.
  AppResponse answer = serve_app_path(path ? path : "");
  if (!answer.file) return finish_not_found(request);

  // The stream owns the decompressed body until WebKit has read it.
  auto* body = new std::string(std::move(answer.body));
  gint64 length = static_cast<gint64>(body->size());
  // The bytes point into the string's own buffer without copying it, so the free function deletes
  // the whole string, and the string must not change meanwhile.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference, so the bytes and the string behind them live as long as it
  // does.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Copied into a std::string to have null-terminated text for the C call.
  std::string type(answer.file->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy travels with each response as a header, so it has to be attached before the request
  // is finished.
  soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it still needs; these calls give up only the references created here.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Call it before a page of this scheme is loaded in `context`. The handler gets no user data
// because it keeps no state per context.
void register_app_scheme(WebKitWebContext* context) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps these pages from being treated as insecure origins; CORS-enabled lets
  // cross-origin requests to the scheme be made under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora
