// The desktop: its windows on every monitor, the wallpaper, the icon grid
// of the desktop folder and the root window's background pixmap.
#include <X11/Xatom.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "files.h"

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "xdg.h"

// Paints the desktop and handles input on it. desktop_start builds one FilesWindow record for the
// primary monitor's window, while further monitors get windows in extra_windows that show
// wallpaper alone. Rows of w->filter are placed by index on the grid that desktop_grid_update
// stores in the record, and the selection is a set of base names in w->selection_names.
// desktop_wallpaper is painted into a cached surface per window and into a root pixmap; a change
// of settings drops the caches and renews the pixmap.
DesktopWallpaper desktop_wallpaper;

namespace {

std::vector<GtkWidget *> extra_windows;

// GDK may know no primary monitor, in which case the first one stands in. With no monitor at all
// the result is null, which window_place and desktop_grid_update accept.
GdkMonitor *primary_monitor() {
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

// Returning TRUE from delete-event stops GTK from destroying the window, so a close request from
// the window manager has no effect.
gboolean refuse_close(GtkWidget *, GdkEvent *, gpointer) {
  return TRUE;
}

void desktop_destroyed(GtkWidget *, gpointer data) {
  files_record_free(static_cast<FilesWindow *>(data));
}

// ---- wallpaper ----

bool wallpaper_same(const DesktopWallpaper &a, const DesktopWallpaper &b) {
  return a.path == b.path && a.mode == b.mode && gdk_rgba_equal(&a.background, &b.background);
}

// Tries the two PCManFM profiles in this order and stops at the first whose file loads and yields
// a wallpaper from its "*" group.
bool pcmanfm_wallpaper(DesktopWallpaper *wp) {
  for (const char *profile : {"default", "LXDE"}) {
    std::string path = xdg_config_home() + "/pcmanfm/" + profile + "/desktop-items-0.conf";
    KeyFilePtr kf = keyfile_load(path);
    if (kf && wallpaper_from_group(kf.get(), "*", "wallpaper_mode", "desktop_bg", pcmanfm_mode_from_name, wp))
      return true;
  }
  return false;
}

void cache_drop(GtkWidget *window) {
  GtkWidget *area = gtk_bin_get_child(GTK_BIN(window));
  // Setting the data to null runs its destroy function and so frees the cached surface;
  // desktop_draw paints a new one when it next finds none.
  g_object_set_data(G_OBJECT(area), "ombel-bg", nullptr);
  gtk_widget_queue_draw(area);
}

// The painted wallpaper for an area of this size, as a server pixmap when
// the window's depth allows one.
cairo_surface_t *wallpaper_surface(GtkWidget *area, int width, int height) {
  cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t *cr = cairo_create(image);
  GdkPixbuf *picture = wallpaper_image_load();
  wallpaper_paint(cr, picture, width, height);
  if (picture) g_object_unref(picture);
  cairo_destroy(cr);
  GdkWindow *window = gtk_widget_get_window(area);
  // Without an X11 window there is no server pixmap to make, so the image in client memory serves
  // as the cache instead. The caller owns whichever surface comes back.
  if (!window || !GDK_IS_X11_WINDOW(window)) return image;
  Display *x = GDK_WINDOW_XDISPLAY(window);
  GdkVisual *visual = gdk_window_get_visual(window);
  int depth = gdk_visual_get_depth(visual);
  if (depth != 24 && depth != 32) return image;
  Pixmap pixmap = XCreatePixmap(x, GDK_WINDOW_XID(window), unsigned(width), unsigned(height), unsigned(depth));
  // The xlib surface does not own its pixmap. The picture is painted once into client memory and
  // copied over here, so later redraws need no transfer of the whole image to the X server.
  cairo_surface_t *server =
      cairo_xlib_surface_create(x, pixmap, gdk_x11_visual_get_xvisual(visual), width, height);
  cr = cairo_create(server);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  static cairo_user_data_key_t key;
  struct Owned {
    Display *x;
    Pixmap p;
  };
  // Ties the pixmap's life to the surface: when the last reference goes, the lambda frees the
  // pixmap on the server. The static key serves by its address, which identifies this piece of
  // user data.
  cairo_surface_set_user_data(server, &key, new Owned{x, pixmap}, [](void *data) {
    auto *o = static_cast<Owned *>(data);
    XFreePixmap(o->x, o->p);
    delete o;
  });
  return server;
}

// ---- items ----

int visible_count(FilesWindow *w) {
  return w->filter ? gtk_tree_model_iter_n_children(w->filter, nullptr) : 0;
}

// Four quarter circles, clockwise from the top right corner; cairo_arc adds the straight edges
// between them by itself. The new sub path keeps a line from being drawn from an earlier current
// point.
void rounded_rect(cairo_t *cr, const GdkRectangle &r, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -G_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, G_PI / 2);
  cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, G_PI / 2, G_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// The theme's selection colour, or a fixed one where the theme does not define that name.
GdkRGBA highlight_colour(GtkWidget *area) {
  GdkRGBA c;
  if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(area), "selected_bg_color", &c))
    gdk_rgba_parse(&c, "#f09609");
  return c;
}

