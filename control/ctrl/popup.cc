// The quick-settings popup: its window, rows, tiles and buttons.
#include <gio/gdesktopappinfo.h>
#include <glib/gi18n-lib.h>

#include "ctrl.h"
#include "popup_parts.h"
#include "shellword.h"

namespace {

const char kPopupCss[] =
    "#ombel-ctrl { background: @theme_bg_color; }\n"
    "#ombel-ctrl .title { color: @theme_fg_color; font-size: 14px; }\n"
    "#ombel-ctrl .sub { color: alpha(@theme_fg_color, 0.75); font-size: 11px; }\n"
    "#ombel-ctrl separator { background: alpha(@theme_fg_color, 0.10); }\n"
    "#ombel-ctrl .stat { background: alpha(@theme_fg_color, 0.06); border-radius: 10px; }\n"
    "#ombel-ctrl .statname { color: alpha(@theme_fg_color, 0.75); font-size: 11px; }\n"
    "#ombel-ctrl .statval { color: @theme_fg_color; font-size: 13px; }\n"
    "#ombel-ctrl button.sess { padding: 8px; }\n"
    "#ombel-ctrl button.rowbtn { padding: 0; border-width: 0; min-width: 0; min-height: 0; }\n"
    // Red that stays readable on the dark theme's buttons too.
    "#ombel-ctrl button.power { color: mix(@error_color, @theme_fg_color, 0.6); }\n"
    "#ombel-ctrl combobox.ctlsel button { background: none; border: none; box-shadow: none; padding: 0 2px; "
    "min-height: 0; color: @theme_fg_color; font-size: 11px; }\n"
    "#ombel-ctrl combobox.ctlsel arrow { color: alpha(@theme_fg_color, 0.75); min-width: 12px; min-height: "
    "12px; }\n"
    "#ombel-ctrl combobox.ctlsel button:hover, #ombel-ctrl combobox.ctlsel button:hover arrow "
    "{ color: @theme_fg_color; }\n"
    "#ombel-ctrl switch { min-width: 46px; min-height: 24px; border-radius: 12px; padding: 0; border: none; "
    "}\n"
    "#ombel-ctrl switch slider { min-width: 22px; min-height: 22px; border-radius: 11px; margin: 1px; "
    "padding: 0; border: none; }\n"
    "#ombel-ctrl switch:checked slider { min-width: 24px; min-height: 24px; margin: 0; margin-left: 2px; }\n";

struct LogoutButton {
  const char *label, *icon, *verb;
  bool power;
};
const LogoutButton kLogoutButtons[] = {
    {N_("Log Out"), "system-log-out", "exit", false},
    {N_("Restart"), "system-reboot", "reboot", false},
    {N_("Shut Down"), "system-shutdown", "halt", true},
};

void add_class(GtkWidget *w, const char *cls) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), cls);
}

GtkWidget *styled_label(const char *text, const char *cls) {
  GtkWidget *l = gtk_label_new(text);
  add_class(l, cls);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  return l;
}

GtkWidget *row_icon(const char *icon) {
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
  gtk_widget_set_size_request(image, 36, 36);
  gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
  return image;
}

// popup_row: icon, title and second line, the control at the end.
GtkWidget *popup_row(const char *icon, const char *title, GtkWidget **image, GtkWidget **sub,
                     GtkWidget *control) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  *image = row_icon(icon);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  *sub = styled_label("", "sub");
  gtk_box_pack_start(GTK_BOX(texts), styled_label(title, "title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), *sub, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), *image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(row), control, FALSE, FALSE, 0);
  return row;
}

// popup_slider_row: the leading widget, title and value over a slider.
GtkWidget *popup_slider_row(GtkWidget *leading, const char *title, double min, GtkWidget **value,
                            GtkWidget **slider, GtkWidget **line) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_valign(leading, GTK_ALIGN_CENTER);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  *value = styled_label("", "sub");
  gtk_label_set_ellipsize(GTK_LABEL(*value), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(*line), styled_label(title, "title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(*line), *value, FALSE, FALSE, 0);
  *slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, min, 100, 1);
  gtk_scale_set_draw_value(GTK_SCALE(*slider), FALSE);
  gtk_box_pack_start(GTK_BOX(texts), *line, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), *slider, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), leading, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  return row;
}

GtkWidget *stat_tile(const char *name, GtkWidget **value) {
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);  // the style sheet draws the tile
  add_class(frame, "stat");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  *value = styled_label("—", "statval");
  gtk_widget_set_halign(*value, GTK_ALIGN_FILL);
  gtk_label_set_xalign(GTK_LABEL(*value), 0);
  gtk_label_set_ellipsize(GTK_LABEL(*value), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(*value), 1);
  gtk_box_pack_start(GTK_BOX(box), styled_label(name, "statname"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), *value, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), box);
  gtk_widget_set_hexpand(frame, TRUE);
  return frame;
}

