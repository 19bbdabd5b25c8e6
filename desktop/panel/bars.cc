// The bars: one per monitor, their struts, the bar menu, rebuilds, popup
// shapes and the small helpers the panel modules share.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>

#include "diag.h"
#include "flat_icons.h"
#include "glib/spawn.h"
#include "panel.h"
#include "xdg.h"

namespace {

// Also serves as the bar windows' widget name, so style rules can select them by it.
constexpr const char *PANEL_NAME = "ombel-panel";

// The unused pointer gives this the signature the theme sheet's after hook expects. Icons are
// re-rendered through it whether the colours or the icon theme changed.
void flat_icons_refresh_panel(void *) {
  flat_icons_refresh(panel.flat_icons, panel.theme);
}

void on_icon_theme_changed(GtkIconTheme *, gpointer) {
  flat_icons_refresh_panel(nullptr);
}

// Weak-reference callback set by flat_icon_new. The image is already being disposed, so its
// address is only compared, never dereferenced. Without this, the next refresh would draw into
// freed images.
void flat_icon_forget(gpointer, GObject *gone) {
  auto &icons = panel.flat_icons;
  icons.erase(std::remove(icons.begin(), icons.end(), reinterpret_cast<GtkImage *>(gone)), icons.end());
}

// Destroys first and then drops the reference idle_destroy took, so the pointer stays valid even
// if something else destroyed the widget before the idle ran.
gboolean idle_destroy_cb(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return FALSE;
}

// Cuts the window's outline to the row rectangles computed from the theme's corner radius and the
// current allocation. Before realize there is no GdkWindow to shape, so it returns and the realize
// handler does the work later.
void popup_shape_update(GtkWidget *window) {
  GdkWindow *gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  std::vector<PanelRect> rows = popup_shape_rows(panel.theme.radius, w, h);
  // No rows means no rounding. The null region removes a shape set earlier, so a popup goes back
  // to a plain rectangle when the radius no longer asks for one.
  if (rows.empty()) {
    gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
    return;
  }
  // The region is built up as the union of the rows and remains ours after the shape call, so it
  // is destroyed here.
  cairo_region_t *region = cairo_region_create();
  for (const PanelRect &r : rows) {
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gdk_window_shape_combine_region(gdk_window, region, 0, 0);
  cairo_region_destroy(region);
}

void on_popup_allocate(GtkWidget *window, GdkRectangle *, gpointer) {
  popup_shape_update(window);
}
void on_popup_realize(GtkWidget *window, gpointer) {
  popup_shape_update(window);
}

// EWMH _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT.
void panel_set_struts(GtkWidget *widget, gpointer data) {
  // data is the slot bar_window connected to realize. That signal is the earliest point at which
  // the window has an X id to carry properties.
  const PanelWindow *bar = static_cast<const PanelWindow *>(data);
  GdkWindow *gdk_window = gtk_widget_get_window(widget);
  Window xid = gdk_x11_window_get_xid(gdk_window);
  // Xlib takes format 32 property data as an array of long even where long is 64 bits wide, so the
  // element type must not become a 32-bit integer. The first four values are the plain strut,
  // which lets the older property below reuse the same array with a count of 4.
  std::array<long, 12> v = panel_strut_values(bar->geometry, panel.settings.height);
  XChangeProperty(panel.xdisplay, xid, panel_atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(v.data()), 12);
  // Gives the X window itself the theme's background colour. GTK 3 marks the call as deprecated,
  // and the macros silence just that warning.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gdk_window, &panel.theme.bg);
  G_GNUC_END_IGNORE_DEPRECATIONS
  XChangeProperty(panel.xdisplay, xid, panel_atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(v.data()), 4);
}

void on_prefs_activate(GtkMenuItem *, gpointer) {
  panel_spawn("ombel-prefs panel");
}
// GTK emits deactivate before the chosen item's activate, so destroying the menu here would lose
// the choice. The idle lets activate run first.
void on_menu_deactivate(GtkMenuShell *menu, gpointer) {
  idle_destroy(GTK_WIDGET(menu));
}

// Takes single right-button presses only. Double-click events have another type and, like other
// buttons, are passed on with FALSE. A new menu is made for each press and on_menu_deactivate
// disposes of it, so no menu is kept between presses.
gboolean panel_menu_popup(GtkWidget *, GdkEventButton *event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) return FALSE;
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *item = gtk_menu_item_new_with_label("Panel Preferences");
  g_signal_connect(item, "activate", G_CALLBACK(on_prefs_activate), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
  return TRUE;
}

// command is a string literal handed over at connect time. It outlives the button and must not be
// freed.
void on_spawn_clicked(GtkButton *, gpointer command) {
  panel_spawn(static_cast<const char *>(command));
}

// Makes the undecorated dock window for one monitor. bar->geometry must be filled in before the
// call, and bar must keep its address as long as the window lives, since the realize handler holds
// it.
GtkWidget *bar_window(PanelWindow *bar) {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w, PANEL_NAME);
  gtk_window_set_title(GTK_WINDOW(w), "Ombel Panel");
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
  // Neither clicking nor mapping the bar takes keyboard focus from the window the user is working
  // in.
  gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);
  gtk_window_stick(GTK_WINDOW(w));
  // A non-resizable window takes the size its content requests, so this request sets the bar's
  // width and height.
  gtk_widget_set_size_request(w, bar->geometry.width, panel.settings.height);
  gtk_window_move(GTK_WINDOW(w), bar->geometry.x, bar->geometry.y);
  // Connected before anything shows the window: gtk_widget_show_all in bar_build realizes it, and
  // the struts are then in place before it is mapped.
  g_signal_connect(w, "realize", G_CALLBACK(panel_set_struts), bar);
  gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(w, "button-press-event", G_CALLBACK(panel_menu_popup), nullptr);
  return w;
}