// Shared by item_draw and desktop_tooltip, so that the tooltip's test for a shortened name
// measures exactly what is drawn. The caller releases the layout.
PangoLayout *desktop_label_layout(GtkWidget *area, const char *text) {
  PangoLayout *layout = gtk_widget_create_pango_layout(area, text);
  pango_layout_set_width(layout, 84 * PANGO_SCALE);
  // A negative height counts lines instead of Pango units: at most two lines per paragraph, with
  // the rest ellipsized.
  pango_layout_set_height(layout, -2);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  return layout;
}

void item_draw(FilesWindow *w, cairo_t *cr, GtkTreeIter *row, int index, const GdkRGBA &highlight) {
  GdkRectangle r = desktop_cell_rect(w, index);
  char *name = nullptr, *display = nullptr;
  GdkPixbuf *icon = nullptr;
  GFile *file = nullptr;
  // The model hands out a copy of the string and new references to the icon and file, so they are
  // released at the end. Each may be null for an unfilled row.
  gtk_tree_model_get(w->filter, row, COL_NAME, &display, COL_ICON, &icon, COL_FILE, &file, -1);
  name = file ? g_file_get_basename(file) : nullptr;
  // Selection goes by base name and not by index, so it stays with the file when rows are inserted
  // or reordered.
  bool selected = name && w->selection_names && g_hash_table_contains(w->selection_names, name);
  // One background for three states, with selection before drop target before hover. A selected
  // item is more opaque while the area has the focus, and a drop target is brighter than a hovered
  // one.
  if (selected || index == w->drop_target_index || index == w->hover_index) {
    rounded_rect(cr, r, 6);
    if (selected)
      cairo_set_source_rgba(cr, highlight.red, highlight.green, highlight.blue,
                            gtk_widget_has_focus(w->drawing_area) ? 0.75 : 0.5);
    else
      cairo_set_source_rgba(cr, 1, 1, 1, index == w->drop_target_index ? 0.3 : 0.12);
    cairo_fill(cr);
  }
  if (icon) {
    int iw = gdk_pixbuf_get_width(icon), ih = gdk_pixbuf_get_height(icon);
    // The icon is centred across the cell and within a slot desktop_icon_size high that starts 6
    // pixels down, so smaller icons line up with full ones.
    gdk_cairo_set_source_pixbuf(cr, icon, r.x + (r.width - iw) / 2, r.y + (desktop_icon_size - ih) / 2 + 6);
    cairo_paint(cr);
  }
  PangoLayout *layout = desktop_label_layout(w->drawing_area, display ? name_shown(display).c_str() : "");
  // The same layout is shown twice: dark and one pixel down and right as a shadow, then white on
  // top, which keeps the label readable on a light wallpaper.
  cairo_move_to(cr, r.x + 7, r.y + 59);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  pango_cairo_show_layout(cr, layout);
  cairo_move_to(cr, r.x + 6, r.y + 58);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  if (icon) g_object_unref(icon);
  if (file) g_object_unref(file);
  g_free(display);
  g_free(name);
}

void items_draw(FilesWindow *w, cairo_t *cr) {
  GdkRectangle clip;
  // False means that the clip is empty and nothing needs painting.
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return;
  GdkRGBA highlight = highlight_colour(w->drawing_area);
  GtkTreeIter row;
  int index = 0;
  for (bool ok = gtk_tree_model_get_iter_first(w->filter, &row); ok; ok = gtk_tree_model_iter_next(w->filter, &row)) {
    GdkRectangle r = desktop_cell_rect(w, index);
    if (gdk_rectangle_intersect(&r, &clip, nullptr)) item_draw(w, cr, &row, index, highlight);
    // Counts skipped rows too, since the index alone decides an item's cell.
    index++;
  }
}

// ---- monitors and the work area ----

void window_place(GtkWidget *window, GdkMonitor *monitor) {
  GdkRectangle area = {0, 0, 1024, 768};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  // The default size counts until the window is first shown, the resize for a window already on
  // screen, as when monitors change.
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  gtk_window_resize(GTK_WINDOW(window), area.width, area.height);
  // desktop_grid_update reads this back to find the work area of the window's monitor.
  g_object_set_data(G_OBJECT(window), "ombel-mon", monitor);
}

// Fits the windows to the present monitors. The main window is moved, as the record and its
// signals hang on it, while the extra windows are destroyed and built anew. The grid and the root
// pixmap follow, because both depend on the monitors' geometry. Does nothing before the desktop is
// in the window list.
void desktop_monitors_update() {
  FilesWindow *w = files_desktop();
  if (!w) return;
  for (GtkWidget *extra : extra_windows) gtk_widget_destroy(extra);
  extra_windows.clear();
  GdkMonitor *primary = primary_monitor();
  window_place(w->window, primary);
  GdkDisplay *display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); i++) {
    GdkMonitor *m = gdk_display_get_monitor(display, i);
    // The main window already covers this one.
    if (m == primary) continue;
    GtkWidget *extra = desktop_window_new(m);
    g_signal_connect(extra, "delete-event", G_CALLBACK(refuse_close), nullptr);
    gtk_widget_show_all(extra);
    extra_windows.push_back(extra);
  }
  desktop_grid_update(w);
  root_pixmap_set();
}

void screen_changed(GdkScreen *, gpointer) {
  desktop_monitors_update();
}

