// The editable lists: Startup's autostart entries, the Dock's favourites
// and the Applications page's default applications.
#include <gio/gdesktopappinfo.h>
#include <glib/gi18n.h>

#include <algorithm>
#include <set>

#include "applications.h"
#include "diag.h"
#include "favorites.h"
#include "rules.h"
#include "ui.h"

namespace {

using AppList = std::vector<GAppInfo *>;

// Installed applications sorted by name (locale collation); unref with apps_free.
AppList apps_sorted() {
  AppList apps;
  GList *all = g_app_info_get_all();
  // g_app_info_get_all hands over a reference for each element. They move into the vector, so only
  // the list nodes are freed below.
  for (GList *l = all; l; l = l->next) apps.push_back(G_APP_INFO(l->data));
  g_list_free(all);
  std::stable_sort(apps.begin(), apps.end(), [](GAppInfo *a, GAppInfo *b) {
    return g_utf8_collate(g_app_info_get_name(a), g_app_info_get_name(b)) < 0;
  });
  return apps;
}

void apps_free(AppList &apps) {
  for (GAppInfo *a : apps) g_object_unref(a);
  apps.clear();
}

bool app_matches(GAppInfo *app, const char *search) {
  // An entry without an id is dropped first, because add_list_fill uses the id for its skip test
  // and for the add button.
  if (!g_app_info_get_id(app) || !g_app_info_should_show(app)) return false;
  if (G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_nodisplay(G_DESKTOP_APP_INFO(app))) return false;
  gchar *name = g_utf8_casefold(g_app_info_get_name(app), -1);
  // Both sides are case-folded, so "FIRE" finds "Firefox". An empty or null search becomes "",
  // which strstr finds in every name, so the whole list shows.
  gchar *needle = g_utf8_casefold(search ? search : "", -1);
  bool hit = strstr(name, needle) != nullptr;
  g_free(name);
  g_free(needle);
  return hit;
}

// The entry of id when it is visible; unref when not null.
GDesktopAppInfo *app_visible(const std::string &id) {
  GDesktopAppInfo *info = g_desktop_app_info_new(id.c_str());
  if (info && !g_desktop_app_info_get_nodisplay(info) && g_app_info_should_show(G_APP_INFO(info))) return info;
  if (info) g_object_unref(info);
  return nullptr;
}

// The same test that picks the rows of the favourites list, in the form favorite_move_in takes, so
// that a move is judged by the same visibility as the rows.
bool id_visible(const std::string &id) {
  GDesktopAppInfo *info = app_visible(id);
  if (info) g_object_unref(info);
  return info != nullptr;
}

GtkWidget *app_row(GtkWidget *list, GAppInfo *app, GtkWidget *control) {
  GtkWidget *row = setting_row(list, g_app_info_get_name(app), nullptr, control);
  gtk_widget_set_margin_top(row, 5);
  gtk_widget_set_margin_bottom(row, 5);
  GIcon *icon = g_app_info_get_icon(app);
  GtkWidget *image = icon ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_LARGE_TOOLBAR)
                          : gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_LARGE_TOOLBAR);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 24);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  // setting_row has already filled the row, so the icon is packed last and then moved to the
  // front.
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
  return row;
}

// The add list: a title, a search entry and a scrolled list. Returns the list.
struct AddList {
  // Borrowed pointers: the widgets belong to the page they are packed into.
  GtkWidget *entry, *list;
};

AddList add_list_build(GtkWidget *page, GCallback handler) {
  GtkWidget *title = gtk_label_new(_("Add an application"));
  gtk_widget_set_halign(title, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "section");
  g_object_set_data_full(G_OBJECT(title), "prefs-section", g_strdup(_("Add an application")), g_free);
  gtk_box_pack_start(GTK_BOX(page), title, FALSE, FALSE, 0);
  GtkWidget *entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), _("Search applications…"));
  g_object_set_data(G_OBJECT(entry), "prefs-entry", GINT_TO_POINTER(1));
  // GTK emits search-changed a short moment after typing stops, so the handler's full refill does
  // not run for each keystroke.
  g_signal_connect(entry, "search-changed", handler, nullptr);
  gtk_box_pack_start(GTK_BOX(page), entry, FALSE, FALSE, 0);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_widget_set_size_request(scroll, -1, 240);
  GtkWidget *list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  gtk_container_add(GTK_CONTAINER(scroll), list);
  gtk_box_pack_start(GTK_BOX(page), scroll, FALSE, FALSE, 0);
  return {entry, list};
}

