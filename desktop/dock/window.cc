// The dock's window: items, position, shape, visibility, menu, launch and drop.
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <libintl.h>

#include <set>

#include "app_icon.h"
#include "diag.h"
#include "dock.h"
#include "dock_logic.h"
#include "launch.h"

// Builds the dock's window from the installed applications and the favourites, and handles
// launching, the item menu, drops, placing and showing. The shared dock object carries the state:
// dock.apps owns the items, while dock.favorites and the signal handlers hold plain pointers into
// it, so items must outlive their buttons. dock_apps_load and dock_window_build have to run before
// dock_rebuild, which fills the row and can be repeated when the favourites or the size change. A
// new row size leads through the size-allocate handler to a new position and outline.
#define _(s) gettext(s)

// Gives back the reference taken in dock_apps_load; an item without an app is fine too.
DockItem::~DockItem() {
  g_clear_object(&app);
}

namespace {

// Without padding the button's size request decides its size, on which the row's width and the
// window position depend.
const char kDockCss[] = "#ombel-dock button { border-radius: 12px; padding: 0; }";

void dock_launch_flag() {
  dock.launch_flag = true;
}

// The flag is handed over as the policy's before hook, so it is desktop_launch that decides when
// it gets set, not the click itself.
void dock_launch(GtkButton *, gpointer data) {
  auto *item = static_cast<DockItem *>(data);
  LaunchPolicy policy = LAUNCH_DOCK;
  policy.before = dock_launch_flag;
  desktop_launch(item->app, dock.window, policy);
}

gboolean menu_destroy_idle(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

void menu_done(GtkMenuShell *menu, gpointer) {
  // The menu is still emitting its signal at this point, so destroying it is left to the main
  // loop.
  g_idle_add(menu_destroy_idle, menu);
}

void menu_prefs(GtkMenuItem *, gpointer) {
  dock_open_prefs();
}

// The item pointer stays good while the menu is open even if the row is rebuilt, since a rebuild
// drops buttons but not the items in dock.apps.
void menu_remove(GtkMenuItem *, gpointer data) {
  favorites_remove(static_cast<DockItem *>(data)->id);
}

void dock_item_menu(DockItem *item, GdkEvent *event) {
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *prefs = gtk_menu_item_new_with_label(_("Preferences"));
  g_signal_connect(prefs, "activate", G_CALLBACK(menu_prefs), nullptr);
  gchar *label = g_strdup_printf(_("Remove '%s' from favorites"), item->name.c_str());
  GtkWidget *remove = gtk_menu_item_new_with_label(label);
  g_free(label);
  g_signal_connect(remove, "activate", G_CALLBACK(menu_remove), item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), prefs);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  // Kept as the last entry; the program test reaches it with the End key.
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), remove);
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "selection-done", G_CALLBACK(menu_done), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), item->button, nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
}

gboolean item_pressed(GtkWidget *, GdkEventButton *ev, gpointer data) {
  // A double click also sends events of other types, which are let through. Returning FALSE for
  // the other buttons leaves the left one to GTK, which turns it into "clicked".
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 3) return FALSE;
  dock_item_menu(static_cast<DockItem *>(data), reinterpret_cast<GdkEvent *>(ev));
  return TRUE;
}

GtkWidget *item_image(const DockItem &item) {
  GtkWidget *image;
  if (GdkPixbuf *pix = app_icon_picture(item.icon, dock.size)) {
    image = gtk_image_new_from_pixbuf(pix);
    // The image widget holds its own reference, so the one from app_icon_picture is released.
    g_object_unref(pix);
  } else {
    image = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), dock.size);
  }
  // Reserves the full square even for a smaller picture, which keeps the items evenly spaced.
  gtk_widget_set_size_request(image, dock.size, dock.size);
  return image;
}

GtkWidget *item_button(DockItem *item) {
  GtkWidget *b = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(b, FALSE);
  // Leaves 6 px around the icon on each side: an icon of 48 gives a button of 60.
  gtk_widget_set_size_request(b, dock.size + 12, dock.size + 12);
  gtk_container_add(GTK_CONTAINER(b), item_image(*item));
  std::string tip = item->description.empty() ? item->name : item->name + "\n" + item->description;
  gtk_widget_set_tooltip_text(b, tip.c_str());
  g_signal_connect(b, "clicked", G_CALLBACK(dock_launch), item);
  g_signal_connect(b, "button-press-event", G_CALLBACK(item_pressed), item);
  return b;
}

// The known application ids.
std::set<std::string> known_ids() {
  std::set<std::string> ids;
  for (auto &item : dock.apps) ids.insert(item->id);
  return ids;
}