// Sees raw X events before GDK handles them. A change of _NET_WORKAREA, for instance when a panel
// appears, moves the icon grid; the event is passed on in either case.
GdkFilterReturn workarea_filter(GdkXEvent *xevent, GdkEvent *, gpointer) {
  auto *ev = static_cast<XEvent *>(xevent);
  FilesWindow *w = files_desktop();
  if (w && ev->type == PropertyNotify &&
      ev->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "_NET_WORKAREA"))
    desktop_grid_update(w);
  return GDK_FILTER_CONTINUE;
}

void root_watch() {
  GdkWindow *root = gdk_get_default_root_window();
  if (!GDK_IS_X11_WINDOW(root)) return;
  // The new mask is added to the events already selected, as setting it alone would drop those.
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, workarea_filter, nullptr);
}

// Connected with swapped arguments in desktop_model_follow: the area comes first and the model
// signal's own arguments are ignored.
void area_redraw(GtkWidget *area) {
  gtk_widget_queue_draw(area);
}

// ---- root pixmap ----

Pixmap pixmap_property(Display *x, Window root, const char *name) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  Pixmap id = None;
  if (XGetWindowProperty(x, root, XInternAtom(x, name, False), 0, 1, False, XA_PIXMAP, &type, &format, &n, &after,
                         &data) == Success &&
      type == XA_PIXMAP && format == 32 && n == 1)
    id = Pixmap(*reinterpret_cast<unsigned long *>(data));
  if (data) XFree(data);
  return id;
}

// Stands in for Xlib's default handler, which ends the program on an error such as a bad drawable
// id.
int error_ignored(Display *, XErrorEvent *) {
  return 0;
}

// A drawable that is no window: XGetGeometry answers for both kinds, and
// a freed client's ids may have gone to another client's windows since.
bool pixmap_exists(Display *x, Pixmap id) {
  // X errors arrive late. This call delivers those of earlier requests to the old handler, and the
  // second XSync draws in those of the queries before the old handler returns.
  XSync(x, False);
  int (*old)(Display *, XErrorEvent *) = XSetErrorHandler(error_ignored);
  Window root;
  int px, py;
  unsigned w, h, border, depth;
  XWindowAttributes attributes;
  bool drawable = XGetGeometry(x, id, &root, &px, &py, &w, &h, &border, &depth) != 0;
  bool window = drawable && XGetWindowAttributes(x, id, &attributes) != 0;
  XSync(x, False);
  XSetErrorHandler(old);
  return drawable && !window;
}

// Frees the pixmap of this program's previous run, only when it is still
// the root's and still exists: a stale id may name another client by now.
void previous_pixmap_free(Display *x, Window root) {
  // Three properties must name the same pixmap. When another program has set a root background
  // since, they differ and nothing is freed.
  Pixmap ours = pixmap_property(x, root, "_OMBEL_ROOTPMAP");
  if (ours == None || pixmap_property(x, root, "ESETROOT_PMAP_ID") != ours) return;
  if (pixmap_property(x, root, "_XROOTPMAP_ID") != ours || !pixmap_exists(x, ours)) return;
  // The pixmap belongs to a connection that was closed with RetainPermanent, so killing that
  // client by one of its resources is what releases it.
  XKillClient(x, ours);
}

// Paints the wallpaper once per monitor, each with its own geometry, into a pixmap as large as the
// whole screen. The picture is loaded a single time for all of them.
void root_paint(Display *x, int screen, Pixmap pixmap, int width, int height) {
  cairo_surface_t *surface =
      cairo_xlib_surface_create(x, pixmap, DefaultVisual(x, screen), width, height);
  cairo_t *cr = cairo_create(surface);
  GdkPixbuf *picture = wallpaper_image_load();
  GdkDisplay *display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); i++) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    cairo_save(cr);
    cairo_rectangle(cr, g.x, g.y, g.width, g.height);
    // wallpaper_paint fills everything the clip allows, so without this each monitor's background
    // would cover the others.
    cairo_clip(cr);
    cairo_translate(cr, g.x, g.y);
    wallpaper_paint(cr, picture, g.width, g.height);
    cairo_restore(cr);
  }
  if (picture) g_object_unref(picture);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

// ---- pointer and keys ----

gboolean area_press(GtkWidget *area, GdkEventButton *event, gpointer) {
  FilesWindow *w = files_desktop();
  if (!w) return FALSE;
  gtk_widget_grab_focus(area);
  GtkTreePath *path = path_at_point(w, area, event->x, event->y);
  // GTK sends an ordinary press before the double one, so the item is already selected when it is
  // activated.
  if (event->button == 1 && event->type == GDK_2BUTTON_PRESS && path) {
    item_activate(w, false);
  } else if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    if (path) {
      // A press on an item that is already selected leaves the selection alone, so that several
      // items can be dragged together.
      if (!path_is_selected(w, path)) select_only(w, path);
      // No drag starts yet: area_motion waits until the pointer has moved past the drag threshold
      // from this point.
      w->press_pending = true;
      w->press_x = event->x, w->press_y = event->y;
    } else {
      unselect_all(w);
      w->rubber_band = true;
      w->band_start_x = w->band_end_x = event->x;
      w->band_start_y = w->band_end_y = event->y;
    }
  } else if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    right_click_menu(w, path, event);
  }
  if (path) gtk_tree_path_free(path);
  return TRUE;
}

