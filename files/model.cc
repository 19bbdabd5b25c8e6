// The folder store: asynchronous loading in batches, the folder monitor,
// the row texts, the filter and the sort order.
#include <malloc.h>

#include <cstring>

#include "diag.h"
#include "files_window.h"
#include "glib/keyfile.h"

// A load cancels the one before it, puts an empty store in place and pulls the folder's entries in
// batches from main loop callbacks. The last batch leads to folder_loaded, which sorts, hands the
// model to the view and starts the monitor. Each asynchronous call carries a LoadRef, and its
// callback touches the window only if load_window still finds it with the same cancellable.
// Monitor events take the same guarded route for single files, and rows are looked up by file name
// to be added, refilled or removed.
const char folder_query[] =
    "standard::type,standard::name,standard::display-name,standard::size,standard::icon,"
    "standard::fast-content-type,standard::is-hidden,standard::is-backup,standard::is-symlink,"
    "standard::symlink-target,time::modified,unix::mode,trash::orig-path,trash::deletion-date";

namespace {

// An upper bound per request. A folder of 600 entries can arrive as 256, 256 and 88, followed by
// an empty batch that ends the load.
constexpr int batch_size = 256;
// A load that ends sooner leaves the old rows on screen until the new model replaces them; a
// slower one empties the view first.
constexpr guint loading_delay_ms = 250;

// What an asynchronous call needs to find its window and load again.
struct LoadRef {
  // An id instead of a pointer, because the window may be destroyed before the callback runs.
  int32_t id;
  // An owned reference that also identifies the load. Holding it keeps the address from being
  // reused, so load_window can compare pointers.
  GCancellable *cancellable;
  // Set for the query of a single row, and owned then; null for a folder load.
  GFile *file = nullptr;
};

// Needs load_cancellable to be set. The callback that ends the chain of calls frees the result
// with load_ref_free.
LoadRef *load_ref_new(FilesWindow *w, GFile *file) {
  auto *ref = new LoadRef{w->id, G_CANCELLABLE(g_object_ref(w->load_cancellable))};
  if (file) ref->file = G_FILE(g_object_ref(file));
  return ref;
}

void load_ref_free(LoadRef *ref) {
  g_object_unref(ref->cancellable);
  if (ref->file) g_object_unref(ref->file);
  delete ref;
}

// The window of a load that is still running; none when it is gone or the
// load was cancelled.
FilesWindow *load_window(const LoadRef *ref) {
  if (g_cancellable_is_cancelled(ref->cancellable)) return nullptr;
  FilesWindow *w = files_window_find(ref->id);
  // A window that has started another load holds another cancellable, so results of the earlier
  // load are dropped here.
  return w && w->load_cancellable == ref->cancellable ? w : nullptr;
}

gboolean loading_timer_fired(gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  // The source ends with this call, so its id is forgotten; otherwise folder_load or folder_loaded
  // would try to remove a source that no longer exists.
  w->loading_timer = 0;
  if (w->loading) {
    // The view lets go of the old rows before their model is released.
    view_model_attach(w, nullptr);
    if (w->filter) g_object_unref(w->filter);
    w->filter = nullptr;
    status_schedule(w);
  }
  return G_SOURCE_REMOVE;
}

// This drops the window's reference to the old store, but w->filter may hold another one, which
// keeps the old rows on screen while the new store fills.
void store_new(FilesWindow *w) {
  if (w->store) g_object_unref(w->store);
  w->store = folder_model_new(w->current_folder);
  folder_model_set_visible_func(w->store, row_filter_visible, w);
  // The sort key serves as the sort column id and also reaches row_sort_compare as its user data.
  for (int key = 0; key < SORT_COUNT; key++)
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(w->store), key, row_sort_compare, GINT_TO_POINTER(key),
                                    nullptr);
}

// The row starts with just its file and its name is registered; folder_row_fill then writes the
// columns, the same way as for an update.
void row_append(FilesWindow *w, GFile *file, GFileInfo *info) {
  GtkTreeIter row;
  folder_model_insert_with_values(w->store, &row, COL_FILE, file, -1);
  name_rows_insert(w, g_file_info_get_name(info), &row);
  folder_row_fill(w, &row, file, info);
}

void folder_batch(GObject *source, GAsyncResult *result, gpointer data);

// The enumerator and the ref pass on to folder_batch. The next request starts from the callback of
// the last, so one at most is pending per load.
void next_batch(GFileEnumerator *enumerator, LoadRef *ref) {
  g_file_enumerator_next_files_async(enumerator, batch_size, G_PRIORITY_DEFAULT, ref->cancellable, folder_batch,
                                     ref);
}

