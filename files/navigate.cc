// Moving between folders: history, the path bar, the location entry, the
// display names of locations and the keyboard of a file window.
#include <libintl.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"
#include "xdg.h"

namespace {

// Buttons, keys and typed locations work out a target and pass it to files_navigate, which updates
// the history, the current folder and the path tip, refreshes the widgets that show the location
// and starts the load last. Back and forward are two stacks with the latest folder at the head; a
// step moves the current folder from one side to the other. Key presses are matched against a
// table before the focused widget sees them, and typing that matches nothing can open the search
// while the view has the focus.
constexpr int path_bar_full = 7;  // chains this long get the "…" button
// How many folders at the end of a shortened chain keep a button of their own.
constexpr int path_bar_tail = 4;

void go_back_clicked(GtkButton *, gpointer data) {
  files_history_back(static_cast<FilesWindow *>(data));
}
void go_forward_clicked(GtkButton *, gpointer data) {
  files_history_forward(static_cast<FilesWindow *>(data));
}

void path_button_clicked(GtkButton *button, gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // Borrowed from the button. Navigating rebuilds the path bar and destroys this button, so
  // files_navigate has to hold a reference of its own.
  auto *folder = static_cast<GFile *>(g_object_get_data(G_OBJECT(button), "ombel-file"));
  // The current folder is left out, because files_navigate would reload it.
  if (folder && !g_file_equal(folder, w->current_folder)) files_navigate(w, folder, true);
}

void entry_activated(GtkEntry *, gpointer data) {
  location_entry_activate(static_cast<FilesWindow *>(data));
}

gboolean entry_focus_out(GtkWidget *, GdkEvent *, gpointer data) {
  location_entry_hide(static_cast<FilesWindow *>(data));
  // FALSE lets the entry's own focus handling run too.
  return FALSE;
}

// The select-after-load name when folder is an ancestor of current.
char *child_toward(GFile *folder, GFile *current) {
  // Null when current does not lie below folder.
  GCharPtr relative(g_file_get_relative_path(folder, current));
  if (!relative) return nullptr;
  // Seen from /home/a, the current folder /home/a/b/c gives "b/c", and the part before the slash,
  // "b", is the row to select.
  const char *slash = strchr(relative.get(), '/');
  return slash ? g_strndup(relative.get(), size_t(slash - relative.get())) : g_strdup(relative.get());
}

// Must run while current_folder is still the old one. It leaves the pointer null for
// files_navigate to set.
void history_leave(FilesWindow *w, GFile *folder, bool history) {
  if (history) {
    w->back_list = g_list_prepend(w->back_list, g_object_ref(w->current_folder));
    // A fresh move starts a new branch, so the folders ahead no longer apply.
    g_list_free_full(w->forward_list, g_object_unref);
    w->forward_list = nullptr;
  }
  // Going up, by whatever route, marks the child that was just left. For other moves a waiting
  // name stays as it is.
  if (g_file_has_prefix(w->current_folder, folder)) {
    g_free(w->select_after_load);
    w->select_after_load = child_toward(folder, w->current_folder);
  }
  g_object_unref(w->current_folder);
  w->current_folder = nullptr;
}

// Moving up keeps the deeper buttons in the path bar. With the tip at /a/b/c, opening /a changes
// nothing here, while opening /a/x makes /a/x the tip.
void path_tip_follow(FilesWindow *w, GFile *folder) {
  if (w->path_tip && (g_file_equal(folder, w->path_tip) || g_file_has_prefix(w->path_tip, folder))) return;
  if (w->path_tip) g_object_unref(w->path_tip);
  w->path_tip = G_FILE(g_object_ref(folder));
}

// Reads the history lists, the current folder and the path tip, so all of them must be up to date
// before the call.
void window_show_location(FilesWindow *w, GFile *folder) {
  if (!w->window) return;
  GCharPtr title(location_display_name(folder));
  gtk_window_set_title(GTK_WINDOW(w->window), title.get());
  path_bar_rebuild(w);
  location_entry_hide(w);
  gtk_widget_set_sensitive(w->back_button, w->back_list != nullptr);
  gtk_widget_set_sensitive(w->forward_button, w->forward_list != nullptr);
  // Either sidebar may be missing.
  for (GtkWidget *s : {w->places_sidebar, w->bookmarks_sidebar})
    if (s) gtk_places_sidebar_set_location(GTK_PLACES_SIDEBAR(s), folder);
  usb_drive_rows_select(w);
  // A search belongs to the folder being left, so its bar closes.
  if (w->search_bar) gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), FALSE);
}

