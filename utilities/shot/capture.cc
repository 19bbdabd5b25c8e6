/*
 * Reads the whole X11 screen into a pixbuf, cuts it down as the capture mode asks and delivers the
 * result to a file, the clipboard or the preview. capture_start takes the picture, and its
 * ownership moves along through window_capture or area_select to capture_done, which keeps it in
 * shot.capture. no_capture handles a cancel or failure. After a copy the process may have to live
 * on with no window, because an X11 selection is served by its owner; clipboard_check ends it once
 * another owner takes over.
 */
#include <X11/Xatom.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <glib/gi18n.h>

#include "capture.h"
#include "diag.h"
#include "x11/ewmh.h"

Shot shot;

namespace {

gboolean capture_timeout(gpointer) {
  capture_start();
  return G_SOURCE_REMOVE;
}

GdkPixbuf *screen_picture() {
  GdkScreen *screen = gdk_screen_get_default();
  GdkWindow *root = gdk_screen_get_root_window(screen);
  int w, h;
  screen_size(&w, &h);
  diag_debug("screen %dx%d", w, h);
  Display *dpy = GDK_SCREEN_XDISPLAY(screen);
  Visual *visual = GDK_VISUAL_XVISUAL(gdk_screen_get_system_visual(screen));
  cairo_surface_t *surface = cairo_xlib_surface_create(dpy, GDK_WINDOW_XID(root), visual, w, h);
  GdkPixbuf *picture = gdk_pixbuf_get_from_surface(surface, 0, 0, w, h);
  cairo_surface_destroy(surface);
  return picture;
}

// The active window's rectangle on the screen with its frame; false when none.
bool active_rect(Rect *r) {
  GdkScreen *screen = gdk_screen_get_default();
  Display *dpy = GDK_SCREEN_XDISPLAY(screen);
  Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  Window active = active_window_read(dpy, root);
  if (!active) return false;
  // The window can vanish between these requests; an error reported by the trap counts as no
  // active window.
  XErrorTrap trap(dpy);
  XWindowAttributes attr;
  Window child;
  int x = 0, y = 0;
  // The attributes give a position relative to the parent, which may be a frame, so the origin is
  // translated to the root.
  if (!XGetWindowAttributes(dpy, active, &attr) || !XTranslateCoordinates(dpy, active, root, 0, 0, &x, &y, &child))
    return false;
  if (trap.end()) return false;
  long left = 0, right = 0, top = 0, bottom = 0;
  XProperty extents = x_get_property(dpy, active, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
  // The order is left, right, top, bottom, and a missing or short property leaves zeros. A client
  // of 800x600 at 105,130 with extents 5, 5, 30, 5 gives 810x635 at 100,100.
  if (extents && extents.count() >= 4) {
    left = static_cast<long>(extents.item(0));
    right = static_cast<long>(extents.item(1));
    top = static_cast<long>(extents.item(2));
    bottom = static_cast<long>(extents.item(3));
  }
  *r = {static_cast<int>(x - left), static_cast<int>(y - top), static_cast<int>(attr.width + left + right),
        static_cast<int>(attr.height + top + bottom)};
  return true;
}

void window_capture(GdkPixbuf *picture) {
  Rect r;
  if (!active_rect(&r)) {
    diag_debug("no active window, full screen");
    capture_done(picture);
    return;
  }
  diag_debug("window %dx%d+%d+%d", r.width, r.height, r.x, r.y);
  GdkPixbuf *part = crop_capture(picture, r.x, r.y, r.width, r.height);
  // Without a part, the full picture itself is passed on and must keep its reference.
  if (part) g_object_unref(picture);
  capture_done(part ? part : picture);
}

// Whether CLIPBOARD's owner is a window of this process; GDK wraps the new
// owner of an owner-change event as a foreign window, which is not ours.
bool owned_by_us() {
  GdkDisplay *display = gdk_display_get_default();
  Display *dpy = GDK_DISPLAY_XDISPLAY(display);
  Window owner = XGetSelectionOwner(dpy, gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
  GdkWindow *w = owner != None ? gdk_x11_window_lookup_for_display(display, owner) : nullptr;
  return w && gdk_window_get_window_type(w) != GDK_WINDOW_FOREIGN;
}

gboolean preview_shown() { return shot.preview.window && gtk_widget_get_visible(shot.preview.window); }

void clipboard_check() {
  if (!shot.clipboard_owned || owned_by_us()) return;
  // Cleared so that the takeover is handled once; a visible preview keeps the program running.
  shot.clipboard_owned = false;
  diag_debug("clipboard taken over");
  if (!preview_shown()) gtk_main_quit();
}

gboolean check_timeout(gpointer) {
  clipboard_check();
  return G_SOURCE_REMOVE;
}

void on_owner_change(GtkClipboard *, GdkEvent *, gpointer) { clipboard_check(); }

}  // namespace

void screen_size(int *width, int *height) {
  GdkWindow *root = gdk_screen_get_root_window(gdk_screen_get_default());
  *width = gdk_window_get_width(root);
  *height = gdk_window_get_height(root);
}

void schedule_capture(bool from_dialog) {
  // The extra 300 ms give the closed dialog time to leave the screen: a delay of 2 means 2300 ms
  // after the dialog, 2000 without it.
  int ms = (from_dialog ? 300 : 0) + shot.delay_seconds * 1000;
  if (ms == 0) capture_start();
  else g_timeout_add(static_cast<guint>(ms), capture_timeout, nullptr);
}

void capture_start() {
  GdkPixbuf *picture = screen_picture();
  if (!picture) {
    diag("%s", _("cannot read the screen"));
    no_capture();
    return;
  }
  switch (shot.capture_mode) {
    case MODE_SCREEN: capture_done(picture); break;
    case MODE_WINDOW: window_capture(picture); break;
    case MODE_AREA: area_select(picture); break;
  }
}

// Takes over the reference to picture. A file wins over the clipboard, and the preview comes up
// only when neither was asked for.
void capture_done(GdkPixbuf *picture) {
  if (!picture) {
    no_capture();
    return;
  }
  if (shot.capture) g_object_unref(shot.capture);
  shot.capture = picture;
  if (shot.has_output) {
    GError *error = nullptr;
    if (!save_capture(picture, shot.output_file, &error)) {
      diag("%s", error->message);
      g_error_free(error);
      exit(1);
    }
    gtk_main_quit();
  } else if (shot.to_clipboard) {
    copy_to_clipboard();
    close_preview();
  } else {
    preview_window_new();
  }
}

void no_capture() {
  // A cancelled retake brings the preview back with the earlier picture instead of ending the
  // program with status 1.
  if (shot.capture && !shot.has_output && !shot.to_clipboard) {
    preview_window_new();
    return;
  }
  shot.exit_status = 1;
  gtk_main_quit();
}

void copy_to_clipboard() {
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_image(clipboard, shot.capture);
  // A null list offers every format for storing, so a clipboard manager can keep the image after
  // exit.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
  shot.clipboard_owned = true;
  // The clipboard object is shared by all copies, so one connection is enough.
  if (!shot.owner_handler) {
    g_signal_connect(clipboard, "owner-change", G_CALLBACK(on_owner_change), nullptr);
    shot.owner_handler = true;
  }
  // On a first copy, an owner change during the store comes before the flag and handler are set;
  // this later look catches it.
  g_timeout_add(500, check_timeout, nullptr);
}

void close_preview() {
  if (shot.preview.window) gtk_widget_hide(shot.preview.window);
  // If a clipboard manager already took the image over, there is nothing left to serve.
  if (!shot.clipboard_owned || !owned_by_us()) {
    gtk_main_quit();
    return;
  }
  diag_debug("serving the clipboard");
}