void folder_batch(GObject *source, GAsyncResult *result, gpointer data) {
  auto *ref = static_cast<LoadRef *>(data);
  auto *enumerator = G_FILE_ENUMERATOR(source);
  GError *error = nullptr;
  // Finished before the window is checked, so that a batch arriving after a cancel is still
  // collected and can be freed.
  GList *infos = g_file_enumerator_next_files_finish(enumerator, result, &error);
  FilesWindow *w = load_window(ref);
  // An outdated load ends without folder_loaded, because the window's state now belongs to a newer
  // load or the window is gone.
  if (!w) {
    g_list_free_full(infos, g_object_unref);
    if (error) g_error_free(error);
    g_object_unref(enumerator);
    load_ref_free(ref);
    return;
  }
  for (GList *i = infos; i; i = i->next) {
    auto *info = G_FILE_INFO(i->data);
    GFile *child = g_file_enumerator_get_child(enumerator, info);
    row_append(w, child, info);
    g_object_unref(child);
  }
  // An empty list without an error means the end of the folder. This is worked out before the list
  // is freed.
  bool more = infos && !error;
  g_list_free_full(infos, g_object_unref);
  if (more) {
    next_batch(enumerator, ref);
    return;
  }
  g_object_unref(enumerator);
  load_ref_free(ref);
  // folder_loaded copies the message, so the error is freed after it. Rows from batches before the
  // error stay in the store.
  folder_loaded(w, error);
  if (error) g_error_free(error);
}

void folder_enumerated(GObject *source, GAsyncResult *result, gpointer data) {
  auto *ref = static_cast<LoadRef *>(data);
  GError *error = nullptr;
  GFileEnumerator *enumerator = g_file_enumerate_children_finish(G_FILE(source), result, &error);
  FilesWindow *w = load_window(ref);
  // On success the enumerator and the ref now belong to the batches, hence the return before the
  // cleanup below.
  if (w && enumerator) {
    next_batch(enumerator, ref);
    return;
  }
  // An unmounted place goes to server_connect, and this branch does not end the load. With
  // mount_attempted set, the same error is reported through folder_loaded instead.
  if (w && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED) && !w->mount_attempted)
    server_connect(w);
  else if (w)
    folder_loaded(w, error);
  // Reached with an enumerator only when the window no longer wants the load.
  if (enumerator) g_object_unref(enumerator);
  if (error) g_error_free(error);
  load_ref_free(ref);
}

// Without a name, or with one that has no row, the shown view scrolls to its top. The name is
// dropped in either case, so it cannot act on a later load.
void select_after_load_apply(FilesWindow *w) {
  bool selected = w->select_after_load && select_by_name(w, w->select_after_load);
  if (!selected && !w->desktop) {
    GtkWidget *scroller = w->view_mode == 1 ? w->list_scroller : w->grid_scroller;
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_lower(adj));
  }
  g_free(w->select_after_load);
  w->select_after_load = nullptr;
}

void monitor_start(FilesWindow *w) {
  // Watching moves makes a rename arrive as one event with both names. If no monitor can be had
  // the pointer stays null and the folder is shown without live updates.
  w->folder_monitor = g_file_monitor_directory(w->current_folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (w->folder_monitor) g_signal_connect(w->folder_monitor, "changed", G_CALLBACK(folder_monitor_event), w);
}

// A local file renamed or deleted after its query ran: its monitor event came
// first and found no row to take away.
bool local_file_gone(GFile *file) {
  // The check blocks, so it is limited to native files. Not following links matters for a dangling
  // symlink: it still exists and must keep its row, but would look unknown if followed.
  return g_file_is_native(file) &&
         g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_UNKNOWN;
}

void row_queried(GObject *source, GAsyncResult *result, gpointer data) {
  auto *ref = static_cast<LoadRef *>(data);
  // A failed query gives null and changes no row, as when a file vanishes right after the event
  // that announced it.
  GFileInfo *info = g_file_query_info_finish(G_FILE(source), result, nullptr);
  FilesWindow *w = load_window(ref);
  if (w && info && !local_file_gone(ref->file)) row_add_or_update(w, ref->file, info);
  if (info) g_object_unref(info);
  load_ref_free(ref);
}

// The shown folder went away: its parent, else the home folder.
void leave_folder(FilesWindow *w) {
  if (w->desktop) {
    folder_load(w);
    return;
  }
  GFile *parent = g_file_get_parent(w->current_folder);
  // Both choices give an owned reference, released below. A root has no parent, which is when the
  // home folder is used.
  GFile *target = parent ? parent : home_folder();
  // No history entry, so that Back does not lead to the folder that has just gone.
  files_navigate(w, target, false);
  g_object_unref(target);
}

bool info_bool(GFileInfo *info, const char *attribute) {
  return g_file_info_get_attribute_boolean(info, attribute);
}

}  // namespace

