#include "platform/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "platform/bridge_protocol.h"
#include "platform/gtk_drop.h"
#include "platform/gtk_file_chooser.h"
#include "platform/gtk_scheme.h"
#include "platform/gtk_tray.h"
#include "platform/known_folders.h"
#include "platform/outside_page_network.h"
#include "platform/page_reload_guard.h"
#include "platform/stepped_corners.h"
#include "platform/web_content.h"

namespace velmora {

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // none once its page was given up
  // Launcher windows: which page the view shows, counted up on every reload, so that answers to
  // calls of an earlier page are dropped instead of reaching a later one under the same id.
  std::uint64_t page = 0;
  PageReloadGuard reload_guard;
  // Launcher windows: the corners cut in steps, and the size the window's shape was made for
  // (0 × 0 while it has none).
  bool stepped_corners = false;
  int shaped_width = 0;
  int shaped_height = 0;
  // Outside-page windows only.
  NavigationHandler on_navigation;
  std::function<void()> on_destroyed;
};

struct GtkShell::State {
  std::vector<std::string> arguments;
  bool automation = false;
  std::thread::id window_thread = std::this_thread::get_id();
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows;
  // The WebDriver sessions started so far, and the one the main view was last handed to.
  int automation_sessions = 0;
  int main_view_session = 0;
  PageCallHandler on_call;
  CloseRequestHandler on_close;
  int exit_code = 0;
  bool quit_requested = false;
  bool restart_requested = false;
  bool running = false;

  bool on_window_thread() const { return std::this_thread::get_id() == window_thread; }

  ShellWindow* find(std::string_view label) const {
    for (const auto& w : windows)
      if (w->label == label) return w.get();
    return nullptr;
  }

  void quit() {
    quit_requested = true;
    if (running) gtk_main_quit();
  }
};

namespace {

using State = GtkShell::State;

// Posts `task` to the window thread; it runs only while the shell still exists.
void post(const std::weak_ptr<State>& weak, std::function<void(State&)> task) {
  struct Posted {
    std::weak_ptr<State> weak;
    std::function<void(State&)> task;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (auto state = posted->weak.lock()) posted->task(*state);
        return G_SOURCE_REMOVE;
      },
      new Posted{weak, std::move(task)}, +[](gpointer data) { delete static_cast<Posted*>(data); });
}

Status missing_window(std::string_view label) {
  return error_from_message("Window " + std::string(label) + " not found.");
}

bool gpu_render_node_present() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// Without a GPU render node WebKit's "accelerated" drawing runs through a software GL driver, which
// costs memory (about 80 MB for compositing) and draws 2D canvases slower than the CPU does; its GPU
// path has also crashed the page's process while flushing a canvas. Such a view draws its canvases
// on the CPU and, unless `keep_compositing` (WebKitWebDriver's screenshots need compositing),
// composites without GL, as when the user turned acceleration off.
void draw_without_gpu(WebKitSettings* settings, bool keep_compositing) {
  if (gpu_render_node_present()) return;
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  if (!keep_compositing)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The page learns that it runs without a GPU before its own scripts start, and then draws as it
// does with acceleration turned off (a pixel ratio of 1, fewer frames for the player preview).
void tell_page_without_gpu(WebKitUserContentManager* content) {
  if (gpu_render_node_present()) return;
  WebKitUserScript* script =
      webkit_user_script_new("window.velmoraWithoutGpu = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Scrolling boxes scroll on the page's own thread. Scrolled on a thread of their own, each such box
// (the friends list on Home, the settings list) becomes a layer of its own and pulls the layers
// drawn around it into the compositor, which then draws all of them again for every frame of an
// animation anywhere in the window.
void scroll_on_page_thread(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "ThreadedScrolling")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(all);
}

void evaluate(WebKitWebView* view, std::string_view script, GAsyncReadyCallback done = nullptr) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, done, nullptr);
}

