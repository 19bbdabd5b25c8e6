// The folder store: a flat tree model of one compact record per file. Rows
// the visible function turns down keep their record but have no path; file
// objects, texts and flags are made from the record when a column is read.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <glib-object.h>
#include <gobject/gvaluecollector.h>

#include "files_window.h"

namespace {

// Column values are stored in their shortest form: a text or file that follows from another field
// is replaced by a flag. Code that changes the key or the display name must first give the
// dependent fields their own copies, which key_detach and name_detach do. The struct has no
// destructor that frees its pointers; row_clear does that.
struct FolderRow {
  // The file's own name (the name index's key), a NUL and the collation key,
  // in one allocation; has_key and has_collate tell which are set.
  char *names = nullptr;
  char *display = nullptr;  // COL_NAME, none when it is the key (name_is_key)
  char *folded = nullptr;   // none when it equals the display name (folded_same)
  const char *size_text = nullptr, *date_text = nullptr, *type_text = nullptr;  // the model's texts
  GFile *file = nullptr;  // none when it is the folder's child of key (file_derived)
  GFileInfo *info = nullptr;
  GdkPixbuf *icon = nullptr, *icon_small = nullptr, *thumb = nullptr;
  gint64 size = 0, mtime = 0;
  // This is -1 while the row is not visible. Otherwise it must equal the row's position in
  // ModelData::shown, since paths and neighbours are computed from it without a search.
  int shown = -1;  // index among the visible rows
  // Flags share a word with the insertion order (for equal sort keys).
  guint32 seq : 25 = 0;
  bool is_dir : 1 = false, hidden : 1 = false, name_is_key : 1 = false, folded_same : 1 = false;
  bool file_derived : 1 = false, has_key : 1 = false, has_collate : 1 = false;
  bool pass : 1 = false;  // refilter's verdict
};

struct SortFunc {
  GtkTreeIterCompareFunc func = nullptr;
  gpointer data = nullptr;
  GDestroyNotify destroy = nullptr;
};

// Rows live in blocks, so that they lie close together rather than between
// the short-lived allocations of a load; freed rows are taken again.
constexpr size_t rows_per_block = 256;

// The shown list is a subsequence of the full list, so an operation that moves a row in one has to
// move it in the other. Both hold plain pointers into the blocks, whose arrays stay where they are
// when the blocks vector grows; iterators rely on that too.
struct ModelData {
  std::vector<std::unique_ptr<FolderRow[]>> blocks;
  // Starting at the full count makes the first row_new allocate a block, with no special case for
  // an empty list.
  size_t block_used = rows_per_block;  // of the last block
  std::vector<FolderRow *> spare;
  std::vector<FolderRow *> all;    // every row; in sort order when sorted
  std::vector<FolderRow *> shown;  // the visible rows, in the same order
  // References to the values of a std::map survive the insertion of others, so the pointer
  // sort_func returns stays valid when another column gets its function.
  std::map<int, SortFunc> sort_funcs;
  SortFunc default_sort;
  int sort_id = GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
  GtkSortType order = GTK_SORT_ASCENDING;
  guint32 next_seq = 0;
};

}  // namespace

struct _FolderModel {
  GObject parent_instance;
  int stamp;
  GFile *folder;
  // The keys point into the rows' own name buffers, so an entry must leave the table before its
  // buffer is freed. If two rows have the same key, the one set last is found.
  GHashTable *names;    // row key (not owned) -> FolderRow
  GStringChunk *texts;  // size, date and type texts, shared between rows
  GtkTreeModelFilterVisibleFunc visible;
  gpointer visible_data;
  ModelData *d;
};