// Cancelling comes first, so that callbacks still on their way are turned away by load_window and
// cannot add rows to the new store. The monitor stops before the store is replaced and starts
// again in folder_loaded.
void folder_load(FilesWindow *w) {
  if (w->load_cancellable) {
    g_cancellable_cancel(w->load_cancellable);
    // Pending calls hold their own reference through their LoadRef.
    g_object_unref(w->load_cancellable);
  }
  w->load_cancellable = g_cancellable_new();
  folder_monitor_stop(w);
  store_new(w);
  w->loading = true;
  // A reload during a load restarts the full delay.
  if (w->loading_timer) g_source_remove(w->loading_timer);
  w->loading_timer = g_timeout_add(loading_delay_ms, loading_timer_fired, w);
  status_schedule(w);
  g_file_enumerate_children_async(w->current_folder, folder_query, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT,
                                  w->load_cancellable, folder_enumerated, load_ref_new(w, nullptr));
}

void folder_loaded(FilesWindow *w, const GError *error) {
  w->loading = false;
  w->mount_attempted = false;
  if (w->loading_timer) g_source_remove(w->loading_timer);
  w->loading_timer = 0;
  g_free(w->load_error);
  // A successful load clears the message of an earlier failure.
  w->load_error = error ? g_strdup(error->message) : nullptr;
  // Sorted after the last batch and before the view gets the model, so the view starts with
  // ordered rows.
  sort_apply(w);
  // The filter is the store itself under a second reference, not a separate model. window_refilter
  // relies on this when it compares the two.
  auto *filter = GTK_TREE_MODEL(g_object_ref(w->store));
  view_model_attach(w, filter);
  // The old model is released after the view has switched to the new one.
  if (w->filter) g_object_unref(w->filter);
  w->filter = filter;
  w->anchor = -1;
  if (!error) monitor_start(w);
  // Selecting and scrolling act on the new rows, so the model has to be attached by now.
  select_after_load_apply(w);
  status_schedule(w);
  malloc_trim(0);  // the batches' lists and infos are freed by now
}

// A null filter empties whichever view is shown.
void view_model_attach(FilesWindow *w, GtkTreeModel *filter) {
  if (w->desktop) {
    desktop_model_follow(w, filter);
    return;
  }
  // Only the shown view holds the model: each keeps a record per row.
  bool list = w->view_mode == 1;
  if (w->grid_view) gtk_icon_view_set_model(GTK_ICON_VIEW(w->grid_view), list ? nullptr : filter);
  if (w->list_view) gtk_tree_view_set_model(GTK_TREE_VIEW(w->list_view), list ? filter : nullptr);
}

void folder_monitor_event(GFileMonitor *monitor, GFile *file, GFile *other, GFileMonitorEvent event,
                          gpointer data) {
  auto *w = static_cast<FilesWindow *>(data);
  GCharPtr base(g_file_get_basename(file));
  diag_debug("monitor event %d on %s", int(event), base.get());
  // The monitor also reports the watched folder itself, which has no row of its own.
  bool itself = g_file_equal(file, w->current_folder);
  g_object_ref(monitor);  // a navigation below releases it
  // Plain "changed" events fall to the default, so a file being written is queried when the
  // changes are done and not at each write.
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      if (!itself) row_query_async(w, file);
      break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_UNMOUNTED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      if (itself)
        leave_folder(w);
      else
        row_remove(w, file);
      break;
    // The old row goes at once, and the new name gets its row when the query returns.
    case G_FILE_MONITOR_EVENT_RENAMED:
      row_remove(w, file);
      if (other) row_query_async(w, other);
      break;
    default:
      break;
  }
  g_object_unref(monitor);
}

// Shares the cancellable of the folder's load, which stays in use after loading ends. Moving to
// another folder thus voids queries still pending.
void row_query_async(FilesWindow *w, GFile *file) {
  g_file_query_info_async(file, folder_query, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, w->load_cancellable,
                          row_queried, load_ref_new(w, file));
}

