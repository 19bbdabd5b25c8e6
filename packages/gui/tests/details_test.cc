// The details and history pages in-process under an Xvfb display, over a
// package table the test builds, a fixture database and fakes of zem-ls and
// zem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_support.h"
#include "history.h"
#include "info-pages.h"
#include "manager-text.h"
#include "support.h"
#include "text_view.h"

namespace {

// Drives the details and history pages with real widgets while the package data and tool output
// stay under the test's control. The fixture points the tool and database paths at temporary
// directories, and a test writes the answers there before it shows a page or asks for a reload.
// History arrives asynchronously, so tests run the main loop until the page reaches a state, then
// read its labels and rows; the recorded tool calls show how often it asked. Both fixtures put the
// page in one window, whose destruction also takes the page down.
const char update_rows[] = "upgradable\tup\t1.0\t2.0\tnew-version\t4M\n";

// Each test gets fresh fakes and a fresh database directory. TearDown runs before the members are
// destroyed, so the widgets are gone before the directories they read from.
class InfoPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    backend_.fakes().add_script("zem", slurp_file(fake_path("zem")));
    zem_paths().zem_tool = backend_.fakes().dir() + "/zem";
    zem_paths().database = db_dir_.path();
    // Only foo has all the fields. The line for ftpsite stops after its web site, and sized has no
    // line at all, which lets the tests see how missing details are shown.
    db_dir_.write("packages.info",
                  "foo\tx\tx\tx\thttps://foo.example/\tnet tools\t12M 40M\tlibc zlib\tskipped\tfoo-bin\n"
                  "ftpsite\tx\tx\tx\tftp://files.example/\n");
    // The unpacked size of sized comes from this receipt, so its page can say 40M on disk without
    // a download size.
    db_dir_.write("installed/sized/receipt", "EXTRACTED=40M\n");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 700);
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped the test, and then no window was made.
    if (window_) gtk_widget_destroy(window_);
  }
  // What the fake zem answers for a form ("activity", "history-NAME").
  void history(const std::string &form, const std::string &out, int status = 0) {
    write_file(backend_.fakes().dir() + "/" + form + ".out", out);
    // The status is written on each call, so a failure set earlier does not carry over to a later
    // answer.
    write_file(backend_.fakes().dir() + "/" + form + ".status", std::to_string(status));
  }
  // The window takes ownership of the page's widget and holds one child, so a test calls this
  // once. A failed ASSERT here leaves only this helper, not the test that called it.
  void show(GtkWidget *page) {
    gtk_container_add(GTK_CONTAINER(window_), page);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(loop_until([&] { return gtk_widget_get_mapped(window_); }));
  }
  // Joins the arguments after the program name with spaces and counts exact matches. For example,
  // the arguments history, foo, --raw and --lines=10 match "history foo --raw --lines=10", while
  // another limit does not.
  size_t calls(const std::string &tool, const std::string &args) {
    size_t n = 0;
    for (const harness::FakeCall &c : backend_.fakes().calls(tool)) {
      std::string line;
      for (size_t i = 1; i < c.argv.size(); i++) line += (i > 1 ? " " : "") + c.argv[i];
      n += line == args;
    }
    return n;
  }
  // Gives the text as displayed, with markup removed. Tests that need to see a link's markup read
  // gtk_label_get_label instead.
  static std::string text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }
  // Reads the widget's own flag, so a visible child of a hidden parent still counts as visible.
  static bool visible(GtkWidget *w) { return gtk_widget_get_visible(w); }
  // Walks down from row 0 until column 0 has no date, so the rows must follow each other without a
  // gap. The icon in column 1 is optional and shows up as "icon|" in the result; the action in
  // column 2 must be a label.
  static std::vector<std::string> grid_row_texts(GtkWidget *grid) {
    std::vector<std::string> rows;
    for (int r = 0; GtkWidget *date = gtk_grid_get_child_at(GTK_GRID(grid), 0, r); r++) {
      GtkWidget *icon = gtk_grid_get_child_at(GTK_GRID(grid), 1, r);
      GtkWidget *action = gtk_grid_get_child_at(GTK_GRID(grid), 2, r);
      rows.push_back(text(date) + "|" + (icon ? "icon|" : "") + text(action));
    }
    return rows;
  }

  FakeBackend backend_;
  harness::TempDir db_dir_{"zem-details-db"};
  // A test that destroys the window itself must set this to null, or TearDown would destroy it a
  // second time.
  GtkWidget *window_ = nullptr;
};

