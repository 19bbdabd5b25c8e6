// Where a top-level window is, how big, and whether it is kept above.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "harness.h"

struct WindowInfo {
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool above = false;
};

inline WindowInfo window_info(const harness::XDisplay &display, unsigned long win) {
  WindowInfo info;
  Display *dpy = display.connect();
  if (!dpy) return info;
  XWindowAttributes wa;
  if (XGetWindowAttributes(dpy, win, &wa)) {
    info.mapped = wa.map_state == IsViewable;
    info.width = wa.width;
    info.height = wa.height;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &info.x, &info.y, &child);
  }
  Atom state = XInternAtom(dpy, "_NET_WM_STATE", False),
       above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
  Atom type;
  int format;
  unsigned long n = 0, rest;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, win, state, 0, 64, False, XA_ATOM, &type, &format, &n, &rest, &data) ==
          Success &&
      data) {
    auto *atoms = reinterpret_cast<Atom *>(data);
    for (unsigned long i = 0; i < n; ++i) info.above = info.above || atoms[i] == above;
    XFree(data);
  }
  XCloseDisplay(dpy);
  return info;
}