bool is_home(GFile *location) {
  GFile *home = home_folder();
  bool same = g_file_equal(location, home);
  g_object_unref(home);
  return same;
}

// The text between "://" and the next "/", %-escapes decoded.
char *uri_authority(GFile *location) {
  // Null when the URI has no "://". Without a further slash the rest of the text counts.
  GCharPtr uri(g_file_get_uri(location));
  const char *start = strstr(uri.get(), "://");
  if (!start) return nullptr;
  start += 3;
  const char *end = strchr(start, '/');
  GCharPtr authority(g_strndup(start, end ? size_t(end - start) : strlen(start)));
  // Gives null for a malformed escape, and the caller then falls back to the parse name.
  return g_uri_unescape_string(authority.get(), nullptr);
}

void path_bar_clear(FilesWindow *w) {
  // GTK returns a separate list, so the children can be destroyed while it is walked.
  GList *children = gtk_container_get_children(GTK_CONTAINER(w->path_bar));
  for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

// The order of the tests matters: home is recognised before its parent is looked at, and the trash
// and disk icons are kept for roots. A folder inside the trash has a parent and shows its name.
void path_bar_element(FilesWindow *w, GFile *folder, bool ellipsis) {
  // The "…" button still opens its folder when clicked.
  if (ellipsis) {
    path_bar_button(w, folder, "…", nullptr);
    return;
  }
  if (is_home(folder)) {
    path_bar_button(w, folder, dgettext(GETTEXT_PACKAGE, "Home"), "user-home-symbolic");
    return;
  }
  GFile *parent = g_file_get_parent(folder);
  if (parent) {
    g_object_unref(parent);
  } else if (is_trash_location(folder)) {
    path_bar_button(w, folder, dgettext(GETTEXT_PACKAGE, "Trash"), "user-trash-symbolic");
    return;
  } else if (g_file_has_uri_scheme(folder, "file")) {
    // The root of the file system gets an icon and no text.
    path_bar_button(w, folder, nullptr, "drive-harddisk-symbolic");
    return;
  }
  GCharPtr label(location_display_name(folder));
  path_bar_button(w, folder, label.get(), nullptr);
}

// The type of a typed location; unknown remote places count as folders.
GFileType entry_location_type(GFile *location) {
  GFileType type = g_file_query_file_type(location, G_FILE_QUERY_INFO_NONE, nullptr);
  // A remote place that is not mounted yet reads as unknown. Taking it for a folder lets
  // folder_load run into the mount error and connect. A wrong trash path stays unknown and is
  // refused.
  if (type == G_FILE_TYPE_UNKNOWN && !g_file_is_native(location) && !is_trash_location(location))
    return G_FILE_TYPE_DIRECTORY;
  return type;
}

bool focus_in_text(FilesWindow *w) {
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w->window));
  return focus && GTK_IS_EDITABLE(focus);
}

bool entry_shown(FilesWindow *w) {
  const char *page = gtk_stack_get_visible_child_name(GTK_STACK(w->title_stack));
  return page && strcmp(page, "entry") == 0;
}

bool search_open(FilesWindow *w) {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(w->search_bar));
}

