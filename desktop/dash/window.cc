// The launcher's window: style sheets and the layout of its parts.
#include <libintl.h>

#include "dash.h"

#define _(s) gettext(s)

namespace {

const char kFixedSheet[] =
    "#ombel-dash entry { font-size: 18px; padding: 10px 16px; border-radius: 24px; }\n"
    "#ombel-dash entry, #ombel-dash entry:backdrop { border-color: @theme_selected_bg_color; }\n"
    "#ombel-dash entry image.left { margin-left: 6px; margin-right: 8px; }\n"
    "#ombel-dash button.tile { border-radius: 12px; }\n"
    "#ombel-dash button.tile label { font-size: 12px; }\n"
    "#ombel-dash .cat { padding: 8px 14px; border-radius: 8px; }\n"
    "#ombel-dash button.top { border-radius: 20px; padding: 8px; }\n"
    "#ombel-dash button.pkg-search { border-radius: 8px; padding: 8px 16px; }\n"
    "#ombel-dash button.pkg-search label { font-size: 14px; }\n"
    "#ombel-dash .hint { color: #888; font-size: 11px; }\n"
    "#ombel-dash .count { color: #888; font-size: 11px; }\n";

const char kHint[] = "Super: open/close   \u2022   Esc: close   \u2022   Enter: launch 1st result";

void add_class(GtkWidget *w, const char *name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), name);
}

void style_start() {
  GtkCssProvider *fixed = gtk_css_provider_new();
  gtk_css_provider_load_from_data(fixed, kFixedSheet, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fixed),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(fixed);
  dash.theme.generate = dash_theme_generate;
  dash.theme.data = dash.window;
  theme_sheet_start(&dash.theme, DASH_THEME_PRIORITY);
}

GtkWidget *window_new() {
  GtkWidget *w = gtk_application_window_new(dash.app);
  GtkWindow *win = GTK_WINDOW(w);
  gtk_window_set_title(win, "Ombel Dash");
  gtk_window_set_icon_name(win, "ombel-dash");
  gtk_widget_set_name(w, "ombel-dash");
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_stick(win);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_default_size(win, 800, 600);
  gtk_window_fullscreen(win);
  return w;
}

void on_top_clicked(GtkButton *, gpointer entry) {
  dash_launch(G_APP_INFO(entry));
}

// A circular button of the top bar for an entry, with a 24-pixel image.
GtkWidget *dash_top_button(GAppInfo *entry, GtkWidget *image, const char *tooltip) {
  GtkWidget *b = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 24);
  gtk_container_add(GTK_CONTAINER(b), image);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  gtk_widget_set_focus_on_click(b, FALSE);
  gtk_widget_set_tooltip_text(b, tooltip);
  add_class(b, "top");
  g_signal_connect(b, "clicked", G_CALLBACK(on_top_clicked), entry);
  return b;
}

GtkWidget *entry_image(GAppInfo *entry) {
  GIcon *icon = g_app_info_get_icon(entry);
  if (icon) return gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_LARGE_TOOLBAR);
  return gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_LARGE_TOOLBAR);
}

GtkWidget *top_bar() {
  GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 10);
  GtkWidget *spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  dash.search = gtk_search_entry_new();
  gtk_widget_set_size_request(dash.search, 480, -1);
  gtk_widget_set_hexpand(dash.search, TRUE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(dash.search), _("Type to search for an application\u2026"));
  if (dash.pkg_entry)
    gtk_box_pack_start(GTK_BOX(buttons),
                       dash_top_button(dash.pkg_entry, entry_image(dash.pkg_entry), _("Packages")), FALSE,
                       FALSE, 0);
  if (dash.logout_entry)
    gtk_box_pack_start(
        GTK_BOX(buttons),
        dash_top_button(dash.logout_entry,
                        gtk_image_new_from_icon_name("ombel-shutdown", GTK_ICON_SIZE_LARGE_TOOLBAR),
                        _("Log out, restart or shut down")),
        FALSE, FALSE, 0);
  GtkSizeGroup *group = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  gtk_size_group_add_widget(group, spacer);
  gtk_size_group_add_widget(group, buttons);
  g_object_unref(group);
  gtk_box_pack_start(GTK_BOX(bar), spacer, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), dash.search, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar), buttons, FALSE, FALSE, 0);
  return bar;
}