// Works for a band pulled in any direction. From x 50 back to x 20 it starts at 20 and is 31 wide;
// the added pixel keeps a band that has not moved from being empty.
GdkRectangle band_rect(FilesWindow *w) {
  double x = std::min(w->band_start_x, w->band_end_x), y = std::min(w->band_start_y, w->band_end_y);
  return {int(x), int(y), int(std::fabs(w->band_end_x - w->band_start_x)) + 1,
          int(std::fabs(w->band_end_y - w->band_start_y)) + 1};
}

// The selection is exactly the items whose cells meet the band.
void band_select(FilesWindow *w) {
  GdkRectangle band = band_rect(w);
  g_hash_table_remove_all(w->selection_names);
  for (int i = 0; i < visible_count(w); i++) {
    GdkRectangle cell = desktop_cell_rect(w, i);
    if (!gdk_rectangle_intersect(&cell, &band, nullptr)) continue;
    GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
    // This also moves the keyboard cursor, which ends on the last item the band meets.
    desktop_select(w, path, true);
    gtk_tree_path_free(path);
  }
  gtk_widget_queue_draw(w->drawing_area);
  status_schedule(w);
}

// One motion means one of three things, tried in this order: a pending press turns into a drag, an
// active band grows and selects anew, or the hover highlight follows the pointer.
gboolean area_motion(GtkWidget *area, GdkEventMotion *event, gpointer) {
  FilesWindow *w = files_desktop();
  if (!w) return FALSE;
  if (w->press_pending && (event->state & GDK_BUTTON1_MASK) &&
      gtk_drag_check_threshold(area, int(w->press_x), int(w->press_y), int(event->x), int(event->y))) {
    w->press_pending = false;
    gtk_drag_begin_with_coordinates(area, files_drag_targets(),
                                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK), 1,
                                    reinterpret_cast<GdkEvent *>(event), int(event->x), int(event->y));
    return TRUE;
  }
  if (w->rubber_band && (event->state & GDK_BUTTON1_MASK)) {
    w->band_end_x = event->x;
    w->band_end_y = event->y;
    band_select(w);
    return TRUE;
  }
  int hover = desktop_hit_test(w, event->x, event->y);
  // Repaints when the pointer enters another cell, not on each motion event. An index of -1 stands
  // for no item.
  if (hover != w->hover_index) {
    w->hover_index = hover;
    gtk_widget_queue_draw(area);
  }
  return FALSE;
}

gboolean area_release(GtkWidget *area, GdkEventButton *event, gpointer) {
  FilesWindow *w = files_desktop();
  // A press that never passed the threshold was a plain click, so no drag may start from it any
  // more.
  if (w && event->button == 1) w->press_pending = false;
  if (!w || event->button != 1 || !w->rubber_band) return FALSE;
  // The selection stays as band_select last left it; the redraw takes the band off the screen.
  w->rubber_band = false;
  gtk_widget_queue_draw(area);
  return TRUE;
}

gboolean area_leave(GtkWidget *area, GdkEventCrossing *, gpointer) {
  FilesWindow *w = files_desktop();
  if (w && w->hover_index != -1) {
    w->hover_index = -1;
    gtk_widget_queue_draw(area);
  }
  return FALSE;
}

void band_draw(FilesWindow *w, cairo_t *cr) {
  GdkRGBA c = highlight_colour(w->drawing_area);
  // The half pixel puts the one-pixel outline in the middle of a pixel row, where it is drawn
  // sharp instead of spread over two.
  double x = std::min(w->band_start_x, w->band_end_x) + 0.5, y = std::min(w->band_start_y, w->band_end_y) + 0.5;
  cairo_rectangle(cr, x, y, std::fabs(w->band_end_x - w->band_start_x), std::fabs(w->band_end_y - w->band_start_y));
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.25);
  // Keeps the path so that the stroke below can outline the same rectangle.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.9);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// The full name of an item whose label is ellipsized, over its cell.
gboolean desktop_tooltip(GtkWidget *area, gint x, gint y, gboolean, GtkTooltip *tooltip, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  int index = desktop_hit_test(w, x, y);
  GtkTreeIter row;
  // Returning FALSE shows no tooltip, here because the pointer is over no item or the row has
  // gone.
  if (index < 0 || !gtk_tree_model_iter_nth_child(w->filter, &row, nullptr, index)) return FALSE;
  char *name = nullptr;
  gtk_tree_model_get(w->filter, &row, COL_NAME, &name, -1);
  std::string shown = name_shown(name ? name : "");
  g_free(name);
  PangoLayout *layout = desktop_label_layout(area, shown.c_str());
  bool cut = pango_layout_is_ellipsized(layout);
  g_object_unref(layout);
  if (!cut) return FALSE;
  gtk_tooltip_set_text(tooltip, shown.c_str());
  GdkRectangle r = desktop_cell_rect(w, index);
  // The tip belongs to this cell, so GTK asks again once the pointer leaves it.
  gtk_tooltip_set_tip_area(tooltip, &r);
  return TRUE;
}

