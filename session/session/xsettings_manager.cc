#include "xsettings_manager.h"

#include <X11/Xatom.h>

#include <string>

#include "x11/ewmh.h"

namespace {

void intern_atoms(XSettingsManager &xs, Display *dpy) {
  std::string name = "_XSETTINGS_S" + std::to_string(DefaultScreen(dpy));
  xs.dpy = dpy;
  xs.selection = XInternAtom(dpy, name.c_str(), False);
  xs.settings_atom = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
}

}  // namespace

bool xsettings_take_selection(XSettingsManager &xs, Display *dpy, const SettingsState &state) {
  intern_atoms(xs, dpy);
  if (XGetSelectionOwner(dpy, xs.selection) != None) {
    session_log("an XSETTINGS manager is already running, not starting ours");
    return false;
  }
  Window root = RootWindow(dpy, DefaultScreen(dpy));
  Window window = XCreateSimpleWindow(dpy, root, -1, -1, 1, 1, 0, 0, 0);
  XSelectInput(dpy, window, PropertyChangeMask);
  Time when = x_server_time(dpy, window, xs.settings_atom);
  XSetSelectionOwner(dpy, xs.selection, window, when);
  if (XGetSelectionOwner(dpy, xs.selection) != window) {
    session_log("could not take the XSETTINGS selection");
    XDestroyWindow(dpy, window);
    XFlush(dpy);
    return false;
  }
  xs.window = window;
  xsettings_publish(xs, state);
  manager_announce(dpy, xs.selection, xs.window, when);
  return true;
}

void xsettings_publish(const XSettingsManager &xs, const SettingsState &state) {
  if (xs.window == None) return;
  std::string data = xsettings_serialize(state);
  XChangeProperty(xs.dpy, xs.window, xs.settings_atom, xs.settings_atom, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
  XFlush(xs.dpy);
}

bool xsettings_handle_clear(XSettingsManager &xs, const XEvent &ev) {
  if (xs.window == None || ev.xselectionclear.window != xs.window) return false;
  if (ev.xselectionclear.selection != xs.selection) return false;
  session_log("XSETTINGS selection taken by another manager");
  XDestroyWindow(xs.dpy, xs.window);
  XFlush(xs.dpy);
  xs.window = None;
  return true;
}
