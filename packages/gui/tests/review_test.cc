// "Apply these changes?" in-process, run modally and answered from a timeout,
// over fakes of zem-add and zem-rm and a packages.info fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gtk_support.h"
#include "review-dialog.h"
#include "support.h"
#include "text-cut.h"

namespace {

struct Row {
  int kind;
  std::string name, detail, names_detail, size;
  bool ticked, tickable;
  bool error_colour;
};

class ReviewDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    zem_paths().add_tool = fakes_.dir() + "/zem-add";
    zem_paths().remove_tool = fakes_.dir() + "/zem-rm";
    zem_paths().database = db_dir_.path();
    cart_ = cart_new(nullptr, nullptr);
    pkgdb_init(&db_);
  }
  void TearDown() override {
    cart_free(cart_);
    pkgdb_reset(&db_);
  }
  void answer(const std::string &tool, const std::string &lines) {
    fakes_.add_script(tool, "cat \"$dir/" + tool + ".lines\"\n");
    write_file(fakes_.dir() + "/" + tool + ".lines", lines);
  }
  void updates(const char *check) { pkgdb_set_updates(&db_, update_check_parse(check, strlen(check))); }

  // Runs the dialog; once the dry run has answered (or at once without one),
  // check runs and returns the response to give (none: it gave one itself).
  bool run(const std::function<int(ReviewDialog *)> &check) {
    check_ = check;
    guint id = g_timeout_add(20, on_tick, this);
    bool applied = review_dialog_run(nullptr, cart_, &db_);
    g_source_remove(id);
    EXPECT_TRUE(checked_) << "the dialog was never checked";
    return applied;
  }
  static gboolean on_tick(gpointer data) {
    auto *t = static_cast<ReviewDialogTest *>(data);
    ReviewDialog *d = review_dialog_current();
    if (!d || d->pending || t->checked_ || !gtk_widget_get_mapped(d->dialog)) return G_SOURCE_CONTINUE;
    t->checked_ = true;
    int response = t->check_(d);
    if (response != GTK_RESPONSE_NONE) gtk_dialog_response(GTK_DIALOG(d->dialog), response);
    return G_SOURCE_CONTINUE;
  }

  static std::vector<Row> rows(ReviewDialog *d) {
    std::vector<Row> out;
    GtkTreeModel *m = GTK_TREE_MODEL(d->store);
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      Row r;
      char *name, *detail, *names, *size;
      gboolean ticked, tickable;
      PangoAttrList *attrs;
      gtk_tree_model_get(m, &it, RCOL_KIND, &r.kind, RCOL_NAME, &name, RCOL_DETAIL, &detail, RCOL_NAMES_DETAIL,
                         &names, RCOL_SIZE_TEXT, &size, RCOL_TICKED, &ticked, RCOL_TICKABLE, &tickable,
                         RCOL_DETAIL_ATTRS, &attrs, -1);
      r.name = name ? name : "";
      r.detail = detail ? detail : "";
      r.names_detail = names ? names : "";
      g_free(names);
      r.size = size ? size : "";
      r.ticked = ticked;
      r.tickable = tickable;
      r.error_colour = attrs && pango_attr_list_equal(attrs, d->error);
      if (attrs) pango_attr_list_unref(attrs);
      g_free(name);
      g_free(detail);
      g_free(size);
      out.push_back(r);
    }
    return out;
  }
  static const Row *row(const std::vector<Row> &rows, const std::string &name) {
    for (const Row &r : rows)
      if (r.name == name) return &r;
    return nullptr;
  }
  static bool toggle(ReviewDialog *d, const std::string &name) {
    GtkTreeModel *m = GTK_TREE_MODEL(d->store);
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      char *n;
      gtk_tree_model_get(m, &it, RCOL_NAME, &n, -1);
      bool found = name == n;
      g_free(n);
      if (found) {
        review_dialog_toggle_row(d, &it);
        return true;
      }
    }
    return false;
  }
  static std::string text(GtkWidget *label) {
    return gtk_widget_get_visible(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
  }

  PathsGuard guard_;
  harness::FakeCommands fakes_;
  harness::TempDir db_dir_;
  Cart *cart_ = nullptr;
  PackageDb db_;
  std::function<int(ReviewDialog *)> check_;
  bool checked_ = false;
};