struct DesktopKey {
  guint keyval;
  guint mods;
  void (*action)(FilesWindow *);
};
void key_activate(FilesWindow *w) {
  item_activate(w, false);
}
void key_menu(FilesWindow *w) {
  context_menu_popup(w, nullptr);
}
void key_reload(FilesWindow *w) {
  folder_load(w);
}
constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK;
// The first matching row wins. Letters are given in lower case because desktop_key_press lowers
// the key value, so that Ctrl+Shift+N, which arrives as a capital, still matches.
const DesktopKey desktop_keys[] = {
    {GDK_KEY_a, C, select_all},         {GDK_KEY_c, C, selection_copy},
    {GDK_KEY_x, C, selection_cut},      {GDK_KEY_v, C, paste_here},
    {GDK_KEY_r, C, key_reload},         {GDK_KEY_n, C | S, new_folder_start},
    {GDK_KEY_Return, GDK_MOD1_MASK, selection_properties},
    {GDK_KEY_KP_Enter, GDK_MOD1_MASK, selection_properties},
    {GDK_KEY_Return, 0, key_activate},  {GDK_KEY_KP_Enter, 0, key_activate},
    {GDK_KEY_ISO_Enter, 0, key_activate},
    {GDK_KEY_Escape, 0, unselect_all},  {GDK_KEY_Menu, 0, key_menu},
    {GDK_KEY_F10, S, key_menu},         {GDK_KEY_Delete, 0, selection_trash},
    {GDK_KEY_Delete, S, selection_delete_permanently},
    {GDK_KEY_F2, 0, rename_start},      {GDK_KEY_F4, 0, open_terminal_here},
    {GDK_KEY_F5, 0, key_reload},
};

// Arrows: the cursor moves by one or by a column; Shift selects from the anchor.
void cursor_move(FilesWindow *w, int delta, bool extend) {
  int n = visible_count(w);
  if (n == 0) return;
  int cursor = w->desktop_cursor;
  // A cursor that is unset or past the end starts again at the first item; otherwise it stops at
  // the ends. With 10 items and 4 rows, Right from index 8 aims at 12 and lands on 9.
  int next = cursor < 0 || cursor >= n ? 0 : std::clamp(cursor + delta, 0, n - 1);
  if (extend && w->anchor >= 0) {
    select_range(w, w->anchor, next);
  } else {
    GtkTreePath *path = gtk_tree_path_new_from_indices(next, -1);
    select_only(w, path);
    gtk_tree_path_free(path);
  }
  // Stored after the selection calls, because desktop_select writes the cursor as well.
  w->desktop_cursor = next;
}

// Items run down the columns, so Up and Down step by one and Left and Right by the number of rows.
// Any modifier besides Shift leaves the key to the table in desktop_key_press.
bool arrow_key(FilesWindow *w, guint keyval, guint mods) {
  int rows = std::max(1, w->rows);
  int delta = keyval == GDK_KEY_Up ? -1 : keyval == GDK_KEY_Down ? 1 : keyval == GDK_KEY_Left ? -rows
              : keyval == GDK_KEY_Right                                                  ? rows
                                                                                          : 0;
  if (!delta || (mods & ~S)) return false;
  cursor_move(w, delta, mods & S);
  return true;
}

gboolean desktop_key_press(GtkWidget *window, GdkEventKey *event, gpointer) {
  FilesWindow *w = files_desktop();
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
  // A focused text entry gets its keys itself; otherwise Delete or Ctrl+A would act on the icons.
  if (!w || (focus && GTK_IS_EDITABLE(focus))) return FALSE;
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  guint keyval = gdk_keyval_to_lower(event->keyval);
  if (arrow_key(w, event->keyval, mods)) return TRUE;
  for (const DesktopKey &k : desktop_keys) {
    // A row without Ctrl, Alt or Shift also accepts an added Shift, so Shift+F5 reloads as F5
    // does. Delete is exempt: its plain row comes first and would catch Shift+Delete before the
    // row for permanent deletion.
    bool shift_free = !(k.mods & (C | GDK_MOD1_MASK)) && (mods & ~S) == k.mods;
    if (k.keyval == keyval && (mods == k.mods || (shift_free && !(k.mods & S) && k.keyval != GDK_KEY_Delete))) {
      k.action(w);
      return TRUE;
    }
  }
  return FALSE;
}

// Starts a program from the search path without waiting for it. argv must end in null; failure is
// the heading of the dialog shown when the start fails.
void program_start(FilesWindow *w, const char *const *argv, const char *failure) {
  GError *error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    error_dialog(w->window, failure, error->message);
    g_error_free(error);
  }
}

std::string root_text_property(const char *name) {
  GdkDisplay *display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return "";
  Display *x = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  std::string text;
  // The length counts 32-bit units, so at most 1024 bytes are read. Any type is accepted as long
  // as the items are bytes.
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, name, False), 0, 256, False, AnyPropertyType,
                         &type, &format, &n, &after, &data) == Success &&
      format == 8 && data)
    text.assign(reinterpret_cast<char *>(data), n);
  if (data) XFree(data);
  return text;
}

}  // namespace