// Key actions.
void key_zoom_in(FilesWindow *) {
  view_zoom(1);
}
void key_zoom_out(FilesWindow *) {
  view_zoom(-1);
}
void key_zoom_reset(FilesWindow *) {
  view_zoom(0);
}
void key_grid(FilesWindow *w) {
  view_switch(w, false);
}
void key_list(FilesWindow *w) {
  view_switch(w, true);
}
// The same key opens and closes the search bar.
void key_search(FilesWindow *w) {
  if (search_open(w))
    search_close(w);
  else
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(w->search_bar), TRUE);
}
void key_hidden(FilesWindow *) {
  view_hidden_set(!files_settings.show_hidden);
}
void key_location(FilesWindow *w) {
  location_entry_show(w, nullptr);
}
void key_new_window(FilesWindow *w) {
  files_window_new(w->current_folder);
}
void key_close_all(FilesWindow *) {
  // A local copy of the list, so that closing windows cannot disturb the loop. Desktop windows
  // stay open.
  std::vector<FilesWindow *> windows = files_windows();
  for (FilesWindow *other : windows)
    if (!other->desktop) gtk_window_close(GTK_WINDOW(other->window));
}
void key_reload(FilesWindow *w) {
  folder_load(w);
}
void key_close(FilesWindow *w) {
  gtk_window_close(GTK_WINDOW(w->window));
}
void key_home(FilesWindow *w) {
  GFile *home = home_folder();
  files_navigate(w, home, true);
  g_object_unref(home);
}
void key_terminal(FilesWindow *w) {
  open_terminal_here(w);
}
void key_entry_hide(FilesWindow *w) {
  location_entry_hide(w);
  // Without this the focus would remain in an entry that is no longer shown.
  gtk_widget_grab_focus(view_widget(w));
}
void key_unselect(FilesWindow *w) {
  unselect_all(w);
}
void key_select_all(FilesWindow *w) {
  select_all(w);
}
// The key table consumes the key press, so the typed character is put into the entry here.
void key_slash(FilesWindow *w) {
  location_entry_show(w, "/");
}
void key_tilde(FilesWindow *w) {
  location_entry_show(w, "~/");
}

void key_menu(FilesWindow *w) {
  context_menu_popup(w, nullptr);
}

// How a row's modifiers must match the event's (already masked) state.
enum ModRule {
  EXACT,        // exactly these
  ALLOW_SHIFT,  // these, with or without Shift
  NO_CTRL_ALT,  // neither Ctrl nor Alt
};
// Tested at the moment of the key press. NOT_TEXT leaves keys such as Delete or Ctrl+C to a text
// field that has the focus.
enum KeyCondition { ANY, LIST_SHOWN, GRID_SHOWN, NOT_TEXT, ENTRY_SHOWN, SEARCH_OPEN };

struct KeyRow {
  // Must be the lower-case keyval, because files_key_press lowers the pressed key before
  // comparing.
  guint keyval;
  // For ALLOW_SHIFT rows this must not contain Shift, which mods_match strips from the pressed
  // state first. NO_CTRL_ALT rows ignore it.
  guint mods;
  ModRule rule;
  KeyCondition condition;
  void (*action)(FilesWindow *);  // none: left to the focus widget until its feature exists
};

constexpr guint C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK;

