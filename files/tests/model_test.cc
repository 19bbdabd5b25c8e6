// Pure tables of the folder model and the navigation: the comparator, the
// filter, date texts, status texts, zoom steps, the path chain, display
// names and typed locations.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Each case names two rows, a sort column and the order flag, with the sign the comparator has to
// return. The store inverts the result for a descending sort, so the folder rule alone has to look
// at the flag: it gives the opposite sign there, and the inversion then puts the folders back on
// top.
TEST(FilesSort, FoldersFirstInBothOrdersAndCollationTies) {
  // The values are the folder flag, size, modification time, type text and collation key, in that
  // order. Both folders have size 0, and small and same share size 100, which sends those cases on
  // to the collation key.
  RowKeys dir_a{true, 0, 10, "folder", "a"}, dir_b{true, 0, 20, "folder", "b"};
  RowKeys small{false, 100, 30, "text", "z"}, big{false, 900, 5, "image", "y"}, same{false, 100, 1, "text", "m"};
  struct Case {
    const RowKeys *a, *b;
    int key;
    bool descending;
    int sign;
  };
  const Case cases[] = {
      {&dir_a, &small, SORT_NAME, false, -1},  // folder ranks lower ascending
      {&dir_a, &small, SORT_NAME, true, 1},    // and higher descending: the store inverts it
      {&small, &dir_b, SORT_SIZE, true, -1},
      {&small, &big, SORT_SIZE, false, -1},
      {&big, &small, SORT_SIZE, true, 1},  // the comparator itself ignores the order
      {&small, &big, SORT_MTIME, false, 1},
      {&small, &big, SORT_TYPE, false, 1},
      {&small, &same, SORT_SIZE, false, 1},  // equal sizes: "z" after "m"
      {&dir_a, &dir_b, SORT_SIZE, true, -1},
      {&dir_a, &dir_b, SORT_NAME, false, -1},
      {&small, &small, SORT_NAME, false, 0},
  };
  for (const Case &c : cases) {
    int r = row_keys_compare(*c.a, *c.b, c.key, c.descending);
    // Only the sign of the result counts, not its size: (r > 0) - (r < 0) turns 7 into 1, -3 into
    // -1 and leaves 0 as it is.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a->collate << " " << c.b->collate << " key " << c.key;
  }
}

TEST(FilesSort, StoreOrderForSizeDescendingKeepsFoldersOnTopInDescendingNames) {
  FolderModel *store = folder_model_new(nullptr);
  // The column goes in a second time as user data, because a GTK sort callback is not told
  // otherwise which column is being sorted. The function has to be in place before the sort by
  // this column is switched on below.
  gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), SORT_SIZE, row_sort_compare,
                                  GINT_TO_POINTER(SORT_SIZE), nullptr);
  struct Row {
    const char *name;
    bool dir;
    gint64 size;
  };
  for (Row r : {Row{"b.txt", false, 10}, Row{"alpha", true, 0}, Row{"c.txt", false, 30}, Row{"beta", true, 0}}) {
    GCharPtr key(g_utf8_collate_key_for_filename(r.name, -1));
    folder_model_insert_with_values(store, nullptr, COL_NAME, r.name, COL_COLLATE, key.get(), COL_IS_DIR,
                                    r.dir, COL_SIZE, r.size, COL_TYPE_TEXT, "", -1);
  }
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), SORT_SIZE, GTK_SORT_DESCENDING);
  std::vector<std::string> order;
  GtkTreeIter row;
  for (bool ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &row); ok;
       ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &row)) {
    // gtk_tree_model_get() returns a newly allocated string, so it is copied into the vector and
    // then freed.
    char *name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &row, COL_NAME, &name, -1);
    order.push_back(name);
    g_free(name);
  }
  // Both folders tie on size 0, so the comparator ranks alpha before beta and the descending order
  // turns that round. The files follow with 30 before 10.
  EXPECT_EQ(order, (std::vector<std::string>{"beta", "alpha", "c.txt", "b.txt"}));
  g_object_unref(store);
}