// Adds the item at path to the selection or takes it out, and makes it the keyboard cursor. A path
// without a row, or a row without a file, changes nothing.
void desktop_select(FilesWindow *w, GtkTreePath *path, bool selected) {
  GtkTreeIter row;
  GFile *file = nullptr;
  if (!w->filter || !gtk_tree_model_get_iter(w->filter, &row, path)) return;
  gtk_tree_model_get(w->filter, &row, COL_FILE, &file, -1);
  if (!file) return;
  char *name = g_file_get_basename(file);
  g_object_unref(file);
  // The table takes ownership of a name that is added, freeing an equal one it held. Removal
  // compares the name without keeping it, so it is freed here.
  if (selected)
    g_hash_table_add(w->selection_names, name);
  else {
    g_hash_table_remove(w->selection_names, name);
    g_free(name);
  }
  w->desktop_cursor = gtk_tree_path_get_indices(path)[0];
  gtk_widget_queue_draw(w->drawing_area);
  status_schedule(w);
}

void desktop_unselect_all(FilesWindow *w) {
  g_hash_table_remove_all(w->selection_names);
  gtk_widget_queue_draw(w->drawing_area);
  status_schedule(w);
}

bool desktop_path_selected(FilesWindow *w, GtkTreePath *path) {
  GtkTreeIter row;
  GFile *file = nullptr;
  if (!w->filter || !gtk_tree_model_get_iter(w->filter, &row, path)) return false;
  gtk_tree_model_get(w->filter, &row, COL_FILE, &file, -1);
  if (!file) return false;
  GCharPtr name(g_file_get_basename(file));
  g_object_unref(file);
  return g_hash_table_contains(w->selection_names, name.get());
}

// Walks from the last row to the first and prepends, which gives ascending order without a
// reversal. The caller owns the list and the paths in it.
GList *desktop_selection_paths(FilesWindow *w) {
  GList *paths = nullptr;
  int n = gtk_tree_model_iter_n_children(w->filter, nullptr);
  for (int i = n - 1; i >= 0; i--) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
    if (desktop_path_selected(w, path))
      paths = g_list_prepend(paths, path);
    else
      gtk_tree_path_free(path);
  }
  return paths;
}

void desktop_menu_facts(MenuFacts &f) {
  GdkScreen *screen = gdk_screen_get_default();
  // The X11 check comes first, as the call after it is valid for X11 screens alone.
  f.openbox = GDK_IS_X11_SCREEN(screen) && g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "Openbox") == 0;
  f.desktops = GDK_IS_X11_SCREEN(screen) ? int(gdk_x11_screen_get_number_of_desktops(screen)) : 1;
  GCharPtr shot(g_find_program_in_path("ombel-shot"));
  f.shot = shot != nullptr;
}

void desktop_background_prefs(FilesWindow *w) {
  const char *argv[] = {"ombel-prefs", "appearance", nullptr};
  program_start(w, argv, "Could not open the preferences");
}

void take_screenshot(FilesWindow *w) {
  const char *argv[] = {"ombel-shot", nullptr};
  program_start(w, argv, "Could not take a screenshot");
}