TEST_F(InfoPages, DetailsOfAnInstalledPackage) {
  Table t({rec("foo", "net", 1, "Foo does things"), rec("sized", "net", 1), rec("ftpsite", "net", 0),
           rec("up", "net", 1)},
          update_rows);
  backend_.answer("files-foo", "file\t/usr/bin/foo\nfile\t/usr/share/doc/foo/README\n");
  std::string lines;
  // Twelve lines, oldest first, with two odd ones: the 5th has an unknown action and the 7th a
  // name that is not valid. The unknown action keeps its row and only loses the icon; the bad name
  // drops the whole row.
  for (int i = 1; i <= 12; i++) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const char *action = i == 5 ? "Frobbed" : "Installed";
    const char *name = i == 7 ? "-bad" : "foo";
    lines += "2026-12-" + n + "\t10:00\t" + action + "\t" + name + "\n";
  }
  history("history-foo", lines);
  DetailsPage *page = details_page_new(nullptr, nullptr);
  show(details_page_widget(page));
  details_page_show(page, &t.db, "foo");
  EXPECT_EQ(text(page->title), "foo");
  EXPECT_EQ(text(page->status_badge), "Installed");
  EXPECT_TRUE(visible(page->status_badge));
  EXPECT_EQ(text(page->values[DETAILS_SIZE]), "12M to download, 40M on disk");
  EXPECT_EQ(text(page->values[DETAILS_DEPENDS]), "libc zlib");
  EXPECT_EQ(text(page->values[DETAILS_PROVIDES]), "foo-bin");
  EXPECT_EQ(text(page->values[DETAILS_TAGS]), "net tools");
  // The raw label is compared because the displayed text would not show whether the address is a
  // link.
  EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(page->values[DETAILS_WEB_SITE])),
               "<a href=\"https://foo.example/\">https://foo.example/</a>");
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->action_button))), "Remove");

  // History: the ten newest valid lines, newest first.
  ASSERT_TRUE(loop_until([&] { return visible(page->history_box); }));
  std::vector<std::string> rows = grid_row_texts(page->history_grid);
  // The answer holds eleven valid lines, more than the ten asked for, so the page must stop by
  // itself. Days 12 to 8 fill rows 0 to 4, day 6 follows in row 5 because the 7th is dropped, and
  // row 9 is day 2; day 1 no longer fits.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "2026-12-12  10:00|icon|Installed");
  EXPECT_EQ(rows[5], "2026-12-06  10:00|icon|Installed") << "the invalid line of the 7th is left out";
  EXPECT_EQ(rows[6], "2026-12-05  10:00|Frobbed");
  EXPECT_EQ(rows[9], "2026-12-02  10:00|icon|Installed");
  EXPECT_EQ(calls("zem", "history foo --raw --lines=10"), 1u);

  // Installed files, loaded on opening; the same package shown again keeps
  // the expander open and reads the list again.
  EXPECT_EQ(calls("zem-ls", "foo --raw"), 0u);
  // Opening the expander reads the list at once, so the text can be checked without running the
  // loop. This is the first call, and showing foo again with the expander open makes the second.
  gtk_expander_set_expanded(GTK_EXPANDER(page->files_expander), TRUE);
  EXPECT_EQ(text_view_text(page->files_view), "/usr/bin/foo\n/usr/share/doc/foo/README\n");
  save_window_shot(window_, "details");
  details_page_show(page, &t.db, "foo");
  EXPECT_TRUE(gtk_expander_get_expanded(GTK_EXPANDER(page->files_expander)));
  EXPECT_EQ(calls("zem-ls", "foo --raw"), 2u);
  EXPECT_EQ(text_view_text(page->files_view), "/usr/bin/foo\n/usr/share/doc/foo/README\n");

  // Another package closes the expander.
  details_page_show(page, &t.db, "sized");
  EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(page->files_expander)));
  EXPECT_EQ(text(page->values[DETAILS_SIZE]), "40M on disk");
  EXPECT_FALSE(visible(page->values[DETAILS_WEB_SITE]));
  EXPECT_FALSE(visible(page->history_box)) << "another package hides the last one's history";
  // The empty answer can still be set here because the closed expander has not asked for the files
  // yet.
  backend_.answer("files-sized", "");
  gtk_expander_set_expanded(GTK_EXPANDER(page->files_expander), TRUE);
  EXPECT_EQ(text_view_text(page->files_view), "(no file list)");

  // The update line for this package turns the badge into the new version and the button into
  // Upgrade.
  details_page_show(page, &t.db, "up");
  EXPECT_EQ(text(page->status_badge), "Update to 2.0");
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->action_button))), "Upgrade");
}

