// Plays the user at a GTK file chooser of another process, for the window tests:
//   chooser_typist <chooser title> <path>     types the path into the chooser's location field
//   chooser_typist <chooser title> --cancel   closes the chooser with Escape
// It waits for a shown top-level window with that title, gives it the keyboard focus and sends
// the keys through XTest: Alt+Home, Ctrl+L, the path, then Delete and Return (again each second
// while the chooser stays open). The path may name a file or, for a folder chooser, a folder.
// GTK's chooser opens on its recently used files when there are any, and there a folder
// chooser's Return answers only a row chosen in that list, never the typed location; Alt+Home
// takes it to the home folder first, where Return answers the typed path.
// Exit 0 once the chooser is gone, 3 when no chooser came or it stayed open for 30 s, 64 on bad
// arguments.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Typist {
  std::string title;
  std::string path;
  bool cancel = false;
  Window chooser = 0;
  int turn = 0;  // turns since the chooser was found
  int exit_code = 3;
};

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

std::string window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

bool shown(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Without a window manager the choosers are children of the root window.
Window find_chooser(Display* display, const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (shown(display, children[i]) && window_title(display, children[i]) == title) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

void key(Display* display, KeySym symbol, bool control = false, bool alt = false) {
  KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) {
    std::fprintf(stderr, "chooser_typist: no key for symbol %lu\n", symbol);
    return;
  }
  const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode alt_code = XKeysymToKeycode(display, XK_Alt_L);
  if (alt) XTestFakeKeyEvent(display, alt_code, True, CurrentTime);
  if (control) XTestFakeKeyEvent(display, control_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, control_code, False, CurrentTime);
  if (alt) XTestFakeKeyEvent(display, alt_code, False, CurrentTime);
  XSync(display, False);
}

gboolean step(Typist& typist) {
  Display* display = xdisplay();
  if (typist.chooser == 0) {
    typist.chooser = find_chooser(display, typist.title);
    return G_SOURCE_CONTINUE;
  }
  if (!shown(display, typist.chooser) || find_chooser(display, typist.title) != typist.chooser) {
    typist.exit_code = 0;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const int turn = typist.turn++;
  if (turn == 0) {
    XRaiseWindow(display, typist.chooser);
    XSetInputFocus(display, typist.chooser, RevertToParent, CurrentTime);
    XSync(display, False);
  } else if (typist.cancel) {
    if (turn % 25 == 5) key(display, XK_Escape);
  } else if (turn == 3) {
    key(display, XK_Home, false, true);
  } else if (turn == 5) {
    key(display, XK_l, true);
  } else if (turn == 10) {
    // Printable ASCII characters are their own key symbols.
    for (unsigned char c : typist.path) key(display, c == ' ' ? XK_space : static_cast<KeySym>(c));
  } else if (turn % 25 == 15) {
    // The location field may have completed the path with a selected tail: Delete takes it off
    // again before Return.
    key(display, XK_Delete);
    key(display, XK_Return);
  }
  return G_SOURCE_CONTINUE;
}

// Windows of the other process may go at any moment; a request about one that is gone fails
// quietly and reads as "not shown".
gboolean advance(gpointer data) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  gboolean go_on = step(*static_cast<Typist*>(data));
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return go_on;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chooser_typist <chooser title> <path> | --cancel\n");
    return 64;
  }
  Typist typist;
  typist.title = argv[1];
  typist.cancel = std::strcmp(argv[2], "--cancel") == 0;
  if (!typist.cancel) typist.path = argv[2];
  for (unsigned char c : typist.path) {
    if (c < 0x20 || c > 0x7e) {
      std::fprintf(stderr, "chooser_typist: the path must be printable ASCII\n");
      return 64;
    }
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  g_timeout_add(40, advance, &typist);
  g_timeout_add_seconds(30, +[](gpointer) -> gboolean {
    std::fprintf(stderr, "chooser_typist: the chooser did not come or did not close within 30 s\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return typist.exit_code;
}
