// The status label, the empty label, the trash bar and the debug dump of
// the items' places on the screen.
#include <libintl.h>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Turns a window's state into its status line, its note for an empty view and the state of the
// trash bar. status_update collects the numbers in a StatusCounts, lets status_text and empty_text
// choose the words without touching a widget, and then sets the labels. status_schedule folds
// repeated requests into one idle call. With debugging on, position_dump logs where the first
// items, up to this limit, lie on the screen.
constexpr int dump_max = 40;

// The arguments go through C varargs unchecked: a std::string must be passed as c_str(), and a
// translated format needs the same placeholders as the original.
std::string format(const char *fmt, auto... args) {
  GCharPtr text(g_strdup_printf(fmt, args...));
  return text.get();
}

std::string size_text(gint64 size) {
  GCharPtr text(g_format_size(guint64(size)));
  return text.get();
}

const char *plural(const char *one, const char *many, int n) {
  return dngettext(GETTEXT_PACKAGE, one, many, gulong(n));
}

gboolean status_idle_run(gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // The id is cleared before the update, so a status_schedule call made during it can queue
  // another run, and files_record_free will not remove a source that is already ending.
  w->status_idle = 0;
  status_update(w);
  return G_SOURCE_REMOVE;
}

// Counts and sums of the selection.
void selection_count(FilesWindow *w, StatusCounts &c, std::string &first_name) {
  GList *paths = selection_paths(w);
  for (GList *p = paths; p && w->filter; p = p->next) {
    GtkTreeIter row;
    // A path that no longer resolves is skipped and not counted.
    if (!gtk_tree_model_get_iter(w->filter, &row, static_cast<GtkTreePath *>(p->data))) continue;
    gboolean is_dir = FALSE;
    gint64 size = 0;
    char *name = nullptr;
    gtk_tree_model_get(w->filter, &row, COL_IS_DIR, &is_dir, COL_SIZE, &size, COL_NAME, &name, -1);
    if (c.selected == 0) first_name = name ? name : "";
    c.selected++;
    // One folder is enough to mark the whole selection; status_text then leaves out the size,
    // which would cover only part of it.
    c.folder_selected = c.folder_selected || is_dir;
    c.size += size;
    g_free(name);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

void trash_bar_update(FilesWindow *w, const StatusCounts &c) {
  if (!w->trash_bar) return;
  gtk_widget_set_visible(w->trash_bar, w->current_folder && is_trash_location(w->current_folder));
  // While loading or searching, a count of 0 does not mean the trash is empty, so the button stays
  // usable then.
  gtk_widget_set_sensitive(w->empty_trash_button, c.loading || w->search_pattern || c.count > 0);
}

// The item's rectangle on the screen.
GdkRectangle item_rect(FilesWindow *w, GtkTreePath *path) {
  GdkRectangle r = {0, 0, 0, 0};
  GtkWidget *view = view_widget(w);
  GdkWindow *window = nullptr;
  if (w->desktop) {
    r = desktop_cell_rect(w, gtk_tree_path_get_indices(path)[0]);
    window = gtk_widget_get_window(view);
  } else if (view == w->list_view) {
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(view), path, nullptr, &r);
    // The tree view gives row areas relative to its bin window, below the column headers, so the
    // origin must be taken from that window and not from the widget's.
    window = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view));
  } else {
    gtk_icon_view_get_cell_rect(GTK_ICON_VIEW(view), path, nullptr, &r);
    window = gtk_widget_get_window(view);
  }
  int x = 0, y = 0;
  // Before the view is realized there is no window, and the rectangle stays relative to the view.
  if (window) gdk_window_get_origin(window, &x, &y);
  r.x += x;
  r.y += y;
  return r;
}

}  // namespace

std::string status_text(const StatusCounts &c) {
  // Loading wins over any selection. After that, one folder gives “src” selected, two files of
  // 1000 bytes give 2 items selected (2.0 kB), and two items with a folder among them give only
  // the count.
  if (c.loading) return dgettext(GETTEXT_PACKAGE, "Loading…");
  if (c.selected == 1 && c.folder_selected)
    return format(dgettext(GETTEXT_PACKAGE, "“%s” selected"), c.first_name);
  if (c.selected == 1) return format(dgettext(GETTEXT_PACKAGE, "“%s” (%s)"), c.first_name, size_text(c.size).c_str());
  if (c.selected > 1 && c.folder_selected)
    return format(plural("%d item selected", "%d items selected", c.selected), c.selected);
  if (c.selected > 1)
    return format(plural("%d item selected (%s)", "%d items selected (%s)", c.selected), c.selected,
                  size_text(c.size).c_str());
  return format(plural("%d item", "%d items", c.count), c.count);
}

std::string empty_text(const char *load_error, bool loading, bool has_filter, int count, bool searching) {
  // An error wins, then the finished but empty view. While rows are still arriving into an
  // existing filter the result is empty, and status_update hides the label.
  if (load_error) return load_error;
  if (!loading && count == 0)
    return dgettext(GETTEXT_PACKAGE, searching ? "No results" : "Folder is empty");
  if (loading && !has_filter) return dgettext(GETTEXT_PACKAGE, "Loading…");
  return "";
}

void status_schedule(FilesWindow *w) {
  // A nonzero id means a run is already waiting, and it will read the newest state anyway.
  if (!w->status_idle) w->status_idle = g_idle_add(status_idle_run, w);
}

void status_update(FilesWindow *w) {
  // The desktop returns before any label is touched; it only writes the debug dump, and only when
  // nothing is selected.
  if (w->desktop) {
    if (diag_debug_on() && !w->loading && (!w->selection_names || !g_hash_table_size(w->selection_names)))
      position_dump(w);
    return;
  }
  StatusCounts c;
  c.loading = w->loading;
  c.count = w->filter ? gtk_tree_model_iter_n_children(w->filter, nullptr) : 0;
  std::string first_name;
  selection_count(w, c, first_name);
  // StatusCounts borrows this pointer, so it is taken after selection_count has finished writing
  // the string, and first_name must outlive the use of c.
  c.first_name = first_name.c_str();
  std::string status = status_text(c);
  std::string empty = empty_text(w->load_error, w->loading, w->filter != nullptr, c.count, w->search_pattern);
  gtk_label_set_text(GTK_LABEL(w->status_label), status.c_str());
  gtk_label_set_text(GTK_LABEL(w->empty_label), empty.c_str());
  gtk_widget_set_visible(w->empty_label, !empty.empty());
  trash_bar_update(w, c);
  diag_debug("%li ms status \"%s\" empty \"%s\"", long(g_get_monotonic_time() / 1000), status.c_str(),
             empty.c_str());
  if (diag_debug_on() && c.selected == 0 && !w->loading) position_dump(w);
}

void position_dump(FilesWindow *w) {
  if (!w->filter) return;
  GtkTreeIter row;
  int index = 0;
  for (bool ok = gtk_tree_model_get_iter_first(w->filter, &row); ok && index < dump_max;
       ok = gtk_tree_model_iter_next(w->filter, &row), index++) {
    char *name = nullptr;
    gtk_tree_model_get(w->filter, &row, COL_NAME, &name, -1);
    GtkTreePath *path = gtk_tree_model_get_path(w->filter, &row);
    GdkRectangle r = item_rect(w, path);
    diag_debug("item %d %s %d %d %d %d", index, name, r.x, r.y, r.width, r.height);
    gtk_tree_path_free(path);
    g_free(name);
  }
}