TEST_F(InfoPages, NotInstalledPlainSiteAndBlockControls) {
  Table t({rec("ftpsite", "net", 0), rec("foo", "net", 1)});
  DetailsPage *page = details_page_new(nullptr, nullptr);
  std::vector<std::string> blocks;
  // The callback gets the state the user asks for, not the current one: TRUE is a request to
  // block.
  details_page_set_block_callback(
      page,
      [](const char *name, gboolean block, gpointer data) {
        static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) +
                                                                 (block ? " block" : " unblock"));
      },
      &blocks);
  show(details_page_widget(page));
  details_page_show(page, &t.db, "ftpsite");
  // A blocked state for a package that is not installed must not bring up the block controls.
  details_page_set_blocked(page, 1);
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->action_button))), "Install");
  EXPECT_FALSE(visible(page->block_button));
  EXPECT_FALSE(visible(page->blocked_badge));
  EXPECT_FALSE(visible(page->files_expander));
  EXPECT_FALSE(visible(page->status_badge));
  // An ftp address stays plain text; only the https one above became a link.
  EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(page->values[DETAILS_WEB_SITE])), "ftp://files.example/");

  details_page_show(page, &t.db, "foo");
  // gtk_button_clicked emits the signal even on a hidden button, so the handler itself has to
  // ignore the click. It also shows that the state set for ftpsite did not carry over to foo.
  gtk_button_clicked(GTK_BUTTON(page->block_button));
  EXPECT_TRUE(blocks.empty()) << "nothing while the state is unknown";
  EXPECT_FALSE(visible(page->block_button));
  details_page_set_blocked(page, 1);
  EXPECT_TRUE(visible(page->blocked_badge));
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->block_button))), "Unblock upgrades");
  // The page only reports the request. The test then passes in the new state, as the owner of the
  // page would, and the button offers the opposite action, so the next click asks to block.
  gtk_button_clicked(GTK_BUTTON(page->block_button));
  details_page_set_blocked(page, 0);
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->block_button))), "Block upgrades");
  gtk_button_clicked(GTK_BUTTON(page->block_button));
  EXPECT_EQ(blocks, (std::vector<std::string>{"foo unblock", "foo block"}));
}

