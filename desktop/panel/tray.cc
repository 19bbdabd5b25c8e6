// The XEmbed system tray (freedesktop System Tray 0.3): the manager
// selection, dock requests and the sockets in the primary bar's tray box.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <string>

#include "diag.h"
#include "panel.h"
#include "panel_modules.h"
#include "x11/ewmh.h"

namespace {

// Holds the system tray selection through a tiny unmapped window and embeds clients that ask to
// dock in GtkSockets inside panel.tray_panel. tray_take leads to tray_acquire, which either claims
// the selection or watches the present owner and tries again when that window is destroyed.
// tray_event_filter must see the X events, since dock requests, loss of the selection and the
// other tray's exit arrive there. The shared tray state tells the handlers which window counts,
// and tray_release ends ownership.
constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr int TRAY_SOCKET_SIZE = 20;
// Error, warning and success colours after the foreground.
constexpr unsigned long TRAY_STATE_COLORS[9] = {57568, 6939, 9252, 62965, 49858, 4369, 13107, 53713, 31354};

struct XembedTray {
  std::string selection_name;
  Atom selection = None, opcode = None;
  Window window = None;  // ours while we own the selection
  Window other = None;   // another tray's, watched
};

XembedTray tray;

// Runs its body once; a selection other than None marks the atoms as ready. Screen 0 gives
// _NET_SYSTEM_TRAY_S0.
void tray_atoms() {
  if (tray.selection != None) return;
  tray.selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(panel.xdisplay));
  tray.selection = panel_atom(tray.selection_name.c_str());
  tray.opcode = panel_atom("_NET_SYSTEM_TRAY_OPCODE");
}

void set_cardinals(Window w, const char *name, Atom type, const unsigned long *values, int n) {
  // Xlib reads format 32 data as an array of long, even where long has 64 bits, so n counts
  // elements and not bytes.
  std::vector<long> v(values, values + n);
  XChangeProperty(panel.xdisplay, w, panel_atom(name), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(v.data()), n);
}

// Orientation, visual and colours on the selection window.
void tray_window_properties(Window w) {
  unsigned long horizontal = 0;
  set_cardinals(w, "_NET_SYSTEM_TRAY_ORIENTATION", XA_CARDINAL, &horizontal, 1);
  unsigned long visual = XVisualIDFromVisual(DefaultVisual(panel.xdisplay, DefaultScreen(panel.xdisplay)));
  set_cardinals(w, "_NET_SYSTEM_TRAY_VISUAL", XA_VISUALID, &visual, 1);
  GdkRGBA fg{0, 0, 0, 1};
  if (panel.bar_count > 0)
    gtk_style_context_get_color(gtk_widget_get_style_context(panel.bars[0].clock_label),
                                GTK_STATE_FLAG_NORMAL, &fg);
  // Scales the 0 to 1 channels to 16 bits: 0xf0 of 0xff becomes 61680, or 0xf0f0. The remaining
  // nine slots take TRAY_STATE_COLORS, at indexes 3 to 11.
  unsigned long colors[12] = {static_cast<unsigned long>(fg.red * 65535),
                              static_cast<unsigned long>(fg.green * 65535),
                              static_cast<unsigned long>(fg.blue * 65535)};
  std::copy(std::begin(TRAY_STATE_COLORS), std::end(TRAY_STATE_COLORS), colors + 3);
  set_cardinals(w, "_NET_SYSTEM_TRAY_COLORS", XA_CARDINAL, colors, 12);
}

// Step 1: another tray holds the selection; watch it to take over later.
bool watch_other_tray(Window owner) {
  // The owner can vanish between the query and this call, and the trap keeps the resulting X error
  // from ending the panel.
  XErrorTrap trap(panel.xdisplay);
  XSelectInput(panel.xdisplay, owner, StructureNotifyMask);
  if (!trap.end()) tray.other = owner;
  diag_debug("tray: %s owned by another tray", tray.selection_name.c_str());
  return true;
}