void row_add_or_update(FilesWindow *w, GFile *file, GFileInfo *info) {
  const char *name = g_file_info_get_name(info);
  GtkTreeIter row;
  // Creating a file can bring several events; the name lookup makes the later ones refill the same
  // row instead of adding a second.
  if (name_rows_lookup(w, name, &row))
    folder_row_fill(w, &row, file, info);
  else
    row_append(w, file, info);
  // The waiting name is dropped only once its row could be selected; otherwise it is kept for a
  // later event.
  if (w->select_after_load && strcmp(w->select_after_load, name) == 0 && select_by_name(w, name)) {
    g_free(w->select_after_load);
    w->select_after_load = nullptr;
  }
  status_schedule(w);
}

void row_remove(FilesWindow *w, GFile *file) {
  GCharPtr name(g_file_get_basename(file));
  GtkTreeIter row;
  // There may be no row, for instance when the file is deleted before its query returns.
  if (name_rows_lookup(w, name.get(), &row)) folder_model_remove(w->store, &row);
  // The name also leaves the selection, and a redraw is asked for only if it was in there.
  if (w->selection_names && g_hash_table_remove(w->selection_names, name.get()) && w->drawing_area)
    gtk_widget_queue_draw(w->drawing_area);
  status_schedule(w);
}

// Makes a name fit for display: invalid UTF-8 is replaced, and so are control characters. A name
// with a line break between "a" and "b" is shown as "a", U+FFFD, "b". Null gives an empty text.
std::string name_shown(const char *name) {
  GCharPtr valid(g_utf8_make_valid(name ? name : "", -1));
  std::string out;
  for (const char *p = valid.get(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c))
      out += "\uFFFD";
    else
      out.append(p, size_t(g_utf8_next_char(p) - p));
  }
  return out;
}

void folder_row_fill(FilesWindow *w, GtkTreeIter *row, GFile *file, GFileInfo *info) {
  const char *name = g_file_info_get_name(info);
  const char *given = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME);
  std::string shown = name_shown(given && *given ? given : name);
  const char *display = shown.c_str();
  bool is_dir = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
  bool hidden = info_bool(info, G_FILE_ATTRIBUTE_STANDARD_IS_HIDDEN) ||
                info_bool(info, G_FILE_ATTRIBUTE_STANDARD_IS_BACKUP);
  // Folders get size 0, so sorting by size leaves them tied and the name decides.
  gint64 size = is_dir ? 0 : gint64(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE));
  gint64 mtime = gint64(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED));
  const char *type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
  // row_visible searches this text with a plain strstr, so the search pattern has to be
  // case-folded as well.
  GCharPtr folded(g_utf8_casefold(display, -1));
  // The filename variant orders numbers by value: "file2" comes before "file10".
  GCharPtr collate(g_utf8_collate_key_for_filename(display, -1));
  GCharPtr size_text(is_dir ? g_strdup("") : g_format_size(guint64(size)));
  GCharPtr type_text(type_description(type));
  std::string date = date_text(mtime);
  // Clearing the thumbnail keeps a changed file from showing its old picture; a new one is queued
  // below if wanted.
  folder_model_set(w->store, row, COL_FILE, file, COL_INFO, row_info_shared(info), COL_NAME, display,
                   COL_NAME_FOLDED, folded.get(), COL_COLLATE, collate.get(), COL_IS_DIR, is_dir, COL_HIDDEN,
                   hidden, COL_SIZE, size, COL_MTIME, mtime, COL_SIZE_TEXT, size_text.get(), COL_DATE_TEXT,
                   date.c_str(), COL_TYPE_TEXT, type_text.get(), COL_THUMB, nullptr, -1);
  row_icons_set(w, row);
  if (thumbnail_wanted(info, file)) thumbnail_queue(w, file, name, mtime);
}

// Folders go first, then the chosen key, then the name. SORT_NAME matches no branch, so r stays 0
// and the collation keys decide.
int row_keys_compare(const RowKeys &a, const RowKeys &b, int key, bool descending) {
  if (a.is_dir != b.is_dir) {
    // The store inverts a descending result; folders stay on top in both orders.
    int r = a.is_dir ? -1 : 1;
    // For a folder a and a file b in descending order, r is -1 and 1 is returned; the store turns
    // it back to -1 and the folder stays on top.
    return descending ? -r : r;
  }
  int r = 0;
  if (key == SORT_SIZE)
    r = a.size < b.size ? -1 : a.size > b.size;
  else if (key == SORT_MTIME)
    r = a.mtime < b.mtime ? -1 : a.mtime > b.mtime;
  else if (key == SORT_TYPE)
    r = g_strcmp0(a.type, b.type);
  if (r) return r;
  return strcmp(a.collate ? a.collate : "", b.collate ? b.collate : "");
}