TEST_F(InfoPages, MarkButtonFollowsTheCart) {
  Table t({rec("up", "net", 1), rec("foo", "net", 0)}, update_rows);
  Cart *cart = cart_new(nullptr, nullptr);
  DetailsPage *page = details_page_new(nullptr, nullptr);
  // The page hands mark requests to this callback, which stores them in the same cart the page
  // reads from.
  details_page_attach_cart(
      page, cart,
      [](const char *name, int32_t mark, gpointer data) {
        cart_set_mark(static_cast<Cart *>(data), name, mark);
      },
      cart);
  show(details_page_widget(page));
  details_page_show(page, &t.db, "foo");
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->mark_button))), "Mark to install");
  // Changing the active state emits the toggled signal, so this acts like a click and reaches the
  // cart through the callback.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(page->mark_button), TRUE);
  EXPECT_EQ(cart_get_mark(cart, "foo"), MARK_INSTALL);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(page->mark_button), FALSE);
  EXPECT_EQ(cart_get_mark(cart, "foo"), MARK_NONE);
  // A package marked to upgrade shows that mark whatever its kind offers.
  cart_set_mark(cart, "up", MARK_UPGRADE);
  details_page_show(page, &t.db, "up");
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(page->mark_button))), "Mark to upgrade");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(page->mark_button)));
  // The page still points to the cart, so it has to go before the cart is freed.
  gtk_widget_destroy(window_);
  window_ = nullptr;
  cart_free(cart);
}

// A late answer for an earlier package is dropped; a page destroyed while
// its history loads frees itself when the answer comes.
TEST_F(InfoPages, LateHistoryAnswers) {
  Table t({rec("foo", "net", 1), rec("sized", "net", 1)});
  history("history-foo", "d\tt\tInstalled\tfoo\n");
  history("history-sized", "");
  // This file makes the fake hold back foo's answer until history-foo.go appears, so the test
  // decides which answer comes last.
  write_file(backend_.fakes().dir() + "/history-foo.wait", "");
  DetailsPage *page = details_page_new(nullptr, nullptr);
  show(details_page_widget(page));
  details_page_show(page, &t.db, "foo");
  details_page_show(page, &t.db, "sized");
  // The request for sized must have been made before foo's answer is let through, or the answer
  // would not be late.
  ASSERT_TRUE(loop_until([&] { return calls("zem", "history sized --raw --lines=10") == 1; }));
  write_file(backend_.fakes().dir() + "/history-foo.go", "");
  // history_out counts the answers still due, so 0 means foo's has arrived too. The history of
  // sized is empty, so any visible row could only have come from foo.
  ASSERT_TRUE(loop_until([&] { return page->history_out == 0; }));
  EXPECT_FALSE(visible(page->history_box)) << "foo's answer came after sized was shown";
  EXPECT_TRUE(grid_row_texts(page->history_grid).empty());

  // Without the go file the next request for foo waits again.
  unlink((backend_.fakes().dir() + "/history-foo.go").c_str());
  details_page_show(page, &t.db, "foo");
  // Two calls for foo, one from each time it was shown, prove that the second request is running
  // before the window goes.
  ASSERT_TRUE(loop_until([&] { return calls("zem", "history foo --raw --lines=10") == 2; }));
  gtk_widget_destroy(window_);  // the answer is still out: it frees the page
  window_ = nullptr;
  write_file(backend_.fakes().dir() + "/history-foo.go", "");
  // A load started after that answer was written ends after it; under the
  // sanitizers a page left behind or freed twice fails the run.
  bool later = false;
  history_load_async(
      "sized", 1, [](GPtrArray *, gpointer data) { *static_cast<bool *>(data) = true; }, &later);
  ASSERT_TRUE(loop_until([&] { return later; }));
}

