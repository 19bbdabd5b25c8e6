// The window's operations in-process: each one's command line, title, kind,
// logs, confirmation and what follows, against fakes named by the path table.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "gtk_support.h"
#include "list-pages.h"
#include "manager-text.h"
#include "review-dialog.h"
#include "support.h"

namespace {

// Runs a real manager window against fake tools that record their command lines. A test starts an
// operation through the window's functions, lets the main loop run until idle() holds, then reads
// the recorded calls, the activity bar's state and the cart. Dialogs are answered by timeouts
// armed beforehand.
class Operations : public ::testing::Test {
 protected:
  // The bus address, the path table and the fakes' data must be in place before the window is
  // made, because its first loads start at once. A skip ends SetUp early with app_ and w_ still
  // null, and TearDown still runs, which is why it checks both.
  void SetUp() override {
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    if (geteuid() != 0) GTEST_SKIP() << "the operations need the administrator";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    ZemPaths &p = zem_paths();
    p.list_tool = fakes_.dir() + "/zem-ls";
    p.upgrade_tool = fakes_.dir() + "/zem-up";
    // These fakes answer whatever they are asked with one summary line and success; a test that
    // needs other behaviour replaces them by name.
    for (const char *tool : {"zem-add", "zem-rm", "zem-mirror", "zem", "zem-doctor"}) {
      fakes_.add(tool, {"done\tsummary\t-\t1 installed\n", "", 0});
    }
    p.add_tool = fakes_.dir() + "/zem-add";
    p.remove_tool = fakes_.dir() + "/zem-rm";
    p.mirror_tool = fakes_.dir() + "/zem-mirror";
    p.zem_tool = fakes_.dir() + "/zem";
    p.doctor_tool = fakes_.dir() + "/zem-doctor";
    p.raw_install_log = logs_.path() + "/raw-install.log";
    p.raw_remove_log = logs_.path() + "/raw-remove.log";
    p.raw_up_log = logs_.path() + "/raw-up.log";
    fakes_.add_script("zem-ls", slurp_file(fake_path("zem-ls")));
    fakes_.add_script("zem-up", slurp_file(fake_path("zem-up")));
    // The rows give each package a role: foo is on the mirror but not installed, bar is installed
    // at 1.0 with 2.0 on the mirror, and baz is installed but not on the mirror.
    write_file(fakes_.dir() + "/mirror.rows", "m\tfoo\t1.0\tnet\tfalse\tFoo\nm\tbar\t2.0\tnet\tfalse\tBar\n");
    write_file(fakes_.dir() + "/installed.rows",
               "i\tbar\t1.0\tnet\ttrue\tBar\ni\tbaz\t1.0\tnet\ttrue\tBaz\n");
    // Both packages have a newer version, but baz is blocked, so the question for a full upgrade
    // counts 1 package.
    write_file(fakes_.dir() + "/check.out",
               "upgradable\tbar\t1.0\t2.0\tnew-version\t1M\nupgradable\tbaz\t1.0\t2.0\tblocked\t1M\n"
               "total_size\t-\t1M\n");
    // The window looks for --upgrade in this help text to set upgrade_option, which decides how a
    // single package is upgraded.
    write_file(fakes_.dir() + "/help.out", "  --upgrade NAME...  upgrade the named packages\n");
    app_ = gtk_application_new("org.norvane.zem.operationstest", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, nullptr));
    w_ = manager_window_new(app_, nullptr);
    // Waits for the window's first loads, so that tests start with filled lists and their calls
    // are not mixed with these.
    ASSERT_TRUE(idle());
  }
  void TearDown() override {
    // No load may still start a fake once its folder is gone.
    if (manager_window())
      loop_until([&] { return w_->pending_calls == 0 && !activity_is_running(w_->activity); });
    // A test may have let the window close itself. manager_window() is then null, and w_ must not
    // be read any more, so the check comes before each use.
    if (manager_window()) gtk_widget_destroy(manager_window()->window);
    if (app_) g_object_unref(app_);
  }