// Every application that matches the search text and is not in skip, with
// an add button.
void add_list_fill(const AddList &a, const std::set<std::string> &skip, const char *tooltip, GCallback handler) {
  // Only the rows are cleared. The search entry lies outside the list and keeps its text, so a
  // refill after adding or removing something still honours the current search.
  container_clear(a.list);
  const char *search = gtk_entry_get_text(GTK_ENTRY(a.entry));
  AppList apps = apps_sorted();
  for (GAppInfo *app : apps)
    if (app_matches(app, search) && !skip.count(g_app_info_get_id(app)))
      app_row(a.list, app, list_button("list-add-symbolic", tooltip, g_app_info_get_id(app), handler, nullptr));
  // Must come after the loop: the names and ids passed to the row builders belong to these
  // objects.
  apps_free(apps);
  gtk_widget_show_all(a.list);
}

// Startup.
GtkWidget *g_startup_list = nullptr;
AddList g_startup_add;

// Declared early because the click handlers call it, while it in turn builds the rows that carry
// those handlers.
void autostart_page_fill();

void autostart_switch_changed(GObject *sw, GParamSpec *, gpointer) {
  // The guard is up while code, not the user, is setting widgets; without this test such a change
  // would be written back as a user choice.
  if (prefs_ui().guard) return;
  const char *name = static_cast<const char *>(g_object_get_data(sw, "prefs-id"));
  autostart_toggle(name, gtk_switch_get_active(GTK_SWITCH(sw)));
}

void autostart_remove_clicked(GtkWidget *b, gpointer) {
  // The id is read before the refill, because the refill clears the list that holds the clicked
  // button.
  autostart_remove(button_id(b));
  autostart_page_fill();
}

void autostart_add_clicked(GtkWidget *b, gpointer) {
  // The entry is looked up afresh by id; if it has disappeared since the list was filled, the
  // click does nothing.
  GDesktopAppInfo *info = g_desktop_app_info_new(button_id(b));
  if (!info) return;
  GAppInfo *app = G_APP_INFO(info);
  GIcon *icon = g_app_info_get_icon(app);
  gchar *icon_text = icon ? g_icon_to_string(icon) : nullptr;
  const char *cmd = g_app_info_get_commandline(app);
  const char *desc = g_app_info_get_description(app);
  // Name, description and command are borrowed from info, so it is released only after this call.
  // Absent texts are passed as empty strings.
  autostart_add(button_id(b), g_app_info_get_name(app), desc ? desc : "", icon_text ? icon_text : "",
                cmd ? cmd : "");
  g_free(icon_text);
  g_object_unref(info);
  autostart_page_fill();
}

// Adds one row and returns true, or returns false when the entry is a core one, cannot be loaded
// or is not to be shown. The caller adds up these results to learn whether the list stayed empty.
bool autostart_row(const std::string &name) {
  if (autostart_core_id(name)) return false;
  KeyFilePtr kf = autostart_load(name);
  if (!kf || !autostart_entry_shown(kf.get())) return false;
  const char *g = G_KEY_FILE_DESKTOP_GROUP;
  GCharPtr title(g_key_file_get_locale_string(kf.get(), g, "Name", nullptr, nullptr));
  GCharPtr comment(g_key_file_get_locale_string(kf.get(), g, "Comment", nullptr, nullptr));
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *sw = gtk_switch_new();
  // The switch is the inverse of Hidden: Hidden=true shows as off, and a missing key as on. It is
  // set before the signal is connected, so building the row does not trigger a toggle.
  gtk_switch_set_active(GTK_SWITCH(sw), !keyfile_bool(kf.get(), g, "Hidden", false));
  g_object_set_data_full(G_OBJECT(sw), "prefs-id", g_strdup(name.c_str()), g_free);
  g_signal_connect(sw, "notify::active", G_CALLBACK(autostart_switch_changed), nullptr);
  gtk_box_pack_end(GTK_BOX(box), sw, FALSE, FALSE, 0);
  // Only entries carrying the X-Ombel-Prefs mark get a remove button; the others can just be
  // switched off. As both are packed from the end, the button lands to the left of the switch.
  if (keyfile_bool(kf.get(), g, "X-Ombel-Prefs", false))
    gtk_box_pack_end(GTK_BOX(box),
                     list_button("list-remove-symbolic", _("Remove from startup"), name,
                                 G_CALLBACK(autostart_remove_clicked), nullptr),
                     FALSE, FALSE, 0);
  control_kind(box, "switch", sw);
  setting_row(g_startup_list, title.get(), comment.get(), box);
  return true;
}