// Off by default. With VELMORA_TRACE_STARTUP set, one line on standard error once the page has run
// the first get_state answer (wall clock in ms), for bench/startup-bench.sh.
bool traces_startup(const std::string& command) {
  return command == "get_state" && std::getenv("VELMORA_TRACE_STARTUP") != nullptr;
}

void on_traced_answer_run(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  static bool printed = false;
  if (std::exchange(printed, true)) return;
  std::fprintf(stderr, "velmora-trace: first get_state answer at %lld ms\n",
               static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stderr);
}

bool shows_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

// What a launcher window's handlers (its bridge, the end of its page's process) need: the shell
// and the label of the window.
struct BridgeContext {
  std::weak_ptr<State> weak;
  std::string label;
};

// Above this size a text answer reaches the page in pieces, as call arguments instead of inside a
// script.
constexpr std::size_t kLargeTextAnswer = std::size_t{1} << 20;
constexpr std::size_t kAnswerPiece = std::size_t{1} << 20;

// A large text answer (a music track as a data: address of tens of megabytes) is handed to the
// page's bridge in calls of one or a few pieces: __velmora.part(id, text), which answers the time
// the page spent on it, for all but the last, which resolves the call. Each call is a short task
// for the web process, which paints between them; as one argument or one script the whole text
// held up its painting for seconds. PieceSchedule keeps a few calls queued, so the page never
// waits a round trip for the next, and joins pieces while the page takes them quickly.
struct PiecedAnswer {
  std::weak_ptr<State> weak;
  std::string label;
  std::uint64_t page = 0;
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string_view> pieces;
  PieceSchedule schedule{0};
};

using Pieced = std::shared_ptr<PiecedAnswer>;

void send_pieces(const Pieced& answer);

void on_piece_run(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pieced> answer(static_cast<Pieced*>(data));
  GError* error = nullptr;
  std::optional<double> page_ms;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    if (jsc_value_is_number(value)) page_ms = jsc_value_to_double(value);
    g_object_unref(value);
  }
  // A page that went away or failed a piece leaves the call unanswered, as a reload does.
  (*answer)->schedule.ran(error == nullptr, page_ms);
  if (error) g_error_free(error);
  send_pieces(*answer);
}

void send_call(WebKitWebView* view, const Pieced& answer, const PieceSchedule::Call& call) {
  // Neighbouring pieces are neighbours in the answer's text: one view covers them.
  const std::string_view first = answer->pieces[call.first];
  const std::string_view end = answer->pieces[call.first + call.count - 1];
  gchar* text = g_strndup(first.data(), static_cast<gsize>(end.data() + end.size() - first.data()));
  static constexpr std::string_view part_body = "return window.__velmora&&window.__velmora.part(id,text)";
  static constexpr std::string_view resolve_body = "window.__velmora&&window.__velmora.resolve(id,true,text)";
  std::string_view body = call.last ? resolve_body : part_body;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(answer->id)));
  g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_take_string(text));
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()), arguments,
                                                 nullptr, nullptr, nullptr, on_piece_run, new Pieced(answer));
  g_variant_unref(arguments);
}

void send_pieces(const Pieced& answer) {
  auto state = answer->weak.lock();
  if (!state) return;
  ShellWindow* window = state->find(answer->label);
  if (!window || !window->view || window->page != answer->page) return;
  while (auto call = answer->schedule.take()) send_call(window->view, answer, *call);
}