  // Waits until no load, check or operation runs.
  bool idle() {
    // Both conditions are needed: busy covers the list loads around an operation, the activity the
    // tool itself. The result is false if the time runs out, so callers assert it.
    return loop_until([&] { return !w_->busy && !activity_is_running(w_->activity); }, 60000);
  }
  // The Settings page's read-only queries, which reloads run at any time.
  static bool settings_query(const std::vector<std::string> &argv) {
    // The whole command line must match, so "zem-ls --blocked --raw" is left out while the other
    // zem-ls calls, which load the lists, still count.
    static const std::vector<std::vector<std::string>> queries = {{"zem-mirror", "--list", "--raw"},
                                                                  {"zem", "info", "--raw"},
                                                                  {"zem-ls", "--blocked", "--raw"},
                                                                  {"zem-rm", "--help"}};
    return std::find(queries.begin(), queries.end(), argv) != queries.end();
  }
  // from is a count taken from all_calls(), settings queries included. The filter is therefore
  // applied after indexing; counting filtered calls would shift the start.
  std::vector<std::vector<std::string>> calls_since(size_t from) const {
    std::vector<std::vector<std::string>> out;
    std::vector<harness::FakeCall> all = fakes_.all_calls();
    for (size_t i = from; i < all.size(); i++)
      if (!settings_query(all[i].argv)) out.push_back(all[i].argv);
    return out;
  }
  // Answers the next message dialog (recording its text) from the main loop.
  void answer_dialog(int response) {
    // Must be armed before the call that opens the dialog: a confirmation runs its own main loop
    // inside that call, and no later line of the test would be reached to answer it. It serves one
    // dialog, and the text is cleared so that an old question cannot pass for a new one.
    response_ = response;
    dialog_text_.clear();
    g_timeout_add(20, on_dialog_tick, this);
  }
  // Looks again at each tick until a message dialog is on screen. The mapped check skips one that
  // exists but is not shown yet.
  static gboolean on_dialog_tick(gpointer data) {
    auto *t = static_cast<Operations *>(data);
    GList *tops = gtk_window_list_toplevels();
    GtkWidget *dialog = nullptr;
    for (GList *l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        dialog = GTK_WIDGET(l->data);
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(tops);
    if (!dialog) return G_SOURCE_CONTINUE;
    char *text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    // The text is saved before the response is sent, since the response may lead to the dialog
    // being destroyed.
    t->dialog_text_ = text ? text : "";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(dialog), t->response_);
    return G_SOURCE_REMOVE;
  }
  // The review answers through the dry run of the same fakes: Apply from a timeout.
  static void apply_in_review() {
    // Arm this before manager_apply_marks. The tick waits until the review exists and its dry run
    // is no longer pending, then presses Apply once. The plus sign turns the lambda into the plain
    // function pointer that g_timeout_add takes.
    g_timeout_add(
        20,
        +[](gpointer) -> gboolean {
          ReviewDialog *d = review_dialog_current();
          if (!d || d->pending) return G_SOURCE_CONTINUE;
          gtk_dialog_response(GTK_DIALOG(d->dialog), GTK_RESPONSE_OK);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  // Remove baz, upgrade bar, install foo.
  void mark_three() {
    // The marks are set in the order install, upgrade, remove, the opposite of the order in which
    // the steps run, so a test of the steps cannot pass by following the marking order.
    cart_set_mark(w_->cart, "foo", MARK_INSTALL);
    cart_set_mark(w_->cart, "bar", MARK_UPGRADE);
    cart_set_mark(w_->cart, "baz", MARK_REMOVE);
  }
  // Empty until an operation has left a result, so a row that started nothing fails on its title.
  std::string title() const { return activity_has_result(w_->activity) ? w_->activity->title : ""; }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    // log_files is a null-terminated array, and itself null for an operation without logs; both
    // give an empty vector here.
    for (char **f = w_->activity->log_files; f && *f; f++) out.push_back(*f);
    return out;
  }

  harness::SessionBus bus_;
  PathsGuard guard_;
  harness::FakeCommands fakes_;
  harness::TempDir logs_;
  GtkApplication *app_ = nullptr;
  ManagerWindow *w_ = nullptr;
  int response_ = GTK_RESPONSE_NONE;
  std::string dialog_text_;
};

using Argv = std::vector<std::string>;

// Runs the rows one after another in the same window. The fakes change nothing on disk, so bar
// stays installed at 1.0 after its removal and its upgrade, and the later rows can use it again.
TEST_F(Operations, EachRowRunsItsCommand) {
  const std::string raw_install = logs_.path() + "/raw-install.log",
                    raw_remove = logs_.path() + "/raw-remove.log";
  struct Case {
    std::function<void(ManagerWindow *)> start;
    int answer;  // to the confirmation, or none
    // The text expected in the confirmation, or empty where the operation must start without
    // asking.
    const char *question;
    // The first call recorded after the start, apart from settings queries and a late update
    // check.
    Argv argv;
    const char *title;
    // In these rows 0 goes with installing, removing and upgrading, 1 with the system check, and 2
    // with blocking, mirrors, cache and rollback.
    int32_t kind;
    // The order counts: an upgrade through zem-up names raw-up.log first and then raw-install.log.
    std::vector<std::string> logs;
    // Whether the package lists are loaded again afterwards. Cleaning the cache, setting the
    // reserve and the system check leave the lists alone.
    bool reloads;
  } cases[] = {
      {[](ManagerWindow *w) { manager_package_action(w, "foo", 0); },
       GTK_RESPONSE_NONE,
       "",
       {"zem-add", "--raw", "foo"},
       "Installing foo",
       0,
       {raw_install},
       true},
      {[](ManagerWindow *w) { manager_package_action(w, "bar", 1); },
       GTK_RESPONSE_ACCEPT,
       "Remove bar?",
       {"zem-rm", "--raw", "bar"},
       "Removing bar",
       0,
       {raw_remove},
       true},
      {[](ManagerWindow *w) { manager_package_action(w, "bar", 2); },
       GTK_RESPONSE_NONE,
       "",
       {"zem-up", "--raw", "--upgrade", "bar"},
       "Upgrading bar",
       0,
       {logs_.path() + "/raw-up.log", raw_install},
       true},
      {[](ManagerWindow *w) {
         // Without the --upgrade option a single upgrade goes through zem-add --forced, and the
         // install log is its one log. The flag is put back right after the call, as the command
         // line has been chosen by then and the next rows need the normal value.
         w->upgrade_option = FALSE;
         manager_package_action(w, "bar", 2);
         w->upgrade_option = TRUE;
       },
       GTK_RESPONSE_NONE,
       "",
       {"zem-add", "--raw", "--forced", "bar"},
       "Upgrading bar",
       0,
       {raw_install},
       true},
      {[](ManagerWindow *w) { manager_block(w, "bar", TRUE); },
       GTK_RESPONSE_NONE,
       "",
       {"zem", "bar", "--block"},
       "Blocking bar",
       2,
       {},
       true},
      {[](ManagerWindow *w) { manager_settings_action(w, 3, "bar"); },
       GTK_RESPONSE_NONE,
       "",
       {"zem", "bar", "--unblock"},
       "Unblocking bar",
       2,
       {},
       true},
      {[](ManagerWindow *w) { manager_settings_action(w, 0, "https://m.example/zem"); },
       GTK_RESPONSE_NONE,
       "",
       {"zem-mirror", "https://m.example/zem"},
       "Using the mirror https://m.example/zem",
       2,
       {},
       true},
      {[](ManagerWindow *w) { manager_settings_action(w, 1, "https://m.example/zem"); },
       GTK_RESPONSE_NONE,
       "",
       {"zem-mirror", "https://m.example/zem"},
       "Adding the mirror https://m.example/zem",
       2,
       {},
       true},
      {[](ManagerWindow *w) { manager_settings_action(w, 2, "ftp://m.example/"); },
       GTK_RESPONSE_ACCEPT,
       "Remove the mirror ftp://m.example/?",
       {"zem-mirror", "ftp://m.example/", "--rm"},
       "Removing the mirror ftp://m.example/",
       2,
       {},
       true},
      {[](ManagerWindow *w) { manager_settings_action(w, 4, "12 MB"); },
       GTK_RESPONSE_ACCEPT,
       "Clean the package cache?",
       {"zem", "clean"},
       "Cleaning the package cache",
       2,
       {},
       false},
      {[](ManagerWindow *w) { manager_settings_action(w, 6, "yes"); },
       GTK_RESPONSE_NONE,
       "",
       {"zem", "rollback", "yes"},
       "Setting the rollback reserve",
       2,
       {},
       false},
      {[](ManagerWindow *w) { manager_upgrade_all(w); },
       GTK_RESPONSE_ACCEPT,
       "Upgrade 1 package?",
       {"zem-up", "--raw", "--add"},
       "Upgrading the system",
       0,
       {logs_.path() + "/raw-up.log", raw_install},
       true},
      {[](ManagerWindow *w) { manager_system_check(w); },
       GTK_RESPONSE_NONE,
       "",
       {"zem-doctor", "--raw"},
       "System check",
       1,
       {},
       false},
  };
  for (const Case &c : cases) {
    // Taken before the start, so that calls of earlier rows stay out.
    size_t from = fakes_.all_calls().size();
    if (c.answer != GTK_RESPONSE_NONE) answer_dialog(c.answer);
    c.start(w_);
    ASSERT_TRUE(idle()) << c.title;
    std::vector<Argv> calls = calls_since(from);
    // An update check that the last row's reload started may come first.
    const Argv check = {"zem-up", "--check", "--raw"};
    while (!calls.empty() && calls[0] == check && c.argv != check) calls.erase(calls.begin());
    // Guards the calls[0] below: with an empty vector the next check would read past its end.
    ASSERT_FALSE(calls.empty()) << c.title;
    EXPECT_EQ(calls[0], c.argv) << c.title;
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(w_->activity->kind, c.kind) << c.title;
    EXPECT_EQ(logs(), c.logs) << c.title;
    EXPECT_EQ(dialog_text_, c.question) << c.title;
    // A reload shows as a zem-ls call straight after the operation's own. The settings page's
    // blocked-package query also uses zem-ls, and would be mistaken for a reload if calls_since
    // did not drop it.
    bool reloaded = calls.size() > 1 && calls[1][0] == "zem-ls";
    EXPECT_EQ(reloaded, c.reloads) << c.title;
    // Rows without a confirmation do not call answer_dialog, which otherwise clears the text; they
    // would still see the question of the row before.
    dialog_text_.clear();
  }
}

// Bad input is stopped before a tool is called. Names and addresses get an error dialog; an
// unknown reserve value, an unknown settings number and blocking a package that is not installed
// are ignored silently. "nosuch" is well formed but in no list, and gets the same message as "-x".
TEST_F(Operations, RefusalsRunNothing) {
  size_t from = fakes_.all_calls().size();
  struct Case {
    std::function<void(ManagerWindow *)> start;
    const char *error;  // the error dialog, or none
  } cases[] = {
      {[](ManagerWindow *w) { manager_package_action(w, "-x", 0); }, "Invalid package name"},
      {[](ManagerWindow *w) { manager_package_action(w, "nosuch", 0); }, "Invalid package name"},
      {[](ManagerWindow *w) { manager_settings_action(w, 0, "http://a..b/"); }, "Invalid mirror address"},
      {[](ManagerWindow *w) { manager_settings_action(w, 6, "maybe"); }, nullptr},
      {[](ManagerWindow *w) { manager_settings_action(w, 7, "x"); }, nullptr},
      {[](ManagerWindow *w) { manager_block(w, "foo", TRUE); }, nullptr},  // not installed
  };
  for (const Case &c : cases) {
    if (c.error) answer_dialog(GTK_RESPONSE_CLOSE);
    c.start(w_);
    if (c.error) {
      // Waits for the text because the error dialog need not be answered by the time the starting
      // call returns.
      ASSERT_TRUE(loop_until([&] { return !dialog_text_.empty(); })) << c.error;
      EXPECT_EQ(dialog_text_, c.error);
    }
    EXPECT_FALSE(activity_is_running(w_->activity));
  }
  // A declined confirmation runs nothing and keeps the marks.
  cart_set_mark(w_->cart, "foo", 1);
  answer_dialog(GTK_RESPONSE_CANCEL);
  manager_package_action(w_, "bar", 1);
  // Can be read at once: the confirmation has been answered before manager_package_action returns.
  EXPECT_EQ(dialog_text_, "Remove bar?");
  EXPECT_EQ(cart_get_mark(w_->cart, "foo"), 1);
  // from dates from the start of the test, so this one check covers the refused rows as well as
  // the declined removal.
  EXPECT_TRUE(calls_since(from).empty()) << ::testing::PrintToString(calls_since(from));
}

TEST_F(Operations, MarksRunInThreeStepsAndStayOnFailure) {
  // The expected middle step, zem-up --raw --upgrade, depends on this flag; without it bar would
  // be upgraded through zem-add.
  ASSERT_TRUE(w_->upgrade_option) << "zem-up --help names --upgrade";
  mark_three();
  apply_in_review();
  size_t from = fakes_.all_calls().size();
  // From here each fake reports its own step, so that the final status can be traced to three
  // separate summaries.
  fakes_.add("zem-add", {"ok\tinstall\tfoo\tinstalled\ndone\tsummary\t-\t1 installed\n", "", 0});
  fakes_.add("zem-rm", {"ok\tremove\tbaz\tremoved\ndone\tsummary\t-\t1 removed\n", "", 0});
  fakes_.add_script("zem-up",
                    "printf 'ok\\tupgrade\\tbar\\tupgraded\\ndone\\tsummary\\t-\\t1 upgraded\\n'\n");
  manager_apply_marks(w_);
  ASSERT_TRUE(idle());
  std::vector<Argv> steps;
  // Keeps the runs that change something, which have --raw as their first argument. The review's
  // dry run uses the same tools without it in that place, an update check starts with --check, and
  // zem-ls is merely the reload.
  for (const Argv &c : calls_since(from))
    if (c.size() > 1 && c[1] == "--raw" && c[0] != "zem-ls") steps.push_back(c);
  // One call per kind of mark, in a fixed order: removals, then upgrades, then installs.
  EXPECT_EQ(steps, (std::vector<Argv>{{"zem-rm", "--raw", "baz"},
                                      {"zem-up", "--raw", "--upgrade", "bar"},
                                      {"zem-add", "--raw", "foo"}}));
  // The status joins the steps' summary texts in the order they ran.
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(w_->activity->status))),
            "Applying changes: 1 removed · 1 upgraded · 1 installed");
  // The script above printed its upgrade rows whatever it was asked, so the fake that tells its
  // arguments apart comes back for the second batch.
  fakes_.add_script("zem-up", slurp_file(fake_path("zem-up")));
  EXPECT_EQ(cart_count(w_->cart, 0), 0) << "applied marks are cleared after a success";
  // The window fits the screen, its bar included (the window's coordinates
  // start at its client-side shadow, a few pixels above its frame).
  int x = 0, y = 0;
  // Gives the bar's top left corner in the window's coordinates; y plus its height is then its
  // lower edge.
  gtk_widget_translate_coordinates(w_->activity->bar, w_->window, 0, 0, &x, &y);
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  // The allowance for that shadow, in pixels: on a work area 800 high the bar may end at 810 at
  // most.
  const int shadow = 10;
  EXPECT_LE(y + gtk_widget_get_allocated_height(w_->activity->bar), area.height + shadow);
  save_window_shot(w_->window, "operations-applied");

  // The second batch has a single step, which reports an error row and exits with 1.
  fakes_.add("zem-add", {"error\tinstall\tfoo\tdownload failed\n", "", 1});
  cart_set_mark(w_->cart, "foo", MARK_INSTALL);
  apply_in_review();
  manager_apply_marks(w_);
  ASSERT_TRUE(idle());
  EXPECT_EQ(cart_get_mark(w_->cart, "foo"), MARK_INSTALL) << "a failed batch keeps every mark";
}

}  // namespace