void autostart_page_fill() {
  container_clear(g_startup_list);
  std::vector<std::string> names = autostart_names();
  int shown = 0;
  for (const std::string &n : names) shown += autostart_row(n);
  if (!shown) setting_row(g_startup_list, _("Nothing to start besides the desktop itself"), nullptr, nullptr);
  gtk_widget_show_all(g_startup_list);
  // The skip set holds all autostart names, including those autostart_row declined to show, so an
  // application that already has an entry is not offered again.
  add_list_fill(g_startup_add, {names.begin(), names.end()}, _("Start with the session"),
                G_CALLBACK(autostart_add_clicked));
}

void startup_search_changed(GtkSearchEntry *, gpointer) { autostart_page_fill(); }

// Favourites.
GtkWidget *g_fav_list = nullptr;
AddList g_fav_add;
guint g_fav_idle = 0;

void favorites_rebuild();

gboolean favorites_idle(gpointer) {
  // Cleared first, since the source ends with this call: a request arriving from here on must be
  // able to queue a new one.
  g_fav_idle = 0;
  favorites_rebuild();
  return G_SOURCE_REMOVE;
}

void favorites_rebuild_later() {
  // Several requests before the main loop is idle end in a single rebuild. The delay also lets a
  // click handler return before the list holding its button is cleared.
  if (!g_fav_idle) g_fav_idle = g_idle_add(favorites_idle, nullptr);
}

void favorites_save(const FavoriteList &list) {
  if (favorites_write(list, FAVORITES_PREFS))
    diag_debug("wrote %s", favorites_path().c_str());
  else
    prefs_write_failed(favorites_path());
  // Runs after a failed write too, so the page is filled again from what can be read back rather
  // than from the list that was not stored.
  favorites_rebuild_later();
}

void favorite_add(GtkWidget *b, gpointer) {
  // The list is read again on each click instead of being kept in memory, so changes made
  // elsewhere in the meantime are carried along. A duplicate id is not appended.
  FavoriteList list = favorites_read_or_default();
  std::string id = button_id(b);
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  favorites_save(list);
}

void favorite_remove(GtkWidget *b, gpointer) {
  FavoriteList list = favorites_read_or_default();
  auto it = std::find(list.begin(), list.end(), std::string(button_id(b)));
  if (it != list.end()) list.erase(it);
  favorites_save(list);
}

void favorite_move(GtkWidget *b, gpointer dir) {
  FavoriteList list = favorites_read_or_default();
  // dir is -1 for up and 1 for down, packed into the pointer by favorite_buttons. When the move is
  // refused, nothing is written and the page stays as it is.
  if (favorite_move_in(list, button_id(b), GPOINTER_TO_INT(dir), id_visible)) favorites_save(list);
}

GtkWidget *favorite_buttons(const std::string &id, bool first, bool last) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *up = list_button("go-up-symbolic", _("Move up"), id, G_CALLBACK(favorite_move), GINT_TO_POINTER(-1));
  GtkWidget *down =
      list_button("go-down-symbolic", _("Move down"), id, G_CALLBACK(favorite_move), GINT_TO_POINTER(1));
  // first and last refer to the visible rows, not to positions in the stored list. A lone
  // favourite is both, so both arrows are off.
  gtk_widget_set_sensitive(up, !first);
  gtk_widget_set_sensitive(down, !last);
  for (GtkWidget *w : {up, down, list_button("list-remove-symbolic", _("Remove from the dock"), id,
                                             G_CALLBACK(favorite_remove), nullptr)})
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  control_kind(box, "none");
  return box;
}

void favorites_rebuild() {
  FavoriteList list = favorites_read_or_default();
  container_clear(g_fav_list);
  std::vector<GDesktopAppInfo *> shown;
  // Ids that are not visible get no row but stay in list, and so stay in the file when another
  // favourite is changed.
  for (const std::string &id : list)
    if (GDesktopAppInfo *info = app_visible(id)) shown.push_back(info);
  for (size_t i = 0; i < shown.size(); i++) {
    GAppInfo *app = G_APP_INFO(shown[i]);
    app_row(g_fav_list, app, favorite_buttons(g_app_info_get_id(app), i == 0, i + 1 == shown.size()));
    // app_visible returned a reference; it is dropped once the row has been built from the entry.
    g_object_unref(shown[i]);
  }
  if (shown.empty()) setting_row(g_fav_list, _("No favorite yet: add one below"), nullptr, nullptr);
  gtk_widget_show_all(g_fav_list);
  // Skips by the full stored list, not just the rows shown, so a stored id is not offered for
  // adding.
  add_list_fill(g_fav_add, {list.begin(), list.end()}, _("Add to the dock"), G_CALLBACK(favorite_add));
}