// A button for a desktop entry; null when the entry cannot be loaded.
GtkWidget *entry_button(const char *desktop_id, const char *label) {
  GDesktopAppInfo *info = g_desktop_app_info_new(desktop_id);
  if (!info) return nullptr;
  GtkWidget *b = gtk_button_new_with_label(label);
  if (GIcon *icon = g_app_info_get_icon(G_APP_INFO(info)))
    gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_BUTTON));
  gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  add_class(b, "sess");
  g_object_set_data_full(G_OBJECT(b), "app-info", info, g_object_unref);
  g_signal_connect(b, "clicked", G_CALLBACK(entry_launch), info);
  return b;
}

// An icon button, the fallback icon when the theme lacks the first.
GtkWidget *icon_button(const char *icon, const char *fallback, const char *tooltip, GCallback clicked) {
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  const char *name = gtk_icon_theme_has_icon(theme, icon) ? icon : fallback;
  GtkWidget *b = gtk_button_new_from_icon_name(name, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  g_signal_connect(b, "clicked", clicked, nullptr);
  return b;
}

GtkWidget *switch_with_button(const char *label, GtkWidget **button, GtkWidget **sw, GCallback clicked,
                              GCallback toggled) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  *button = gtk_button_new_with_label(label);
  *sw = gtk_switch_new();
  gtk_widget_set_valign(*sw, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), *button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), *sw, FALSE, FALSE, 0);
  g_signal_connect(*button, "clicked", clicked, nullptr);
  g_signal_connect(*sw, "notify::active", toggled, nullptr);
  return box;
}

// Rows shown only while their device exists: show_all leaves them alone.
void pack_device_row(GtkWidget *box, GtkWidget *row) {
  gtk_widget_show_all(row);
  gtk_widget_set_no_show_all(row, TRUE);
  gtk_widget_hide(row);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

void build_wifi_row(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  GtkWidget *image;
  GtkWidget *end = switch_with_button(_("Networks…"), &p.wifi_networks, &p.wifi_switch,
                                      G_CALLBACK(networks_clicked), G_CALLBACK(wifi_switch_toggled));
  p.wifi_row = popup_row("ombel-wifi", _("Wi-Fi"), &image, &p.wifi_sub, end);
  pack_device_row(box, p.wifi_row);
}

void build_bt_row(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  GtkWidget *image;
  GtkWidget *end = switch_with_button(_("Devices…"), &p.bt_devices, &p.bt_switch, G_CALLBACK(devices_clicked),
                                      G_CALLBACK(bt_switch_toggled));
  p.bt_row = popup_row("ombel-bluetooth", _("Bluetooth"), &image, &p.bt_sub, end);
  pack_device_row(box, p.bt_row);
}

void dark_switch_flipped(GObject *sw, GParamSpec *, gpointer) {
  if (g_ctrl.popup.quiet) return;
  bool dark = gtk_switch_get_active(GTK_SWITCH(sw));
  ctrl_apply_theme(dark);
  dark_row_update(dark);
  refresh_later(3000);
}

void build_dark_row(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  p.dark_switch = gtk_switch_new();
  p.dark_row = popup_row("ombel-dark", _("Dark mode"), &p.dark_image, &p.dark_sub, p.dark_switch);
  gtk_box_pack_start(GTK_BOX(box), p.dark_row, FALSE, FALSE, 0);
  ThemeContext ctx = ctrl_theme_context();
  dark_row_update(theme_is_dark(ctx));
  if (!theme_installed(ctx)) {
    gtk_widget_set_sensitive(p.dark_switch, FALSE);
    gtk_widget_set_tooltip_text(p.dark_row, _("Theme not installed"));
  }
  g_signal_connect(p.dark_switch, "notify::active", G_CALLBACK(dark_switch_flipped), nullptr);
}

void build_sound_row(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  p.sound_button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(p.sound_button), GTK_RELIEF_NONE);
  add_class(p.sound_button, "rowbtn");
  p.sound_image = row_icon("ombel-sound");
  gtk_container_add(GTK_CONTAINER(p.sound_button), p.sound_image);
  gtk_widget_set_tooltip_text(p.sound_button, _("Open mixer (right-click: mute)"));
  g_signal_connect(p.sound_button, "clicked", G_CALLBACK(mixer_open), nullptr);
  g_signal_connect(p.sound_button, "button-press-event", G_CALLBACK(sound_button_pressed), nullptr);
  GtkWidget *line;
  GtkWidget *row = popup_slider_row(p.sound_button, _("Sound"), 0, &p.sound_value, &p.sound_slider, &line);
  p.chooser = gtk_combo_box_text_new();
  add_class(p.chooser, "ctlsel");
  gtk_widget_set_tooltip_text(p.chooser, _("Mixer control driven by the slider"));
  gtk_widget_set_no_show_all(p.chooser, TRUE);
  gtk_box_pack_start(GTK_BOX(line), p.chooser, FALSE, FALSE, 0);
  g_signal_connect(p.chooser, "changed", G_CALLBACK(control_chosen), nullptr);
  g_signal_connect(p.sound_slider, "value-changed", G_CALLBACK(volume_changed), nullptr);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

void build_brightness_row(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  GtkWidget *line;
  p.bright_row = popup_slider_row(row_icon("ombel-brightness"), _("Brightness"), 5, &p.bright_value,
                                  &p.bright_slider, &line);
  g_signal_connect(p.bright_slider, "value-changed", G_CALLBACK(brightness_changed), nullptr);
  pack_device_row(box, p.bright_row);
}

GtkWidget *separator() {
  GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_margin_top(sep, 2);
  gtk_widget_set_margin_bottom(sep, 2);
  return sep;
}

void build_tiles(GtkWidget *box) {
  CtrlPopup &p = g_ctrl.popup;
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  p.bat_tile = stat_tile(_("Battery"), &p.bat_value);
  gtk_widget_show_all(p.bat_tile);
  gtk_widget_set_no_show_all(p.bat_tile, TRUE);
  gtk_widget_hide(p.bat_tile);
  gtk_grid_attach(GTK_GRID(grid), p.bat_tile, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), stat_tile(_("Network"), &p.net_value), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), stat_tile(_("Memory"), &p.mem_value), 2, 0, 1, 1);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
}