// The rows a view would hold, kept from the store's signals alone.
struct Mirror {
  // The names by visible position. The handlers below take positions from the signals and not from
  // the model, so a signal that is not sent, or sent with a wrong path, shows up as a difference
  // from model_rows().
  std::vector<std::string> rows;
  // A null name reads as an empty string. That matters for rows that are inserted with nothing but
  // their file and get a name later, since a std::string must not be built from a null pointer.
  static std::string name_at(GtkTreeModel *model, GtkTreeIter *row) {
    char *name = nullptr;
    gtk_tree_model_get(model, row, COL_NAME, &name, -1);
    std::string out = name ? name : "";
    g_free(name);
    return out;
  }
  // The model is a flat list, so the first index of the path is the position; the rows from there
  // on move down by one.
  static void inserted(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *row, gpointer data) {
    auto &rows = static_cast<Mirror *>(data)->rows;
    rows.insert(rows.begin() + gtk_tree_path_get_indices(path)[0], name_at(model, row));
  }
  // The row is already gone when this signal arrives, so there is no iterator, only the path where
  // it used to be.
  static void deleted(GtkTreeModel *, GtkTreePath *path, gpointer data) {
    auto &rows = static_cast<Mirror *>(data)->rows;
    rows.erase(rows.begin() + gtk_tree_path_get_indices(path)[0]);
  }
  // at() throws for a position the mirror does not have, so a change reported for a row that was
  // never inserted cannot pass unnoticed.
  static void changed(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *row, gpointer data) {
    static_cast<Mirror *>(data)->rows.at(size_t(gtk_tree_path_get_indices(path)[0])) = name_at(model, row);
  }
  // order[i] is the old position of the row that is now at i. With rows c, a, b and the order 1,
  // 2, 0 the result is a, b, c. It is built in a second vector because writing in place would
  // overwrite names still to be read.
  static void reordered(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gint *order, gpointer data) {
    auto &rows = static_cast<Mirror *>(data)->rows;
    std::vector<std::string> now(rows.size());
    for (size_t i = 0; i < rows.size(); i++) now[i] = rows.at(size_t(order[i]));
    rows.swap(now);
  }
};

// Reads the visible names by walking the iterators and checks on the way that the path of each row
// agrees with its place in the walk. EXPECT is used because a gtest ASSERT cannot stand in a
// function that returns a value.
std::vector<std::string> model_rows(GtkTreeModel *model) {
  std::vector<std::string> out;
  GtkTreeIter row;
  for (bool ok = gtk_tree_model_get_iter_first(model, &row); ok; ok = gtk_tree_model_iter_next(model, &row)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &row);
    EXPECT_EQ(gtk_tree_path_get_indices(path)[0], int(out.size()));
    gtk_tree_path_free(path);
    out.push_back(Mirror::name_at(model, &row));
  }
  return out;
}

// Read by hidden_visible() below. The store does not see a change of this flag by itself, so once
// there are rows a change has to be followed by folder_model_refilter().
bool show_hidden_rows = false;

gboolean hidden_visible(GtkTreeModel *model, GtkTreeIter *row, gpointer) {
  // This has to be a gboolean, which has the size of an int: gtk_tree_model_get() writes that many
  // bytes, more than a C++ bool usually holds.
  gboolean hidden = FALSE;
  gtk_tree_model_get(model, row, COL_HIDDEN, &hidden, -1);
  return !hidden || show_hidden_rows;
}

