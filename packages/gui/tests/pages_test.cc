// Browse, Installed and Updates in-process under an Xvfb display, over a
// package table that the test builds, with a cart attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtk_support.h"
#include "list-pages.h"
#include "manager-text.h"
#include "support.h"
#include "text-cut.h"

namespace {

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    cart_ = cart_new(
        [](gpointer data) {
          auto *t = static_cast<Pages *>(data);
          for (BrowsePage *p : {t->browse_, t->installed_})
            if (p) browse_page_refresh_ticks(p);
          if (t->updates_) updates_page_refresh_ticks(t->updates_);
          cart_bar_update(t->bar_, cart_count(t->cart_, 1), cart_count(t->cart_, 2), cart_count(t->cart_, 3),
                          TRUE, TRUE);
        },
        this);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 500);
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(outer), box_, TRUE, TRUE, 0);
    bar_ = cart_bar_new(nullptr, nullptr, nullptr);
    gtk_box_pack_start(GTK_BOX(outer), cart_bar_widget(bar_), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), outer);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    cart_bar_free(bar_);
    cart_free(cart_);
  }

  static void on_open(const char *name, gpointer data) {
    static_cast<Pages *>(data)->opened_.push_back(name);
  }
  static void on_mark(const char *name, int32_t mark, gpointer data) {
    cart_set_mark(static_cast<Pages *>(data)->cart_, name, mark);
  }

  BrowsePage *add_browse(int32_t mode, int32_t options, int32_t kind) {
    BrowsePage *p = browse_page_new(mode, options, on_open, nullptr, this);
    gtk_box_pack_start(GTK_BOX(box_), browse_page_widget(p), TRUE, TRUE, 0);
    if (kind) browse_page_attach_cart(p, cart_, kind, on_mark, this);
    return p;
  }
  void show() {
    gtk_widget_show_all(window_);
    ASSERT_TRUE(loop_until([&] { return gtk_widget_get_mapped(window_); }));
  }

  static GtkTreeView *view_of(BrowsePage *p) { return GTK_TREE_VIEW(p->list->view); }
  static std::vector<std::string> rows(GtkTreeView *view, int column = COL_NAME) {
    std::vector<std::string> out;
    GtkTreeModel *m = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    for (bool ok = m && gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      char *s;
      gtk_tree_model_get(m, &it, column, &s, -1);
      out.push_back(s ? s : "");
      g_free(s);
    }
    return out;
  }
  static std::string cursor(GtkTreeView *view, int column = COL_NAME) {
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (!path) return "";
    GtkTreeIter it;
    char *s = nullptr;
    GtkTreeModel *m = gtk_tree_view_get_model(view);
    if (gtk_tree_model_get_iter(m, &it, path)) gtk_tree_model_get(m, &it, column, &s, -1);
    gtk_tree_path_free(path);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
  static void set_cursor(GtkTreeView *view, int row) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_path_free(path);
  }
  static bool key(GtkTreeView *view, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    return send_key(GTK_WIDGET(view), keyval, state);
  }
  // A real click (through the X server) in the middle of a cell.
  void click(GtkTreeView *view, int row, GtkTreeViewColumn *column) {
    GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle r;
    gtk_tree_view_get_cell_area(view, path, column, &r);
    gtk_tree_path_free(path);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
    harness::xdotool(*gtk_test_display(), {"mousemove", std::to_string(x + r.x + r.width / 2),
                                           std::to_string(y + r.y + r.height / 2), "click", "1"});
  }

  Cart *cart_ = nullptr;
  CartBar *bar_ = nullptr;
  GtkWidget *window_ = nullptr;
  GtkWidget *box_ = nullptr;
  BrowsePage *browse_ = nullptr, *installed_ = nullptr;
  UpdatesPage *updates_ = nullptr;
  std::vector<std::string> opened_;
};

