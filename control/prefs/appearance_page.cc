// The Appearance page: mode and accent (handed to ombel-ctrl), the
// wallpaper of each mode, the interface font and the cursor.
#include <glib/gi18n.h>
#include <sys/stat.h>

#include <cmath>

#include "appearance.h"
#include "diag.h"
#include "store.h"
#include "ui.h"
#include "wallpaper.h"
#include "xdg.h"

namespace {

struct WallpaperModeRows {
  bool dark;
  GtkWidget *image, *placement, *color, *title;
};

struct AppearancePage {
  GtkWidget *light = nullptr, *dark = nullptr;
  GtkWidget *swatches[6] = {};
  WallpaperModeRows wallpapers[2] = {{true, nullptr, nullptr, nullptr, nullptr},
                                     {false, nullptr, nullptr, nullptr, nullptr}};
  bool has_wallpapers = false;
};
AppearancePage g_look;

const char *kPlacementIds[] = {"fill", "fit", "center", "tile", "stretch", "color"};
const char *kPlacementLabels[] = {N_("Fill"), N_("Fit"), N_("Center"), N_("Tile"), N_("Stretch"), N_("Color only")};
const char *kHintIds[] = {"hintnone", "hintslight", "hintmedium", "hintfull"};
const char *kHintLabels[] = {N_("None"), N_("Slight"), N_("Medium"), N_("Full")};
const char *kRgbaIds[] = {"none", "rgb", "bgr", "vrgb", "vbgr"};
const char *kRgbaLabels[] = {N_("None"), N_("RGB (most screens)"), N_("BGR"), N_("Vertical RGB"), N_("Vertical BGR")};

std::vector<std::string> strings(const char *const *v, size_t n) { return {v, v + n}; }

std::string running_theme() {
  gchar *name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

bool theme_dark() { return prefs_theme_is_dark(running_theme()); }

// Style: mode toggles and accent swatches.
void mode_buttons_refresh() {
  if (!g_look.dark) return;
  bool dark = theme_dark();
  prefs_ui().guard = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_look.dark), dark);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_look.light), !dark);
  prefs_ui().guard = false;
}

void mode_toggled(GtkToggleButton *button, gpointer) {
  if (prefs_ui().guard) return;
  bool dark = GTK_WIDGET(button) == g_look.dark;
  GtkWidget *other = dark ? g_look.light : g_look.dark;
  prefs_ui().guard = true;
  if (!gtk_toggle_button_get_active(button)) {
    gtk_toggle_button_set_active(button, TRUE);  // one of the two stays on
    prefs_ui().guard = false;
    return;
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(other), FALSE);
  prefs_ui().guard = false;
  prefs_spawn(dark ? "ombel-ctrl --theme dark" : "ombel-ctrl --theme light");
}

gboolean accent_swatch_draw(GtkWidget *w, cairo_t *cr, gpointer index) {
  size_t i = static_cast<size_t>(GPOINTER_TO_INT(index));
  double cx = gtk_widget_get_allocated_width(w) / 2.0, cy = gtk_widget_get_allocated_height(w) / 2.0;
  if (i == accent_current(running_theme())) {
    GdkRGBA fg;
    GtkStyleContext *sc = gtk_widget_get_style_context(w);
    gtk_style_context_get_color(sc, gtk_style_context_get_state(sc), &fg);
    gdk_cairo_set_source_rgba(cr, &fg);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, cx, cy, 13, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  GdkRGBA c;
  gdk_rgba_parse(&c, accent_swatches()[i].color);
  gdk_cairo_set_source_rgba(cr, &c);
  cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
  cairo_fill(cr);
  return FALSE;
}

void accent_clicked(GtkButton *, gpointer index) {
  size_t i = static_cast<size_t>(GPOINTER_TO_INT(index));
  if (i == accent_current(running_theme())) return;
  const char *argv[] = {"ombel-ctrl", "--accent", accent_swatches()[i].sent, nullptr};
  GError *err = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    diag("ombel-ctrl: %s", err->message);
    g_error_free(err);
    return;
  }
  diag_debug("run ombel-ctrl --accent %s", accent_swatches()[i].sent);
}