namespace {

// A tool that waits for the test, then ends well or not.
void slow_tool(harness::FakeCommands &fakes, const std::string &tool, const std::string &go, bool ok) {
  // The script polls for the file go, so a test holds the tool running for as long as it needs and
  // releases it with write_file. An empty file will do, since -f looks at its existence and type.
  // A failing tool exits with 1 and prints no row.
  fakes.add_script(tool, "while [ ! -f '" + go + "' ]; do sleep 0.05; done\n" +
                             (ok ? "printf 'done\\tsummary\\t-\\t1 upgraded\\n'\n" : "exit 1\n"));
}

// Quitting during an operation sets a wish that can be taken back. The test sets it, clears it,
// sets it again, and then lets the tool end.
TEST_F(Operations, QuitWhenFinishedAfterSuccess) {
  std::string go = logs_.path() + "/go";
  slow_tool(fakes_, "zem-add", go, true);
  manager_package_action(w_, "foo", 0);
  // Certain to hold, because the tool cannot end before go is written.
  ASSERT_TRUE(activity_is_running(w_->activity));
  answer_dialog(GTK_RESPONSE_ACCEPT);
  manager_quit(w_);
  EXPECT_EQ(dialog_text_, "An operation is running");
  EXPECT_TRUE(w_->quit_when_finished);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w_->activity->note)), "Will quit when finished");
  ASSERT_NE(manager_window(), nullptr) << "the window stays while the tool runs";
  // Asked again: the other question, and staying open clears the wish.
  answer_dialog(GTK_RESPONSE_ACCEPT);
  // The same response now means the opposite: with the wish already set, accepting the dialog
  // keeps the window open and clears it.
  manager_quit(w_);
  EXPECT_EQ(dialog_text_, "The window will close when the operation has finished");
  EXPECT_FALSE(w_->quit_when_finished);
  answer_dialog(GTK_RESPONSE_ACCEPT);
  // The wish is off again, so this is the first question once more, and accepting it sets the wish
  // for the end of the tool.
  manager_quit(w_);
  write_file(go, "");
  // The window is gone from here on, so nothing after this may read w_; the wait asks
  // manager_window() instead.
  EXPECT_TRUE(loop_until([&] { return manager_window() == nullptr; })) << "closed after the tool ended well";
}