// The answer is made ready on the thread that answers: a command run in the background may hand
// over tens of megabytes, and writing that on the window thread would stop the window painting.
// The payload is taken, not copied: a large text answer moves into its pieces' keeping.
void answer(const std::weak_ptr<State>& weak, const std::string& label, std::uint64_t page, std::uint64_t id,
            bool ok, json::AnswerJson payload, bool trace = false) {
  std::string* text = ok && payload.is_string() ? &payload.get_ref<std::string&>() : nullptr;
  if (text && text->size() >= kLargeTextAnswer &&
      g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    auto pieced = std::make_shared<PiecedAnswer>(PiecedAnswer{weak, label, page, id, std::move(*text), {}, PieceSchedule(0)});
    // The pieces point into the answer's own text, which stays put while the answer lives.
    pieced->pieces = answer_pieces(pieced->text, kAnswerPiece);
    pieced->schedule = PieceSchedule(pieced->pieces.size());
    post(weak, [pieced](State&) { send_pieces(pieced); });
    return;
  }
  post(weak, [label, page, script = resolve_script(id, ok, payload), trace](State& state) {
    ShellWindow* window = state.find(label);
    if (window && window->view && window->page == page) evaluate(window->view, script.text(), trace ? on_traced_answer_run : nullptr);
  });
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bridge = static_cast<BridgeContext*>(data);
  auto state = bridge->weak.lock();
  if (!state) return;
  ShellWindow* window = state->find(bridge->label);
  // Only the launcher's own pages may reach the core.
  if (!window || !window->view || !shows_app_page(window->view)) return;

  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    g_warning("bridge: dropped a message that is not text");
    return;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!parsed) {
    const BridgeMessageError& error = parsed.error();
    if (error.id) answer(bridge->weak, bridge->label, window->page, *error.id, false, error.message);
    else g_warning("bridge: %s", error.message.c_str());
    return;
  }

  BridgeCall call = std::move(parsed.value());
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t page = window->page;
  PageCall page_call{call.command, std::move(call.args), bridge->label,
                     [weak = bridge->weak, label = bridge->label, page, id = call.id, answered,
                      trace = traces_startup(call.command)](Result<json::AnswerJson> r) {
                       if (answered->exchange(true)) return;
                       if (r) answer(weak, label, page, id, true, std::move(r.value()), trace);
                       else answer(weak, label, page, id, false, r.error().message);
                     }};
  bool known = state->on_call && state->on_call(std::move(page_call));
  if (!known && !answered->exchange(true))
    answer(bridge->weak, bridge->label, page, call.id, false, "Command " + call.command + " not found");
}

// The main view never navigates away from its page and never reloads (a navigation of an
// application-scheme page while it loads can wedge the web process); outside pages never get in.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool own = uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
  bool blank = uri && std::strcmp(uri, "about:blank") == 0;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD || !(own || blank)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<State>*>(data);
  auto state = weak->lock();
  if (!state || !state->on_close) return FALSE;
  for (const auto& w : state->windows) {
    if (w->window == widget) {
      std::string label = w->label;  // the handler may change the list
      return state->on_close(label) == CloseDecision::prevent ? TRUE : FALSE;
    }
  }
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<State>*>(data);
  auto state = weak->lock();
  if (!state) return;
  auto& windows = state->windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w->window == widget; });
  if (it == windows.end()) return;
  std::unique_ptr<ShellWindow> gone = std::move(*it);
  windows.erase(it);
  if (gone->label == kMainWindowLabel) state->quit();  // the process lives as long as its main window
  if (gone->on_destroyed) gone->on_destroyed();
}

void delete_weak(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<State>*>(data); }

// Gives the window the shape its corners call for at its current size. The window system cuts
// the corners, so the page draws its frames without a mask over the whole window.
void apply_window_shape(ShellWindow& w) {
  int width = w.stepped_corners ? gtk_widget_get_allocated_width(w.window) : 0;
  int height = w.stepped_corners ? gtk_widget_get_allocated_height(w.window) : 0;
  if (width == w.shaped_width && height == w.shaped_height) return;
  w.shaped_width = width;
  w.shaped_height = height;
  if (width <= 0 || height <= 0) {
    gtk_widget_shape_combine_region(w.window, nullptr);
    return;
  }
  cairo_rectangle_int_t whole{0, 0, width, height};
  cairo_region_t* region = cairo_region_create_rectangle(&whole);
  for (const platform::PixelRect& notch : platform::stepped_corner_notches(width, height)) {
    cairo_rectangle_int_t cut{notch.x, notch.y, notch.width, notch.height};
    cairo_region_subtract_rectangle(region, &cut);
  }
  gtk_widget_shape_combine_region(w.window, region);
  cairo_region_destroy(region);
}

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  for (auto& w : state->windows)
    if (w->window == widget) apply_window_shape(*w);
}