TEST(FilesStore, FilteredSortedRowsMatchTheirSignalsAndKeepTheirValues) {
  GFile *folder = g_file_new_for_path("/srv/files");
  FolderModel *store = folder_model_new(folder);
  auto *model = GTK_TREE_MODEL(store);
  folder_model_set_visible_func(store, hidden_visible, nullptr);
  for (int key : {SORT_NAME, SORT_SIZE})
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), key, row_sort_compare, GINT_TO_POINTER(key),
                                    nullptr);
  // The mirror is connected while the store is still empty, so both start from no rows. After each
  // group of steps the model is compared with the expected names and the mirror with the model.
  Mirror mirror;
  g_signal_connect(store, "row-inserted", G_CALLBACK(Mirror::inserted), &mirror);
  g_signal_connect(store, "row-deleted", G_CALLBACK(Mirror::deleted), &mirror);
  g_signal_connect(store, "row-changed", G_CALLBACK(Mirror::changed), &mirror);
  g_signal_connect(store, "rows-reordered", G_CALLBACK(Mirror::reordered), &mirror);
  show_hidden_rows = false;
  // As a load fills rows: the file first, then the name index, then the rest.
  auto add = [&](const char *name, const char *shown, bool hidden, gint64 size) {
    GFile *file = g_file_get_child(folder, name);
    GtkTreeIter row;
    // The row enters the store with only its file. The iterator filled in here is then used to
    // index the name and to set the other columns, so the view sees an insertion first and the
    // values as later changes.
    folder_model_insert_with_values(store, &row, COL_FILE, file, -1);
    // The index takes the file's own name and not the shown one, which is why the last file is
    // looked up below as "d\x01" although its row shows a replacement character.
    folder_model_name_set(store, &row, name);
    GCharPtr folded(g_utf8_casefold(shown, -1)), key(g_utf8_collate_key_for_filename(shown, -1));
    folder_model_set(store, &row, COL_NAME, shown, COL_NAME_FOLDED, folded.get(), COL_COLLATE, key.get(),
                     COL_HIDDEN, hidden, COL_SIZE, size, COL_TYPE_TEXT, "Text", COL_SIZE_TEXT, "1 kB", -1);
    g_object_unref(file);
  };
  using Names = std::vector<std::string>;
  add("c.txt", "c.txt", false, 30);
  add(".a", ".a", true, 10);
  add("B.txt", "B.txt", false, 20);
  add("d\x01", "d\uFFFD", false, 5);
  // Without a sort column the rows keep the order in which they were added. The hidden .a is left
  // out of the view, but the row count after this still includes it and gives 4.
  EXPECT_EQ(model_rows(model), (Names{"c.txt", "B.txt", "d\uFFFD"}));
  EXPECT_EQ(folder_model_row_count(store), 4);

  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), SORT_NAME, GTK_SORT_ASCENDING);
  EXPECT_EQ(model_rows(model), (Names{"B.txt", "c.txt", "d\uFFFD"}));
  show_hidden_rows = true;
  folder_model_refilter(store);
  EXPECT_EQ(model_rows(model), (Names{".a", "B.txt", "c.txt", "d\uFFFD"}));
  // By now the mirror has followed insertions, the reordering by name and the row that the
  // refilter brought in.
  EXPECT_EQ(mirror.rows, model_rows(model));

  // A change of size moves the row in size order; hiding it takes its path.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), SORT_SIZE, GTK_SORT_ASCENDING);
  // The sizes in this order are 5, 10, 20 and 30.
  EXPECT_EQ(model_rows(model), (Names{"d\uFFFD", ".a", "B.txt", "c.txt"}));
  GtkTreeIter row;
  ASSERT_TRUE(folder_model_lookup(store, "c.txt", &row));
  // The value is read from a variable argument list as 64 bits, so the cast is needed; a plain 1
  // would be passed as an int. The size of c.txt drops from 30 to 1, which takes the row from the
  // last place to the first.
  folder_model_set(store, &row, COL_SIZE, gint64(1), -1);
  EXPECT_EQ(model_rows(model), (Names{"c.txt", "d\uFFFD", ".a", "B.txt"}));
  EXPECT_EQ(mirror.rows, model_rows(model));
  show_hidden_rows = false;
  folder_model_refilter(store);
  ASSERT_TRUE(folder_model_lookup(store, "B.txt", &row));
  // Here the row leaves the view through a change of its own column, with no refilter call, while
  // .a went with the refilter just before. The iterator found while B.txt was visible is used
  // again below for the filtered-out row.
  folder_model_set(store, &row, COL_HIDDEN, TRUE, -1);
  EXPECT_EQ(model_rows(model), (Names{"c.txt", "d\uFFFD"}));
  EXPECT_EQ(mirror.rows, model_rows(model));

  // A filtered-out row keeps its values but has no path.
  EXPECT_EQ(folder_model_row_path(store, &row), nullptr);
  GFile *file = nullptr;
  char *size_text = nullptr, *folded = nullptr;
  gint64 size = 0;
  // The file comes back with a reference and the texts as copies, so all three are released below.
  gtk_tree_model_get(model, &row, COL_FILE, &file, COL_SIZE_TEXT, &size_text, COL_NAME_FOLDED, &folded,
                     COL_SIZE, &size, -1);
  GFile *expected = g_file_get_child(folder, "B.txt");
  EXPECT_TRUE(file && g_file_equal(file, expected));
  EXPECT_STREQ(size_text, "1 kB");
  EXPECT_STREQ(folded, "b.txt");
  EXPECT_EQ(size, 20);
  for (GFile *f : {file, expected})
    if (f) g_object_unref(f);
  g_free(size_text);
  g_free(folded);

  // A shown name that differs from the file's keeps both.
  ASSERT_TRUE(folder_model_lookup(store, "d\x01", &row));
  char *name = nullptr;
  // The reference held in file was dropped above; the call overwrites the pointer with a new one
  // for this row.
  gtk_tree_model_get(model, &row, COL_FILE, &file, COL_NAME, &name, -1);
  EXPECT_STREQ(name, "d\uFFFD");
  GCharPtr base(file ? g_file_get_basename(file) : nullptr);
  EXPECT_STREQ(base.get(), "d\x01");
  if (file) g_object_unref(file);
  g_free(name);

  folder_model_remove(store, &row);
  EXPECT_FALSE(folder_model_lookup(store, "d\x01", &row));
  // Of the three rows left in the store only c.txt is visible: .a and B.txt are both hidden.
  EXPECT_EQ(model_rows(model), (Names{"c.txt"}));
  EXPECT_EQ(mirror.rows, model_rows(model));
  EXPECT_EQ(folder_model_row_count(store), 3);
  // The store goes while mirror is still alive, since the signal handlers hold a pointer to that
  // local variable.
  g_object_unref(store);
  g_object_unref(folder);
}