GtkWidget *mode_buttons() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "linked");
  g_look.light = gtk_toggle_button_new_with_label(_("Light"));
  g_look.dark = gtk_toggle_button_new_with_label(_("Dark"));
  for (GtkWidget *b : {g_look.light, g_look.dark}) {
    g_object_set_data(G_OBJECT(b), "prefs-toggle", GINT_TO_POINTER(1));
    g_signal_connect(b, "toggled", G_CALLBACK(mode_toggled), nullptr);
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  }
  control_kind(box, "toggles");
  mode_buttons_refresh();
  return box;
}

GtkWidget *accent_buttons() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  for (size_t i = 0; i < accent_swatches().size(); i++) {
    GtkWidget *b = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(b, _(accent_swatches()[i].name));
    GtkWidget *d = gtk_drawing_area_new();
    gtk_widget_set_size_request(d, 30, 30);
    g_signal_connect(d, "draw", G_CALLBACK(accent_swatch_draw), GINT_TO_POINTER(static_cast<int>(i)));
    gtk_container_add(GTK_CONTAINER(b), d);
    g_object_set_data(G_OBJECT(b), "prefs-swatch", const_cast<char *>(accent_swatches()[i].color));
    g_signal_connect(b, "clicked", G_CALLBACK(accent_clicked), GINT_TO_POINTER(static_cast<int>(i)));
    g_look.swatches[i] = d;
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  }
  control_kind(box, "swatches");
  return box;
}

// Wallpapers.
void wallpaper_rows_refresh();

void wallpaper_changed(GtkWidget *w, gpointer data) {
  if (prefs_ui().guard) return;
  auto *rows = static_cast<WallpaperModeRows *>(data);
  gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(rows->image));
  const char *placement = gtk_combo_box_get_active_id(GTK_COMBO_BOX(rows->placement));
  GdkRGBA c;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(rows->color), &c);
  std::optional<std::string> image = file ? std::optional<std::string>(file) : std::nullopt;
  std::optional<std::string> mode = placement ? std::optional<std::string>(placement) : std::nullopt;
  wallpaper_save(rows->dark, image, mode, {c.red, c.green, c.blue}, theme_dark());
  g_free(file);
  (void)w;
}

bool path_exists(const std::string &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

void wallpaper_row_refresh(WallpaperModeRows &r, bool in_use_dark) {
  std::string image = wallpaper_get(r.dark, WALLPAPER_IMAGE, in_use_dark);
  if (path_exists(image))
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(r.image), image.c_str());
  else
    gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(r.image));
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(r.placement),
                                   wallpaper_get(r.dark, WALLPAPER_MODE, in_use_dark).c_str()))
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(r.placement), "fill");
  GdkRGBA c;
  if (!gdk_rgba_parse(&c, wallpaper_get(r.dark, WALLPAPER_BACKGROUND, in_use_dark).c_str())) gdk_rgba_parse(&c, "#000000");
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(r.color), &c);
  bool in_use = r.dark == in_use_dark;
  const char *title = r.dark ? (in_use ? _("Dark mode (in use)") : _("Dark mode"))
                             : (in_use ? _("Light mode (in use)") : _("Light mode"));
  gtk_label_set_text(GTK_LABEL(r.title), title);
  g_object_set_data_full(G_OBJECT(r.title), "prefs-section", g_strdup(title), g_free);
}

void wallpaper_rows_refresh() {
  if (!g_look.has_wallpapers) return;
  bool dark = theme_dark();
  prefs_ui().guard = true;
  for (WallpaperModeRows &r : g_look.wallpapers) wallpaper_row_refresh(r, dark);
  prefs_ui().guard = false;
}

