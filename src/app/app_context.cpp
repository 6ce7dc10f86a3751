/*
 * Gathers the program's built-in settings and embedded files into one context and checks that they
 * fit together. The check runs on a separate thread with a larger, fixed stack while the caller
 * waits, so to the caller it is an ordinary blocking call. The context made for the check is
 * dropped afterwards; only the verdict comes back.
 */
#include "app/app_context.h"

#include <pthread.h>

#include <cstdio>

#include "core/app_config.h"
#include "platform/shell.h"
#include "platform/web_content.h"

namespace velmora {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const std::function<Status()>* build;
  Status result;
};

// An exception leaving a thread's start function would end the whole process, so each one becomes
// an error in the job.
void* run_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = (*job->build)();
  } catch (const std::exception& error) {
    job->result = error_from_message(error.what());
  } catch (...) {
    job->result = error_from_message("an unknown failure.");
  }
  return nullptr;
}

}  // namespace

AppContext app_context() {
  return AppContext{kProductName, kAppIdentifier, kMainWindowLabel, "/index.html", base_content_security_policy(),
                    embedded_files()};
}

Status check_app_context(const AppContext& context) {
  if (context.product_name.empty() || context.identifier.empty() || context.main_window.empty())
    return error_from_message("The configuration is incomplete.");
  if (context.security_policy.empty()) return error_from_message("The security policy is empty.");
  std::string_view previous;
  for (const EmbeddedFile& file : context.files) {
    // An empty file needs no compressed data; one with a size needs both the pointer and a
    // compressed length.
    if (!file.path.starts_with('/') || file.content_type.empty() || (file.size > 0 && (!file.compressed || file.compressed_size == 0)))
      return error_from_message("The embedded file " + std::string(file.path) + " is malformed.");
    // "Less or equal" also catches duplicates: "/a.js" after "/a.js" fails just as "/a.js" after
    // "/b.js" does. The first file has no predecessor to compare with.
    if (!previous.empty() && file.path <= previous)
      return error_from_message("The embedded files are not sorted by path at " + std::string(file.path) + ".");
    previous = file.path;
  }
  bool has_start_page = false;
  for (const EmbeddedFile& file : context.files) has_start_page = has_start_page || file.path == context.start_page;
  if (!has_start_page)
    return error_from_message("The start page " + std::string(context.start_page) + " is not embedded.");
  return {};
}

bool create_app_context(const std::function<Status()>& build) {
  // The job and the caller's function can be used by reference because the join below ends the
  // thread before this frame goes away.
  ContextJob job{&build, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int started = pthread_create(&thread, &attr, run_context_job, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return false;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  // Read only after the join, when the thread can no longer write it.
  if (!job.result) {
    std::fprintf(stderr, "Creating the application context failed: %s\n", job.result.error().message.c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

bool create_app_context() {
  return create_app_context([] { return check_app_context(app_context()); });
}

}  // namespace velmora
