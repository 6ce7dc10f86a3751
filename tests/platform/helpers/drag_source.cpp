// Drags files onto a point of the screen the way a file manager does, for the window tests:
//   drag_source <screen x> <screen y> <file> [<file> ...]
// It shows a small source window in the screen's bottom-right corner offering the files as
// text/uri-list, then moves the real pointer with XTest: press on the source, move until the drag
// has begun, move to the point, wait until the window there accepts, release. Exit 0 once the drop
// went out, 2 when the drag failed, 3 when nothing happened within 30 s.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
  int target_x = 0;
  int target_y = 0;
  std::vector<std::string> uris;
  GtkWidget* source = nullptr;
  GdkDragContext* context = nullptr;
  int step = 0;
  int exit_code = 3;
};

constexpr int kSourceSize = 60;

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void move_pointer(int x, int y) {
  XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
  XFlush(xdisplay());
}

void button(bool down) {
  XTestFakeButtonEvent(xdisplay(), 1, down ? True : False, CurrentTime);
  XFlush(xdisplay());
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  std::vector<gchar*> list;
  for (auto& uri : drag.uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer data) { static_cast<Drag*>(data)->context = context; }

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  if (drag.exit_code == 3) drag.exit_code = 0;
  gtk_main_quit();
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  std::fprintf(stderr, "drag_source: the drag failed (%d)\n", static_cast<int>(result));
  static_cast<Drag*>(data)->exit_code = 2;
  return FALSE;
}

// One pointer step per turn: GTK has to see each move before the next one means anything.
gboolean advance(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  int sx = 0, sy = 0;
  gdk_window_get_origin(gtk_widget_get_window(drag.source), &sx, &sy);
  const int cx = sx + kSourceSize / 2, cy = sy + kSourceSize / 2;
  if (drag.step == 0) {
    move_pointer(cx, cy);
  } else if (drag.step == 1) {
    button(true);
  } else if (!drag.context) {
    // Past GTK's drag threshold, a little further each turn until the drag begins.
    move_pointer(cx - 4 * (drag.step - 1), cy - 4 * (drag.step - 1));
  } else if (drag.step < 1000) {
    // Move in ten hops to the point, then wait there for the window's acceptance.
    static int hop = 0;
    if (hop < 10) {
      ++hop;
      move_pointer(cx + (drag.target_x - cx) * hop / 10, cy + (drag.target_y - cy) * hop / 10);
    } else if (gdk_drag_context_get_dest_window(drag.context) &&
               gdk_drag_context_get_selected_action(drag.context) != 0) {
      button(false);
      drag.step = 1000;
      return G_SOURCE_REMOVE;
    } else {
      // Nudge the pointer so the window answers again.
      move_pointer(drag.target_x + (hop++ % 2), drag.target_y);
    }
  }
  ++drag.step;
  return G_SOURCE_CONTINUE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  g_timeout_add(40, advance, data);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag_source <screen x> <screen y> <file> [<file> ...]\n");
    return 64;
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  Drag drag;
  drag.target_x = std::atoi(argv[1]);
  drag.target_y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) return 64;
    drag.uris.emplace_back(uri);
    g_free(uri);
  }

  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), kSourceSize, kSourceSize);
  gtk_window_move(GTK_WINDOW(window), screen.x + screen.width - kSourceSize - 10,
                  screen.y + screen.height - kSourceSize - 10);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  drag.source = box;
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), &drag);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), &drag);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), &drag);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), &drag);
  g_timeout_add_seconds(30, +[](gpointer) -> gboolean {
    std::fprintf(stderr, "drag_source: no drop within 30 s\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  button(false);
  return drag.exit_code;
}