// First matching row wins.
const KeyRow key_table[] = {
    {GDK_KEY_plus, C, ALLOW_SHIFT, ANY, key_zoom_in},
    {GDK_KEY_equal, C, ALLOW_SHIFT, ANY, key_zoom_in},
    {GDK_KEY_KP_Add, C, ALLOW_SHIFT, ANY, key_zoom_in},
    {GDK_KEY_minus, C, ALLOW_SHIFT, ANY, key_zoom_out},
    {GDK_KEY_KP_Subtract, C, ALLOW_SHIFT, ANY, key_zoom_out},
    {GDK_KEY_0, C, EXACT, ANY, key_zoom_reset},
    {GDK_KEY_KP_0, C, EXACT, ANY, key_zoom_reset},
    {GDK_KEY_1, C, EXACT, LIST_SHOWN, key_grid},
    {GDK_KEY_2, C, EXACT, GRID_SHOWN, key_list},
    {GDK_KEY_d, C, EXACT, ANY, bookmark_add},
    {GDK_KEY_f, C, EXACT, ANY, key_search},
    {GDK_KEY_h, C, EXACT, ANY, key_hidden},
    {GDK_KEY_l, C, EXACT, ANY, key_location},
    {GDK_KEY_n, C, EXACT, ANY, key_new_window},
    {GDK_KEY_q, C, EXACT, ANY, key_close_all},
    {GDK_KEY_r, C, EXACT, ANY, key_reload},
    {GDK_KEY_w, C, EXACT, ANY, key_close},
    {GDK_KEY_n, C | S, EXACT, ANY, new_folder_start},
    {GDK_KEY_Return, A, EXACT, NOT_TEXT, selection_properties},
    {GDK_KEY_KP_Enter, A, EXACT, NOT_TEXT, selection_properties},
    {GDK_KEY_Home, A, EXACT, ANY, key_home},
    {GDK_KEY_Left, A, EXACT, ANY, files_history_back},
    {GDK_KEY_Right, A, EXACT, ANY, files_history_forward},
    {GDK_KEY_Up, A, EXACT, ANY, files_go_up},
    {GDK_KEY_F4, 0, EXACT, ANY, key_terminal},
    {GDK_KEY_F5, 0, EXACT, ANY, key_reload},
    {GDK_KEY_Escape, 0, EXACT, ENTRY_SHOWN, key_entry_hide},
    {GDK_KEY_Escape, 0, EXACT, SEARCH_OPEN, search_close},
    {GDK_KEY_Escape, 0, EXACT, ANY, key_unselect},
    {GDK_KEY_BackSpace, 0, EXACT, NOT_TEXT, files_go_up},
    {GDK_KEY_Menu, 0, ALLOW_SHIFT, NOT_TEXT, key_menu},
    {GDK_KEY_F10, S, EXACT, NOT_TEXT, key_menu},
    {GDK_KEY_Delete, 0, EXACT, NOT_TEXT, selection_trash},
    {GDK_KEY_KP_Delete, 0, EXACT, NOT_TEXT, selection_trash},
    {GDK_KEY_Delete, S, EXACT, NOT_TEXT, selection_delete_permanently},
    {GDK_KEY_KP_Delete, S, EXACT, NOT_TEXT, selection_delete_permanently},
    {GDK_KEY_F2, 0, ALLOW_SHIFT, NOT_TEXT, rename_start},
    {GDK_KEY_a, C, EXACT, NOT_TEXT, key_select_all},
    {GDK_KEY_c, C, EXACT, NOT_TEXT, selection_copy},
    {GDK_KEY_x, C, EXACT, NOT_TEXT, selection_cut},
    {GDK_KEY_v, C, EXACT, NOT_TEXT, paste_here},
    {GDK_KEY_slash, 0, NO_CTRL_ALT, NOT_TEXT, key_slash},
    {GDK_KEY_asciitilde, 0, NO_CTRL_ALT, NOT_TEXT, key_tilde},
};

bool mods_match(const KeyRow &row, guint mods) {
  switch (row.rule) {
    case EXACT:
      return mods == row.mods;
    case ALLOW_SHIFT:
      // Many layouts need Shift to type "+", so Ctrl+Shift and plus has to match the Ctrl row.
      return (mods & ~GDK_SHIFT_MASK) == row.mods;
    case NO_CTRL_ALT:
      // Typing "/" or "~" takes different modifiers on different layouts, so only Ctrl and Alt
      // rule the row out.
      return !(mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK));
  }
  return false;
}

// in_text is worked out once per key press by the caller; the other conditions ask the widgets
// when a row needs them.
bool condition_holds(FilesWindow *w, KeyCondition condition, bool in_text) {
  switch (condition) {
    case ANY:
      return true;
    case LIST_SHOWN:
      return w->view_mode == 1;
    case GRID_SHOWN:
      return w->view_mode == 0;
    case NOT_TEXT:
      return !in_text;
    case ENTRY_SHOWN:
      return entry_shown(w);
    case SEARCH_OPEN:
      return search_open(w);
  }
  return false;
}