// A failure cancels the wish, so that the user can still see what went wrong. Without that the
// window would close over the error.
TEST_F(Operations, QuitWhenFinishedKeepsTheWindowAfterAFailure) {
  std::string go = logs_.path() + "/go";
  slow_tool(fakes_, "zem-add", go, false);
  manager_package_action(w_, "foo", 0);
  answer_dialog(GTK_RESPONSE_ACCEPT);
  manager_quit(w_);
  write_file(go, "");
  ASSERT_TRUE(idle());
  EXPECT_NE(manager_window(), nullptr);
  EXPECT_FALSE(w_->quit_when_finished);
}

// The upgrade tool's fake, with this body for its runs ("--raw").
void upgrade_runs(harness::FakeCommands &fakes, const std::string &body) {
  // Puts a branch in front of the normal fake. With --raw as first argument the body runs, and the
  // bare exit passes on the status of its last command; --help, "--check --raw" and dry runs fall
  // through to the normal fake and get their usual answers.
  fakes.add_script("zem-up",
                   "if [ \"$1\" = --raw ]; then " + body + "; exit; fi\n" + slurp_file(fake_path("zem-up")));
}

// Space on a page's cursor row, as the user marks.
void space_on(BrowsePage *page, int row) {
  // Puts the cursor on the row first, since the space key acts on the cursor row. Rows are counted
  // from 0 as the view shows them, so a caller needs to know the current order or filter.
  GtkTreeView *view = GTK_TREE_VIEW(page->list->view);
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
  gtk_tree_path_free(path);
  send_key(GTK_WIDGET(view), GDK_KEY_space);
}