// Does nothing while the panel already owns the selection or has no bar, so repeated calls change
// nothing.
void tray_acquire() {
  tray_atoms();
  if (tray.window != None || panel.bar_count == 0) return;
  Window owner = XGetSelectionOwner(panel.xdisplay, tray.selection);
  if (owner != None && watch_other_tray(owner)) return;
  Window w = XCreateSimpleWindow(panel.xdisplay, panel.root, -1, -1, 1, 1, 0, 0, 0);
  XSelectInput(panel.xdisplay, w, PropertyChangeMask);
  // The stamp first: its empty append would not match the property's type.
  Time when = x_server_time(panel.xdisplay, w, panel_atom("_NET_SYSTEM_TRAY_ORIENTATION"));
  tray_window_properties(w);
  XSetSelectionOwner(panel.xdisplay, tray.selection, w, when);
  // XSetSelectionOwner reports no result, so ownership is read back; on failure the window goes
  // and tray.window stays None.
  if (XGetSelectionOwner(panel.xdisplay, tray.selection) != w) {
    XDestroyWindow(panel.xdisplay, w);
    XFlush(panel.xdisplay);
    return;
  }
  tray.window = w;
  // Announced last, so that a client reacting to it finds the properties and the owner in place.
  manager_announce(panel.xdisplay, tray.selection, w, when);
  diag_debug("tray: %s owned", tray.selection_name.c_str());
}

gboolean tray_visibility_idle(gpointer) {
  tray_update_visibility();
  return G_SOURCE_REMOVE;
}

void tray_socket_destroyed(GtkWidget *, gpointer) {
  g_idle_add(tray_visibility_idle, nullptr);
}

// The client paints the socket; its window keeps no background of its own.
void tray_socket_realize(GtkWidget *socket, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gtk_widget_get_window(socket), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void tray_dock(Window client) {
  if (!panel.tray_panel) return;
  GtkWidget *socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, TRAY_SOCKET_SIZE, TRAY_SOCKET_SIZE);
  gtk_widget_set_valign(socket, GTK_ALIGN_CENTER);
  g_signal_connect(socket, "realize", G_CALLBACK(tray_socket_realize), nullptr);
  g_signal_connect(socket, "destroy", G_CALLBACK(tray_socket_destroyed), nullptr);
  // gtk_socket_add_id needs a socket that already sits in a toplevel, so packing comes first.
  gtk_box_pack_start(GTK_BOX(panel.tray_panel), socket, FALSE, FALSE, 0);
  gtk_widget_show(socket);
  gtk_widget_show(panel.tray_panel);
  gtk_socket_add_id(GTK_SOCKET(socket), client);
  // No plug window means the client was gone before it could be embedded; the empty socket would
  // otherwise keep its place.
  if (!gtk_socket_get_plug_window(GTK_SOCKET(socket))) gtk_widget_destroy(socket);
  diag_debug("tray: dock 0x%lx", client);
}

bool tray_client_message(const XClientMessageEvent &ev) {
  if (tray.window == None || ev.window != tray.window || ev.message_type != tray.opcode) return false;
  // data.l holds the time, the opcode and then the client window. Other opcodes are consumed
  // without effect.
  if (ev.data.l[1] == SYSTEM_TRAY_REQUEST_DOCK) tray_dock(static_cast<Window>(ev.data.l[2]));
  return true;
}

bool tray_selection_clear(const XSelectionClearEvent &ev) {
  if (tray.window == None || ev.window != tray.window || ev.selection != tray.selection) return false;
  diag_debug("tray: selection taken by another tray");
  XDestroyWindow(panel.xdisplay, tray.window);
  XFlush(panel.xdisplay);
  // The new owner is not watched, so getting the selection back is left to a later tray_take.
  tray.window = None;
  return true;
}

bool tray_other_gone(const XDestroyWindowEvent &ev) {
  if (tray.other == None || ev.window != tray.other) return false;
  diag_debug("tray: the other tray left");
  // Cleared before tray_acquire, which may set it again if yet another tray has claimed the
  // selection.
  tray.other = None;
  tray_acquire();
  return true;
}

}  // namespace

void tray_update_visibility() {
  if (!panel.tray_panel) return;
  bool any = false;
  GList *children = gtk_container_get_children(GTK_CONTAINER(panel.tray_panel));
  for (GList *l = children; l; l = l->next) any = any || gtk_widget_get_visible(GTK_WIDGET(l->data));
  g_list_free(children);
  gtk_widget_set_visible(panel.tray_panel, any);
}

void tray_release() {
  if (tray.window == None) return;
  // Destroying the owner window makes the X server drop the selection.
  XDestroyWindow(panel.xdisplay, tray.window);
  XFlush(panel.xdisplay);
  tray.window = None;
}

void tray_take() {
  tray_acquire();
}

GdkFilterReturn tray_event_filter(XEvent *xev) {
  bool handled = false;
  if (xev->type == ClientMessage) handled = tray_client_message(xev->xclient);
  if (xev->type == SelectionClear) handled = tray_selection_clear(xev->xselectionclear);
  if (xev->type == DestroyNotify) handled = tray_other_gone(xev->xdestroywindow);
  return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}