GtkWidget *image_chooser() {
  GtkWidget *b = gtk_file_chooser_button_new(_("Choose a wallpaper"), GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileFilter *f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, _("Images"));
  gtk_file_filter_add_pixbuf_formats(f);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(b), f);
  struct stat st;
  if (stat("/usr/share/ombel/wallpapers", &st) == 0 && S_ISDIR(st.st_mode))
    gtk_file_chooser_add_shortcut_folder(GTK_FILE_CHOOSER(b), "/usr/share/ombel/wallpapers", nullptr);
  gtk_widget_set_size_request(b, 220, -1);
  control_kind(b, "file");
  return b;
}

void wallpaper_rows_build(GtkWidget *page, WallpaperModeRows &r) {
  GtkWidget *s = section_add(page, r.dark ? _("Dark mode") : _("Light mode"));
  r.title = GTK_WIDGET(g_object_get_data(G_OBJECT(s), "prefs-section-label"));
  r.image = image_chooser();
  r.placement = choice_combo(strings(kPlacementIds, 6), strings(kPlacementLabels, 6), "fill");
  r.color = gtk_color_button_new();
  control_kind(r.color, "color");
  setting_row(s, _("Image"), nullptr, r.image);
  setting_row(s, _("Placement"), nullptr, r.placement);
  setting_row(s, _("Background color"), _("Around the image, or alone"), r.color);
  g_signal_connect(r.image, "file-set", G_CALLBACK(wallpaper_changed), &r);
  g_signal_connect(r.placement, "changed", G_CALLBACK(wallpaper_changed), &r);
  g_signal_connect(r.color, "color-set", G_CALLBACK(wallpaper_changed), &r);
}

void files_conf_changed(GFileMonitor *, GFile *, GFile *, GFileMonitorEvent event, gpointer) {
  if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED)
    wallpaper_rows_refresh();
}

void wallpapers_build(GtkWidget *page) {
  g_look.has_wallpapers = true;
  for (WallpaperModeRows &r : g_look.wallpapers) wallpaper_rows_build(page, r);
  wallpaper_rows_refresh();
  GFile *f = g_file_new_for_path(ombel_user_config("files.conf").c_str());
  GFileMonitor *m = g_file_monitor_file(f, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(f);
  if (m) g_signal_connect(m, "changed", G_CALLBACK(files_conf_changed), nullptr);  // lives with the window
}

// Fonts and cursor.
void combo_writes(GtkWidget *combo, const char *key) {
  g_signal_connect(combo, "changed", G_CALLBACK(+[](GtkComboBox *c, gpointer k) {
                     const char *id = gtk_combo_box_get_active_id(c);
                     if (!prefs_ui().guard && id) gtk_setting_set(static_cast<const char *>(k), id);
                   }),
                   const_cast<char *>(key));
}

bool gtk_setting_off(const char *key) {
  std::string v = gtk_setting_get(key, "1");
  return v == "0" || v == "false";
}

void hinting_changed(GtkComboBox *c, gpointer) {
  const char *id = gtk_combo_box_get_active_id(c);
  if (prefs_ui().guard || !id) return;
  gtk_setting_set("gtk-xft-hinting", g_strcmp0(id, "hintnone") == 0 ? "0" : "1");
  gtk_setting_set("gtk-xft-hintstyle", id);
}

void fonts_build(GtkWidget *page) {
  GtkWidget *s = section_add(page, _("Fonts"));
  GtkWidget *font = gtk_font_button_new_with_font(gtk_setting_get("gtk-font-name", "DejaVu Sans 11").c_str());
  control_kind(font, "font");
  g_signal_connect(font, "font-set", G_CALLBACK(+[](GtkFontButton *b, gpointer) {
                     gchar *name = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(b));
                     if (name) gtk_setting_set("gtk-font-name", name);
                     g_free(name);
                   }),
                   nullptr);
  setting_row(s, _("Interface font"), _("Menus, buttons and window text"), font);
  GtkWidget *smooth = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(smooth), !gtk_setting_off("gtk-xft-antialias"));
  g_signal_connect(smooth, "notify::active", G_CALLBACK(+[](GObject *sw, GParamSpec *, gpointer) {
                     if (!prefs_ui().guard)
                       gtk_setting_set("gtk-xft-antialias", gtk_switch_get_active(GTK_SWITCH(sw)) ? "1" : "0");
                   }),
                   nullptr);
  setting_row(s, _("Smooth edges"), _("Antialiasing"), smooth);
  std::string hint = gtk_setting_off("gtk-xft-hinting") ? "hintnone" : gtk_setting_get("gtk-xft-hintstyle", "hintfull");
  GtkWidget *hinting = choice_combo(strings(kHintIds, 4), strings(kHintLabels, 4), hint);
  g_signal_connect(hinting, "changed", G_CALLBACK(hinting_changed), nullptr);
  setting_row(s, _("Hinting"), _("Fits the letters to the pixel grid: sharper, less faithful"), hinting);
  GtkWidget *rgba = choice_combo(strings(kRgbaIds, 5), strings(kRgbaLabels, 5), gtk_setting_get("gtk-xft-rgba", "none"));
  combo_writes(rgba, "gtk-xft-rgba");
  setting_row(s, _("Subpixel"), _("Order of the color dots of the screen; none for a projector or a CRT"), rgba);
}

