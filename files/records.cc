// The window list and the records it holds.
#include <algorithm>
#include <cstdlib>

#include "files_window.h"

namespace {

// Holds the state the windows share (the window list, the desktop's record, the id counter and the
// root flag) and creates and tears down the records. A record gets its id in files_record_new, can
// be found by that id once files_window_list_add has run, and leaves the list first thing in
// files_record_free. The small release helpers also clear the field they were given, so running
// one twice does no harm.
std::vector<FilesWindow *> window_list;
FilesWindow *desktop_record = nullptr;
int32_t next_id = 1;
bool running_as_root = false;

void free_file_list(GList *list) {
  g_list_free_full(list, g_object_unref);
}

template <typename T>
void unref(T *&object) {
  if (object) g_object_unref(object);
  object = nullptr;
}

void remove_source(guint &id) {
  if (id) g_source_remove(id);
  id = 0;
}

}  // namespace

GType *store_column_types() {
  static GType types[COL_COUNT];
  // G_TYPE_FILE and its like are function calls that register types at run time, so the table is
  // filled on first use; a zero first entry means it is still empty. The order must match the COL_
  // constants.
  if (!types[0]) {
    GType t[COL_COUNT] = {G_TYPE_FILE,     G_TYPE_FILE_INFO, G_TYPE_STRING,  G_TYPE_STRING,
                          G_TYPE_STRING,   G_TYPE_BOOLEAN,   G_TYPE_BOOLEAN, G_TYPE_INT64,
                          G_TYPE_INT64,    G_TYPE_STRING,    G_TYPE_STRING,  G_TYPE_STRING,
                          GDK_TYPE_PIXBUF, GDK_TYPE_PIXBUF,  GDK_TYPE_PIXBUF};
    std::copy(t, t + COL_COUNT, types);
  }
  return types;
}

const std::vector<FilesWindow *> &files_windows() {
  return window_list;
}

FilesWindow *files_window_find(int32_t id) {
  for (FilesWindow *w : window_list)
    if (w->id == id) return w;
  return nullptr;
}

FilesWindow *files_desktop() {
  return desktop_record;
}

FilesWindow *files_record_new() {
  auto *w = new FilesWindow;
  w->id = next_id++;
  return w;
}

void files_window_list_add(FilesWindow *w) {
  window_list.push_back(w);
  if (w->desktop) desktop_record = w;
}

void files_window_list_remove(FilesWindow *w) {
  // Erasing a record that was not added changes nothing, so files_record_free may call this for
  // one that never reached the list.
  std::erase(window_list, w);
  if (desktop_record == w) desktop_record = nullptr;
}

void files_record_free(FilesWindow *w) {
  files_window_list_remove(w);
  // Cancel comes before the unref: a load that holds its own reference still learns that it should
  // stop.
  if (w->load_cancellable) g_cancellable_cancel(w->load_cancellable);
  unref(w->load_cancellable);
  folder_monitor_stop(w);
  remove_source(w->drag_timer);
  // The weak pointer is registered on the address of a field in this record. Left in place, it
  // would make GObject write null into freed memory when the widget dies.
  if (w->drag_widget)
    g_object_remove_weak_pointer(G_OBJECT(w->drag_widget), reinterpret_cast<gpointer *>(&w->drag_widget));
  remove_source(w->loading_timer);
  remove_source(w->status_idle);
  if (w->pressed_path) gtk_tree_path_free(w->pressed_path);
  unref(w->filter);
  unref(w->store);
  unref(w->current_folder);
  unref(w->path_tip);
  unref(w->drop_folder);
  free_file_list(w->back_list);
  free_file_list(w->forward_list);
  if (w->selection_names) g_hash_table_destroy(w->selection_names);
  g_free(w->search_pattern);
  g_free(w->select_after_load);
  g_free(w->load_error);
  g_free(w->drop_fs_id);
  g_free(w->drop_folder_fs_id);
  if (w->drag_context) g_object_unref(w->drag_context);
  g_list_free_full(w->dropped, g_object_unref);
  delete w;
}

void name_rows_insert(FilesWindow *w, const char *name, GtkTreeIter *row) {
  if (w->store) folder_model_name_set(w->store, row, name);
}

bool name_rows_lookup(FilesWindow *w, const char *name, GtkTreeIter *row) {
  return w->store && folder_model_lookup(w->store, name, row);
}

void folder_monitor_stop(FilesWindow *w) {
  if (!w->folder_monitor) return;
  // Handlers are matched by their data, so whatever was connected with this record goes, and a
  // monitor kept alive elsewhere cannot call back with a deleted record.
  g_signal_handlers_disconnect_matched(w->folder_monitor, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, w);
  g_file_monitor_cancel(w->folder_monitor);
  unref(w->folder_monitor);
}

bool files_is_root() {
  return running_as_root;
}
void files_set_root(bool root) {
  running_as_root = root;
}

bool debug_enabled() {
  return getenv("OMBEL_FILES_DEBUG") != nullptr;
}
