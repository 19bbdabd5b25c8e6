// files.conf [files]: reading with its rules and clamps, the snapshot and
// saving on window close.
#include "files_window.h"

#include <algorithm>
#include <cstring>

#include "diag.h"
#include "glib/keyfile.h"
#include "xdg.h"

// Keeps the settings in files_settings and moves them between memory and the [files] group of
// files.conf. Loading reads the keys over the current values and clamps the result; closing a
// window stores its size and sidebar and writes the file. snapshot holds the group's text as last
// loaded or written, so that files_config_changed can tell an outside edit from this process's own
// save. The two view setters carry a changed value to the open windows.
FilesSettings files_settings;

namespace {

const char group[] = "files";
std::string snapshot;

const char *const sort_names[SORT_COUNT] = {"name", "size", "mtime", "type"};

// Replaces *value when the key holds an integer.
void read_int(GKeyFile *kf, const char *key, int *value) {
  GError *error = nullptr;
  int v = g_key_file_get_integer(kf, group, key, &error);
  if (error) {
    g_error_free(error);
    return;
  }
  *value = v;
}

// False for a missing or unreadable key.
bool read_bool(GKeyFile *kf, const char *key) {
  GError *error = nullptr;
  gboolean v = g_key_file_get_boolean(kf, group, key, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return v;
}

// The key's text, or nullopt-like empty with *found false.
std::string read_string(GKeyFile *kf, const char *key, bool *found) {
  GCharPtr v(g_key_file_get_string(kf, group, key, nullptr));
  *found = v != nullptr;
  return v ? v.get() : "";
}

// Null for a missing or unparsable file, which files_snapshot and files_settings_read both accept.
KeyFilePtr load_plain(const std::string &path) {
  KeyFilePtr kf(g_key_file_new());
  if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
  return kf;
}

}  // namespace

const char *sort_key_name(int key) {
  return key >= 0 && key < SORT_COUNT ? sort_names[key] : "name";
}

// Gives -1 for null or an unknown name, which lets files_settings_read keep the current sort key.
int sort_key_from_name(const char *name) {
  for (int i = 0; name && i < SORT_COUNT; i++)
    if (strcmp(name, sort_names[i]) == 0) return i;
  return -1;
}

std::string files_config_path() {
  return xdg_config_home() + "/ombel/files.conf";
}

// Rounds down to a step, so 100 gives 96 and 500 gives 128. Anything below 48, zero and negative
// values included, gives 32.
int icon_size_round(int size) {
  static const int steps[] = {128, 96, 64, 48};
  for (int step : steps)
    if (size >= step) return step;
  return 32;
}

void files_settings_clamp(FilesSettings &s) {
  s.icon_size = icon_size_round(s.icon_size);
  s.width = std::max(s.width, FILES_MIN_WIDTH);
  s.height = std::max(s.height, FILES_MIN_HEIGHT);
  s.sidebar = std::clamp(s.sidebar, 120, 400);
  if (s.terminal.empty()) s.terminal = "terminal";
}

// A null kf leaves s as it was apart from the clamps. Missing keys differ by kind: view, sort and
// the integers keep their value, the two booleans become false, archive becomes empty, and
// terminal gets its default in files_settings_clamp.
void files_settings_read(FilesSettings &s, GKeyFile *kf) {
  if (kf) {
    bool found = false;
    std::string view = read_string(kf, "view", &found);
    if (found) s.view = view == "list" ? 1 : 0;
    std::string sort = read_string(kf, "sort", &found);
    int key = sort_key_from_name(sort.c_str());
    if (found && key >= 0) s.sort = key;
    s.show_hidden = read_bool(kf, "show-hidden");
    s.sort_reversed = read_bool(kf, "sort-reversed");
    read_int(kf, "icon-size", &s.icon_size);
    read_int(kf, "width", &s.width);
    read_int(kf, "height", &s.height);
    read_int(kf, "sidebar", &s.sidebar);
    s.archive = read_string(kf, "archive", &found);
    s.terminal = read_string(kf, "terminal", &found);
  }
  files_settings_clamp(s);
}

// The group's keys and raw values as one text for comparison. Other groups and comments are left
// out, so a change there compares equal.
std::string files_snapshot(GKeyFile *kf) {
  std::string text;
  if (!kf) return text;
  gsize n = 0;
  char **keys = g_key_file_get_keys(kf, group, &n, nullptr);
  for (gsize i = 0; keys && i < n; i++) {
    GCharPtr value(g_key_file_get_value(kf, group, keys[i], nullptr));
    text += keys[i];
    text += '=';
    if (value) text += value.get();
    text += '\n';
  }
  g_strfreev(keys);
  return text;
}

const std::string &files_config_snapshot() {
  return snapshot;
}

void files_config_load() {
  KeyFilePtr kf = load_plain(files_config_path());
  snapshot = files_snapshot(kf.get());
  files_settings_read(files_settings, kf.get());
}

bool files_config_write(const FilesSettings &s) {
  std::string path = files_config_path();
  KeyFilePtr kf = keyfile_load_for_update(path);
  g_key_file_set_string(kf.get(), group, "view", s.view == 1 ? "list" : "grid");
  g_key_file_set_string(kf.get(), group, "sort", sort_key_name(s.sort));
  g_key_file_set_boolean(kf.get(), group, "sort-reversed", s.sort_reversed);
  g_key_file_set_boolean(kf.get(), group, "show-hidden", s.show_hidden);
  g_key_file_set_integer(kf.get(), group, "icon-size", s.icon_size);
  g_key_file_set_integer(kf.get(), group, "width", s.width);
  g_key_file_set_integer(kf.get(), group, "height", s.height);
  g_key_file_set_integer(kf.get(), group, "sidebar", s.sidebar);
  if (!s.archive.empty()) g_key_file_set_string(kf.get(), group, "archive", s.archive.c_str());
  bool ok = make_dirs(xdg_config_home() + "/ombel", 0755) && keyfile_save(kf.get(), path);
  // Taken from what was just written, so the monitor event caused by this save finds no difference
  // and does not reload.
  snapshot = files_snapshot(kf.get());
  return ok;
}

// Close handler: TRUE keeps the desktop window open, FALSE lets an ordinary window go on closing
// even when saving failed.
gboolean files_config_save(GtkWidget *, GdkEvent *, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  if (w->desktop) return TRUE;
  // A maximized window's size is not its ordinary size, so the values stored earlier are kept.
  if (!gtk_window_is_maximized(GTK_WINDOW(w->window)))
    gtk_window_get_size(GTK_WINDOW(w->window), &files_settings.width, &files_settings.height);
  if (w->paned) files_settings.sidebar = gtk_paned_get_position(GTK_PANED(w->paned));
  if (!files_config_write(files_settings)) diag_debug("saving %s failed", files_config_path().c_str());
  return FALSE;
}

namespace {

// Takes over the floating state: g_simple_action_set_state consumes it, and without such an action
// it is sunk and released here. Setting the state this way does not run the action's change-state
// handler.
void action_state(FilesWindow *w, const char *name, GVariant *state) {
  GAction *a = w->window ? g_action_map_lookup_action(G_ACTION_MAP(w->window), name) : nullptr;
  if (a)
    g_simple_action_set_state(G_SIMPLE_ACTION(a), state);
  else
    g_variant_unref(g_variant_ref_sink(state));
}

}  // namespace

void files_config_changed(GFileMonitor *, GFile *, GFile *, GFileMonitorEvent event, gpointer) {
  if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED) return;
  // Comes before the comparison because the wallpaper is read from the [desktop] group, which the
  // snapshot does not cover.
  desktop_wallpaper_changed();
  KeyFilePtr kf = load_plain(files_config_path());
  if (files_snapshot(kf.get()) == snapshot) return;
  // Kept before files_config_load overwrites it, so that the grids are laid out again when the
  // size differs.
  int old_icon_size = files_settings.icon_size;
  files_config_load();
  diag_debug("files.conf changed, icon size %d", files_settings.icon_size);
  view_hidden_set(files_settings.show_hidden);
  view_sort_set(files_settings.sort, files_settings.sort_reversed);
  if (files_settings.icon_size != old_icon_size)
    for (FilesWindow *w : files_windows()) grid_layout(w);
}

void view_hidden_set(bool show) {
  files_settings.show_hidden = show;
  for (FilesWindow *w : files_windows()) {
    if (!w->desktop) action_state(w, "hidden", g_variant_new_boolean(show));
    window_refilter(w);
    status_schedule(w);
  }
}

void view_sort_set(int key, bool reversed) {
  files_settings.sort = key;
  files_settings.sort_reversed = reversed;
  for (FilesWindow *w : files_windows()) {
    if (w->desktop) continue;
    action_state(w, "sort", g_variant_new_string(sort_key_name(key)));
    action_state(w, "reverse", g_variant_new_boolean(reversed));
    sort_apply(w);
  }
}
