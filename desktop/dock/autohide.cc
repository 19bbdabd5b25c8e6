// Autohide: the busy and fullscreen tests and the pointer, asked on the
// dock's own X connection, and the 200 ms tick.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include "dock.h"
#include "dock_logic.h"
#include "x11/ewmh.h"

namespace {

// Looks the name up on the dock's own connection, so dock.xdpy must be open; dock_busy checks that
// before anything here runs.
Atom atom(const char *name) {
  return XInternAtom(dock.xdpy, name, False);
}

bool atoms_hold(const XProperty &p, Atom a) {
  // A property that could not be read tests false, so the loop does not run and the atom counts as
  // absent.
  for (unsigned long i = 0; p && i < p.count(); ++i)
    if (p.item(i) == a) return true;
  return false;
}

bool window_viewable(Window w) {
  // A listed window can be destroyed before it is asked about. Xlib's default error handler would
  // then end the process, so the error is trapped and the window counts as not viewable.
  XErrorTrap trap(dock.xdpy);
  XWindowAttributes wa;
  bool ok = XGetWindowAttributes(dock.xdpy, w, &wa) != 0;
  return !trap.end() && ok && wa.map_state == IsViewable;
}

WindowRecord window_record(Window w, Window own) {
  WindowRecord r;
  r.own = w == own;
  r.viewable = window_viewable(w);
  unsigned long desktop = 0;
  // Without a readable desktop the field stays empty, and dock_window_busy then takes the window
  // to be on the current desktop.
  if (cardinal_property(dock.xdpy, w, atom("_NET_WM_DESKTOP"), &desktop)) r.desktop = desktop;
  XProperty state = x_get_property(dock.xdpy, w, atom("_NET_WM_STATE"), XA_ATOM);
  r.hidden = atoms_hold(state, atom("_NET_WM_STATE_HIDDEN"));
  r.skip_taskbar = atoms_hold(state, atom("_NET_WM_STATE_SKIP_TASKBAR"));
  r.fullscreen = atoms_hold(state, atom("_NET_WM_STATE_FULLSCREEN"));
  XProperty type = x_get_property(dock.xdpy, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  // Kept apart from the type test because a window with no type at all can still make the desktop
  // busy, while one with only other types cannot.
  r.type_known = static_cast<bool>(type);
  r.type_normal_or_dialog = atoms_hold(type, atom("_NET_WM_WINDOW_TYPE_NORMAL")) ||
                            atoms_hold(type, atom("_NET_WM_WINDOW_TYPE_DIALOG"));
  return r;
}

Window own_window() {
  // GTK gives no GdkWindow before the widget is realized; the 0 returned then matches no client
  // window.
  GdkWindow *gw = dock.window ? gtk_widget_get_window(dock.window) : nullptr;
  return gw ? GDK_WINDOW_XID(gw) : 0;
}

}  // namespace

bool dock_busy(bool fullscreen) {
  // With no connection the desktop counts as free, so the tick keeps the dock shown instead of
  // hiding it.
  if (!dock.xdpy) return false;
  Window root = DefaultRootWindow(dock.xdpy);
  unsigned long current = 0;
  cardinal_property(dock.xdpy, root, atom("_NET_CURRENT_DESKTOP"), &current);
  XProperty list = x_get_property(dock.xdpy, root, atom("_NET_CLIENT_LIST"), XA_WINDOW);
  Window own = own_window();
  // Each record costs several round trips to the server, so the walk stops at the first busy
  // window and at 1024 entries.
  for (unsigned long i = 0; list && i < list.count() && i < 1024; ++i)
    if (dock_window_busy(window_record(list.item(i), own), current, fullscreen)) return true;
  return false;
}

int dock_pointer_y() {
  if (!dock.xdpy) return -1;
  Window root_ret, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XErrorTrap trap(dock.xdpy);
  bool ok =
      XQueryPointer(dock.xdpy, DefaultRootWindow(dock.xdpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
  // A failed query gives -1, which dock_tick_step reads as neither at the edge nor in the zone.
  return !trap.end() && ok ? ry : -1;
}

int dock_primary_bottom() {
  // These values stand when GDK names no primary monitor, giving a bottom of 600.
  GdkRectangle r{0, 0, 800, 600};
  if (GdkMonitor *m = gdk_display_get_primary_monitor(gdk_display_get_default()))
    gdk_monitor_get_geometry(m, &r);
  return r.y + r.height;
}

gboolean dock_autohide_tick(gpointer) {
  TickInput in;
  in.busy = dock_busy(false);
  dock_debug("ombel-dock-debug: busy=%d shown=%d size=%d n=%u\n", in.busy, dock.shown, dock.size,
             static_cast<unsigned>(dock.favorites.size()));
  // The fullscreen test only narrows the busy test, so the second walk over the windows is skipped
  // when the first found none.
  in.fullscreen = in.busy && dock_busy(true);
  in.shown = dock.shown;
  in.viewable = dock_is_viewable();
  in.launch_flag = dock.launch_flag;
  in.pointer_y = dock_pointer_y();
  in.bottom = dock_primary_bottom();
  in.now = g_get_monotonic_time();
  in.grace_deadline = dock.grace_deadline;
  TickResult r = dock_tick_step(in);
  // dock_tick_step changes nothing itself; the flag and the deadline must be stored here for the
  // next tick to see them.
  dock.launch_flag = r.launch_flag;
  dock.grace_deadline = r.grace_deadline;
  switch (r.action) {
    case TickAction::reposition:
      dock_position();
      break;
    case TickAction::show:
      dock_show();
      break;
    case TickAction::hide:
      dock_hide();
      break;
    case TickAction::stay:
      break;
  }
  return G_SOURCE_CONTINUE;
}