// A finished batch clears just the marks it carried out and that still stand as they were when it
// began.
TEST_F(Operations, MarksMadeDuringABatchStay) {
  write_file(fakes_.dir() + "/mirror.rows",
             "m\tfoo\t1.0\tnet\tfalse\tFoo\nm\tbar\t2.0\tnet\tfalse\tBar\nm\tqux\t1.0\tnet\tfalse\tQux\n");
  // The lists were loaded in SetUp, before qux was added, so the window must read the new rows.
  manager_reload_lists(w_);
  ASSERT_TRUE(idle());
  std::string go = logs_.path() + "/go";
  // The removal, first of the three steps, waits for the test (its dry run does not).
  fakes_.add_script("zem-rm",
                    "if [ \"$1\" = --raw ]; then while [ ! -f '" + go +
                        "' ]; do sleep 0.05; done; fi\n"
                        "printf 'ok\\tremove\\tbaz\\tremoved\\ndone\\tsummary\\t-\\t1 removed\\n'\n");
  upgrade_runs(fakes_, "printf 'ok\\tupgrade\\tbar\\tupgraded\\ndone\\tsummary\\t-\\t1 upgraded\\n'");
  mark_three();
  apply_in_review();
  // Returns once the review has been answered and the first step has started; the removal is then
  // held until go is written.
  manager_apply_marks(w_);
  ASSERT_TRUE(activity_is_running(w_->activity));
  // Meanwhile: qux marked on Browse, bar's upgrade turned into a removal on Installed.
  manager_show_page(w_, "browse");
  // The search leaves qux as the single row, which makes row 0 a known target.
  browse_page_set_search(w_->browse, "qux");
  ASSERT_EQ(browse_page_row_count(w_->browse), 1);
  space_on(w_->browse, 0);
  manager_show_page(w_, "installed");
  space_on(w_->installed, 0);  // bar: the upgrade mark goes
  space_on(w_->installed, 0);  // and a removal mark comes
  EXPECT_EQ(cart_get_mark(w_->cart, "qux"), MARK_INSTALL);
  EXPECT_EQ(cart_get_mark(w_->cart, "bar"), MARK_REMOVE);
  write_file(go, "");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(w_->last_ok) << gtk_label_get_text(GTK_LABEL(w_->activity->status));
  // foo and baz still carry the marks the batch started with, so its success clears them.
  EXPECT_EQ(cart_get_mark(w_->cart, "foo"), 0);
  EXPECT_EQ(cart_get_mark(w_->cart, "baz"), 0);
  EXPECT_EQ(cart_get_mark(w_->cart, "qux"), MARK_INSTALL) << "marked while the batch ran";
  // bar has been upgraded by the batch, but its mark now asks for a removal, which is a new
  // request and must not be lost with the old one.
  EXPECT_EQ(cart_get_mark(w_->cart, "bar"), MARK_REMOVE) << "changed while the batch ran";
  EXPECT_EQ(cart_count(w_->cart, 0), 2);
}