// Finds the rc.xml that may be edited: the named file, or else the one in the configuration
// folder. After links are resolved it must be a regular file under the home folder. The resolved
// path is returned, so that saving replaces the real file and not a link to it.
std::optional<std::string> openbox_config_target(const char *named, const std::string &config_home,
                                                 const std::string &home) {
  std::string path = named && *named ? named : config_home + "/openbox/rc.xml";
  char resolved[PATH_MAX];
  char home_real[PATH_MAX];
  if (!realpath(path.c_str(), resolved) || !realpath(home.c_str(), home_real)) return std::nullopt;
  // The slash keeps neighbours apart: with /home/u as home, /home/u2/rc.xml does not match.
  std::string prefix = std::string(home_real) + "/";
  struct stat st;
  if (strncmp(resolved, prefix.c_str(), prefix.size()) != 0 || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return std::string(resolved);
}

// Changes the number of desktops twice over: a message asks the running window manager for it, and
// the edited rc.xml keeps it for the next start. Without a usable file the first part still holds.
void openbox_desktops_change(int count) {
  GdkDisplay *display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display *x = GDK_DISPLAY_XDISPLAY(display);
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = DefaultRootWindow(x);
  ev.xclient.message_type = XInternAtom(x, "_NET_NUMBER_OF_DESKTOPS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = count;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  // Sends the request out now, before the file work below.
  XFlush(x);
  std::string named = root_text_property("_OB_CONFIG_FILE");
  std::optional<std::string> target = openbox_config_target(named.c_str(), xdg_config_home(), home_dir());
  char *text = nullptr;
  if (!target || !g_file_get_contents(target->c_str(), &text, nullptr, nullptr)) return;
  std::optional<std::string> edited = openbox_number_rewrite(text, count);
  g_free(text);
  if (edited) save_file_atomic(*target, *edited);
}

std::string desktop_folder() {
  const char *xdg = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  std::string home = home_dir();
  // A desktop folder set to the home folder itself is the user-dirs way of having none, so
  // ~/Desktop is used instead of showing the whole home folder as icons.
  std::string folder = xdg && *xdg && home != xdg ? xdg : home + "/Desktop";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

// Looks in files.conf, then in the PCManFM profiles, and at last takes a default that suits a
// light or dark theme. desktop_wallpaper is replaced as a whole, so no field of the former setting
// remains.
void wallpaper_config_load() {
  DesktopWallpaper wp;
  KeyFilePtr kf = keyfile_load(files_config_path());
  if (wallpaper_from_group(kf.get(), "desktop", "wallpaper-mode", "background", wallpaper_mode_from_name, &wp) ||
      pcmanfm_wallpaper(&wp)) {
    desktop_wallpaper = wp;
    return;
  }
  char *theme = nullptr;
  if (gtk_settings_get_default()) g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme, nullptr);
  desktop_wallpaper = wallpaper_theme_default(theme_is_dark(theme));
  g_free(theme);
}

// Null for a plain colour, an empty path, or a picture that is too large or cannot be read;
// wallpaper_paint then leaves just the background. Otherwise the caller owns the picture.
GdkPixbuf *wallpaper_image_load() {
  const DesktopWallpaper &wp = desktop_wallpaper;
  if (wp.mode == WALLPAPER_COLOR || wp.path.empty()) return nullptr;
  int width = 0, height = 0;
  // Reads the size from the header, so an oversized picture is turned down before it is decoded.
  // If the header cannot be read, the full load below reports the error.
  if (gdk_pixbuf_get_file_info(wp.path.c_str(), &width, &height) && !thumbnail_size_allowed(width, height)) {
    diag("wallpaper: %s: the image is too large", wp.path.c_str());
    return nullptr;
  }
  GError *error = nullptr;
  GdkPixbuf *image = gdk_pixbuf_new_from_file(wp.path.c_str(), &error);
  if (!image) {
    diag("wallpaper: %s", error->message);
    g_error_free(error);
  }
  return image;
}

void wallpaper_paint(cairo_t *cr, GdkPixbuf *image, int width, int height) {
  gdk_cairo_set_source_rgba(cr, &desktop_wallpaper.background);
  cairo_paint(cr);
  if (!image) return;
  WallpaperGeometry g = wallpaper_geometry(desktop_wallpaper.mode, width, height, gdk_pixbuf_get_width(image),
                                           gdk_pixbuf_get_height(image));
  cairo_save(cr);
  // Moving before scaling keeps the offset in target pixels: with an offset of 100 and a scale of
  // 2, picture column 10 lands at 120.
  cairo_translate(cr, g.offset_x, g.offset_y);
  cairo_scale(cr, g.scale_x, g.scale_y);
  gdk_cairo_set_source_pixbuf(cr, image, 0, 0);
  // Filter and extend belong to the source pattern, so they are set after the picture has become
  // the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (g.repeat) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Added, removed, renamed or changed rows show at once.
void desktop_model_follow(FilesWindow *w, GtkTreeModel *filter) {
  if (!w->drawing_area) return;
  // Connected as an object, so the handlers go away with the drawing area even if the model lives
  // on.
  for (const char *signal : {"row-inserted", "row-deleted", "row-changed", "rows-reordered"})
    g_signal_connect_object(filter, signal, G_CALLBACK(area_redraw), w->drawing_area, G_CONNECT_SWAPPED);
  gtk_widget_queue_draw(w->drawing_area);
}

// Draws the main and the extra windows alike. The background comes from the surface cached on the
// area; items and band are added where the area is the main window's.
gboolean desktop_draw(GtkWidget *area, cairo_t *cr, gpointer) {
  int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  auto size = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), "ombel-bg-size"));
  auto *bg = static_cast<cairo_surface_t *>(g_object_get_data(G_OBJECT(area), "ombel-bg"));
  // Width and height are packed into one number, so 1920 by 1080 gives 125830200. A different
  // number means that the area was resized and the cache no longer fits.
  if (!bg || size != width * 65536 + height) {
    bg = wallpaper_surface(area, width, height);
    // Storing the new surface destroys the one held before.
    g_object_set_data_full(G_OBJECT(area), "ombel-bg", bg, reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
    g_object_set_data(G_OBJECT(area), "ombel-bg-size", GINT_TO_POINTER(width * 65536 + height));
  }
  cairo_set_source_surface(cr, bg, 0, 0);
  cairo_paint(cr);
  FilesWindow *w = files_desktop();
  if (w && w->drawing_area == area && w->filter) items_draw(w, cr);
  if (w && w->drawing_area == area && w->rubber_band) band_draw(w, cr);
  return FALSE;
}

// Builds the part that main and extra windows share. The drawing area must stay the window's
// direct child, as cache_drop and desktop_start fetch it from there. The caller connects further
// signals and shows the window.
GtkWidget *desktop_window_new(GdkMonitor *monitor) {
  GtkWidget *window = gtk_application_window_new(files_app());
  GtkWindow *win = GTK_WINDOW(window);
  gtk_widget_set_name(window, "ombel-desktop");
  gtk_window_set_title(win, "Desktop");
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DESKTOP);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_stick(win);
  window_place(window, monitor);
  GtkWidget *area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(desktop_draw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  return window;
}

// Recomputes the grid from the monitor, its work area and the height of a text line, and stores it
// in the record for drawing and hit tests. The drawing area must exist by then, as its font is
// measured.
void desktop_grid_update(FilesWindow *w) {
  auto *monitor = static_cast<GdkMonitor *>(g_object_get_data(G_OBJECT(w->window), "ombel-mon"));
  GdkRectangle geometry = {0, 0, 1024, 768}, workarea = geometry;
  if (monitor) {
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
  }
  PangoLayout *layout = gtk_widget_create_pango_layout(w->drawing_area, "Ag");
  int text_height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &text_height);
  g_object_unref(layout);
  DesktopGrid g = desktop_grid_compute(geometry, workarea, text_height);
  w->grid_origin_x = g.origin_x, w->grid_origin_y = g.origin_y, w->rows = g.rows, w->cell_height = g.cell_height;
  diag_debug("desktop grid at %d,%d, %d rows of %d px", g.origin_x, g.origin_y, g.rows, g.cell_height);
  gtk_widget_queue_draw(w->drawing_area);
}