TEST_F(ReviewDialogTest, RowsOfEveryKind) {
  answer("zem-add",
         "{\"package\":\"have\",\"action\":\"already-installed\",\"deps_to_install\":[]}\n"
         "{\"package\":\"new\",\"action\":\"install\",\"deps_to_install\":[\"new\",\"liba\",\"libb\"]}\n");
  answer("zem-rm",
         "{\"package\":\"sys\",\"reverse_deps\":[],\"essential\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"]}\n"
         "{\"package\":\"old\",\"reverse_deps\":[\"old-data\"],\"freed_size_bytes\":2097152}\n");
  db_dir_.write("packages.info", "new\t1\t2\t3\t4\t5\t1M\nliba\t1\t2\t3\t4\t5\t512K\nlibb\t1\t2\t3\t4\t5\t512K\n");
  updates("upgradable\tup\t1.0\t2.0\tnew-version\t1M\t3M\nupgradable\tre\t1.0\t1.0\tnew-build\t1M\t1K\n");
  for (const char *n : {"have", "new"}) cart_set_mark(cart_, n, 1);
  for (const char *n : {"sys", "old"}) cart_set_mark(cart_, n, 2);
  for (const char *n : {"up", "re"}) cart_set_mark(cart_, n, 3);
  bool applied = run([&](ReviewDialog *d) {
    std::vector<Row> r = rows(d);
    std::vector<std::string> order;
    for (const Row &x : r) order.push_back(x.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Remove (1)", "sys", "old", "Upgrade (2)", "up", "re", "Install (1)",
                                               "have", "new"}));
    const Row *have = row(r, "have");
    EXPECT_EQ(have->detail, "already installed");
    EXPECT_FALSE(have->ticked);
    EXPECT_FALSE(have->tickable);
    const Row *sys = row(r, "sys");
    EXPECT_EQ(sys->names_detail, "cannot be removed: needed by the system (a, b, c, d … and 2 more)");
    EXPECT_EQ(sys->detail, "cannot be removed (essential)") << "the long text does not fit";
    EXPECT_TRUE(sys->error_colour);
    EXPECT_FALSE(sys->ticked);
    EXPECT_EQ(row(r, "old")->detail, "also removes: old-data");
    EXPECT_EQ(row(r, "old")->size, "frees 2.0M");
    EXPECT_EQ(row(r, "new")->detail, "+ liba libb");
    EXPECT_EQ(row(r, "new")->size, "2.0M");
    EXPECT_EQ(row(r, "up")->detail, "1.0 → 2.0");
    EXPECT_EQ(row(r, "up")->size, "3M");
    EXPECT_EQ(row(r, "re")->detail, "1.0 (rebuild)");
    EXPECT_EQ(text(d->sizes), "Download: 5.0M · Freed: 2.0M") << "installs and upgrades together";
    EXPECT_EQ(cart_get_mark(cart_, "have"), 0) << "gone from the cart at once";
    EXPECT_EQ(cart_get_mark(cart_, "sys"), 0);
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(d->apply), "destructive-action"));
    save_window_shot(d->dialog, "review-rows");
    return GTK_RESPONSE_CANCEL;
  });
  EXPECT_FALSE(applied);
  EXPECT_EQ(cart_get_mark(cart_, "have"), 0) << "also after Cancel";
  EXPECT_EQ(cart_get_mark(cart_, "new"), 1);
  auto calls = fakes_.calls("zem-add");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-add", "--dorsa", "have", "new"}));
}