namespace {

void tree_model_init(GtkTreeModelIface *iface);
void sortable_init(GtkTreeSortableIface *iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(FolderModel, folder_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, tree_model_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_SORTABLE, sortable_init))

namespace {

FolderModel *model_of(gpointer p) {
  return reinterpret_cast<FolderModel *>(p);
}

// Gives null for a null iterator, one from another model or one whose stamp was cleared. A
// matching stamp does not tell whether the row still exists, so iterators to removed rows must not
// be used.
FolderRow *row_of(FolderModel *m, GtkTreeIter *iter) {
  return iter && iter->stamp == m->stamp ? static_cast<FolderRow *>(iter->user_data) : nullptr;
}

// The iterator holds the record's address rather than an index, so it stays valid when rows are
// sorted or filtered, and it can refer to a row that is not visible.
void iter_set(FolderModel *m, GtkTreeIter *iter, FolderRow *r) {
  iter->stamp = m->stamp;
  iter->user_data = r;
  iter->user_data2 = iter->user_data3 = nullptr;
}

const char *row_name(const FolderRow *r) {
  return r->name_is_key ? r->names : r->display;
}

const char *row_key(const FolderRow *r) {
  return r->has_key ? r->names : nullptr;
}

// The collation key starts after the first NUL. With key "a.txt" it is at offset 6; without a key
// the buffer begins with an empty string and it is at offset 1.
const char *row_collate(const FolderRow *r) {
  return r->has_collate ? r->names + strlen(r->names) + 1 : nullptr;
}

// Replaces both names (either may point into the old buffer); a row indexed
// under an unchanged key stays indexed.
void names_set(FolderModel *m, FolderRow *r, const char *key, const char *collate) {
  // The new buffer is complete before the old one is released, because the arguments may point
  // into it. Key "a.txt" and collation key "abc" take 5 + 3 + 2 = 10 bytes, the 2 being the
  // terminators.
  size_t key_length = key ? strlen(key) : 0, collate_length = collate ? strlen(collate) : 0;
  char *names = nullptr;
  if (key || collate) {
    names = static_cast<char *>(g_malloc(key_length + collate_length + 2));
    memcpy(names, key ? key : "", key_length + 1);
    memcpy(names + key_length + 1, collate ? collate : "", collate_length + 1);
  }
  const char *old_key = row_key(r);
  // Having a key is not enough: another row with the same name may have taken the entry, and that
  // one must not be removed.
  bool indexed = old_key && g_hash_table_lookup(m->names, old_key) == r;
  bool same_key = old_key && key && strcmp(old_key, key) == 0;
  if (indexed) g_hash_table_remove(m->names, old_key);
  char *old = r->names;
  r->names = names;
  r->has_key = key != nullptr;
  r->has_collate = collate != nullptr;
  // Only an unchanged key is entered again here, now pointing into the new buffer. For a changed
  // key, key_set makes the entry.
  if (indexed && same_key) g_hash_table_insert(m->names, r->names, r);
  g_free(old);
}

// Returns a record in its default state: a spare one was reset by row_clear, a fresh one by its
// member initializers. Rows 1 to 256 fill the first block, and with no spares the 257th opens a
// second.
FolderRow *row_new(ModelData *d) {
  if (!d->spare.empty()) {
    FolderRow *r = d->spare.back();
    d->spare.pop_back();
    return r;
  }
  if (d->block_used == rows_per_block) {
    d->blocks.emplace_back(new FolderRow[rows_per_block]);
    d->block_used = 0;
  }
  return &d->blocks.back()[d->block_used++];
}

// The size, date and type texts are not freed, as they belong to the model's string chunk. The
// final assignment also puts shown back to -1 and clears the flags, which row_new relies on. The
// name index must no longer refer to the row.
void row_clear(FolderRow *r) {
  for (char *s : {r->names, r->display, r->folded}) g_free(s);
  for (gpointer o :
       {gpointer(r->file), gpointer(r->info), gpointer(r->icon), gpointer(r->icon_small), gpointer(r->thumb)})
    if (o) g_object_unref(o);
  *r = FolderRow{};
}

void row_free(ModelData *d, FolderRow *r) {
  row_clear(r);
  d->spare.push_back(r);
}

void object_take(gpointer *slot, const GValue *value) {
  // The new reference is taken before the old one is dropped, so that setting the object already
  // held does not destroy it in between.
  gpointer old = *slot;
  *slot = g_value_dup_object(value);
  if (old) g_object_unref(old);
}

// The fields that refer to the key or the name get copies before those change.
void name_detach(FolderRow *r) {
  if (r->folded_same) {
    r->folded = g_strdup(row_name(r));
    r->folded_same = false;
  }
}

// Must run while the old key is still in place: both the display name and the child file are made
// from it. Afterwards the row reads the same as before, whatever the key becomes.
void key_detach(FolderModel *m, FolderRow *r) {
  if (r->name_is_key) {
    r->display = g_strdup(row_key(r));
    r->name_is_key = false;
  }
  if (r->file_derived) {
    r->file = g_file_get_child(m->folder, row_key(r));
    r->file_derived = false;
  }
}

// Changes the name under which the row is found while its display name, file and collation key
// keep their values. If the display name equals the new key, its copy is freed and the flag takes
// over.
void key_set(FolderModel *m, FolderRow *r, const char *name) {
  if (row_key(r) && strcmp(row_key(r), name) == 0) {
    // The key is the same, but another row may have taken its entry since; this makes the row the
    // one found again. Replace, unlike insert, also swaps the stored key pointer, which would
    // otherwise point into the other row's buffer.
    g_hash_table_replace(m->names, r->names, r);
    return;
  }
  // The detached display name holds the old key, which differs from the new one here, so the
  // comparison below cannot join them again.
  if (row_key(r)) key_detach(m, r);
  names_set(m, r, name, row_collate(r));
  if (r->display && strcmp(r->display, name) == 0) {
    g_free(r->display);
    r->display = nullptr;
    r->name_is_key = true;
  }
  g_hash_table_replace(m->names, r->names, r);
}

void file_set(FolderModel *m, FolderRow *r, GFile *file) {
  if (r->file) g_object_unref(r->file);
  r->file = nullptr;
  r->file_derived = false;
  if (!file) return;
  // Only a direct child of the folder can be rebuilt from its name. For folder /a and file
  // /a/b.txt the row stores just the key "b.txt"; /a/c/b.txt is kept as an object.
  if (m->folder && g_file_has_parent(file, m->folder)) {
    char *base = g_file_get_basename(file);
    // A row without a key takes the file's base name and becomes findable by it. An existing key
    // is left alone, and if it differs from the base name the file object is kept.
    if (!row_key(r)) key_set(m, r, base);
    r->file_derived = strcmp(row_key(r), base) == 0;
    g_free(base);
  }
  if (!r->file_derived) r->file = G_FILE(g_object_ref(file));
}

void name_set(FolderRow *r, const char *name) {
  // The folded name may be stored as "same as the name", so it gets its copy before the name it
  // refers to is replaced or cleared.
  name_detach(r);
  g_free(r->display);
  r->display = nullptr;
  r->name_is_key = false;
  if (!name) return;
  if (row_key(r) && strcmp(row_key(r), name) == 0)
    r->name_is_key = true;
  else
    r->display = g_strdup(name);
}

void folded_set(FolderRow *r, const char *folded) {
  g_free(r->folded);
  r->folded = nullptr;
  r->folded_same = false;
  // Equal texts are stored once: for name "readme" and folded "readme" only the flag is set, while
  // "README" and "readme" need a copy. A null folded name clears the field, since g_strdup gives
  // null for null.
  const char *name = row_name(r);
  if (folded && name && strcmp(folded, name) == 0)
    r->folded_same = true;
  else
    r->folded = g_strdup(folded);
}

// Equal texts get one pointer from the chunk, so a thousand rows with the same type text share one
// copy. Texts are not released singly; they stay until the model is finalized.
const char *text_shared(FolderModel *m, const char *text) {
  return text ? g_string_chunk_insert_const(m->texts, text) : nullptr;
}

void value_set(FolderModel *m, FolderRow *r, int column, const GValue *v) {
  switch (column) {
    case COL_FILE:
      file_set(m, r, G_FILE(g_value_get_object(v)));
      break;
    case COL_INFO:
      object_take(reinterpret_cast<gpointer *>(&r->info), v);
      break;
    case COL_NAME:
      name_set(r, g_value_get_string(v));
      break;
    case COL_NAME_FOLDED:
      folded_set(r, g_value_get_string(v));
      break;
    case COL_COLLATE:
      // Passing the present key lets names_set rebuild the shared buffer without losing the row's
      // entry in the index.
      names_set(m, r, row_key(r), g_value_get_string(v));
      break;
    case COL_IS_DIR:
      r->is_dir = g_value_get_boolean(v);
      break;
    case COL_HIDDEN:
      r->hidden = g_value_get_boolean(v);
      break;
    case COL_SIZE:
      r->size = g_value_get_int64(v);
      break;
    case COL_MTIME:
      r->mtime = g_value_get_int64(v);
      break;
    case COL_SIZE_TEXT:
      r->size_text = text_shared(m, g_value_get_string(v));
      break;
    case COL_DATE_TEXT:
      r->date_text = text_shared(m, g_value_get_string(v));
      break;
    case COL_TYPE_TEXT:
      r->type_text = text_shared(m, g_value_get_string(v));
      break;
    case COL_ICON:
      object_take(reinterpret_cast<gpointer *>(&r->icon), v);
      break;
    case COL_ICON_SMALL:
      object_take(reinterpret_cast<gpointer *>(&r->icon_small), v);
      break;
    case COL_THUMB:
      object_take(reinterpret_cast<gpointer *>(&r->thumb), v);
      break;
    default:
      break;
  }
}

// Collects column/value pairs up to -1 into the row; whether any but the
// images changed (these neither sort nor filter).
bool values_collect(FolderModel *m, FolderRow *r, va_list args) {
  bool keys = false;
  // Each argument's C type follows from its column's GType, so after a bad column or a failed
  // collection the position in the list is unknown and the rest is not read. Pairs handled before
  // that stay applied.
  for (int column = va_arg(args, int); column != -1; column = va_arg(args, int)) {
    if (column < 0 || column >= COL_COUNT) {
      g_warning("%s: invalid column %d", G_STRLOC, column);
      break;
    }
    GValue value = G_VALUE_INIT;
    char *error = nullptr;
    G_VALUE_COLLECT_INIT(&value, store_column_types()[column], args, 0, &error);
    if (error) {
      g_warning("%s: %s", G_STRLOC, error);
      g_free(error);
      break;
    }
    value_set(m, r, column, &value);
    g_value_unset(&value);
    // One pair outside the three image columns is enough; setting an icon and the size together
    // returns true.
    keys = keys || (column != COL_ICON && column != COL_ICON_SMALL && column != COL_THUMB);
  }
  return keys;
}

bool row_visible_now(FolderModel *m, FolderRow *r) {
  if (!m->visible) return true;
  GtkTreeIter iter;
  // The function gets an iterator even when the row has no path yet, so it should judge the row by
  // its column values.
  iter_set(m, &iter, r);
  return m->visible(GTK_TREE_MODEL(m), &iter, m->visible_data);
}

// Null means that no order applies: the model is unsorted, or the chosen column has no function.
// Callers then keep the rows in the order they have.
const SortFunc *sort_func(FolderModel *m) {
  ModelData *d = m->d;
  if (d->sort_id == GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID)
    return d->default_sort.func ? &d->default_sort : nullptr;
  auto found = d->sort_funcs.find(d->sort_id);
  return found != d->sort_funcs.end() && found->second.func ? &found->second : nullptr;
}

// Sort order with insertion order between equal rows; a total order.
struct RowLess {
  FolderModel *m;
  const SortFunc *f;
  bool operator()(FolderRow *a, FolderRow *b) const {
    GtkTreeIter ia, ib;
    iter_set(m, &ia, a);
    iter_set(m, &ib, b);
    int r = f->func(GTK_TREE_MODEL(m), &ia, &ib, f->data);
    // Only the function's result is turned round. Equal rows keep insertion order in both
    // directions: sequence numbers 3 and 7 compare as 3 before 7, ascending or descending.
    if (m->d->order == GTK_SORT_DESCENDING) r = -r;
    return r ? r < 0 : a->seq < b->seq;
  }
};

// Must follow each insertion or removal in the shown list, from the first place affected; the rows
// before it keep their indexes.
void shown_renumber(ModelData *d, size_t from) {
  for (size_t i = from; i < d->shown.size(); i++) d->shown[i]->shown = int(i);
}

void emit_inserted(FolderModel *m, FolderRow *r) {
  GtkTreeIter iter;
  iter_set(m, &iter, r);
  GtkTreePath *path = gtk_tree_path_new_from_indices(r->shown, -1);
  gtk_tree_model_row_inserted(GTK_TREE_MODEL(m), path, &iter);
  gtk_tree_path_free(path);
}

void emit_deleted(FolderModel *m, int index) {
  GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
  gtk_tree_model_row_deleted(GTK_TREE_MODEL(m), path);
  gtk_tree_path_free(path);
}

// Where a row not yet among the shown ones goes in them.
size_t shown_position(FolderModel *m, FolderRow *r) {
  // The row must already be in the full list, which is therefore not empty. The binary search
  // needs the shown rows to be sorted by the present function.
  ModelData *d = m->d;
  if (const SortFunc *f = sort_func(m))
    return size_t(std::lower_bound(d->shown.begin(), d->shown.end(), r, RowLess{m, f}) - d->shown.begin());
  // Shortcut for a load without sorting: a row just appended goes last, so filling the model does
  // not count through the rows each time.
  if (d->all.back() == r) return d->shown.size();
  size_t before = 0;  // unsorted: the visible rows before it in insertion order
  for (FolderRow *x : d->all) {
    if (x == r) break;
    if (x->shown >= 0) before++;
  }
  return before;
}

void shown_insert(FolderModel *m, FolderRow *r) {
  ModelData *d = m->d;
  size_t at = shown_position(m, r);
  d->shown.insert(d->shown.begin() + long(at), r);
  // The indexes are corrected before the signal, because handlers may ask the model for paths and
  // neighbours at once.
  shown_renumber(d, at);
  emit_inserted(m, r);
}

void shown_remove(FolderModel *m, FolderRow *r) {
  ModelData *d = m->d;
  // The index is saved, since the signal needs the old position but GTK expects the row to be gone
  // from the model when row-deleted is sent.
  int index = r->shown;
  d->shown.erase(d->shown.begin() + index);
  r->shown = -1;
  shown_renumber(d, size_t(index));
  emit_deleted(m, index);
}

void resort(FolderModel *m) {
  ModelData *d = m->d;
  const SortFunc *f = sort_func(m);
  if (!f) return;
  std::sort(d->all.begin(), d->all.end(), RowLess{m, f});
  d->all.shrink_to_fit();  // sorted once a load is complete
  std::vector<FolderRow *> shown;
  shown.reserve(d->shown.size());
  // Walking the sorted full list and keeping the visible rows gives their new order without a
  // second sort. Their indexes still hold the old positions, which the next loop reads.
  for (FolderRow *r : d->all)
    if (r->shown >= 0) shown.push_back(r);
  if (shown.empty()) return;
  std::vector<int> new_order(shown.size());
  bool moved = false;
  for (size_t i = 0; i < shown.size(); i++) {
    // GTK wants the old position for each new one. If A, B, C at 0, 1, 2 become C, A, B, the array
    // is 2, 0, 1.
    new_order[i] = shown[i]->shown;
    moved = moved || new_order[i] != int(i);
  }
  d->shown.swap(shown);
  shown_renumber(d, 0);
  if (!moved) return;
  GtkTreePath *path = gtk_tree_path_new();
  gtk_tree_model_rows_reordered(GTK_TREE_MODEL(m), path, nullptr, new_order.data());
  gtk_tree_path_free(path);
}

void emit_changed(FolderModel *m, FolderRow *r) {
  GtkTreeIter iter;
  iter_set(m, &iter, r);
  GtkTreePath *path = gtk_tree_path_new_from_indices(r->shown, -1);
  gtk_tree_model_row_changed(GTK_TREE_MODEL(m), path, &iter);
  gtk_tree_path_free(path);
}

// After a change of its values: the row's place and visibility.
void row_changed(FolderModel *m, FolderRow *r) {
  ModelData *d = m->d;
  const SortFunc *f = sort_func(m);
  bool moved = false;
  if (f) {
    RowLess less{m, f};
    auto at = std::find(d->all.begin(), d->all.end(), r);
    // As the other rows are in order, comparing with the two neighbours tells whether this one is
    // still in place. In 10, 20, 30 a change of 20 to 25 moves nothing; a change to 35 does.
    if ((at != d->all.begin() && less(r, at[-1])) || (at + 1 != d->all.end() && less(at[1], r))) {
      d->all.erase(at);
      // The row was taken out first, because a binary search over a range holding one misplaced
      // element is not reliable.
      d->all.insert(std::upper_bound(d->all.begin(), d->all.end(), r, less), r);
      moved = true;
    }
  }
  bool visible = row_visible_now(m, r);
  if (r->shown >= 0 && !visible) {
    shown_remove(m, r);
    return;
  }
  if (r->shown < 0) {
    if (visible) shown_insert(m, r);
    return;
  }
  // A move in the full list may pass only rows that are not visible; then the place among the
  // shown ones is the same and no reordering is signalled.
  if (moved) {
    int old = r->shown;
    d->shown.erase(d->shown.begin() + old);
    auto place = std::lower_bound(d->shown.begin(), d->shown.end(), r, RowLess{m, f});
    // Both positions are taken before the insertion, which invalidates the iterator.
    int now = int(place - d->shown.begin());
    d->shown.insert(place, r);
    if (now != old) {
      std::vector<int> new_order(d->shown.size());
      // The indexes are still the old ones here. If A moves from 0 to 2 in A, B, C, the list is
      // now B, C, A and the array 1, 2, 0; renumbering then starts at the smaller of 0 and 2.
      for (size_t i = 0; i < new_order.size(); i++) new_order[i] = d->shown[i]->shown;
      new_order[size_t(now)] = old;
      shown_renumber(d, size_t(std::min(old, now)));
      GtkTreePath *top = gtk_tree_path_new();
      gtk_tree_model_rows_reordered(GTK_TREE_MODEL(m), top, nullptr, new_order.data());
      gtk_tree_path_free(top);
    }
  }
  // Sent after any reordering, so that the path is the row's final one.
  emit_changed(m, r);
}

// GtkTreeModel.

GtkTreeModelFlags get_flags(GtkTreeModel *) {
  return GtkTreeModelFlags(GTK_TREE_MODEL_ITERS_PERSIST | GTK_TREE_MODEL_LIST_ONLY);
}

gint get_n_columns(GtkTreeModel *) {
  return COL_COUNT;
}

GType get_column_type(GtkTreeModel *, gint column) {
  return column >= 0 && column < COL_COUNT ? store_column_types()[column] : G_TYPE_INVALID;
}

// The iterator functions end here. Callers pass -1 for "no such row", and an index out of range
// clears the stamp so that row_of rejects the iterator.
gboolean iter_nth(FolderModel *m, GtkTreeIter *iter, int n) {
  if (n < 0 || size_t(n) >= m->d->shown.size()) {
    iter->stamp = 0;
    return FALSE;
  }
  iter_set(m, iter, m->d->shown[size_t(n)]);
  return TRUE;
}

gboolean get_iter(GtkTreeModel *model, GtkTreeIter *iter, GtkTreePath *path) {
  if (gtk_tree_path_get_depth(path) != 1) {
    iter->stamp = 0;
    return FALSE;
  }
  return iter_nth(model_of(model), iter, gtk_tree_path_get_indices(path)[0]);
}

GtkTreePath *get_path(GtkTreeModel *model, GtkTreeIter *iter) {
  FolderRow *r = row_of(model_of(model), iter);
  // A row that is filtered out has a valid iterator but no path, so callers must expect null.
  return r && r->shown >= 0 ? gtk_tree_path_new_from_indices(r->shown, -1) : nullptr;
}

void get_value(GtkTreeModel *model, GtkTreeIter *iter, gint column, GValue *value) {
  FolderModel *m = model_of(model);
  g_value_init(value, get_column_type(model, column));
  FolderRow *r = row_of(m, iter);
  // The value is already initialized, so an unknown iterator yields the column type's default
  // instead of an unset value.
  if (!r) return;
  switch (column) {
    case COL_FILE:
      if (r->file)
        g_value_set_object(value, r->file);
      else if (r->file_derived)
        g_value_take_object(value, g_file_get_child(m->folder, row_key(r)));
      break;
    case COL_INFO:
      g_value_set_object(value, r->info);
      break;
    case COL_NAME:
      g_value_set_string(value, row_name(r));
      break;
    case COL_NAME_FOLDED:
      g_value_set_string(value, r->folded_same ? row_name(r) : r->folded);
      break;
    case COL_COLLATE:
      g_value_set_string(value, row_collate(r));
      break;
    case COL_IS_DIR:
      g_value_set_boolean(value, r->is_dir);
      break;
    case COL_HIDDEN:
      g_value_set_boolean(value, r->hidden);
      break;
    case COL_SIZE:
      g_value_set_int64(value, r->size);
      break;
    case COL_MTIME:
      g_value_set_int64(value, r->mtime);
      break;
    case COL_SIZE_TEXT:
      // The text is not copied: the value points into the model's string chunk, which lives until
      // the model is finalized.
      g_value_set_static_string(value, r->size_text);
      break;
    case COL_DATE_TEXT:
      g_value_set_static_string(value, r->date_text);
      break;
    case COL_TYPE_TEXT:
      g_value_set_static_string(value, r->type_text);
      break;
    case COL_ICON:
      g_value_set_object(value, r->icon);
      break;
    case COL_ICON_SMALL:
      g_value_set_object(value, r->icon_small);
      break;
    case COL_THUMB:
      g_value_set_object(value, r->thumb);
      break;
    default:
      break;
  }
}

gboolean iter_next(GtkTreeModel *model, GtkTreeIter *iter) {
  FolderRow *r = row_of(model_of(model), iter);
  // Row 4 of 5 asks for index 5 and so ends the walk, as does a row that is not visible.
  return iter_nth(model_of(model), iter, r && r->shown >= 0 ? r->shown + 1 : -1);
}

gboolean iter_previous(GtkTreeModel *model, GtkTreeIter *iter) {
  FolderRow *r = row_of(model_of(model), iter);
  return iter_nth(model_of(model), iter, r && r->shown >= 0 ? r->shown - 1 : -1);
}

gboolean iter_children(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *parent) {
  return iter_nth(model_of(model), iter, parent ? -1 : 0);
}

gboolean iter_has_child(GtkTreeModel *, GtkTreeIter *) {
  return FALSE;
}

gint iter_n_children(GtkTreeModel *model, GtkTreeIter *iter) {
  // A null iterator stands for the top level; rows have no children.
  return iter ? 0 : int(model_of(model)->d->shown.size());
}

gboolean iter_nth_child(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *parent, gint n) {
  return iter_nth(model_of(model), iter, parent ? -1 : n);
}

gboolean iter_parent(GtkTreeModel *, GtkTreeIter *iter, GtkTreeIter *) {
  iter->stamp = 0;
  return FALSE;
}

void tree_model_init(GtkTreeModelIface *iface) {
  iface->get_flags = get_flags;
  iface->get_n_columns = get_n_columns;
  iface->get_column_type = get_column_type;
  iface->get_iter = get_iter;
  iface->get_path = get_path;
  iface->get_value = get_value;
  iface->iter_next = iter_next;
  iface->iter_previous = iter_previous;
  iface->iter_children = iter_children;
  iface->iter_has_child = iter_has_child;
  iface->iter_n_children = iter_n_children;
  iface->iter_nth_child = iter_nth_child;
  iface->iter_parent = iter_parent;
}

// GtkTreeSortable.

gboolean get_sort_column_id(GtkTreeSortable *sortable, gint *id, GtkSortType *order) {
  ModelData *d = model_of(sortable)->d;
  if (id) *id = d->sort_id;
  if (order) *order = d->order;
  return d->sort_id != GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID &&
         d->sort_id != GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
}

void set_sort_column_id(GtkTreeSortable *sortable, gint id, GtkSortType order) {
  FolderModel *m = model_of(sortable);
  if (m->d->sort_id == id && m->d->order == order) return;
  m->d->sort_id = id;
  m->d->order = order;
  // Sent before the rows move, so listeners learn the new column first and get rows-reordered
  // afterwards, if the visible order changed.
  gtk_tree_sortable_sort_column_changed(sortable);
  resort(m);
}

void sort_func_replace(SortFunc *slot, GtkTreeIterCompareFunc func, gpointer data, GDestroyNotify destroy) {
  // The old data is released before the slot is overwritten. Passing nulls just empties the slot,
  // as finalizing does.
  if (slot->destroy) slot->destroy(slot->data);
  *slot = SortFunc{func, data, destroy};
}

void set_sort_func(GtkTreeSortable *sortable, gint id, GtkTreeIterCompareFunc func, gpointer data,
                   GDestroyNotify destroy) {
  FolderModel *m = model_of(sortable);
  sort_func_replace(&m->d->sort_funcs[id], func, data, destroy);
  // Insertions search by the current function, so when that function is replaced the rows must be
  // sorted by the new one at once.
  if (m->d->sort_id == id) resort(m);
}

void set_default_sort_func(GtkTreeSortable *sortable, GtkTreeIterCompareFunc func, gpointer data,
                           GDestroyNotify destroy) {
  FolderModel *m = model_of(sortable);
  sort_func_replace(&m->d->default_sort, func, data, destroy);
  if (m->d->sort_id == GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID) resort(m);
}

gboolean has_default_sort_func(GtkTreeSortable *sortable) {
  return model_of(sortable)->d->default_sort.func != nullptr;
}

void sortable_init(GtkTreeSortableIface *iface) {
  iface->get_sort_column_id = get_sort_column_id;
  iface->set_sort_column_id = set_sort_column_id;
  iface->set_sort_func = set_sort_func;
  iface->set_default_sort_func = set_default_sort_func;
  iface->has_default_sort_func = has_default_sort_func;
}

}  // namespace

static void folder_model_init(FolderModel *m) {
  m->stamp = int(g_random_int());
  m->names = g_hash_table_new(g_str_hash, g_str_equal);
  m->texts = g_string_chunk_new(4096);
  m->d = new ModelData;
}

static void folder_model_finalize(GObject *object) {
  FolderModel *m = model_of(object);
  // Rows on the spare list were cleared when freed, so the full list covers what is left; deleting
  // the model data then frees the blocks. The index has no destroy functions, so it does not free
  // keys that are already gone.
  for (FolderRow *r : m->d->all) row_clear(r);
  for (auto &[id, f] : m->d->sort_funcs) sort_func_replace(&f, nullptr, nullptr, nullptr);
  sort_func_replace(&m->d->default_sort, nullptr, nullptr, nullptr);
  delete m->d;
  g_hash_table_destroy(m->names);
  g_string_chunk_free(m->texts);
  if (m->folder) g_object_unref(m->folder);
  G_OBJECT_CLASS(folder_model_parent_class)->finalize(object);
}

static void folder_model_class_init(FolderModelClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = folder_model_finalize;
}

FolderModel *folder_model_new(GFile *folder) {
  auto *m = static_cast<FolderModel *>(g_object_new(folder_model_get_type(), nullptr));
  if (folder) m->folder = G_FILE(g_object_ref(folder));
  return m;
}

void folder_model_set_visible_func(FolderModel *m, GtkTreeModelFilterVisibleFunc func, gpointer data) {
  // Setting the function does not test the rows again; folder_model_refilter has to be called for
  // those already in the model.
  m->visible = func;
  m->visible_data = data;
}

void folder_model_insert_with_values(FolderModel *m, GtkTreeIter *iter, ...) {
  FolderRow *r = row_new(m->d);
  // The mask is the width of the 25-bit field.
  r->seq = m->d->next_seq++ & 0x1ffffff;
  va_list args;
  va_start(args, iter);
  // The values come first, because the sort and visible functions called below read the row
  // through the model.
  values_collect(m, r, args);
  va_end(args);
  ModelData *d = m->d;
  if (const SortFunc *f = sort_func(m))
    d->all.insert(std::upper_bound(d->all.begin(), d->all.end(), r, RowLess{m, f}), r);
  else
    d->all.push_back(r);
  // The iterator is filled in even if the row is filtered out, so the caller can still change or
  // remove it later.
  if (iter) iter_set(m, iter, r);
  if (row_visible_now(m, r)) shown_insert(m, r);
}

void folder_model_set(FolderModel *m, GtkTreeIter *iter, ...) {
  FolderRow *r = row_of(m, iter);
  g_return_if_fail(r);
  va_list args;
  va_start(args, iter);
  bool keys = values_collect(m, r, args);
  va_end(args);
  // New images cannot move or hide a row, so they skip the search through the full list, and a row
  // without a path needs no signal.
  if (keys)
    row_changed(m, r);
  else if (r->shown >= 0)
    emit_changed(m, r);
}

void folder_model_remove(FolderModel *m, GtkTreeIter *iter) {
  FolderRow *r = row_of(m, iter);
  g_return_if_fail(r);
  if (r->shown >= 0) shown_remove(m, r);
  std::erase(m->d->all, r);
  // The entry goes before row_free releases the key it points to, and only if it is this row's;
  // another row of the same name keeps its own.
  if (row_key(r) && g_hash_table_lookup(m->names, row_key(r)) == r) g_hash_table_remove(m->names, row_key(r));
  row_free(m->d, r);
  iter->stamp = 0;
}

void folder_model_refilter(FolderModel *m) {
  ModelData *d = m->d;
  // All verdicts are taken before the first signal, so both passes below work from the same
  // answers.
  for (FolderRow *r : d->all) r->pass = row_visible_now(m, r);
  // Rows that go: from the end, so that the paths before them stay.
  for (size_t i = d->shown.size(); i-- > 0;)
    if (!d->shown[i]->pass) shown_remove(m, d->shown[i]);
  // Rows that come, in order: the shown rows are the passing rows before them.
  size_t j = 0;
  // With rows A, B, C, D, of which A and C were shown and B, C, D pass, the first pass leaves C at
  // 0. B then goes in at 0, C is counted as 1, and D goes in at 2.
  for (FolderRow *r : d->all) {
    if (!r->pass) continue;
    if (r->shown < 0) {
      d->shown.insert(d->shown.begin() + long(j), r);
      shown_renumber(d, j);
      emit_inserted(m, r);
    }
    j++;
  }
}

void folder_model_name_set(FolderModel *m, GtkTreeIter *iter, const char *name) {
  FolderRow *r = row_of(m, iter);
  // No signal is sent, as key_set leaves the column values as they were and changes only the name
  // used for lookups.
  if (r && name) key_set(m, r, name);
}

bool folder_model_lookup(FolderModel *m, const char *name, GtkTreeIter *iter) {
  // Rows that are filtered out are found as well. The iterator is left untouched when there is no
  // match.
  auto *r = name ? static_cast<FolderRow *>(g_hash_table_lookup(m->names, name)) : nullptr;
  if (r) iter_set(m, iter, r);
  return r != nullptr;
}

GtkTreePath *folder_model_row_path(FolderModel *m, GtkTreeIter *iter) {
  return get_path(GTK_TREE_MODEL(m), iter);
}

void folder_model_foreach(FolderModel *m, void (*func)(GtkTreeIter *row, gpointer data), gpointer data) {
  // The copy also leaves out rows that func adds. It does not notice removals, so func must not
  // remove a row still to be visited.
  std::vector<FolderRow *> rows = m->d->all;  // func may move rows
  for (FolderRow *r : rows) {
    GtkTreeIter iter;
    iter_set(m, &iter, r);
    func(&iter, data);
  }
}

int folder_model_row_count(FolderModel *m) {
  // Counts the filtered-out rows too, unlike iter_n_children, which counts the visible ones.
  return int(m->d->all.size());
}
