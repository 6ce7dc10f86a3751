/*
 * Fills a table of function pointers from a shared library opened at run time and refuses the
 * library unless every symbol, its version and its set-up pass. The first load runs these steps
 * once and copies the table into a process-wide one, which the plain accessor then hands out
 * without checking. Until that load has succeeded, the shared table holds null pointers.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace velmora::platform {
namespace {

CurlLibrary loaded_library;

Error unavailable(const std::string& name, const std::string& why) {
  return error_from_message("The network library " + name + " could not be loaded: " + why + ".");
}

}  // namespace

Result<CurlLibrary> open_curl_library(const std::string& name) {
  // Resolved in full now, so an incomplete library is refused here and never fails mid-request.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading the error text also clears it and may give null, so it is read once and kept.
    const char* why = ::dlerror();
    return unavailable(name, why ? why : "unknown error");
  }
  std::string missing;
  // The slot's own type gives the cast its target. Lookups go on after a miss, but only the first
  // missing name is reported.
  auto find = [&]<class F>(F& slot, const char* symbol_name) {
    void* symbol = ::dlsym(handle, symbol_name);
    if (!symbol && missing.empty()) missing = symbol_name;
    slot = reinterpret_cast<F>(symbol);
  };
  CurlLibrary l{};
  find(l.easy_init, "curl_easy_init");
  find(l.easy_setopt, "curl_easy_setopt");
  find(l.easy_perform, "curl_easy_perform");
  find(l.easy_getinfo, "curl_easy_getinfo");
  find(l.easy_reset, "curl_easy_reset");
  find(l.easy_cleanup, "curl_easy_cleanup");
  find(l.easy_strerror, "curl_easy_strerror");
  find(l.slist_append, "curl_slist_append");
  find(l.slist_free_all, "curl_slist_free_all");
  find(l.free, "curl_free");
  find(l.multi_init, "curl_multi_init");
  find(l.multi_setopt, "curl_multi_setopt");
  find(l.multi_add_handle, "curl_multi_add_handle");
  find(l.multi_remove_handle, "curl_multi_remove_handle");
  find(l.multi_perform, "curl_multi_perform");
  find(l.multi_poll, "curl_multi_poll");
  find(l.multi_wakeup, "curl_multi_wakeup");
  find(l.multi_info_read, "curl_multi_info_read");
  find(l.multi_cleanup, "curl_multi_cleanup");
  find(l.share_init, "curl_share_init");
  find(l.share_setopt, "curl_share_setopt");
  find(l.share_cleanup, "curl_share_cleanup");
  find(l.url, "curl_url");
  find(l.url_set, "curl_url_set");
  find(l.url_get, "curl_url_get");
  find(l.url_cleanup, "curl_url_cleanup");
  CURLcode (*global_init)(long) = nullptr;
  curl_version_info_data* (*version_info)(CURLversion) = nullptr;
  find(global_init, "curl_global_init");
  find(version_info, "curl_version_info");
  // This must come before the version call below, which would otherwise go through a null pointer.
  if (!missing.empty()) return unavailable(name, "it has no " + missing);

  // An older libcurl would ignore options this build relies on (the https-only protocol lists).
  const curl_version_info_data* version = version_info(CURLVERSION_NOW);
  // The number packs major, minor and patch into one byte each, so plain comparison orders
  // versions: 7.88.1 is 0x075801, below 8.5.0 at 0x080500.
  if (!version || version->version_num < LIBCURL_VERSION_NUM)
    return unavailable(name, "its version " + std::string(version && version->version ? version->version : "unknown") +
                                 " is older than " LIBCURL_VERSION);
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return unavailable(name, "its set-up failed");
  // The handle stays open, because the table's pointers lead into the library's code.
  return l;
}

Result<const CurlLibrary*> load_curl() {
  static const Result<const CurlLibrary*> outcome = []() -> Result<const CurlLibrary*> {
    auto opened = open_curl_library(kCurlLibraryName);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().message.c_str());
      return opened.error();
    }
    // Copied before its address is given out, since `opened` ends with this lambda.
    loaded_library = *opened;
    return &loaded_library;
  }();
  return outcome;
}

const CurlLibrary& curl() { return loaded_library; }

}  // namespace velmora::platform