TEST_F(Pages, KeysMarkAndOpen) {
  Table t({rec("aa", "net", 0), rec("bb", "net", 1), rec("cc", "net", 0)});
  browse_ = add_browse(BROWSE_ALL, 1 | 2, MARK_INSTALL);
  browse_page_set_db(browse_, &t.db);
  show();
  GtkTreeView *view = view_of(browse_);
  EXPECT_TRUE(key(view, GDK_KEY_space)) << "Space is taken even without a cursor row";
  EXPECT_EQ(cart_count(cart_, 0), 0);
  set_cursor(view, 0);
  EXPECT_TRUE(key(view, GDK_KEY_space));
  EXPECT_EQ(cart_get_mark(cart_, "aa"), 1);
  EXPECT_EQ(cursor(view), "bb");
  EXPECT_TRUE(key(view, GDK_KEY_KP_Space)) << "an installed package cannot be marked to install";
  EXPECT_EQ(cart_get_mark(cart_, "bb"), 0);
  EXPECT_EQ(cursor(view), "cc");
  EXPECT_TRUE(key(view, GDK_KEY_space));
  EXPECT_EQ(cart_get_mark(cart_, "cc"), 1);
  EXPECT_EQ(cursor(view), "cc") << "the last row keeps the cursor";
  EXPECT_TRUE(key(view, GDK_KEY_space));
  EXPECT_EQ(cart_get_mark(cart_, "cc"), 0) << "Space again clears the mark";
  EXPECT_FALSE(key(view, GDK_KEY_space, GDK_CONTROL_MASK));
  EXPECT_EQ(cart_get_mark(cart_, "cc"), 0);
  for (guint k : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_ISO_Enter}) EXPECT_TRUE(key(view, k));
  EXPECT_EQ(opened_, (std::vector<std::string>{"cc", "cc", "cc"}));
  EXPECT_EQ(cart_get_mark(cart_, "cc"), 0) << "Return opens and never marks";
  EXPECT_FALSE(key(view, GDK_KEY_a));
}

TEST_F(Pages, ClickOnTheTickMarksElsewhereOpens) {
  Table t({rec("aa", "net", 0), rec("bb", "net", 0)});
  browse_ = add_browse(BROWSE_ALL, 1 | 2, MARK_INSTALL);
  browse_page_set_db(browse_, &t.db);
  show();
  GtkTreeView *view = view_of(browse_);
  click(view, 1, browse_->list->tick->column);
  ASSERT_TRUE(loop_until([&] { return cart_get_mark(cart_, "bb") == 1; }));
  EXPECT_TRUE(opened_.empty());
  click(view, 0, gtk_tree_view_get_column(view, 4));
  ASSERT_TRUE(loop_until([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{"aa"});
  EXPECT_EQ(cart_get_mark(cart_, "aa"), 0);
}

TEST_F(Pages, MarkedRowsAreTinted) {
  Table t({rec("aa", "net", 0), rec("bb", "net", 1), rec("cc", "net", 0), rec("dd", "net", 1)});
  browse_ = add_browse(BROWSE_ALL, 1 | 2, MARK_INSTALL);
  installed_ = add_browse(BROWSE_INSTALLED, 4, MARK_REMOVE);
  browse_page_set_db(browse_, &t.db);
  browse_page_set_db(installed_, &t.db);
  show();
  cart_set_mark(cart_, "aa", 1);
  cart_set_mark(cart_, "bb", 2);
  cart_set_mark(cart_, "dd", 2);
  set_cursor(view_of(installed_), 1);  // dd: marked and selected, so not tinted
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(bar_->label)), "1 to install · 2 to remove");
  EXPECT_EQ(rows(view_of(installed_)), (std::vector<std::string>{"bb", "dd"}));
  EXPECT_STREQ(tick_sign(2), "\u2212");
  // The toggle keeps its room on every row, even when the column was first
  // measured on a row that shows none (Browse's installed "bb").
  for (BrowsePage *p : {browse_, installed_}) {
    TickColumn *t = p->list->tick;
    GtkTreeModel *m = gtk_tree_view_get_model(view_of(p));
    GtkTreeIter it;
    gtk_tree_model_get_iter_first(m, &it);
    gtk_tree_view_column_cell_set_cell_data(t->column, m, &it, FALSE, FALSE);
    int x = -1, w = -1;
    gtk_tree_view_column_cell_get_position(t->column, t->toggle, &x, &w);
    EXPECT_EQ(w, 26);
    gtk_tree_view_column_cell_get_position(t->column, t->sign, &x, &w);
    EXPECT_EQ(x, 26);
  }
  save_window_shot(window_, "pages-marks");
}