void connect_window_signals(const std::shared_ptr<State>& state, GtkWidget* window) {
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete_event), new std::weak_ptr<State>(state),
                        delete_weak, GConnectFlags{});
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), new std::weak_ptr<State>(state), delete_weak,
                        GConnectFlags{});
}

// WebDriver ends a session by closing the view: the window goes, and with the main one the app.
void on_view_close(WebKitWebView* view, gpointer) { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

// The page's process ended under the window (a crash, or too little memory): one line on standard
// error, so a run's log says why the page was loaded again or a WebDriver session ended.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                         : "was ended";
  std::fprintf(stderr, "Velmora Launcher: the page's web process %s.\n", why);
  std::fflush(stderr);
}

// The window gives up its page: the view goes and the window shows one line of text in its place.
void show_page_lost(ShellWindow& window) {
  if (!window.view) return;
  GtkWidget* view = GTK_WIDGET(window.view);
  window.view = nullptr;
  gtk_widget_destroy(view);
  GtkWidget* line = gtk_label_new(std::string(kPageLostText).c_str());  // plain text, never markup
  gtk_label_set_line_wrap(GTK_LABEL(line), TRUE);
  gtk_widget_set_app_paintable(window.window, FALSE);  // an opaque background behind the text
  gtk_container_add(GTK_CONTAINER(window.window), line);
  gtk_widget_show(line);
}

// A launcher window whose page's process crashed or was ended for its memory loads its page again,
// which starts as at a first start and asks the core for its state; answers to the earlier page's
// calls are dropped from now on. Ended by the launcher itself (at shutdown), nothing comes back.
void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* bridge = static_cast<BridgeContext*>(data);
  auto state = bridge->weak.lock();
  if (!state) return;
  ShellWindow* window = state->find(bridge->label);
  if (!window || !window->view) return;
  ++window->page;
  PageEndAction action = window->reload_guard.on_page_ended(std::chrono::steady_clock::now());
  if (action == PageEndAction::give_up) {
    std::fprintf(stderr, "Velmora Launcher: the page was loaded again %zu times within a minute; it is not loaded again.\n",
                 window->reload_guard.recent_reloads());
  } else {
    std::fprintf(stderr, "Velmora Launcher: loading the page again (%zu of %zu within a minute).\n",
                 window->reload_guard.recent_reloads(), kMaxPageReloads);
  }
  std::fflush(stderr);
  // Not inside the view's own signal: the view may go.
  post(bridge->weak, [label = bridge->label, action](State& s) {
    ShellWindow* w = s.find(label);
    if (!w || !w->view) return;
    if (action == PageEndAction::give_up) show_page_lost(*w);
    else webkit_web_view_load_uri(w->view, std::string(kStartPageUri).c_str());
  });
}

WebKitWebView* new_view(State& state, WebKitUserContentManager* content) {
  // The Home page's menu music starts by itself, without waiting for a click.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "user-content-manager",
                                            content, "is-controlled-by-automation", state.automation ? TRUE : FALSE,
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // The page's console lines reach standard output under automation and for the start-up trace.
  bool console = state.automation || std::getenv("VELMORA_TRACE_STARTUP") != nullptr;
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, console ? TRUE : FALSE);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VELMORA_DEVTOOLS") ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (state.automation) g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  return view;
}

