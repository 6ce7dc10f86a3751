#pragma once
// libcurl, loaded when the process first needs it rather than at start: a start that never
// touches the network or parses an address (an account bridge call answering from the saved
// accounts) does not pay for libcurl and the many libraries it pulls in. Every use of libcurl
// goes through these functions, after `load_curl` has answered them.

#include <curl/curl.h>

#include <string>

#include "util/result.h"

namespace velmora::platform {

// The libcurl functions the launcher calls, with libcurl's own signatures.
struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
};

// The name libcurl's run-time package installs it under.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// Loads libcurl and runs its process-wide set-up, once per process (later calls answer the first
// outcome at once). Answers the functions, or one sentence saying why libcurl is unavailable; the
// first failure is also written to standard error.
Result<const CurlLibrary*> load_curl();

// Opens the library `name` (a file name or path for dlopen) as libcurl and runs its set-up: the
// functions, or one sentence naming the library and why it cannot serve.
Result<CurlLibrary> open_curl_library(const std::string& name);

// The loaded functions. Only for code that has had a successful `load_curl` in this process.
const CurlLibrary& curl();

}  // namespace velmora::platform