std::vector<std::string> uri_list(GtkSelectionData *data) {
  std::vector<std::string> out;
  if (gchar **uris = gtk_selection_data_get_uris(data)) {
    for (gchar **u = uris; *u; ++u) out.emplace_back(*u);
    g_strfreev(uris);
  }
  return out;
}

// Prefers GTK's conversion to text and falls back to the raw bytes, copied by length as they need
// not be a C string. Data with neither gives an empty string.
std::string data_text(GtkSelectionData *data) {
  if (guchar *text = gtk_selection_data_get_text(data)) {
    std::string t(reinterpret_cast<char *>(text));
    g_free(text);
    return t;
  }
  int len = 0;
  const guchar *raw = gtk_selection_data_get_data_with_length(data, &len);
  return raw && len > 0 ? std::string(reinterpret_cast<const char *>(raw), static_cast<size_t>(len)) : "";
}

// Finishes the drag on both paths, as the source waits for an answer. It reports success if at
// least one name was added, so a mixed drop with one known id succeeds. The plain text is looked
// at only when the data holds no URIs.
void dock_drop(GtkWidget *, GdkDragContext *ctx, gint, gint, GtkSelectionData *data, guint, guint time,
               gpointer) {
  if (!data || gtk_selection_data_get_length(data) <= 0) {
    gtk_drag_finish(ctx, FALSE, FALSE, time);
    return;
  }
  std::vector<std::string> uris = uri_list(data);
  std::set<std::string> known = known_ids();
  bool added = false;
  for (const std::string &name : dock_drop_names(uris, uris.empty() ? data_text(data) : ""))
    if (name.size() > 8 && name.ends_with(".desktop") && known.count(name) && favorites_add(name))
      added = true;
  gtk_drag_finish(ctx, added, FALSE, time);
}

void dock_shape_update() {
  GdkWindow *gw = gtk_widget_get_window(dock.window);
  // Before the window is realized there is nothing to shape; a later size-allocate does it.
  if (!gw) return;
  GtkAllocation a;
  gtk_widget_get_allocation(dock.window, &a);
  std::vector<int> insets = dock_shape_insets(a.width, a.height);
  if (insets.empty()) return;
  cairo_region_t *region = cairo_region_create();
  for (int y = 0; y < a.height; ++y) {
    // One strip per pixel row, cut equally on both sides: an inset of 3 in a width of 84 gives x =
    // 3 and width 78. The insets must hold an entry for each row of the height.
    cairo_rectangle_int_t row = {insets[y], y, a.width - 2 * insets[y], 1};
    cairo_region_union_rectangle(region, &row);
  }
  gdk_window_shape_combine_region(gw, region, 0, 0);
  dock_debug("ombel-dock-debug: shape %dx%d -> %d rects\n", a.width, a.height,
             cairo_region_num_rectangles(region));
  cairo_region_destroy(region);
}

void dock_size_allocate(GtkWidget *w, GdkRectangle *, gpointer) {
  // A hidden window is skipped, as dock_show positions it again anyway.
  if (!gtk_widget_get_visible(w)) return;
  dock_position();
  dock_shape_update();
}

void install_styles() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kDockCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  g_object_unref(css);
  // This name is what the #ombel-dock selector in kDockCss matches; change both together.
  gtk_widget_set_name(dock.window, "ombel-dock");
  dock.theme.generate = dock_theme_generate;
  dock.theme.data = dock.window;
  theme_sheet_start(&dock.theme, DOCK_THEME_PRIORITY);
}

// Called before the window is first shown, since the visual must be chosen before it is realized
// and the window manager reads the dock type when it maps.
void window_hints(GtkWindow *win) {
  gtk_window_set_title(win, "Ombel Dock");
  gtk_window_set_icon_name(win, "ombel-dock");
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_stick(win);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_accept_focus(win, FALSE);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_window_set_resizable(win, FALSE);
  GdkScreen *screen = gtk_widget_get_screen(GTK_WIDGET(win));
  // Transparency needs a compositor; without one the window keeps the default visual.
  if (gdk_screen_is_composited(screen))
    if (GdkVisual *rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(win), rgba);
}

}  // namespace

// Appends to dock.apps without clearing it, so a second call would list the applications twice.
// Entries that are hidden, not meant for this desktop or without an id are left out, and so can be
// neither favourites nor drop targets.
void dock_apps_load() {
  GList *all = g_app_info_get_all();
  for (GList *l = all; l; l = l->next) {
    GAppInfo *info = G_APP_INFO(l->data);
    const char *id = g_app_info_get_id(info);
    if (!G_IS_DESKTOP_APP_INFO(info) || g_desktop_app_info_get_nodisplay(G_DESKTOP_APP_INFO(info)) ||
        !g_app_info_should_show(info) || !id)
      continue;
    auto item = std::make_unique<DockItem>();
    // The list's own references are released at the end, so the item takes one for itself. The
    // icon is not referenced separately; it belongs to the app info and lives as long as that.
    item->app = G_APP_INFO(g_object_ref(info));
    item->id = id;
    item->name = g_app_info_get_name(info) ? g_app_info_get_name(info) : id;
    const char *desc = g_app_info_get_description(info);
    item->description = desc ? desc : "";
    item->icon = g_app_info_get_icon(info);
    dock.apps.push_back(std::move(item));
  }
  g_list_free_full(all, g_object_unref);
}