// A WebDriver session's first window is the main view; a session that ends when the page's web
// process ends leaves the main view to the next one. What else a session asks for: a plain view
// of the same context, no bridge.
struct AutomationSessionContext {
  std::weak_ptr<State> weak;
  int session = 0;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* context = static_cast<AutomationSessionContext*>(data);
  auto state = context->weak.lock();
  if (!state) return nullptr;
  ShellWindow* main = state->find(kMainWindowLabel);
  if (main && main->view && state->main_view_session != context->session) {
    state->main_view_session = context->session;
    return main->view;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = new_view(*state, content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velmora");
  webkit_application_info_set_version(info, 1, 0, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view),
                        new AutomationSessionContext{state, ++state->automation_sessions},
                        +[](gpointer p, GClosure*) { delete static_cast<AutomationSessionContext*>(p); }, GConnectFlags{});
}

void create_context(const std::shared_ptr<State>& state, const WindowOptions& options) {
  std::string data = options.browser_data_dir.string();
  std::string cache = (options.browser_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = nullptr;
  if (!data.empty()) {
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  state->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_app_scheme(state->context);
  if (state->automation) {
    webkit_web_context_set_automation_allowed(state->context, TRUE);
    g_signal_connect_data(state->context, "automation-started", G_CALLBACK(on_automation_started),
                          new std::weak_ptr<State>(state), delete_weak, GConnectFlags{});
  }
}

// What the policy handler of an outside-page view needs: the shell and the label of its window.
struct ExternalViewContext {
  std::weak_ptr<State> weak;
  std::string label;
};

// Outside-page windows: every navigation goes through the window's own handler; they never open
// further windows.
gboolean on_external_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* context = static_cast<ExternalViewContext*>(data);
  NavigationHandler handler;
  if (auto state = context->weak.lock())
    if (ShellWindow* window = state->find(context->label)) handler = window->on_navigation;
  if (!handler) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (handler(uri ? uri : "") == NavigationDecision::block) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Outside pages connect as the process's outside-page network says, when it is set (only the
// window test's launcher does): through its proxy, with its certificates accepted for exactly the
// names each one carries. Without it nothing here changes.
void apply_outside_page_network(WebKitWebsiteDataManager* manager, WebKitWebContext* context) {
  auto network = outside_page_network();
  if (!network) return;
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(network->proxy_uri.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  if (network->certificate_file.empty()) return;
  GError* error = nullptr;
  GList* certificates = g_tls_certificate_list_new_from_file(network->certificate_file.c_str(), &error);
  if (error) {
    g_warning("outside pages: %s", error->message);
    g_error_free(error);
    return;
  }
  for (GList* item = certificates; item; item = item->next) {
    auto* certificate = G_TLS_CERTIFICATE(item->data);
    GPtrArray* names = g_tls_certificate_get_dns_names(certificate);
    if (!names) continue;
    for (guint i = 0; i < names->len; ++i) {
      gsize size = 0;
      auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      const std::string host(data ? data : "", size);
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    }
    g_ptr_array_unref(names);
  }
  g_list_free_full(certificates, g_object_unref);
}

// A view with a web context of its own: no application scheme, no script-message handler, no
// automation; its cookies and storage live in `data_dir`, or only in memory when that is empty.
WebKitWebView* new_external_view(const std::shared_ptr<State>& state, const ExternalWindowOptions& options) {
  std::string data = options.browser_data_dir.string();
  std::string cache = (options.browser_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager =
      data.empty() ? webkit_website_data_manager_new_ephemeral()
                   : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                     cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  apply_outside_page_network(manager, context);
  g_object_unref(manager);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Released with the view.
  g_object_set_data_full(G_OBJECT(view), "velmora-web-context", context, g_object_unref);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  draw_without_gpu(settings, false);
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_external_decide_policy),
                        new ExternalViewContext{state, options.label},
                        +[](gpointer p, GClosure*) { delete static_cast<ExternalViewContext*>(p); }, GConnectFlags{});
  // A page that closes itself ends the window like the user would.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  return view;
}

Status create_external(const std::shared_ptr<State>& state, const ExternalWindowOptions& options) {
  if (state->find(options.label)) return error_from_message("Window " + options.label + " already exists.");
  WebKitWebView* view = new_external_view(state, options);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_widget_set_size_request(GTK_WIDGET(view), options.min_width, options.min_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto shell_window = std::make_unique<ShellWindow>();
  shell_window->label = options.label;
  shell_window->window = window;
  shell_window->view = view;
  shell_window->on_navigation = options.on_navigation;
  shell_window->on_destroyed = options.on_destroyed;
  state->windows.push_back(std::move(shell_window));
  connect_window_signals(state, window);

  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, options.url.c_str());
  return {};
}

}  // namespace

bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--automation") == 0) return true;
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

GtkShell::GtkShell(std::vector<std::string> arguments, bool automation) : state_(std::make_shared<State>()) {
  state_->arguments = std::move(arguments);
  state_->automation = automation;
}

GtkShell::~GtkShell() {
  // Taken out of the list first, so their destroy handlers find nothing left to do.
  auto windows = std::move(state_->windows);
  state_->windows.clear();
  for (auto& w : windows) gtk_widget_destroy(w->window);
  if (state_->context) g_object_unref(state_->context);
}

int GtkShell::run() {
  if (!state_->quit_requested) {
    state_->running = true;
    gtk_main();
    state_->running = false;
  }
  if (state_->restart_requested && !state_->arguments.empty()) {
    std::vector<char*> argv;
    auto self = platform::launcher_executable_path();
    std::string program = self ? self->string() : state_->arguments[0];
    argv.push_back(program.data());
    for (std::size_t i = 1; i < state_->arguments.size(); ++i) argv.push_back(state_->arguments[i].data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      g_warning("restart failed: %s", error->message);
      g_error_free(error);
    }
  }
  return state_->exit_code;
}

void GtkShell::set_page_call_handler(PageCallHandler handler) { state_->on_call = std::move(handler); }

void GtkShell::set_close_request_handler(CloseRequestHandler handler) { state_->on_close = std::move(handler); }

Status GtkShell::create_window(const WindowOptions& options) {
  if (state_->find(options.label)) return error_from_message("Window " + options.label + " already exists.");
  if (!state_->context) create_context(state_, options);

  auto shell_window = std::make_unique<ShellWindow>();
  shell_window->label = options.label;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect_data(content, "script-message-received::invoke", G_CALLBACK(on_script_message),
                        new BridgeContext{state_, options.label},
                        +[](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, "invoke");
  tell_page_without_gpu(content);
  WebKitWebView* view = new_view(*state_, content);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  draw_without_gpu(settings, state_->automation);
  scroll_on_page_thread(settings);
  if (!options.hardware_acceleration)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_widget_set_size_request(GTK_WIDGET(view), options.min_width, options.min_height);
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorated ? TRUE : FALSE);
  if (options.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (options.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (visual) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  shell_window->window = window;
  shell_window->view = view;
  shell_window->stepped_corners = options.stepped_corners;
  state_->windows.push_back(std::move(shell_window));
  connect_window_signals(state_, window);
  g_signal_connect_data(window, "size-allocate", G_CALLBACK(on_size_allocate), new std::weak_ptr<State>(state_),
                        delete_weak, GConnectFlags{});

  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_page_process_ended),
                        new BridgeContext{state_, options.label},
                        +[](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); }, GConnectFlags{});
  connect_file_drop(view, [view](const json::OrderedJson& payload) {
    if (shows_app_page(view)) evaluate(view, emit_script(kDragDropEvent, payload));
  });

  gtk_widget_show(GTK_WIDGET(view));
  if (options.visible) gtk_widget_show(window);
  // Loaded once; the view never navigates again, unless its web process ends under it.
  webkit_web_view_load_uri(view, std::string(kStartPageUri).c_str());
  return {};
}

Status GtkShell::create_external_window(const ExternalWindowOptions& options) {
  if (state_->on_window_thread()) return create_external(state_, options);
  // The promise breaks when the shell goes before the window thread got to it.
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> result = done->get_future();
  std::weak_ptr<State> weak = state_;
  post(state_, [done, weak, options](State&) {
    if (auto state = weak.lock()) done->set_value(create_external(state, options));
  });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return error_from_message("Window " + options.label + " could not be created.");
  }
}