GtkWidget *equal_buttons() {
  GtkWidget *b = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(b), TRUE);
  return b;
}

void build_launcher_row(GtkWidget *box) {
  static const struct {
    const char *id, *label;
  } kEntries[] = {{"zem-gui.desktop", N_("Packages")},
                  {"dorsa-gui.desktop", N_("System")},
                  {"ombel-mon.desktop", N_("Monitor")}};
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  bool empty = true;
  if (!find_program("ombel-prefs").empty()) {
    gtk_box_pack_start(GTK_BOX(row),
                       icon_button("ombel-prefs", "emblem-system-symbolic", _("Desktop Preferences"),
                                   G_CALLBACK(prefs_clicked)),
                       FALSE, FALSE, 0);
    empty = false;
  }
  GtkWidget *entries = equal_buttons();
  for (const auto &e : kEntries)
    if (GtkWidget *b = entry_button(e.id, _(e.label))) {
      gtk_box_pack_start(GTK_BOX(entries), b, TRUE, TRUE, 0);
      empty = false;
    }
  gtk_box_pack_start(GTK_BOX(row), entries, TRUE, TRUE, 0);
  if (empty) {
    gtk_widget_destroy(row);
    return;
  }
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

GtkWidget *logout_button(const LogoutButton &l) {
  GtkWidget *b = gtk_button_new_with_label(_(l.label));
  gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_icon_name(l.icon, GTK_ICON_SIZE_BUTTON));
  gtk_button_set_always_show_image(GTK_BUTTON(b), TRUE);
  add_class(b, "sess");
  if (l.power) add_class(b, "power");
  g_signal_connect(b, "clicked", G_CALLBACK(logout_clicked), const_cast<char *>(l.verb));
  return b;
}

void build_session_row(GtkWidget *box) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  if (!find_program("ombel-lock").empty())
    gtk_box_pack_start(GTK_BOX(row),
                       icon_button("ombel-lock", "system-lock-screen-symbolic", _("Lock Screen"),
                                   G_CALLBACK(lock_clicked)),
                       FALSE, FALSE, 0);
  GtkWidget *buttons = equal_buttons();
  for (const LogoutButton &l : kLogoutButtons) gtk_box_pack_start(GTK_BOX(buttons), logout_button(l), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), buttons, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
}

void install_css() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kPopupCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  g_object_unref(css);
}

gboolean popup_key_pressed(GtkWidget *, GdkEventKey *ev, gpointer) {
  if (ev->keyval != GDK_KEY_Escape) return FALSE;
  popup_hide();
  return TRUE;
}