// A combo of items with the current value appended when missing.
GtkWidget *combo_with_current(std::vector<ChoiceItem> items, const std::string &current) {
  bool listed = current.empty();
  for (const ChoiceItem &i : items) listed = listed || i.id == current;
  if (!listed) items.push_back({current, current});
  GtkWidget *combo = gtk_combo_box_text_new();
  for (const ChoiceItem &i : items) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), i.id.c_str(), i.label.c_str());
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), current.c_str());
  return combo;
}

void cursor_build(GtkWidget *page) {
  GtkWidget *s = section_add(page, _("Cursor"));
  std::vector<ChoiceItem> themes = cursor_themes({home_dir() + "/.icons", xdg_data_home() + "/icons", "/usr/share/icons"});
  GtkWidget *theme = combo_with_current(themes, gtk_setting_get("gtk-cursor-theme-name", ""));
  combo_writes(theme, "gtk-cursor-theme-name");
  setting_row(s, _("Theme"), _("The desktop and the window frames follow at the next login"), theme);
  std::vector<ChoiceItem> sizes;
  for (const char *n : {"16", "18", "24", "32", "48"}) sizes.push_back({n, n});
  GtkWidget *size = combo_with_current(sizes, gtk_setting_get("gtk-cursor-theme-size", "18"));
  combo_writes(size, "gtk-cursor-theme-size");
  setting_row(s, _("Size"), nullptr, size);
}

void appearance_refresh(GObject *, GParamSpec *, gpointer) {
  mode_buttons_refresh();
  for (GtkWidget *d : g_look.swatches)
    if (d) gtk_widget_queue_draw(d);
  wallpaper_rows_refresh();
}

}  // namespace

bool appearance_swatch_ring(GtkWidget *swatch_button) {
  const char *color = static_cast<const char *>(g_object_get_data(G_OBJECT(swatch_button), "prefs-swatch"));
  return color && g_strcmp0(color, accent_swatches()[accent_current(running_theme())].color) == 0;
}

void appearance_page_build() {
  GtkWidget *page = page_add("appearance", _("Appearance"));
  if (program_on_path("ombel-ctrl")) {
    GtkWidget *s = section_add(page, _("Style"));
    setting_row(s, _("Mode"), _("Windows, icons, panel and terminals"), mode_buttons());
    setting_row(s, _("Accent"), _("Selections, menus and highlights"), accent_buttons());
  }
  if (program_on_path("ombel-files")) wallpapers_build(page);
  fonts_build(page);
  cursor_build(page);
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(appearance_refresh), nullptr);
}