// Holds the task buttons without asking for their width: the bar never grows
// past its monitor. Short of room the buttons shrink and their labels
// ellipsize; past their least width the last ones are cut off.
GtkWidget *tasks_clip(GtkWidget *tasks_box) {
  GtkWidget *clip = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow *sw = GTK_SCROLLED_WINDOW(clip);
  // EXTERNAL shows no scrollbar and lets the box be narrower than its content. NEVER makes the
  // height follow the buttons. Propagating the natural width still gives the buttons their full
  // width while there is room.
  gtk_scrolled_window_set_policy(sw, GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_width(sw, TRUE);
  gtk_scrolled_window_set_shadow_type(sw, GTK_SHADOW_NONE);
  // A box cannot scroll by itself, so GTK wraps it in a viewport. That is the child fetched on the
  // next line to remove its shadow too.
  gtk_container_add(GTK_CONTAINER(clip), tasks_box);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(clip))), GTK_SHADOW_NONE);
  // The wheel switches desktops here too instead of scrolling the buttons.
  g_signal_connect(clip, "scroll-event", G_CALLBACK(desktops_scroll), nullptr);
  return clip;
}

// The launcher button, the desktop buttons and the task buttons.
GtkWidget *bar_left_part(PanelWindow *bar) {
  // A GtkBox has no window of its own to receive events. The event box catches the wheel over the
  // gaps between the buttons as well.
  GtkWidget *events = gtk_event_box_new();
  gtk_widget_add_events(events, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(events, "scroll-event", G_CALLBACK(desktops_scroll), nullptr);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_margin_start(box, 8);
  GtkWidget *apps = flat_button(flat_icon_new("ombel-dash"), nullptr);
  gtk_widget_set_tooltip_text(apps, "Applications");
  // The cast only satisfies the gpointer parameter; on_spawn_clicked just reads the string.
  g_signal_connect(apps, "clicked", G_CALLBACK(on_spawn_clicked), const_cast<char *>("ombel-dash --toggle"));
  bar->desks_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->desks_box), "desks");
  bar->tasks_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  // Task buttons share one width, so they shrink together when space runs short.
  gtk_box_set_homogeneous(GTK_BOX(bar->tasks_box), TRUE);
  // The task labels expand inside their buttons only, not the bar's left part.
  gtk_widget_set_hexpand(bar->tasks_box, FALSE);
  gtk_box_pack_start(GTK_BOX(box), apps, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), bar->desks_box, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), tasks_clip(bar->tasks_box), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(events), box);
  return events;
}