bool GtkShell::has_window(std::string_view label) const { return state_->find(label) != nullptr; }

namespace {

// Runs a window operation now on the window thread, or hands it over from another thread
// (whose caller then cannot see its error).
Status window_op(const std::shared_ptr<State>& state, std::string_view label,
                 std::function<Status(ShellWindow&)> op) {
  if (!state->on_window_thread()) {
    post(state, [label = std::string(label), op = std::move(op)](State& s) {
      if (ShellWindow* w = s.find(label)) (void)op(*w);
    });
    return {};
  }
  ShellWindow* window = state->find(label);
  if (!window) return missing_window(label);
  return op(*window);
}

GtkWindow* as_window(ShellWindow& w) { return GTK_WINDOW(w.window); }

}  // namespace

Status GtkShell::show(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_widget_show(w.window);
    return Status{};
  });
}

Status GtkShell::hide(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_widget_hide(w.window);
    return Status{};
  });
}

Status GtkShell::unminimize(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_deiconify(as_window(w));
    return Status{};
  });
}

Status GtkShell::focus(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_present(as_window(w));
    if (w.view) gtk_widget_grab_focus(GTK_WIDGET(w.view));
    return Status{};
  });
}

Status GtkShell::minimize(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_iconify(as_window(w));
    return Status{};
  });
}