gint row_sort_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer key) {
  RowKeys ka, kb;
  char *type_a = nullptr, *type_b = nullptr, *collate_a = nullptr, *collate_b = nullptr;
  gboolean dir_a = FALSE, dir_b = FALSE;
  // The strings come back as copies. The keys borrow them, so they are freed after the comparison.
  gtk_tree_model_get(model, a, COL_IS_DIR, &dir_a, COL_SIZE, &ka.size, COL_MTIME, &ka.mtime, COL_TYPE_TEXT,
                     &type_a, COL_COLLATE, &collate_a, -1);
  gtk_tree_model_get(model, b, COL_IS_DIR, &dir_b, COL_SIZE, &kb.size, COL_MTIME, &kb.mtime, COL_TYPE_TEXT,
                     &type_b, COL_COLLATE, &collate_b, -1);
  ka.is_dir = dir_a, kb.is_dir = dir_b;
  ka.type = type_a, kb.type = type_b, ka.collate = collate_a, kb.collate = collate_b;
  int id = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  // The direction is read from the store, since the store is what inverts the result.
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(model), &id, &order);
  int r = row_keys_compare(ka, kb, GPOINTER_TO_INT(key), order == GTK_SORT_DESCENDING);
  for (char *s : {type_a, type_b, collate_a, collate_b}) g_free(s);
  return r;
}

// Hidden rows stay out of the desktop even with show_hidden on. A null pattern matches any name,
// and a null name fails against a pattern.
bool row_visible(bool hidden, const char *folded_name, bool show_hidden, bool desktop, const char *pattern) {
  if (hidden && (!show_hidden || desktop)) return false;
  return !pattern || (folded_name && strstr(folded_name, pattern));
}

// The settings and the pattern are read at each call, so a change takes effect with the next
// refilter.
gboolean row_filter_visible(GtkTreeModel *model, GtkTreeIter *row, gpointer window) {
  auto *w = static_cast<FilesWindow *>(window);
  gboolean hidden = FALSE;
  char *folded = nullptr;
  gtk_tree_model_get(model, row, COL_HIDDEN, &hidden, COL_NAME_FOLDED, &folded, -1);
  bool visible = row_visible(hidden, folded, files_settings.show_hidden, w->desktop, w->search_pattern);
  g_free(folded);
  return visible;
}

void sort_apply(FilesWindow *w) {
  if (!w->store) return;
  // The desktop ignores the user's sort settings and goes by name, ascending.
  int key = w->desktop ? SORT_NAME : files_settings.sort;
  bool reversed = !w->desktop && files_settings.sort_reversed;
  GtkSortType order = reversed ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING;
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(w->store), key, order);
  // list_columns is indexed by sort key; keys without a column are skipped.
  for (int k = 0; k < SORT_COUNT; k++) {
    GtkTreeViewColumn *column = w->list_columns[k];
    if (!column) continue;
    gtk_tree_view_column_set_sort_indicator(column, k == key);
    gtk_tree_view_column_set_sort_order(column, order);
  }
}

void window_refilter(FilesWindow *w) {
  // While a load runs the views may still show the previous store.
  if (w->filter) folder_model_refilter(FOLDER_MODEL(w->filter));
  // After a load both pointers are the same object, and the comparison avoids filtering it twice.
  if (w->store && GTK_TREE_MODEL(w->store) != w->filter) folder_model_refilter(w->store);
}

// Today gives the time, this year the day and time, other years the date. Seen on 5 June 2024,
// 14:05 on 3 March 2024 reads "3 Mar, 14:05" and the same day in 2023 reads "3 Mar 2023". Times
// below 1, such as a missing one read as 0, give no text.
std::string date_text_at(gint64 t, time_t now) {
  if (t < 1) return "";
  time_t when = time_t(t);
  struct tm then_tm {}, now_tm {};
  localtime_r(&when, &then_tm);
  localtime_r(&now, &now_tm);
  const char *format = "%e %b %Y";
  if (then_tm.tm_year == now_tm.tm_year)
    format = then_tm.tm_yday == now_tm.tm_yday ? "%H:%M" : "%e %b, %H:%M";
  char text[128];
  size_t n = strftime(text, sizeof text, format, &then_tm);
  // strftime returns 0 and leaves the buffer undefined if the text does not fit; this makes it
  // empty then.
  text[n] = '\0';
  // %e pads days below 10 with a space, which is stripped here.
  return g_strstrip(text);
}

// The text depends on the moment of the call, so a row keeps its form past midnight until it is
// filled again.
std::string date_text(gint64 t) {
  return date_text_at(t, time(nullptr));
}