// Marks are cleared after the whole batch, not step by step. A failure in the second step
// therefore leaves the first step's mark too, and the install of foo keeps its own.
TEST_F(Operations, AFailedStepKeepsEveryMark) {
  // The removal goes well, the upgrade fails.
  fakes_.add("zem-rm", {"ok\tremove\tbaz\tremoved\ndone\tsummary\t-\t1 removed\n", "", 0});
  // The body ends with exit 1 itself, so the failing status does not depend on the exit that
  // upgrade_runs adds.
  upgrade_runs(fakes_, "printf 'error\\tupgrade\\tbar\\tdownload failed\\n'; exit 1");
  mark_three();
  apply_in_review();
  size_t from = fakes_.all_calls().size();
  manager_apply_marks(w_);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(w_->last_ok);
  bool removed = false, reloaded = false;
  for (const Argv &c : calls_since(from)) {
    removed = removed || c == Argv{"zem-rm", "--raw", "baz"};
    // A zem-ls call counts once the removal has been seen, so a list load from before the batch
    // cannot pass for the reload.
    reloaded = reloaded || (removed && c[0] == "zem-ls");
  }
  EXPECT_TRUE(removed);
  EXPECT_TRUE(reloaded) << "the lists are reloaded after a failure too";
  EXPECT_EQ(cart_get_mark(w_->cart, "baz"), MARK_REMOVE) << "even the step that went well keeps its mark";
  EXPECT_EQ(cart_get_mark(w_->cart, "bar"), MARK_UPGRADE);
  EXPECT_EQ(cart_get_mark(w_->cart, "foo"), MARK_INSTALL);
  EXPECT_EQ(cart_count(w_->cart, 0), 3);
}