void on_category_toggled(GtkToggleButton *button, gpointer row) {
  if (!gtk_toggle_button_get_active(button)) return;
  dash.category = DASH_CATEGORIES[GPOINTER_TO_INT(row)].key;
  dash_refresh();
  gtk_widget_grab_focus(dash.search);
}

GtkWidget *category_column() {
  GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_size_request(col, 170, -1);
  GSList *group = nullptr;
  for (int i = 0; i < DASH_CATEGORY_COUNT; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, _(DASH_CATEGORIES[i].label));
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(b), FALSE);
    gtk_widget_set_focus_on_click(b, FALSE);
    add_class(b, "cat");
    g_signal_connect(b, "toggled", G_CALLBACK(on_category_toggled), GINT_TO_POINTER(i));
    dash.categories[i] = b;
    gtk_box_pack_start(GTK_BOX(col), b, FALSE, FALSE, 0);
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dash.categories[0]), TRUE);
  return col;
}

void on_pkg_clicked(GtkButton *, gpointer) {
  dash_package_search();
}

// Only with the package manager's entry; hidden until a search finds nothing.
GtkWidget *package_button() {
  GtkWidget *b = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  dash.pkg_label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(dash.pkg_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(dash.pkg_label), 50);
  gtk_box_pack_start(GTK_BOX(box), entry_image(dash.pkg_entry), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), dash.pkg_label, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(b), box);
  gtk_widget_set_focus_on_click(b, FALSE);
  gtk_widget_set_halign(b, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(b, 48);
  add_class(b, "pkg-search");
  g_signal_connect(b, "clicked", G_CALLBACK(on_pkg_clicked), nullptr);
  gtk_widget_show_all(b);
  gtk_widget_set_no_show_all(b, TRUE);
  gtk_widget_hide(b);
  return b;
}

GtkWidget *middle() {
  GtkWidget *mid = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_widget_set_vexpand(mid, TRUE);
  gtk_box_pack_start(GTK_BOX(mid), category_column(), FALSE, FALSE, 0);
  dash.scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(dash.scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(dash.scroll, TRUE);
  GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  dash.grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(dash.grid), 8);
  gtk_grid_set_row_spacing(GTK_GRID(dash.grid), 8);
  gtk_widget_set_halign(dash.grid, GTK_ALIGN_START);
  gtk_widget_set_valign(dash.grid, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(inner), dash.grid, FALSE, FALSE, 0);
  if (dash.pkg_entry) {
    dash.pkg_button = package_button();
    gtk_box_pack_start(GTK_BOX(inner), dash.pkg_button, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(dash.scroll), inner);
  gtk_box_pack_start(GTK_BOX(mid), dash.scroll, TRUE, TRUE, 0);
  return mid;
}

GtkWidget *bottom_line() {
  GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  dash.count = gtk_label_new("");
  add_class(dash.count, "count");
  GtkWidget *hint = gtk_label_new(_(kHint));
  add_class(hint, "hint");
  gtk_box_pack_start(GTK_BOX(line), dash.count, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(line), hint, FALSE, FALSE, 0);
  return line;
}

GAppInfo *entry_if_present(const char *id) {
  GDesktopAppInfo *info = g_desktop_app_info_new(id);
  return info ? G_APP_INFO(info) : nullptr;
}

}  // namespace

void dash_window_build() {
  dash.pkg_entry = entry_if_present("zem-gui.desktop");
  dash.logout_entry = entry_if_present("ombel-logout.desktop");
  dash.window = window_new();
  style_start();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  gtk_box_pack_start(GTK_BOX(box), top_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), middle(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), bottom_line(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(dash.window), box);
  gtk_widget_show_all(box);
}