bool is_enter(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

// Returns a new reference that the caller releases.
GFile *home_folder() {
  return g_file_new_for_path(home_dir().c_str());
}

// The widgets must exist by now. Handlers connected this way run before the window's default key
// handling, which is what puts the key table ahead of the focused widget.
void navigation_setup(FilesWindow *w) {
  g_signal_connect(w->back_button, "clicked", G_CALLBACK(go_back_clicked), w);
  g_signal_connect(w->forward_button, "clicked", G_CALLBACK(go_forward_clicked), w);
  g_signal_connect(w->location_entry, "activate", G_CALLBACK(entry_activated), w);
  g_signal_connect(w->location_entry, "focus-out-event", G_CALLBACK(entry_focus_out), w);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(files_key_press), w);
}

void files_navigate(FilesWindow *w, GFile *folder, bool history) {
  // Opening the folder already shown is a reload and leaves the history alone.
  if (w->current_folder && g_file_equal(folder, w->current_folder)) {
    folder_load(w);
    return;
  }
  GFile *target = G_FILE(g_object_ref(folder));  // folder may be an entry of a list changed below
  // The first folder of a window has nothing to leave and adds no history.
  if (w->current_folder) history_leave(w, target, history);
  // The reference taken above passes to the window.
  w->current_folder = target;
  path_tip_follow(w, target);
  // Comes after the history, the current folder and the tip are set, since the title bar and the
  // path bar are drawn from them.
  window_show_location(w, target);
  GCharPtr name(g_file_get_parse_name(target));
  diag_debug("%li ms open %s", long(g_get_monotonic_time() / 1000), name.get());
  folder_load(w);
}

namespace {

// Goes to the head of one history list; the current folder joins the other.
void history_step(FilesWindow *w, GList *&from, GList *&to) {
  if (!from) return;
  // With B and A behind and C current, a step back makes B current, leaves A behind and puts C at
  // the head of the forward list.
  auto *target = static_cast<GFile *>(from->data);
  // The link goes but its reference stays with target, which is released at the end.
  from = g_list_delete_link(from, from);
  to = g_list_prepend(to, g_object_ref(w->current_folder));
  // With history on, files_navigate would record the current folder again and clear the forward
  // list.
  files_navigate(w, target, false);
  g_object_unref(target);
}

}  // namespace

// The two directions differ just in which list gives and which receives.
void files_history_back(FilesWindow *w) { history_step(w, w->back_list, w->forward_list); }

void files_history_forward(FilesWindow *w) { history_step(w, w->forward_list, w->back_list); }

void files_go_up(FilesWindow *w) {
  GFile *parent = w->current_folder ? g_file_get_parent(w->current_folder) : nullptr;
  // A root has no parent, and then nothing happens.
  if (!parent) return;
  files_navigate(w, parent, true);
  g_object_unref(parent);
}

// Walks up from the tip and inserts in front, so the outermost folder comes first. The references
// belong to the caller, who releases each entry.
std::vector<GFile *> path_chain(GFile *tip, GFile *home) {
  std::vector<GFile *> chain;
  for (GFile *f = G_FILE(g_object_ref(tip)); f; f = g_file_get_parent(f)) {
    chain.insert(chain.begin(), f);
    // The chain ends at home, which becomes its first entry: /home/u/docs gives /home/u and
    // /home/u/docs. Outside home it reaches the root.
    if (home && g_file_equal(f, home)) break;
  }
  return chain;
}

// Up to 6 folders all get a button. With 9, the slots are 0, then 4 as "…", then 5 to 8, so 1 to 3
// have none.
std::vector<PathBarSlot> path_bar_slots(int n) {
  std::vector<PathBarSlot> slots;
  if (n < path_bar_full) {
    for (int i = 0; i < n; i++) slots.push_back({i, false});
    return slots;
  }
  slots.push_back({0, false});
  // The "…" stands for the folder just before the tail, so a click goes one level above the first
  // tail button.
  slots.push_back({n - path_bar_tail - 1, true});
  for (int i = n - path_bar_tail; i < n; i++) slots.push_back({i, false});
  return slots;
}