Status GtkShell::maximize(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_maximize(as_window(w));
    return Status{};
  });
}

Status GtkShell::unmaximize(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_unmaximize(as_window(w));
    return Status{};
  });
}

Status GtkShell::set_stepped_corners(std::string_view label, bool on) {
  return window_op(state_, label, [on](ShellWindow& w) {
    w.stepped_corners = on;
    apply_window_shape(w);
    return Status{};
  });
}

Result<bool> GtkShell::is_maximized(std::string_view label) const {
  if (!state_->on_window_thread()) return error_from_message("Window state is only known on the window thread.");
  ShellWindow* window = state_->find(label);
  if (!window) return missing_window(label).error();
  return gtk_window_is_maximized(as_window(*window)) != FALSE;
}

Status GtkShell::start_drag(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) -> Status {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return error_from_message("No pointer to drag the window with.");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(as_window(w), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

Status GtkShell::request_close(std::string_view label) {
  return window_op(state_, label, [](ShellWindow& w) {
    gtk_window_close(as_window(w));  // goes through delete-event like the user's close
    return Status{};
  });
}

Status GtkShell::create_tray(const TrayOptions& options, std::function<void(const std::string&)> on_menu,
                             std::function<void()>) {
  return create_app_indicator(options, std::move(on_menu));
}

void GtkShell::emit(std::string_view event, const json::OrderedJson& payload) {
  post(state_, [script = emit_script(event, payload)](State& state) {
    for (const auto& w : state.windows)
      if (w->view && shows_app_page(w->view)) evaluate(w->view, script);
  });
}

void GtkShell::run_on_window_thread(std::function<void()> task) {
  post(state_, [task = std::move(task)](State&) { task(); });
}

void GtkShell::choose_import_path(bool folder, std::function<void(Result<std::string>)> done) {
  post(state_, [folder, done = std::move(done)](State& state) mutable {
    ShellWindow* main = state.find(kMainWindowLabel);
    platform::show_import_chooser(main ? GTK_WINDOW(main->window) : nullptr, folder, std::move(done));
  });
}

void GtkShell::exit(int code) {
  auto quit = [code](State& state) {
    state.exit_code = code;
    state.quit();
  };
  if (state_->on_window_thread()) quit(*state_);
  else post(state_, quit);
}

void GtkShell::restart() {
  auto quit = [](State& state) {
    state.restart_requested = true;
    state.exit_code = 0;
    state.quit();
  };
  if (state_->on_window_thread()) quit(*state_);
  else post(state_, quit);
}

}  // namespace velmora