// Rebuilding at once is fine here, as the search entry is in neither of the lists being cleared.
void favorites_search_changed(GtkSearchEntry *, gpointer) { favorites_rebuild(); }
void favorites_file_changed(void *) { favorites_rebuild_later(); }

// Default applications.
struct DefaultAppRow {
  const char *key, *category, *label;
};
// N_ only marks the labels for translation; the lookup happens through _() in default_app_row.
const DefaultAppRow kDefaultApps[] = {
    {"BROWSER", "WebBrowser", N_("Web browser")},
    {"TERMINAL", "TerminalEmulator", N_("Terminal")},
    {"EDITOR", "TextEditor", N_("Text editor")},
};

// The program name without its folder, so /usr/bin/foo gives "foo". It serves both as the combo id
// and as the stored value; empty means the entry is left out.
std::string exec_base(GAppInfo *app) {
  const char *exe = g_app_info_get_executable(app);
  if (!exe || !*exe) return "";
  GCharPtr base(g_path_get_basename(exe));
  return base.get();
}

bool in_category(GAppInfo *app, const char *category) {
  if (!G_IS_DESKTOP_APP_INFO(app)) return false;
  const char *cats = g_desktop_app_info_get_categories(G_DESKTOP_APP_INFO(app));
  // A plain substring search in the semicolon-separated list, so a longer category that contains
  // the text matches as well.
  return cats && strstr(cats, category);
}

void default_app_changed(GtkComboBox *combo, gpointer key) {
  if (prefs_ui().guard) return;
  const char *id = gtk_combo_box_get_active_id(combo);
  // key is the string constant from kDefaultApps, so it outlives the combo and needs no freeing.
  if (id) applications_conf_write(static_cast<const char *>(key), id);
}

void default_app_row(GtkWidget *section, const DefaultAppRow &row, AppList &apps) {
  // ids, labels and kept run in parallel: index i in each describes the same program. kept borrows
  // from apps, which therefore has to stay alive during the call.
  std::vector<std::string> ids, labels;
  std::vector<GAppInfo *> kept;
  for (GAppInfo *app : apps) {
    std::string base = exec_base(app);
    if (base.empty() || !in_category(app, row.category)) continue;
    auto at = std::find(ids.begin(), ids.end(), base);
    if (at == ids.end()) {
      ids.push_back(base);
      labels.push_back(g_app_info_get_display_name(app));
      kept.push_back(app);
      continue;
    }
    size_t i = static_cast<size_t>(at - ids.begin());
    const char *old_cmd = g_app_info_get_commandline(kept[i]), *new_cmd = g_app_info_get_commandline(app);
    // When two entries start the same program, the first is kept unless has_option accepts its
    // command and rejects the new one's. Then the plainer entry replaces the label, while the id
    // stays the same.
    if (has_option(old_cmd ? old_cmd : "") && !has_option(new_cmd ? new_cmd : "")) {
      labels[i] = g_app_info_get_display_name(app);
      kept[i] = app;
    }
  }
  std::string current = applications_conf_read(row.key);
  // A stored program that no listed application provides is still added under its own name, so the
  // combo can show the current setting.
  if (!current.empty() && std::find(ids.begin(), ids.end(), current) == ids.end()) {
    ids.push_back(current);
    labels.push_back(current);
  }
  prefs_ui().guard = true;
  GtkWidget *combo = choice_combo(ids, labels, current);
  prefs_ui().guard = false;
  g_signal_connect(combo, "changed", G_CALLBACK(default_app_changed), const_cast<char *>(row.key));
  setting_row(section, _(row.label), nullptr, combo);
}

}  // namespace

void startup_page_build() {
  GtkWidget *page = page_add("startup", _("Startup"));
  g_startup_list = section_add(page, _("Startup"));
  g_startup_add = add_list_build(page, G_CALLBACK(startup_search_changed));
  autostart_page_fill();
}

void favorites_section_build(GtkWidget *page) {
  g_fav_list = section_add(page, _("Favorites"));
  page_note(page, _("Shared with the Dash: the same list shows in its Favorites"));
  // Both lists must exist before favorites_rebuild, because it fills the favourites and the add
  // list in one go.
  g_fav_add = add_list_build(page, G_CALLBACK(favorites_search_changed));
  favorites_rebuild();
  favorites_watch_file(favorites_file_changed, nullptr);
}

void apps_page_build() {
  GtkWidget *page = page_add("apps", _("Applications"));
  GtkWidget *s = section_add(page, _("Default applications"));
  // One sorted list serves all the rows. It is freed only after the loop, since default_app_row
  // borrows its entries.
  AppList apps = apps_sorted();
  for (const DefaultAppRow &row : kDefaultApps) default_app_row(s, row, apps);
  apps_free(apps);
}