// A system check changes nothing, so quitting during one does not raise the question about a
// running operation. The marks are asked about instead, as they would be lost with the window.
TEST_F(Operations, QuitDuringACheckAsksOnlyAboutTheMarks) {
  std::string go = logs_.path() + "/go";
  slow_tool(fakes_, "zem-doctor", go, true);
  cart_set_mark(w_->cart, "foo", MARK_INSTALL);
  cart_set_mark(w_->cart, "bar", MARK_REMOVE);
  manager_system_check(w_);
  ASSERT_TRUE(activity_is_running(w_->activity));
  answer_dialog(GTK_RESPONSE_CANCEL);
  manager_quit(w_);
  // The number comes from the cart: foo to install and bar to remove make 2.
  EXPECT_EQ(dialog_text_, "Quit and forget the 2 marked changes?");
  ASSERT_NE(manager_window(), nullptr);
  // Lets the held check end; otherwise idle() would wait until its time ran out.
  write_file(go, "");
  ASSERT_TRUE(idle());
}

}  // namespace

namespace {

// Another user's window: every changing operation is refused without a
// tool call; the system check still runs.
TEST_F(Operations, AnotherUserOnlyChecks) {
  // Set by hand, because the fixture itself runs as the administrator.
  w_->admin = FALSE;
  size_t from = fakes_.all_calls().size();
  manager_package_action(w_, "foo", 0);
  manager_package_action(w_, "bar", 1);
  manager_block(w_, "bar", TRUE);
  manager_upgrade_all(w_);
  // Runs through the settings numbers 0 to 6 with one and the same value. No dialog answer is
  // armed, so the refusal must come before a confirmation opens: one that waited for a response
  // would hold up the test.
  for (int kind = 0; kind <= 6; kind++) manager_settings_action(w_, kind, "https://m.example/");
  cart_set_mark(w_->cart, "foo", MARK_INSTALL);
  manager_apply_marks(w_);
  EXPECT_FALSE(activity_is_running(w_->activity));
  EXPECT_TRUE(calls_since(from).empty()) << ::testing::PrintToString(calls_since(from));
  manager_system_check(w_);
  ASSERT_TRUE(idle());
  // The list is the complete record since the start of the test: the check itself, with no reload
  // after it.
  EXPECT_EQ(calls_since(from), (std::vector<Argv>{{"zem-doctor", "--raw"}}));
}

}  // namespace

