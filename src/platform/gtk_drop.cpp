/*
 * Turns GTK's drag signals on a web view into JSON messages for the page, taking over only drags
 * that offer a file list. The handlers share one heap-allocated state per view, freed together
 * with the view. File paths arrive asynchronously: motion and drop only ask for them, and the data
 * handler then sends "enter" or "drop" depending on the dropping flag. A leave is held back until
 * the main loop is idle, so that a drop or renewed motion can still cancel it.
 */
#include "platform/gtk_drop.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace velmora {

namespace {

// One per view. `entered` runs from the first motion until a leave or a finished drop; `dropping`
// tells the data handler which request it is answering; `pending_leave` is the idle source's id, 0
// when none waits.
struct DropState {
  std::function<void(const json::OrderedJson&)> deliver;
  bool entered = false;
  bool dropping = false;
  guint pending_leave = 0;
  int x = 0;
  int y = 0;
  std::vector<std::string> paths;
};

// Looks only at the type names the source offers, so it works before any data has been
// transferred.
bool carries_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool uri_list = name && std::string(name) == "text/uri-list";
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

// Without `with_paths` the message still has a "paths" key, holding an empty array, so each
// message has the same shape.
void send(DropState& state, const char* type, bool with_paths) {
  json::OrderedJson payload = json::OrderedJson::object();
  payload["type"] = type;
  json::OrderedJson paths = json::OrderedJson::array();
  if (with_paths)
    for (const std::string& p : state.paths) paths.push_back(p);
  payload["paths"] = paths;
  payload["position"] = {{"x", state.x}, {"y", state.y}};
  state.deliver(payload);
}

// GTK reports logical pixels: at scale factor 2, a pointer at (100, 40) is stored as (200, 80).
void remember_position(GtkWidget* widget, DropState& state, gint x, gint y) {
  int scale = gtk_widget_get_scale_factor(widget);
  state.x = x * scale;
  state.y = y * scale;
}

// Safe to call with nothing pending. The id must go back to 0, since removing a source that is
// already gone makes GLib log a critical message.
void cancel_leave(DropState& state) {
  if (state.pending_leave) g_source_remove(state.pending_leave);
  state.pending_leave = 0;
}

void request_paths(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

// Returning TRUE claims the drag and ends the signal, so the view's own motion handling does not
// run; FALSE lets it run.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;  // text and links stay the view's business
  // The pointer is back over the view, so a leave still waiting no longer applies.
  cancel_leave(state);
  remember_position(widget, state, x, y);
  if (!state.entered) {
    state.entered = true;
    state.dropping = false;
    request_paths(widget, context, time);  // "enter" goes out with the paths
  } else {
    send(state, "over", false);
  }
  // Tells the drag source that a copy would be accepted here; this has to be answered for every
  // motion.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave right before a drop too: the leave waits for the main loop's next turn.
void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(context) || !state.entered) return;
  // "drag-leave" has no return value to claim it with, so the emission is stopped by name to keep
  // it from the view.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_leave(state);
  state.pending_leave = g_idle_add(
      +[](gpointer p) -> gboolean {
        auto& s = *static_cast<DropState*>(p);
        // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first and
        // cancel_leave cannot use it later.
        s.pending_leave = 0;
        s.entered = false;
        send(s, "leave", false);
        return G_SOURCE_REMOVE;
      },
      &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  cancel_leave(state);
  remember_position(widget, state, x, y);
  // Set before the request, so that on_data reports a drop and not another "enter".
  state.dropping = true;
  request_paths(widget, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // Each answer replaces the list; paths from an earlier drag would otherwise be sent again.
  state.paths.clear();
  gchar** uris = gtk_selection_data_get_uris(selection);
  // `uris` is null when the selection holds no URIs; the message then goes out with an empty list.
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // only local files have a path
    if (path) state.paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  if (state.dropping) {
    state.dropping = false;
    state.entered = false;
    send(state, "drop", true);
    // Ends the drag for the source as successful; FALSE means the source must not delete its
    // files.
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    send(state, "enter", true);
  }
}

}  // namespace

// Call once per view: storing a second state under the same key would free the first while its
// handlers still point to it.
void connect_file_drop(WebKitWebView* view, std::function<void(const json::OrderedJson&)> deliver) {
  auto* state = new DropState();
  state->deliver = std::move(deliver);
  g_object_set_data_full(G_OBJECT(view), "velmora-file-drop", state, +[](gpointer p) {
    auto* s = static_cast<DropState*>(p);
    // A waiting idle callback holds a raw pointer to this state, so it is removed before the
    // delete.
    cancel_leave(*s);
    delete s;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace velmora