gboolean hide_unless_back(gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  gboolean list_open = FALSE;
  g_object_get(p.chooser, "popup-shown", &list_open, nullptr);
  if (!list_open && !gtk_window_is_active(GTK_WINDOW(p.window))) popup_hide();
  return G_SOURCE_REMOVE;
}

gboolean popup_focus_out(GtkWidget *, GdkEventFocus *, gpointer) {
  ctrl_debug("ombel-ctrl-hk: focus-out\n");
  g_idle_add(hide_unless_back, nullptr);
  return FALSE;
}

GtkWidget *popup_window(GtkApplication *app) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (app) gtk_window_set_application(GTK_WINDOW(win), app);
  gtk_window_set_title(GTK_WINDOW(win), _("Ombel Ctrl"));
  gtk_window_set_icon_name(GTK_WINDOW(win), "ombel-ctrl");
  gtk_widget_set_name(win, "ombel-ctrl");
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
  gtk_window_stick(GTK_WINDOW(win));
  gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_default_size(GTK_WINDOW(win), 384, -1);
  gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  g_signal_connect(win, "key-press-event", G_CALLBACK(popup_key_pressed), nullptr);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(popup_focus_out), nullptr);
  return win;
}

// Primary monitor's geometry, or 1920 x 1080 at 0, 0 when none is known.
GdkRectangle monitor_area(GtkWidget *w) {
  GdkRectangle r{0, 0, 1920, 1080};
  GdkDisplay *display = gtk_widget_get_display(w);
  GdkMonitor *m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m) gdk_monitor_get_geometry(m, &r);
  return r;
}

void popup_place(GtkWindow *win) {
  int width = 0, height = 0;
  gtk_window_get_size(win, &width, &height);
  if (width < 200) width = 384;
  GdkRectangle r = monitor_area(GTK_WIDGET(win));
  gtk_window_move(win, r.x + r.width - width - 8, r.y + 34);
}

}  // namespace

void popup_build(GtkApplication *app) {
  g_unsetenv("GDK_GL");
  GtkWidget *win = popup_window(app);
  g_ctrl.popup.window = win;
  install_css();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  build_wifi_row(box);
  build_bt_row(box);
  build_dark_row(box);
  build_sound_row(box);
  build_brightness_row(box);
  gtk_box_pack_start(GTK_BOX(box), separator(), FALSE, FALSE, 0);
  build_tiles(box);
  gtk_box_pack_start(GTK_BOX(box), separator(), FALSE, FALSE, 0);
  build_launcher_row(box);
  build_session_row(box);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_show_all(box);
}

void dark_row_update(bool dark) {
  CtrlPopup &p = g_ctrl.popup;
  if (p.dark_shown == static_cast<int>(dark)) return;
  p.dark_shown = dark;
  gtk_image_set_from_icon_name(GTK_IMAGE(p.dark_image), dark ? "ombel-dark" : "ombel-light",
                               GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(p.dark_image), 32);
  gtk_label_set_text(GTK_LABEL(p.dark_sub), dark ? _("Easier on the eyes") : _("Bright and clear"));
}

void switch_set_quietly(GtkWidget *sw, bool on) {
  g_ctrl.popup.quiet = true;
  gtk_switch_set_active(GTK_SWITCH(sw), on);
  g_ctrl.popup.quiet = false;
}

void range_set_quietly(GtkWidget *range, double value) {
  g_ctrl.popup.quiet = true;
  gtk_range_set_value(GTK_RANGE(range), value);
  g_ctrl.popup.quiet = false;
}

void dark_switch_set_quietly(bool dark) {
  switch_set_quietly(g_ctrl.popup.dark_switch, dark);
}

void popup_show() {
  ctrl_debug("ombel-ctrl-hk: show\n");
  ctrl_refresh();
  GtkWindow *win = GTK_WINDOW(g_ctrl.popup.window);
  if (!gtk_widget_get_visible(g_ctrl.popup.window)) {
    popup_place(win);
    gtk_widget_show(g_ctrl.popup.window);
    popup_place(win);
    gtk_window_present(win);
  }
  if (GdkWindow *gw = gtk_widget_get_window(g_ctrl.popup.window)) gdk_window_focus(gw, GDK_CURRENT_TIME);
}

void popup_hide() {
  ctrl_debug("ombel-ctrl-hk: hide\n");
  if (gtk_widget_get_visible(g_ctrl.popup.window)) gtk_widget_hide(g_ctrl.popup.window);
}

void popup_toggle() {
  if (gtk_widget_get_visible(g_ctrl.popup.window))
    popup_hide();
  else
    popup_show();
}