TEST(FilesFilter, HiddenSearchAndDesktop) {
  struct Case {
    bool hidden;
    const char *folded;
    bool show_hidden, desktop;
    const char *pattern;
    bool visible;
  };
  // The hidden state comes from the flag and not from a leading dot, as "rep~" shows. On the
  // desktop hidden files stay out even when they are switched on, and a match with the pattern
  // does not bring a hidden file back. The pattern may match anywhere in the name: "ote" finds
  // "notes".
  const Case cases[] = {
      {false, "report.pdf", false, false, nullptr, true},  {true, ".profile", false, false, nullptr, false},
      {true, ".profile", true, false, nullptr, true},      {true, ".profile", true, true, nullptr, false},
      {false, "report.pdf", false, false, "rep", true},    {false, "report.pdf", false, false, "zzz", false},
      {true, "rep~", true, false, "rep", true},            {true, "rep~", false, false, "rep", false},
      {false, "notes", false, true, "ote", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(row_visible(c.hidden, c.folded, c.show_hidden, c.desktop, c.pattern), c.visible)
        << c.folded << " " << (c.pattern ? c.pattern : "-");
  // The search key is case-folded on both sides.
  GCharPtr folded_name(g_utf8_casefold("Report.PDF", -1)), folded_pattern(g_utf8_casefold("REP", -1));
  EXPECT_TRUE(row_visible(false, folded_name.get(), false, false, folded_pattern.get()));
}

class FilesDate : public ::testing::Test {
 protected:
  // Local times depend on TZ, which belongs to the whole process. The old value is copied into a
  // string because setenv() may invalidate the pointer from getenv(), and had_tz_ tells an unset
  // variable from an empty one.
  void SetUp() override {
    const char *tz = getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Makes the C library read the changed TZ again; TearDown needs the same call after putting
    // the old value back.
    tzset();
    setlocale(LC_TIME, "C");
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(FilesDate, TodayThisYearEarlierYearAndNone) {
  // The present is passed in as an argument, so the results do not depend on the clock. The first
  // case lies 15900 seconds earlier, 4 hours and 25 minutes, which gives 08:05 on the same day.
  // Zero and negative times give an empty text.
  const time_t now = 1718454600;  // 2024-06-15 12:30:00 UTC
  struct Case {
    gint64 t;
    const char *text;
  };
  const Case cases[] = {
      {1718438700, "08:05"},          // today
      {1717243200, "1 Jun, 12:00"},   // this year, day padded with a blank then trimmed
      {1705320000, "15 Jan, 12:00"},  // this year
      {1686830400, "15 Jun 2023"},    // same day of an earlier year
      {0, ""},
      {-5, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(date_text_at(c.t, now), c.text) << c.t;
}

TEST(FilesStatus, TextsByCountSelectionAndFolders) {
  struct Case {
    StatusCounts c;
    const char *text;
  };
  // Loading hides the count. A size is added only when the selection holds no folder: two items
  // with 3000 bytes and a folder among them show no size. Sizes use decimal units, so 6000 bytes
  // read as 6.0 kB.
  const Case cases[] = {
      {{true, 5, 0, false, "", 0}, "Loading…"},
      {{false, 0, 0, false, "", 0}, "0 items"},
      {{false, 1, 0, false, "", 0}, "1 item"},
      {{false, 42, 0, false, "", 0}, "42 items"},
      {{false, 4, 1, true, "docs", 0}, "“docs” selected"},
      {{false, 4, 1, false, "a.txt", 6000}, "“a.txt” (6.0\u00a0kB)"},
      {{false, 4, 3, false, "", 6000}, "3 items selected (6.0\u00a0kB)"},
      {{false, 4, 2, true, "", 3000}, "2 items selected"},
  };
  // GLib's size formatter puts a no-break space before the unit.
  for (const Case &c : cases) EXPECT_EQ(status_text(c.c), c.text);
}

TEST(FilesStatus, EmptyLabel) {
  EXPECT_EQ(empty_text("No such file or directory", false, true, 0, false), "No such file or directory");
  EXPECT_EQ(empty_text(nullptr, false, true, 0, false), "Folder is empty");
  // The last flag marks a search: with no rows it changes the text from an empty folder to no
  // results, and with three rows, as in the next line, there is no label at all.
  EXPECT_EQ(empty_text(nullptr, false, true, 0, true), "No results");
  EXPECT_EQ(empty_text(nullptr, false, true, 3, true), "");
  EXPECT_EQ(empty_text(nullptr, true, false, 0, false), "Loading…");
  EXPECT_EQ(empty_text(nullptr, true, true, 0, false), "");  // the old rows stay while loading
}

TEST(FilesZoom, StepsClampsAndItemWidths) {
  struct Case {
    int current, step, result;
  };
  // The steps run through 32, 48, 64, 96 and 128 and stop at both ends; step 0 goes back to 64. A
  // size in between counts as the next one up: 40 acts as 48 and gives 64 or 32, and 100 acts as
  // 128 and gives 96.
  const Case cases[] = {{64, 1, 96}, {96, 1, 128}, {128, 1, 128}, {32, -1, 32}, {48, -1, 32},
                        {96, 0, 64}, {40, 1, 64},  {40, -1, 32},  {100, -1, 96}, {64, -1, 48}};
  for (const Case &c : cases) EXPECT_EQ(zoom_size(c.current, c.step), c.result) << c.current << " " << c.step;
  std::vector<int> widths;
  for (int size : {32, 48, 64, 96, 128}) widths.push_back(grid_item_width(size));
  // These widths fit the icon size plus 48, but at least 88: 32 would give 80 and is raised to 88,
  // while 64 gives 112.
  EXPECT_EQ(widths, (std::vector<int>{88, 96, 112, 144, 176}));
  EXPECT_EQ(grid_item_width(40), 88);
  // 40 in the file reads as 32, so zooming in from it gives 48.
  EXPECT_EQ(zoom_size(icon_size_round(40), 1), 48);
}

std::vector<std::string> chain_paths(const char *tip, const char *home) {
  GFile *t = g_file_new_for_path(tip), *h = g_file_new_for_path(home);
  std::vector<std::string> out;
  // Each element of the chain comes with a reference that this loop has to release once its path
  // is copied.
  for (GFile *f : path_chain(t, h)) {
    GCharPtr path(g_file_get_path(f));
    out.push_back(path.get());
    g_object_unref(f);
  }
  g_object_unref(t);
  g_object_unref(h);
  return out;
}

TEST(FilesPathBar, ChainEndsAtHomeOrRoot) {
  using V = std::vector<std::string>;
  EXPECT_EQ(chain_paths("/home/u/a/b", "/home/u"), (V{"/home/u", "/home/u/a", "/home/u/a/b"}));
  EXPECT_EQ(chain_paths("/home/u", "/home/u"), (V{"/home/u"}));
  EXPECT_EQ(chain_paths("/usr/share", "/home/u"), (V{"/", "/usr", "/usr/share"}));
  // The folder above home is not inside it, so its chain starts at the root like that of
  // /usr/share.
  EXPECT_EQ(chain_paths("/home", "/home/u"), (V{"/", "/home"}));
}

TEST(FilesPathBar, SlotsShortenLongChains) {
  // The text shows an ellipsis without its index, so the index is checked separately below.
  auto text = [](int n) {
    std::string s;
    for (PathBarSlot slot : path_bar_slots(n)) s += (slot.ellipsis ? "…" : std::to_string(slot.index)) + " ";
    return s;
  };
  EXPECT_EQ(text(1), "0 ");
  EXPECT_EQ(text(6), "0 1 2 3 4 5 ");
  EXPECT_EQ(text(7), "0 … 3 4 5 6 ");
  // With seven folders the ellipsis stands for 1 and 2 and carries the index 2, the deepest one it
  // hides. With ten it stands for 1 to 5 and carries 5. Up to six folders are shown in full.
  EXPECT_EQ(path_bar_slots(7)[1].index, 2);
  EXPECT_EQ(text(10), "0 … 6 7 8 9 ");
  EXPECT_EQ(path_bar_slots(10)[1].index, 5);
}

TEST(FilesLocation, DisplayNames) {
  GFile *home = home_folder();
  GCharPtr home_name(location_display_name(home));
  EXPECT_STREQ(home_name.get(), "Home");
  g_object_unref(home);
  struct Case {
    const char *location, *name;
  };
  // Locations no backend answers for: the trash rule, the base name of a
  // remote child, the authority of a remote root with its escapes decoded.
  const Case cases[] = {
      {"/nonexistent-ombel/deep/leaf", "/nonexistent-ombel/deep/leaf"},  // local: the parse name
      {"sftp://user@example.org:2222/", "user@example.org:2222"},
      {"sftp://ex%41mple.org/", "exAmple.org"},
      {"sftp://example.org/srv/data", "data"},
  };
  for (const Case &c : cases) {
    // A leading slash marks a local path; the other cases are URIs. In the second remote one, %41
    // is the escape for A.
    GFile *f = c.location[0] == '/' ? g_file_new_for_path(c.location) : g_file_new_for_uri(c.location);
    GCharPtr name(location_display_name(f));
    EXPECT_STREQ(name.get(), c.name) << c.location;
    g_object_unref(f);
  }
  GFile *trash = g_file_new_for_uri("trash:///");
  EXPECT_TRUE(is_trash_location(trash));
  GCharPtr trash_name(location_display_name(trash));
  EXPECT_NE(trash_name.get(), nullptr);
  g_object_unref(trash);
  GFile *plain = g_file_new_for_path("/tmp");
  EXPECT_FALSE(is_trash_location(plain));
  g_object_unref(plain);
}

TEST(FilesLocation, TypedTextResolution) {
  GFile *current = g_file_new_for_path("/srv/cur");
  struct Case {
    const char *text, *uri;
  };
  // The tilde stands for the home folder passed in, and "~docs" means a file below it, not the
  // home of a user named docs as in a shell. Text with a scheme is taken as a URI, and anything
  // relative starts from the current folder, so "../up" leaves /srv/cur for /srv/up.
  const Case cases[] = {
      {"~", "file:///home/u"},
      {"~/docs", "file:///home/u/docs"},
      {"~docs", "file:///home/u/docs"},
      {"/etc/x", "file:///etc/x"},
      {"sub/dir", "file:///srv/cur/sub/dir"},
      {"../up", "file:///srv/up"},
      {"notes.txt", "file:///srv/cur/notes.txt"},
      {"sftp://host/path", "sftp://host/path"},
  };
  for (const Case &c : cases) {
    GFile *f = location_entry_resolve(c.text, current, "/home/u");
    GCharPtr uri(g_file_get_uri(f));
    EXPECT_STREQ(uri.get(), c.uri) << c.text;
    g_object_unref(f);
  }
  g_object_unref(current);
}

}  // namespace