namespace {

// Without the listing tool the window says so in one sentence in place of its
// pages, with no spinner, and starts no query.
TEST(AbsentTools, WindowSaysThePackageToolIsNotInstalled) {
  // Does not use the fixture, whose SetUp installs the listing tool's fake that has to be absent
  // here.
  if (!gtk_test_display()) GTEST_SKIP() << "no display";
  harness::SessionBus bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  PathsGuard guard;
  harness::FakeCommands fakes;
  fakes.add("zem-up", {"", "", 0});
  // The upgrade tool is present, so the missing listing tool alone is enough to count the tools as
  // absent. The path must be set before the window is made, which decides then what to show.
  zem_paths().list_tool = "/nonexistent/zem-ls";
  zem_paths().upgrade_tool = fakes.dir() + "/zem-up";
  ASSERT_TRUE(manager_tools_absent());
  GtkApplication *app = gtk_application_new("org.norvane.zem.absenttest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  ManagerWindow *w = manager_window_new(app, nullptr);
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(w->outer)), "wait");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w->wait_title)), "The package tool zem is not installed.");
  EXPECT_FALSE(gtk_widget_get_visible(w->wait_spinner));
  EXPECT_EQ(w->pending_calls, 0);
  // zem-up could have answered, so an empty record shows that the window did not try it either.
  EXPECT_TRUE(fakes.all_calls().empty());
  gtk_widget_destroy(w->window);
  g_object_unref(app);
  fakes.add("zem-ls", {"", "", 0});
  // The answer follows the path table at the time of the call, so it changes as soon as the path
  // names a tool that exists.
  zem_paths().list_tool = fakes.dir() + "/zem-ls";
  EXPECT_FALSE(manager_tools_absent()) << "a fake of the tool counts as installed";
}

}  // namespace
