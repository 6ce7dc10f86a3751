// Another X window for the window tests and the idle benchmark: a small window away from the
// launcher's that takes the input focus once it is shown (no window manager runs under Xvfb),
// prints "focused", and keeps it until its input ends; it then hands the focus back to the window
// that had it and exits 0.
//   focus_taker < (a pipe closed when the launcher should have the focus again)

#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("focus_taker: no X display\n", stderr);
    return 1;
  }
  Window before = None;
  int revert = RevertToParent;
  XGetInputFocus(display, &before, &revert);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 1400, 800, 150, 80, 0, 0, 0);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::puts("focused");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  // Without a window manager the focus often follows the pointer (PointerRoot): that comes back too.
  XSetInputFocus(display, before == None ? PointerRoot : before, RevertToPointerRoot, CurrentTime);
  XDestroyWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