TEST_F(ReviewDialogTest, SizesFollowTheTicks) {
  answer("zem-add",
         "{\"package\":\"a\",\"deps_to_install\":[\"a\"]}\n{\"package\":\"b\",\"deps_to_install\":[\"b\"]}\n"
         "{\"package\":\"c\",\"deps_to_install\":[\"c\"]}\n");
  answer("zem-rm",
         "{\"package\":\"x\",\"reverse_deps\":[\"shared\"],\"freed_size_bytes\":1024}\n"
         "{\"package\":\"y\",\"reverse_deps\":[\"shared\"],\"freed_size_bytes\":2048}\n");
  db_dir_.write("packages.info", "a\t1\t2\t3\t4\t5\t1K\nb\t1\t2\t3\t4\t5\t2K\nc\t1\t2\t3\t4\t5\t4K\n");
  for (const char *n : {"a", "b", "c"}) cart_set_mark(cart_, n, 1);
  for (const char *n : {"x", "y"}) cart_set_mark(cart_, n, 2);
  run([&](ReviewDialog *d) {
    EXPECT_EQ(text(d->sizes), "Download: 7.0K") << "overlapping removals free an unknown size";
    EXPECT_TRUE(toggle(d, "c"));
    EXPECT_EQ(text(d->sizes), "Download: up to 3.0K");
    EXPECT_EQ(cart_get_mark(cart_, "c"), 0);
    EXPECT_TRUE(toggle(d, "x"));
    EXPECT_EQ(text(d->sizes), "Download: up to 3.0K · Freed: 2.0K");
    EXPECT_EQ(text(d->note), "");
    EXPECT_TRUE(toggle(d, "c"));
    EXPECT_EQ(cart_get_mark(cart_, "c"), 1) << "ticking marks again";
    return GTK_RESPONSE_CANCEL;
  });
}

TEST_F(ReviewDialogTest, UpgradesOnlyRunNoTool) {
  updates("upgradable\tup\t1.0\t2.0\tnew-version\t1M\t3M\nupgradable\tup2\t1.0\t2.0\tnew-version\t1M\t1M\n");
  for (const char *n : {"up", "up2"}) cart_set_mark(cart_, n, 3);
  bool applied = run([&](ReviewDialog *d) {
    EXPECT_FALSE(gtk_widget_get_visible(d->spinner));
    EXPECT_EQ(text(d->status), "");
    EXPECT_EQ(text(d->sizes), "Download: 4.0M");
    // Down and Up jump over the header; Space unticks; Return takes the default.
    GtkTreeView *tv = GTK_TREE_VIEW(d->view);
    GtkTreePath *path = nullptr;
    auto cursor = [&] {
      gtk_tree_view_get_cursor(tv, &path, nullptr);
      int i = path ? gtk_tree_path_get_indices(path)[0] : -1;
      if (path) gtk_tree_path_free(path);
      return i;
    };
    auto key = [&](guint keyval) {
      GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
      ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(d->view)));
      ev->key.keyval = keyval;
      gboolean handled = FALSE;
      g_signal_emit_by_name(d->view, "key-press-event", ev, &handled);
      gdk_event_free(ev);
      return handled;
    };
    EXPECT_EQ(cursor(), 1);
    EXPECT_TRUE(key(GDK_KEY_Up));
    EXPECT_EQ(cursor(), 1) << "the header is jumped over";
    EXPECT_TRUE(key(GDK_KEY_Down));
    EXPECT_EQ(cursor(), 2);
    EXPECT_TRUE(key(GDK_KEY_space));
    EXPECT_EQ(text(d->sizes), "Download: 3.0M");
    EXPECT_EQ(cart_get_mark(cart_, "up2"), 0);
    EXPECT_TRUE(key(GDK_KEY_space));
    key(GDK_KEY_Return);
    return GTK_RESPONSE_NONE;  // Return has answered already
  });
  EXPECT_TRUE(applied) << "Return activates Apply without removals";
  EXPECT_TRUE(fakes_.all_calls().empty());
}

}  // namespace