// Builds the bell, the time and the unread dot inside one button and stores them in bar for later
// updates. The label starts empty because clock_update fills it once the bars are counted. The
// calendar's click handler is connected in clock_bars_built, not here.
GtkWidget *bar_clock(PanelWindow *bar) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  bar->bell_image = gtk_image_new_from_icon_name("notifications-disabled-symbolic", GTK_ICON_SIZE_MENU);
  gtk_image_set_pixel_size(GTK_IMAGE(bar->bell_image), 14);
  bar->clock_label = gtk_label_new("");
  bar->unread_dot = gtk_drawing_area_new();
  gtk_widget_set_size_request(bar->unread_dot, 14, 14);
  gtk_widget_set_valign(bar->unread_dot, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), bar->bell_image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), bar->clock_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), bar->unread_dot, FALSE, FALSE, 0);
  bar->clock_button = flat_button(box, "clock");
  if (panel.settings.clock_right)
    gtk_style_context_add_class(gtk_widget_get_style_context(bar->clock_button), "right");
  return bar->clock_button;
}

// Builds the status button and stores the parts that change in bar. The network and sound images
// start out empty.
GtkWidget *bar_status(PanelWindow *bar) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  bar->net_image = gtk_image_new();
  bar->bt_image = gtk_image_new_from_icon_name("bluetooth-active-symbolic", GTK_ICON_SIZE_MENU);
  gtk_image_set_pixel_size(GTK_IMAGE(bar->bt_image), 16);
  bar->sound_image = gtk_image_new();
  GtkWidget *battery = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  bar->battery_area = gtk_drawing_area_new();
  gtk_widget_set_size_request(bar->battery_area, 26, 16);
  gtk_widget_set_valign(bar->battery_area, GTK_ALIGN_CENTER);
  bar->battery_label = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(battery), bar->battery_area, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(battery), bar->battery_label, FALSE, FALSE, 0);
  GtkWidget *ctrl = flat_icon_new("ombel-ctrl");
  gtk_widget_set_margin_start(ctrl, 2);
  // The order of this list is the order on screen, from left to right.
  for (GtkWidget *w : {bar->net_image, bar->bt_image, bar->sound_image, battery, ctrl})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  bar->status_button = flat_button(box, "status");
  gtk_widget_add_events(bar->status_button, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  gtk_widget_set_tooltip_text(bar->status_button, "");
  g_signal_connect(bar->status_button, "clicked", G_CALLBACK(on_spawn_clicked),
                   const_cast<char *>("ombel-ctrl --toggle"));
  return bar->status_button;
}

GtkWidget *bar_end_part(PanelWindow *bar) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_set_margin_end(box, 8);
  bar->tray_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_end(bar->tray_box, 6);
  // Keeps the show_all in bar_build from revealing an empty tray. While hidden, the box takes up
  // neither its margin nor the row's spacing.
  gtk_widget_set_no_show_all(bar->tray_box, TRUE);
  gtk_box_pack_start(GTK_BOX(box), bar->tray_box, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), bar_status(bar), FALSE, FALSE, 0);
  return box;
}

// Assembles one bar from its parts. bars_create must have set bar->geometry, since both the window
// and the struts read it.
void bar_build(PanelWindow *bar) {
  bar->window = bar_window(bar);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(row), bar_left_part(bar), FALSE, FALSE, 0);
  // The clock is built without a parent because its place depends on the setting: last in the end
  // part, right of the status button, or the row's centre widget.
  GtkWidget *clock = bar_clock(bar);
  GtkWidget *end = bar_end_part(bar);
  if (panel.settings.clock_right)
    gtk_box_pack_start(GTK_BOX(end), clock, FALSE, FALSE, 0);
  else
    gtk_box_set_center_widget(GTK_BOX(row), clock);
  gtk_box_pack_end(GTK_BOX(row), end, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar->window), row);
  gtk_widget_show_all(bar->window);
}

