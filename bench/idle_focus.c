/* The idle benchmark's other window: a small X window away from the launcher's that takes the input
 * focus once it is shown (no window manager runs under the bench's Xvfb), prints "focused" and
 * keeps it until it is killed. Built by bench/idle-bench.sh. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 1400, 800, 150, 80, 0, 0, 0);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  puts("focused");
  fflush(stdout);
  for (;;) pause();
}