GdkRectangle desktop_cell_rect(FilesWindow *w, int index) {
  // Uses the same values as desktop_hit_test, so that a click meets the item drawn there. Both
  // count at least one row.
  return desktop_grid_cell({w->grid_origin_x, w->grid_origin_y, std::max(1, w->rows), w->cell_height}, index);
}

int desktop_hit_test(FilesWindow *w, double x, double y) {
  if (!w->filter) return -1;
  DesktopGrid g = {w->grid_origin_x, w->grid_origin_y, std::max(1, w->rows), w->cell_height};
  return desktop_grid_hit(g, visible_count(w), x, y);
}

// Brings up the desktop. The record is filled before signals can use it, and it joins the window
// list before desktop_monitors_update, which finds it through files_desktop. The grid is set up
// before the folder's items are loaded into it.
void desktop_start() {
  std::string folder = desktop_folder();
  wallpaper_config_load();
  FilesWindow *w = files_record_new();
  w->desktop = true;
  // In these fields -1 means none; zero would be the first item.
  w->hover_index = w->drop_target_index = w->desktop_cursor = w->anchor = -1;
  // The table frees its names itself, which desktop_select relies on when it hands one over.
  w->selection_names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  w->window = desktop_window_new(primary_monitor());
  w->drawing_area = gtk_bin_get_child(GTK_BIN(w->window));
  gtk_widget_set_can_focus(w->drawing_area, TRUE);
  gtk_widget_add_events(w->drawing_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                             GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(w->drawing_area, "button-press-event", G_CALLBACK(area_press), nullptr);
  g_signal_connect(w->drawing_area, "button-release-event", G_CALLBACK(area_release), nullptr);
  g_signal_connect(w->drawing_area, "motion-notify-event", G_CALLBACK(area_motion), nullptr);
  g_signal_connect(w->drawing_area, "leave-notify-event", G_CALLBACK(area_leave), nullptr);
  g_signal_connect(w->drawing_area, "drag-data-get", G_CALLBACK(drag_data_get), w);
  g_signal_connect(w->drawing_area, "drag-begin", G_CALLBACK(drag_icon_build), w);
  drop_target_setup(w, w->drawing_area);
  gtk_widget_set_has_tooltip(w->drawing_area, TRUE);
  g_signal_connect(w->drawing_area, "query-tooltip", G_CALLBACK(desktop_tooltip), w);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(desktop_key_press), nullptr);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(refuse_close), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(desktop_destroyed), w);
  files_window_list_add(w);
  GdkScreen *screen = gdk_screen_get_default();
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(screen_changed), nullptr);
  g_signal_connect(screen, "size-changed", G_CALLBACK(screen_changed), nullptr);
  root_watch();
  gtk_widget_show_all(w->window);
  desktop_monitors_update();
  w->current_folder = g_file_new_for_path(folder.c_str());
  diag_debug("desktop %s, rows %d", folder.c_str(), w->rows);
  folder_load(w);
  gtk_widget_grab_focus(w->drawing_area);
}

void root_pixmap_set() {
  GdkDisplay *display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // Uses a connection of its own, because the close-down mode set below holds for a whole
  // connection and must not touch GDK's.
  Display *x = XOpenDisplay(gdk_display_get_name(display));
  if (!x) return;
  int screen = DefaultScreen(x);
  Window root = RootWindow(x, screen);
  int width = DisplayWidth(x, screen), height = DisplayHeight(x, screen);
  Pixmap pixmap = XCreatePixmap(x, root, unsigned(width), unsigned(height), unsigned(DefaultDepth(x, screen)));
  root_paint(x, screen, pixmap, width, height);
  // Comes before the properties are written, since it finds the old pixmap through them.
  previous_pixmap_free(x, root);
  for (const char *name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_OMBEL_ROOTPMAP"})
    XChangeProperty(x, root, XInternAtom(x, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pixmap), 1);
  XSetWindowBackgroundPixmap(x, root, pixmap);
  XClearWindow(x, root);
  // Lets the pixmap outlive this connection, so that the root window and programs reading the
  // properties can go on using it.
  XSetCloseDownMode(x, RetainPermanent);
  XCloseDisplay(x);
}

void desktop_wallpaper_changed() {
  if (!files_desktop()) return;
  DesktopWallpaper old = desktop_wallpaper;
  wallpaper_config_load();
  // files.conf also changes for other reasons, such as a saved window size; then nothing is
  // repainted.
  if (wallpaper_same(old, desktop_wallpaper)) return;
  cache_drop(files_desktop()->window);
  for (GtkWidget *extra : extra_windows) cache_drop(extra);
  root_pixmap_set();
}