// Takes all bars down and leaves the panel as if none had been built. The tray hook and
// tasks_forget_buttons run first, while the widgets they deal with still exist. It also works
// before the first build, when the windows are null.
void bars_destroy() {
  if (panel_hooks.tray_release) panel_hooks.tray_release();
  panel.tray_panel = nullptr;
  tasks_forget_buttons();
  // Walks every slot, not just bar_count of them. Resetting a slot clears the widget pointers that
  // the destroy has just made stale.
  for (PanelWindow &bar : panel.bars) {
    if (bar.window) gtk_widget_destroy(bar.window);
    bar = PanelWindow{};
  }
  panel.bar_count = 0;
  if (panel_hooks.calendar_hide) panel_hooks.calendar_hide();
}

// Fills one slot per monitor, up to PANEL_MAX_BARS; monitors beyond that get no bar.
void bars_create() {
  GdkDisplay *display = gdk_display_get_default();
  int count = std::min(gdk_display_get_n_monitors(display), PANEL_MAX_BARS);
  // May be null when no monitor is marked primary. Then no comparison in the loop matches.
  GdkMonitor *primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < count; i++) {
    PanelWindow *bar = &panel.bars[i];
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    bar->geometry = {g.x, g.y, g.width, g.height};
    bar_build(bar);
    if (monitor == primary) panel.tray_panel = bar->tray_box;
  }
  // Set only after the loop, so code that walks bar_count bars does not meet a half-built one.
  panel.bar_count = count;
  // The tray goes to the first bar when there is no primary monitor or it lies beyond the cap.
  // With no monitors at all, tray_panel stays null.
  if (!panel.tray_panel && count > 0) panel.tray_panel = panel.bars[0].tray_box;
}

// Fills the new, still empty widgets. It must follow bars_create, which sets bar_count and
// tray_panel. A hook left null is skipped.
void bar_modules_update() {
  if (panel_hooks.tray_take) panel_hooks.tray_take();
  if (panel_hooks.status_items_add) panel_hooks.status_items_add();
  if (panel_hooks.clock_update) panel_hooks.clock_update();
  tasks_sync();
  if (panel_hooks.status_refresh) panel_hooks.status_refresh();
  if (panel_hooks.bell_update) panel_hooks.bell_update();
}

// The id is cleared first because this source is the one now running. Otherwise panel_build would
// remove it, and the return value would then ask GLib to remove it again.
gboolean rebuild_timeout(gpointer) {
  panel.rebuild_timer = 0;
  panel_build();
  return G_SOURCE_REMOVE;
}

void panel_monitors_changed() {
  panel_schedule_rebuild();
}
void on_monitor(GdkDisplay *, GdkMonitor *, gpointer) {
  panel_monitors_changed();
}
void on_size_changed(GdkScreen *, gpointer) {
  panel_monitors_changed();
}

}  // namespace

// False makes the server create the atom if no client has used the name yet.
Atom panel_atom(const char *name) {
  return XInternAtom(panel.xdisplay, name, False);
}

// Starts the command without waiting for it. A failure to start goes to stderr only; callers are
// not told.
void panel_spawn(const char *command_line) {
  std::string error;
  if (!spawn_line_async(command_line, &error))
    fprintf(stderr, "ombel-panel: %s: %s\n", command_line, error.c_str());
}