// Runs the main loop until every idle call queued before this one has run.
void drain_idle_calls() {
  bool ran = false;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        *static_cast<bool *>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &ran, nullptr);
  loop_until([&] { return ran; });
}

TEST_F(Pages, ReloadKeepsSelectionAndScrollModeChangeGoesToTop) {
  std::vector<PackageRecord> records;
  for (int i = 0; i < 300; i++)
    records.push_back(rec(("pkg" + std::to_string(1000 + i)).c_str(), "net", i % 2));
  Table t(records);
  browse_ = add_browse(BROWSE_ALL, 1 | 2, MARK_INSTALL);
  browse_page_set_db(browse_, &t.db);
  show();
  ASSERT_TRUE(loop_until([&] { return browse_->list->restore_idle == 0; })) << "the first fill's restore";
  GtkTreeView *view = view_of(browse_);
  // Row 200 selected, and the list scrolled as the scrollbar does it. GTK's
  // own scroll_to_cell can be lost on a loaded machine.
  GtkTreePath *path = gtk_tree_path_new_from_indices(200, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
  gtk_tree_path_free(path);
  GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(browse_->list->scroll));
  ASSERT_TRUE(loop_until([&] {
    double page = gtk_adjustment_get_page_size(adj);
    return page > 0 && gtk_adjustment_get_upper(adj) > 2 * page;
  })) << "the list is laid out";
  gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) / 2);
  double before = gtk_adjustment_get_value(adj);
  ASSERT_GT(before, 0);
  records.push_back(rec("pkg0999", "net", 0));  // one more row, before the others
  Table reloaded(records);
  browse_page_set_db(browse_, &reloaded.db);
  // A second reload before the restore ran keeps the value saved first.
  browse_page_set_db(browse_, &reloaded.db);
  EXPECT_EQ(cursor(view), "pkg1200");
  GtkTreeModel *model = nullptr;
  GtkTreeIter it;
  ASSERT_TRUE(gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &it));
  char *selected = nullptr;
  gtk_tree_model_get(model, &it, COL_NAME, &selected, -1);
  EXPECT_STREQ(selected, "pkg1200");
  g_free(selected);
  ASSERT_TRUE(loop_until([&] { return browse_->list->restore_idle == 0; }));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adj), before);

  // A change of mode, with a restore pending from a reload: the top, for good.
  browse_page_set_db(browse_, &reloaded.db);
  ASSERT_NE(browse_->list->restore_idle, 0u);
  browse_->list->mode = BROWSE_INSTALLED;
  package_list_fill(browse_->list, false);
  EXPECT_EQ(browse_page_row_count(browse_), 150);
  drain_idle_calls();
  ASSERT_TRUE(loop_until([&] { return gtk_widget_get_allocated_height(browse_->list->view) > 0; }));
  EXPECT_EQ(gtk_adjustment_get_value(adj), 0) << "the pending restore is cancelled";
  EXPECT_GT(gtk_adjustment_get_upper(adj), gtk_adjustment_get_page_size(adj)) << "the list still scrolls";
}