void path_bar_rebuild(FilesWindow *w) {
  if (!w->path_bar || !w->path_tip) return;
  path_bar_clear(w);
  GFile *home = home_folder();
  std::vector<GFile *> chain = path_chain(w->path_tip, home);
  g_object_unref(home);
  for (const PathBarSlot &slot : path_bar_slots(int(chain.size())))
    path_bar_element(w, chain[size_t(slot.index)], slot.ellipsis);
  // Each button holds its own reference to its folder by now.
  for (GFile *f : chain) g_object_unref(f);
  // New GTK widgets start hidden, so the rebuilt bar has to be shown.
  gtk_widget_show_all(w->path_bar);
}

GtkWidget *path_bar_button(FilesWindow *w, GFile *folder, const char *label, const char *icon) {
  GtkWidget *button = gtk_button_new();
  // A click leaves the keyboard focus where it was.
  gtk_widget_set_focus_on_click(button, FALSE);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  if (icon) gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_MENU));
  if (label) {
    GtkWidget *text = gtk_label_new(label);
    // A long name is cut in the middle, so its beginning and end stay readable.
    gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 24);
    gtk_container_add(GTK_CONTAINER(box), text);
  }
  gtk_container_add(GTK_CONTAINER(button), box);
  // The button owns this reference and gives it up when it is destroyed.
  g_object_set_data_full(G_OBJECT(button), "ombel-file", g_object_ref(folder), g_object_unref);
  g_signal_connect(button, "clicked", G_CALLBACK(path_button_clicked), w);
  drop_target_setup(w, button);
  // The bar may reach deeper than the folder shown, so the current one needs a mark.
  if (w->current_folder && g_file_equal(folder, w->current_folder))
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "current");
  gtk_container_add(GTK_CONTAINER(w->path_bar), button);
  return button;
}

// Tries the home label, the display name from the file system, the trash label, the base name of a
// remote folder and the authority of a remote root, then falls back to the parse name. The caller
// frees the text with g_free.
char *location_display_name(GFile *location) {
  if (is_home(location)) return g_strdup(dgettext(GETTEXT_PACKAGE, "Home"));
  // A blocking query. It can fail, as for a place not yet mounted, and the guesses below then
  // apply.
  GFileInfo *info = g_file_query_info(location, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME, G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  if (info) {
    const char *name = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME);
    char *copy = name && *name ? g_strdup(name_shown(name).c_str()) : nullptr;
    g_object_unref(info);
    if (copy) return copy;
  }
  if (is_trash_location(location)) return g_strdup(dgettext(GETTEXT_PACKAGE, "Trash"));
  if (!g_file_is_native(location)) {
    GFile *parent = g_file_get_parent(location);
    if (parent) {
      g_object_unref(parent);
      GCharPtr base(g_file_get_basename(location));
      return g_strdup(name_shown(base.get()).c_str());
    }
    if (char *authority = uri_authority(location)) return authority;
  }
  return g_file_get_parse_name(location);
}

bool is_trash_location(GFile *location) {
  return g_file_has_uri_scheme(location, "trash");
}