// Makes an icon that follows the theme: its name is attached to the image and the image is
// registered in panel.flat_icons for later refreshes. The name is copied and freed with the image,
// so the caller's string may be short-lived.
GtkWidget *flat_icon_new(const char *name) {
  GtkWidget *image = gtk_image_new();
  g_object_set_data_full(G_OBJECT(image), FLAT_ICON_KEY, g_strdup(name), g_free);
  panel.flat_icons.push_back(GTK_IMAGE(image));
  // The list holds no reference, so this callback is what takes a destroyed image out of it.
  g_object_weak_ref(G_OBJECT(image), flat_icon_forget, nullptr);
  // Must come after the name is attached, since the renderer is handed only the image and the
  // theme.
  flat_icon_render(GTK_IMAGE(image), panel.theme);
  return image;
}

// Both arguments may be null: without a child the button is empty, without a class it gets no
// extra style. Refusing focus keeps a click from leaving a focus mark on the button.
GtkWidget *flat_button(GtkWidget *child, const char *style_class) {
  GtkWidget *button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(button, FALSE);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(button), style_class);
  if (child) gtk_container_add(GTK_CONTAINER(button), child);
  return button;
}

GtkWidget *panel_icon_button(const char *icon_name) {
  return flat_button(gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_BUTTON), nullptr);
}

// For widgets that cannot be destroyed inside the signal they are emitting. The extra reference is
// released by idle_destroy_cb.
void idle_destroy(GtkWidget *widget) {
  g_idle_add(idle_destroy_cb, g_object_ref(widget));
}

// Both signals are needed. Each new size changes the outline, and an allocation that came before
// realize had no window to shape.
void popup_shape_attach(GtkWidget *window) {
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_popup_allocate), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(on_popup_realize), nullptr);
}

// Reads the corner radius again from the user's or the system's openbox configuration.
// calendar_popup calls it before showing the popup, so a changed radius shows up without a
// restart. An unchanged one skips the cost of rebuilding the style sheet.
void openbox_corner_radius() {
  int r = popup_radius_from_files(xdg_config_home(), "/etc/xdg/openbox/rc.xml");
  if (r == panel.theme.radius) return;
  panel.theme.radius = r;
  theme_sheet_build(&panel.sheet);
}

// Installs two layers of style: the fixed rules, loaded once, and the sheet generated from
// panel.theme.
void panel_theme_start() {
  GtkCssProvider *fixed = gtk_css_provider_new();
  std::string css = panel_fixed_css();
  gtk_css_provider_load_from_data(fixed, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fixed), 600);
  // The screen holds its own reference to the provider, so ours can go.
  g_object_unref(fixed);
  // These fields must be set before theme_sheet_start, which is given only the sheet and a
  // priority.
  panel.sheet.generate = panel_theme_generate;
  panel.sheet.data = &panel.theme;
  panel.sheet.after = flat_icons_refresh_panel;
  theme_sheet_start(&panel.sheet, PANEL_THEME_PRIORITY);
  g_signal_connect(gtk_icon_theme_get_default(), "changed", G_CALLBACK(on_icon_theme_changed), nullptr);
}

// Replaces all bars with new ones for the current monitors and settings, and serves for the first
// build too. A pending timer is cancelled because this build already does its work.
void panel_build() {
  if (panel.rebuild_timer) g_source_remove(panel.rebuild_timer);
  panel.rebuild_timer = 0;
  bars_destroy();
  bars_create();
  bar_modules_update();
  diag_debug("%d panel(s), height %d", panel.bar_count, panel.settings.height);
}

// Merges a burst of changes into one rebuild. The first change starts the 300 ms and later ones do
// not extend it: changes at 0, 100 and 250 ms give one rebuild at about 300 ms, while one at 350
// ms starts a new wait.
void panel_schedule_rebuild() {
  if (panel.rebuild_timer) return;
  panel.rebuild_timer = g_timeout_add(300, rebuild_timeout, nullptr);
}

// size-changed covers resolution changes that neither add nor remove a monitor. One event may
// raise several of these signals, which panel_schedule_rebuild merges.
void panel_monitors_connect() {
  GdkDisplay *display = gdk_display_get_default();
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor), nullptr);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor), nullptr);
  g_signal_connect(gdk_screen_get_default(), "size-changed", G_CALLBACK(on_size_changed), nullptr);
}