TEST_F(Pages, CategoriesAndTechnicalPackages) {
  Table t({rec("aa", "games", 0), rec("bb", "net", 0), rec("libzz1", "libs", 0), rec("cc", "net", 0)});
  browse_ = add_browse(BROWSE_ALL, 1 | 2, MARK_INSTALL);
  browse_page_set_db(browse_, &t.db);
  show();
  GtkComboBox *combo = GTK_COMBO_BOX(browse_->combo);
  EXPECT_EQ(rows(view_of(browse_)), (std::vector<std::string>{"aa", "bb", "cc"}));
  GtkTreeModel *entries = gtk_combo_box_get_model(combo);
  EXPECT_EQ(gtk_tree_model_iter_n_children(entries, nullptr), 3) << "All categories, games, net; no libs";
  ASSERT_TRUE(gtk_combo_box_set_active_id(combo, "games"));
  EXPECT_EQ(rows(view_of(browse_)), std::vector<std::string>{"aa"});
  browse_page_set_search(browse_, "LIBZZ1");
  EXPECT_EQ(browse_page_row_count(browse_), 0) << "still in games";
  gtk_combo_box_set_active_id(combo, "*");
  EXPECT_EQ(rows(view_of(browse_)), std::vector<std::string>{"libzz1"}) << "its exact name shows it";
  browse_page_set_search(browse_, nullptr);
  gtk_switch_set_active(GTK_SWITCH(browse_->tech_switch), TRUE);
  EXPECT_EQ(browse_page_row_count(browse_), 4);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr), 4);

  // A category gone on reload: back to all categories, no filter left.
  ASSERT_TRUE(gtk_combo_box_set_active_id(combo, "games"));
  Table without({rec("bb", "net", 0), rec("cc", "net", 0)});
  browse_page_set_db(browse_, &without.db);
  EXPECT_STREQ(gtk_combo_box_get_active_id(combo), "*");
  EXPECT_EQ(browse_page_row_count(browse_), 2);
}

TEST_F(Pages, InstalledToggleOnlyWithApplications) {
  Table plain({rec("aa", "net", 1), rec("bb", "net", 0)});
  installed_ = add_browse(BROWSE_INSTALLED, 4, MARK_REMOVE);
  show();
  browse_page_set_db(installed_, &plain.db);
  EXPECT_FALSE(gtk_widget_get_visible(installed_->toolbar));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(installed_->all_button)));
  EXPECT_EQ(rows(view_of(installed_)), std::vector<std::string>{"aa"});
  Table apps({rec("aa", "net", 1), rec("cc", "net", 1)}, nullptr, {"cc"});
  browse_page_set_db(installed_, &apps.db);
  EXPECT_TRUE(gtk_widget_get_visible(installed_->toolbar));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(installed_->apps_button), TRUE);
  EXPECT_EQ(rows(view_of(installed_)), std::vector<std::string>{"cc"});
  browse_page_set_empty_text(installed_, "No package matches your search.");
  browse_page_set_search(installed_, "zzz");
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(installed_->stack)), "empty");
  // Back to no applications: "All packages" again.
  browse_page_set_search(installed_, nullptr);
  browse_page_set_db(installed_, &plain.db);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(installed_->all_button)));
  EXPECT_EQ(browse_page_row_count(installed_), 1);
}