void location_entry_show(FilesWindow *w, const char *text) {
  gtk_stack_set_visible_child_name(GTK_STACK(w->title_stack), "entry");
  GtkEntry *entry = GTK_ENTRY(w->location_entry);
  if (text) {
    gtk_entry_set_text(entry, text);
    // Taking the focus selects the whole text. Moving the cursor to the end afterwards undoes
    // that, so the next character follows the "/" or "~/" instead of replacing it.
    gtk_widget_grab_focus(w->location_entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  } else {
    GCharPtr name(g_file_get_parse_name(w->current_folder));
    gtk_entry_set_text(entry, name.get());
    // Here the path stays selected, so typing replaces it.
    gtk_widget_grab_focus(w->location_entry);
  }
}

void location_entry_hide(FilesWindow *w) {
  if (!w->location_entry) return;
  // The mark of a refused location must not be there when the entry is next shown.
  gtk_style_context_remove_class(gtk_widget_get_style_context(w->location_entry), "error");
  gtk_stack_set_visible_child_name(GTK_STACK(w->title_stack), "bar");
}

// Returns a new reference and does not check that the place exists; entry_location_type does that
// afterwards.
GFile *location_entry_resolve(const char *text, GFile *current, const char *home) {
  if (text[0] == '~') {
    // "~/docs" becomes the home path joined with "/docs"; g_build_filename keeps a single slash
    // between them.
    GCharPtr path(g_build_filename(home, text + 1, nullptr));
    return g_file_new_for_path(path.get());
  }
  if (text[0] == '/') return g_file_parse_name(text);
  if (const char *sep = strstr(text, "://")) {
    // The local file system alone would read an unknown scheme as a relative path.
    GCharPtr scheme(g_strndup(text, size_t(sep - text)));
    if (g_strv_contains(g_vfs_get_supported_uri_schemes(g_vfs_get_default()), scheme.get()))
      return g_file_parse_name(text);
    return g_file_new_for_uri(text);
  }
  // Other text is a path from the folder shown: "docs/a" typed in /srv gives /srv/docs/a.
  return g_file_resolve_relative_path(current, text);
}

void location_entry_activate(FilesWindow *w) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(w->location_entry));
  GFile *location = location_entry_resolve(text, w->current_folder, home_dir().c_str());
  GFileType type = entry_location_type(location);
  if (type == G_FILE_TYPE_UNKNOWN) {
    // Keeps the focus, so that the entry stays open to be corrected.
    gtk_style_context_add_class(gtk_widget_get_style_context(w->location_entry), "error");
    g_object_unref(location);
    return;
  }
  location_entry_hide(w);
  // For a plain file the folder around it is opened and the file selected. Folders and mountable
  // places are opened themselves.
  GFile *parent = type == G_FILE_TYPE_DIRECTORY || type == G_FILE_TYPE_MOUNTABLE ? nullptr
                                                                                 : g_file_get_parent(location);
  if (parent) {
    files_navigate(w, parent, true);
    // Set after files_navigate, since history_leave may store a name of its own there. It is still
    // in time, because the load reports back later from the main loop.
    g_free(w->select_after_load);
    w->select_after_load = g_file_get_basename(location);
    g_object_unref(parent);
  } else {
    files_navigate(w, location, true);
  }
  g_object_unref(location);
  gtk_widget_grab_focus(view_widget(w));
}

gboolean files_key_press(GtkWidget *, GdkEventKey *event, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  // The mask drops Caps Lock and Num Lock, which would otherwise break the exact comparisons.
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  // With Shift held the key arrives as "N"; lowered, it matches the row for "n" with Ctrl and
  // Shift.
  guint keyval = gdk_keyval_to_lower(event->keyval);
  bool in_text = focus_in_text(w);
  for (const KeyRow &row : key_table) {
    // A row whose condition fails does not end the search. Escape thus hides the entry if it is
    // shown, else closes an open search, else clears the selection.
    if (row.keyval != keyval || !mods_match(row, mods) || !condition_holds(w, row.condition, in_text)) continue;
    if (!row.action) return FALSE;
    row.action(w);
    return TRUE;
  }
  // Only typing into the view may start a search. Text fields keep their keys, and Enter is left
  // to the focused widget.
  if (in_text || is_enter(event->keyval) || gtk_window_get_focus(GTK_WINDOW(w->window)) != view_widget(w))
    return FALSE;
  // The search bar opens itself on a printable key and reports whether it took the event.
  return gtk_search_bar_handle_event(GTK_SEARCH_BAR(w->search_bar), reinterpret_cast<GdkEvent *>(event));
}