// Adds helpers that read the history page's list store directly, on top of the same window and
// fakes.
class HistoryPages : public InfoPages {
 protected:
  // Lines run from oldest to newest, with the line number in place of the time. With 200 lines the
  // newest is 199, which is what the first row must show.
  static std::string lines(int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "2026-01-01\t" + std::to_string(i) + "\tInstalled\tfoo\n";
    return out;
  }
  static int rows(HistoryPage *p) {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(p->store), nullptr);
  }
  // The model returns a copy of the string that the caller must free. An empty store leaves the
  // pointer null, which gives an empty string, and g_free accepts null.
  static std::string first_date(HistoryPage *p) {
    GtkTreeIter it;
    char *s = nullptr;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(p->store), &it))
      gtk_tree_model_get(GTK_TREE_MODEL(p->store), &it, HISTORY_COL_DATE, &s, -1);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
};

TEST_F(HistoryPages, FooterShowAllAndOpening) {
  // Exactly as many lines as the page asks for, so older operations may exist and the footer
  // appears. The next test uses 199, one short of the limit, and gets no footer.
  history("activity", lines(200));
  std::vector<std::string> opened;
  HistoryPage *page = history_page_new(
      [](const char *name, gpointer data) { static_cast<std::vector<std::string> *>(data)->push_back(name); },
      &opened);
  show(history_page_widget(page));
  EXPECT_EQ(text(page->empty_label), "Loading…");
  history_page_reload(page);
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_EQ(rows(page), 200);
  EXPECT_EQ(first_date(page), "2026-01-01  199");
  EXPECT_TRUE(visible(page->footer));
  EXPECT_EQ(text(page->footer_label), "Showing the last 200 operations.");
  save_window_shot(window_, "history");
  // Not stale: shown again, nothing loads.
  history_page_reload(page);
  EXPECT_FALSE(page->loading);

  // The new answer has to be in place before the click, since that starts the load. Show all asks
  // with --lines=0, gets 300 rows and hides the footer for good, even after a later reload.
  history("activity", lines(300));
  gtk_button_clicked(GTK_BUTTON(page->show_all));
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_EQ(rows(page), 300);
  EXPECT_FALSE(visible(page->footer));
  EXPECT_EQ(calls("zem", "activity --raw --lines=0"), 1u);
  history_page_mark_stale(page);
  history_page_reload(page);
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_FALSE(visible(page->footer)) << "the footer never comes back";

  // Focus succeeds only when there are rows to go to; the next test sees it fail on an empty
  // history.
  EXPECT_TRUE(history_page_focus(page));
  // Activating a row passes its package name to the callback given to history_page_new.
  gtk_tree_view_row_activated(GTK_TREE_VIEW(page->view), gtk_tree_path_new_first(),
                              gtk_tree_view_get_column(GTK_TREE_VIEW(page->view), 3));
  EXPECT_EQ(opened, std::vector<std::string>{"foo"});
}

TEST_F(HistoryPages, ShortEmptyAndFailedAnswers) {
  history("activity", lines(199));
  HistoryPage *page = history_page_new(nullptr, nullptr);
  show(history_page_widget(page));
  history_page_reload(page);
  // Requests during a load collapse into one more load.
  history_page_mark_stale(page);
  history_page_reload(page);
  history_page_mark_stale(page);
  history_page_reload(page);
  // Loading must stay set until the follow-up load has ended as well. The first load and one more
  // for both later requests make 2 calls, not 3.
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_EQ(calls("zem", "activity --raw --lines=200"), 2u);
  EXPECT_EQ(rows(page), 199);
  EXPECT_FALSE(visible(page->footer));

  history("activity", "");
  history_page_mark_stale(page);
  history_page_reload(page);
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_EQ(text(page->empty_label), "No operation recorded yet.");
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(page->stack)), "empty");
  EXPECT_FALSE(history_page_focus(page));

  // Three good lines come with a failing status, and the status wins: the page shows the message
  // instead of the rows.
  history("activity", lines(3), 1);
  history_page_mark_stale(page);
  history_page_reload(page);
  ASSERT_TRUE(loop_until([&] { return !page->loading; }));
  EXPECT_EQ(text(page->empty_label), "The history is not available (it needs a newer zem).");
}

}  // namespace