TEST_F(Pages, UpdatesHoldBackBlockedRows) {
  Table t({rec("aa", "net", 1, "Package aa"), rec("bb", "net", 1), rec("qux", "net", 1)},
          "upgradable\tqux\t1\t2\tblocked\t1M\n"
          "upgradable\taa\t1\t2\tnew-version\t1M\n"
          "upgradable\tbb\t1\t1\tnew-build\t1M\n");
  updates_ = updates_page_new(on_open, this);
  gtk_box_pack_start(GTK_BOX(box_), updates_page_widget(updates_), TRUE, TRUE, 0);
  updates_page_attach_cart(updates_, cart_, on_mark, this);
  updates_page_set_db(updates_, &t.db);
  show();
  GtkTreeView *view = GTK_TREE_VIEW(updates_->view);
  EXPECT_EQ(rows(view, UCOL_NAME), (std::vector<std::string>{"aa", "bb", "Held back", "qux"}));
  EXPECT_EQ(updates_page_held_count(updates_), 1);
  EXPECT_FALSE(gtk_tree_view_column_get_visible(updates_->size_column)) << "no second size text";
  GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
  GtkTreePath *header = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_selection_select_path(selection, header);
  EXPECT_FALSE(gtk_tree_selection_path_is_selected(selection, header));
  gtk_tree_view_row_activated(view, header, gtk_tree_view_get_column(view, 1));
  EXPECT_TRUE(opened_.empty()) << "the header opens nothing";
  gtk_tree_path_free(header);
  for (int row : {2, 3}) {
    set_cursor(view, row);
    key(view, GDK_KEY_space);
  }
  set_cursor(view, 0);
  key(view, GDK_KEY_space);
  EXPECT_EQ(cart_count(cart_, 0), 1) << "neither the header nor a blocked row takes a mark";
  EXPECT_EQ(cart_get_mark(cart_, "aa"), 3);
  updates_page_set_search(updates_, "QU");
  EXPECT_EQ(rows(view, UCOL_NAME), (std::vector<std::string>{"Held back", "qux"}));
  updates_page_set_search(updates_, "a");
  EXPECT_EQ(rows(view, UCOL_NAME), std::vector<std::string>{"aa"}) << "only names are searched";
  updates_page_set_search(updates_, nullptr);
  save_window_shot(window_, "pages-updates");

  Table sized({rec("aa", "net", 1)}, "upgradable\taa\t1\t2\tnew-version\t1M\t3M\n");
  updates_page_set_db(updates_, &sized.db);
  EXPECT_TRUE(gtk_tree_view_column_get_visible(updates_->size_column));
  EXPECT_EQ(rows(view, UCOL_SIZE), std::vector<std::string>{"3M"});
}

}  // namespace

namespace {

// Browse over this machine's own package lists (dpkg's, and apt's when
// downloaded), through the listing tool's stand-in.
TEST(RealPages, BrowseOverTheSystemLists) {
  if (!gtk_test_display()) GTEST_SKIP() << "no display";
  PathsGuard guard;
  harness::FakeCommands fakes;
  fakes.add_script("zem-ls", slurp_file(fake_path("zem-ls-system")));
  zem_paths().list_tool = fakes.dir() + "/zem-ls";
  PackageDb db;
  pkgdb_init(&db);
  bool done = false;
  pkgdb_load_async(
      &db, [](PackageDb *, gboolean, gpointer data) { *static_cast<bool *>(data) = true; }, &done);
  ASSERT_TRUE(loop_until([&] { return done; }, 60000));
  if (db.records.count == 0) GTEST_SKIP() << "no package lists on this machine";
  int32_t plain = 0;
  for (int32_t i = 0; i < db.records.count; i++)
    plain += !pkg_is_technical(db.records.items[i].name, db.records.items[i].category);
  BrowsePage *page = browse_page_new(BROWSE_ALL, 1 | 2, nullptr, nullptr, nullptr);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), browse_page_widget(page));
  browse_page_set_db(page, &db);
  EXPECT_EQ(browse_page_row_count(page), plain);
  GtkTreeModel *entries = gtk_combo_box_get_model(GTK_COMBO_BOX(page->combo));
  std::vector<std::string> labels;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(entries, &it); ok;
       ok = gtk_tree_model_iter_next(entries, &it)) {
    char *text;
    gtk_tree_model_get(entries, &it, 0, &text, -1);
    labels.push_back(text);
    g_free(text);
  }
  ASSERT_GT(labels.size(), 2u);
  EXPECT_EQ(labels[0], "All categories");
  for (size_t i = 2; i < labels.size(); i++)
    EXPECT_LE(g_utf8_collate(labels[i - 1].c_str(), labels[i].c_str()), 0)
        << labels[i - 1] << " / " << labels[i];
  gtk_switch_set_active(GTK_SWITCH(page->tech_switch), TRUE);
  EXPECT_EQ(browse_page_row_count(page), db.records.count);
  browse_page_set_search(page, db.records.items[0].name);
  EXPECT_GE(browse_page_row_count(page), 1);
  gtk_widget_destroy(window);
  pkgdb_reset(&db);
}

}  // namespace