void dock_window_build() {
  dock.window = gtk_application_window_new(dock.app);
  window_hints(GTK_WINDOW(dock.window));
  install_styles();
  dock.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(dock.box), 12);
  gtk_container_add(GTK_CONTAINER(dock.window), dock.box);
  // The numbers 0 and 1 tell the targets apart, but dock_drop ignores them and looks at the data
  // itself.
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0},
                                            {const_cast<gchar *>("text/plain"), 0, 1}};
  gtk_drag_dest_set(dock.window, GTK_DEST_DEFAULT_ALL, kTargets, 2, GDK_ACTION_COPY);
  g_signal_connect(dock.window, "drag-data-received", G_CALLBACK(dock_drop), nullptr);
  g_signal_connect(dock.window, "size-allocate", G_CALLBACK(dock_size_allocate), nullptr);
}

void dock_rebuild() {
  auto favs = favorites_read();
  // The defaults stand in only when no list could be read; a list that was read but is empty gives
  // an empty row.
  const FavoriteList &ids = favs ? *favs : default_favorites();
  dock.favorites.clear();
  // The outer loop runs over the ids, so the row follows the favourites' order and not that of the
  // applications. An id without a loaded application is passed over.
  for (const std::string &id : ids)
    for (auto &item : dock.apps)
      if (item->id == id) dock.favorites.push_back(item.get());
  // Goes through all applications and not just the new favourites, so the button of a removed
  // favourite disappears too. The pointer is cleared because the widget is gone.
  for (auto &item : dock.apps) {
    if (item->button) gtk_widget_destroy(item->button);
    item->button = nullptr;
  }
  for (DockItem *item : dock.favorites) {
    item->button = item_button(item);
    gtk_box_pack_start(GTK_BOX(dock.box), item->button, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(dock.box);
  gtk_window_resize(GTK_WINDOW(dock.window), 1, 1);  // shrink to the new row
  dock_position();
}

void dock_position() {
  // Used when the display names no primary monitor.
  GdkRectangle r{0, 0, 800, 600};
  GdkDisplay *display = gtk_widget_get_display(dock.window);
  if (GdkMonitor *m = gdk_display_get_primary_monitor(display)) gdk_monitor_get_geometry(m, &r);
  GtkRequisition min;
  // Asks for the size the row needs, since the window's current allocation may still be that of
  // the old row. Six items of 48 give 414x84, borders included.
  gtk_widget_get_preferred_size(dock.box, &min, nullptr);
  DockPoint p = dock_position_for({r.x, r.y, r.width, r.height}, min.width, min.height,
                                  static_cast<int>(dock.favorites.size()), dock.size);
  gtk_window_move(GTK_WINDOW(dock.window), p.x, p.y);
}

// Asks the X server, whose view can differ from GTK's visible flag. When it cannot find out, it
// answers true, so that dock_show does not hide and remap the window for no reason.
bool dock_is_viewable() {
  GdkWindow *gw = dock.window ? gtk_widget_get_window(dock.window) : nullptr;
  if (!gw || !dock.xdpy) return true;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(dock.xdpy, GDK_WINDOW_XID(gw), &wa)) return true;
  return wa.map_state == IsViewable;
}

void dock_show() {
  // GTK may count the window as visible while the server does not show it. Showing it again would
  // then do nothing, so it is hidden first to force a new map.
  if (gtk_widget_get_visible(dock.window) && !dock_is_viewable()) gtk_widget_hide(dock.window);
  if (!gtk_widget_get_visible(dock.window)) {
    gtk_widget_show(dock.window);
    gtk_window_present(GTK_WINDOW(dock.window));
    // Repeated at each show, as a window manager may drop the sticky state when a window is
    // withdrawn.
    gtk_window_stick(GTK_WINDOW(dock.window));
  }
  dock_position();
  dock.shown = true;
}

void dock_hide() {
  if (gtk_widget_get_visible(dock.window)) gtk_widget_hide(dock.window);
  dock.shown = false;
}

// Goes by GTK's flag and not by dock.shown or the server's state.
void dock_toggle() {
  if (gtk_widget_get_visible(dock.window))
    dock_hide();
  else
    dock_show();
}
