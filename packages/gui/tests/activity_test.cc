// The activity bar in-process under an Xvfb display, driving scripted fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "activity.h"
#include "gtk_support.h"
#include "support.h"

namespace {

// A plain copy of one line of the log store, so tests can compare values without holding GTK
// memory. dim records only whether the row had a Pango attribute list, not what the list says.
struct Row {
  std::string icon, package, text;
  bool dim;
};

// Fixture that packs a fresh activity bar under a label in a real window. Tests start a tool with
// run() or activity_run_batches(), spin the main loop through wait_finished(), then read the bar's
// labels, style classes and log rows. The static callback reaches the fixture through its data
// pointer, so the fixture has to outlive any run that still calls back.
class ActivityTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Skipping returns from here with window_ still null. The test body is then not run but
    // TearDown() is, and it relies on that null.
    if (!gtk_test_display()) GTEST_SKIP() << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "activity-test");
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 600);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    content_ = gtk_label_new("content");
    gtk_box_pack_start(GTK_BOX(box), content_, TRUE, TRUE, 0);
    a_ = activity_new();
    gtk_box_pack_end(GTK_BOX(box), activity_widget(a_), FALSE, FALSE, 0);
    activity_track_parent(a_, content_, 215);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
  }
  // window_ is null when the display was missing, or when a test has already destroyed both the
  // window and the activity and cleared the pointer. Otherwise the widgets go first and the
  // activity after them.
  void TearDown() override {
    if (!window_) return;
    gtk_widget_destroy(window_);
    activity_destroy(a_);
  }

  // Counts the calls instead of setting a flag, so a test can tell a second run's end from the
  // first and can also prove that no call came.
  static void on_finish(gboolean ok, gpointer data) {
    auto *t = static_cast<ActivityTest *>(data);
    t->finished_++;
    t->ok_ = ok;
  }
  // Starts a single tool and returns whether it was accepted, without waiting for its end. The
  // pointer arrays borrow from the by-value vectors, so everything in the job is valid only until
  // this function returns. Empty packages or logs are passed as a null list, not as a list holding
  // just the terminator.
  bool run(const char *title, int32_t kind, std::vector<std::string> argv, std::vector<std::string> packages = {},
           bool show_log = false, std::vector<std::string> logs = {}) {
    std::vector<const char *> av, pv, lv;
    for (auto &s : argv) av.push_back(s.c_str());
    for (auto &s : packages) pv.push_back(s.c_str());
    for (auto &s : logs) lv.push_back(s.c_str());
    av.push_back(nullptr);
    pv.push_back(nullptr);
    lv.push_back(nullptr);
    RunJob job{title, kind, av.data(), packages.empty() ? nullptr : pv.data(), show_log,
               logs.empty() ? nullptr : lv.data()};
    return activity_run_tool(a_, &job, on_finish, this);
  }
  // count is the total since the fixture was made, because finished_ is not reset between runs: a
  // test's second run has to wait for 2.
  bool wait_finished(int count = 1) { return loop_until([&] { return finished_ >= count; }, 15000); }

  // Reads the whole log store into plain rows. A null string column becomes "", which is why rows
  // without a package are looked up with an empty package name.
  std::vector<Row> rows() const {
    std::vector<Row> out;
    GtkTreeModel *m = GTK_TREE_MODEL(a_->log_store);
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      // gtk_tree_model_get hands out copies of the strings and its own reference to the attribute
      // list, so each iteration has to free all four.
      char *icon, *package, *text;
      PangoAttrList *attrs;
      gtk_tree_model_get(m, &it, LOG_COL_ICON, &icon, LOG_COL_PACKAGE, &package, LOG_COL_TEXT, &text, LOG_COL_ATTRS,
                         &attrs, -1);
      out.push_back({icon ? icon : "", package ? package : "", text ? text : "", attrs != nullptr});
      g_free(icon);
      g_free(package);
      g_free(text);
      if (attrs) pango_attr_list_unref(attrs);
    }
    return out;
  }
  bool has_row(const std::string &package, const std::string &text) const {
    for (const Row &r : rows())
      if (r.package == package && r.text == text) return true;
    return false;
  }
  std::string status() const { return gtk_label_get_text(GTK_LABEL(a_->status)); }
  std::string count_text() const { return gtk_label_get_text(GTK_LABEL(a_->count)); }
  bool styled(const char *cls) const {
    return gtk_style_context_has_class(gtk_widget_get_style_context(a_->bar), cls);
  }
  void shot(const std::string &name) { save_window_shot(window_, "activity-" + name); }
  std::string fake(const std::string &name) const { return fakes_.dir() + "/" + name; }

  GtkWidget *window_ = nullptr;
  GtkWidget *content_ = nullptr;
  Activity *a_ = nullptr;
  harness::FakeCommands fakes_;
  harness::TempDir tmp_;
  int finished_ = 0;
  bool ok_ = false;
};

// Builds a null-terminated argument array over v's own strings. It takes a reference because a
// copy would die on return and leave the pointers dangling; v must outlive the result and stay
// unmodified.
std::vector<char *> strv(std::vector<std::string> &v) {
  std::vector<char *> out;
  for (auto &s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The removal of A also takes B along, and B is just what the second step would install. That step
// is left without packages, so its tool is not started and the batch still ends well with "2
// removed", a number that comes from the tool's output and not from the one package requested.
TEST_F(ActivityTest, RemovalThatTookTheInstallAlong) {
  fakes_.add_script("zem-rm",
                    "printf 'step\\tplan\\tA\\tplanning\\n'\n"
                    "printf 'ok\\tremove\\tA\\tremoved\\n'\n"
                    "printf 'ok\\tremove\\tB\\tremoved as it depends on A\\n'\n"
                    "printf 'done\\tsummary\\t-\\t2 removed\\n'\n");
  fakes_.add("zem-add", {"done\tsummary\t-\t1 installed\n", "", 0});
  std::vector<std::string> rm = {fake("zem-rm"), "--raw"}, add = {fake("zem-add"), "--raw"};
  // A is listed twice on purpose: the recorded call below must carry it once.
  std::vector<std::string> remove = {"A", "A"}, install = {"B"};
  auto rmv = strv(rm), addv = strv(add), removev = strv(remove), installv = strv(install);
  // The steps point into the four vectors above, which therefore stay in scope until the run has
  // finished.
  BatchStep steps[] = {{0, rmv.data(), removev.data(), nullptr}, {2, addv.data(), installv.data(), nullptr}};
  ASSERT_TRUE(activity_run_batches(a_, "Applying changes", steps, 2, on_finish, this));
  // The main loop has not run since the first call, so that batch cannot have reported its end yet
  // and the second request has to be refused.
  EXPECT_FALSE(activity_run_batches(a_, "Applying changes", steps, 2, on_finish, this)) << "one at a time";
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(ok_);
  EXPECT_EQ(status(), "Applying changes: 2 removed");
  EXPECT_TRUE(styled("zem-success"));
  EXPECT_TRUE(has_row("B", "already removed, left out"));
  EXPECT_TRUE(has_row("", "Removing 1 package")) << "duplicates are dropped";
  EXPECT_TRUE(has_row("", "Finding what depends on A"));
  EXPECT_TRUE(fakes_.calls("zem-add").empty());
  auto calls = fakes_.calls("zem-rm");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-rm", "--raw", "A"}));
  EXPECT_TRUE(activity_has_result(a_));
  EXPECT_FALSE(activity_is_running(a_));
  shot("success");
}

// The first step succeeds and the second names a program that does not exist. The batch then
// counts that step's packages, B and C, as not processed and reports failure despite the earlier
// success.
TEST_F(ActivityTest, BatchStopsWhenTheNextToolCannotStart) {
  fakes_.add("zem-rm", {"ok\tremove\tA\tremoved\ndone\tsummary\t-\t1 removed\n", "", 0});
  std::vector<std::string> rm = {fake("zem-rm"), "--raw"}, add = {tmp_.path() + "/no-such-tool", "--raw"};
  std::vector<std::string> remove = {"A"}, install = {"B", "C"};
  auto rmv = strv(rm), addv = strv(add), removev = strv(remove), installv = strv(install);
  BatchStep steps[] = {{0, rmv.data(), removev.data(), nullptr}, {2, addv.data(), installv.data(), nullptr}};
  ASSERT_TRUE(activity_run_batches(a_, "Applying changes", steps, 2, on_finish, this));
  ASSERT_TRUE(wait_finished());
  EXPECT_FALSE(ok_);
  // rfind with position 0 tests for a prefix only. The reason after it comes from the system, so
  // its wording is left open.
  EXPECT_EQ(status().rfind("Applying changes stopped: the tool could not be started: ", 0), 0u) << status();
  EXPECT_NE(status().find(" · 2 packages not processed"), std::string::npos) << status();
  EXPECT_TRUE(styled("zem-error"));
  EXPECT_TRUE(a_->log_shown) << "an error opens the log";
  bool error_row = false;
  for (const Row &r : rows()) error_row |= r.icon == "dialog-error-symbolic";
  EXPECT_TRUE(error_row);
  shot("error");
}

// Both a step whose package list holds only the terminator and a batch of zero steps are turned
// down before anything starts. The bar must stay hidden, even though SetUp() called
// gtk_widget_show_all on the window around it.
TEST_F(ActivityTest, BatchRefusals) {
  std::vector<std::string> rm = {fake("zem-rm")};
  std::vector<std::string> none;
  auto rmv = strv(rm), nonev = strv(none);
  BatchStep empty[] = {{0, rmv.data(), nonev.data(), nullptr}};
  EXPECT_FALSE(activity_run_batches(a_, "Applying changes", empty, 1, on_finish, this));
  EXPECT_FALSE(activity_run_batches(a_, "Applying changes", empty, 0, on_finish, this));
  EXPECT_FALSE(gtk_widget_get_visible(activity_widget(a_)));
}

// The fake tool prints its lines and then stays alive until the go file appears. That gives a
// stable moment in which 10 of 10 packages are reported but the run is not over: the plain
// fraction would be 1.0, the bar shows 0.99.
TEST_F(ActivityTest, ProgressStopsShortOfTheEndUntilTheResult) {
  std::string go = tmp_.path() + "/go";
  std::vector<std::string> argv = {fake_path("wait-for"), go}, packages;
  for (int i = 0; i < 10; i++) {
    packages.push_back("p" + std::to_string(i));
    argv.push_back("ok\tinstall\tp" + std::to_string(i) + "\tinstalled");
  }
  ASSERT_TRUE(run("Installing", 0, argv, packages));
  ASSERT_TRUE(loop_until([&] { return count_text() == "· 10 of 10"; })) << count_text();
  EXPECT_TRUE(gtk_widget_get_visible(a_->count));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(a_->progress)), 0.99);
  write_file(go, "");
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(status(), "Installing: all done");

  // A total of one never shows the count.
  unlink(go.c_str());
  // The go file had to be removed first, so that this run waits on it too and can be examined
  // while the tool is alive.
  ASSERT_TRUE(run("Installing", 0, {fake_path("wait-for"), go, "ok\tinstall\tp0\tinstalled"}, {"p0"}));
  ASSERT_TRUE(loop_until([&] { return has_row("p0", "installed"); }));
  EXPECT_FALSE(gtk_widget_get_visible(a_->count));
  EXPECT_TRUE(a_->pulse_mode);
  write_file(go, "");
  ASSERT_TRUE(wait_finished(2));
  EXPECT_FALSE(gtk_widget_get_visible(a_->count));
}

// A warning changes the style but not the verdict: the callback still gets ok, while the bar
// carries the warning class in place of the success class.
TEST_F(ActivityTest, SystemCheckWithAWarning) {
  fakes_.add_script("zem-doctor", slurp_file(fake_path("zem-doctor")));
  ASSERT_TRUE(run("System check", 1, {fake("zem-doctor"), "--raw"}, {}, true));
  EXPECT_TRUE(a_->log_shown) << "the check shows its log from the start";
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(ok_);
  EXPECT_EQ(status(), "System check: 5 ok, 1 warning, 0 failures");
  EXPECT_TRUE(styled("zem-warning"));
  EXPECT_FALSE(styled("zem-success"));
  EXPECT_TRUE(has_row("", "the package cache holds 2 GB"));
  char *tooltip = gtk_widget_get_tooltip_text(a_->status);
  // The tooltip repeats the status and adds the log path, which the status line itself leaves out.
  EXPECT_STREQ(tooltip, "System check: 5 ok, 1 warning, 0 failures\nFull log: /var/log/zem/doctor.log");
  g_free(tooltip);
  // Five ok lines and one warning make the six rows.
  EXPECT_EQ(rows().size(), 6u) << "the summary line is read, not shown";
  shot("warning");
}

// The log already has content before the run, so the tail has to begin at the size the file had at
// the start. The second log path does not exist; it must neither fail the run nor add rows, which
// the exact line count below would reveal.
TEST_F(ActivityTest, FailedRunShowsTheTailOfItsLog) {
  std::string log = tmp_.write("raw-install.log", "from an earlier run\n");
  // 400 lines of 53 bytes: 21200 bytes appended.
  ASSERT_TRUE(run("Installing foo", 0, {fake_path("grow-log"), log, "400"}, {"foo"}, false, {log, log + ".missing"}));
  ASSERT_TRUE(wait_finished());
  EXPECT_FALSE(ok_);
  EXPECT_EQ(status(), "Installing foo failed: foo: download failed · 0 installed · 1 failed");
  std::vector<Row> r = rows();
  size_t at = 0;
  while (at < r.size() && r[at].package != "Tool log") at++;
  // Makes sure that the header row, the "…" row and at least one log line exist before they are
  // indexed.
  ASSERT_LT(at + 2, r.size());
  EXPECT_EQ(r[at].text, log);
  EXPECT_EQ(r[at + 1].text, "…");
  EXPECT_TRUE(r[at + 1].dim);
  const size_t line_bytes = 53;  // as grow-log writes them
  size_t lines = r.size() - at - 2;
  // 16384 / 53 is 309, with 7 bytes left over from a line cut in the middle, which is dropped. The
  // rows are thus the last 309 of the 400 lines, numbers 91 to 399.
  EXPECT_EQ(lines, 16384u / line_bytes) << "only the complete lines of the last 16384 bytes";
  // The text shown is shorter than the 53 bytes in the file: lines are cleaned for display, while
  // the limit counts bytes as stored.
  EXPECT_EQ(r.back().text, "log line 000399 of the install tool .......");
  EXPECT_TRUE(r.back().dim);
  for (const Row &row : r) EXPECT_NE(row.text, "from an earlier run");
}

// The fake's first argument is its exit code and the rest are its output lines. Of the four lines
// in the first run, the two made only of rules and blanks give no row. In the second run the last
// line printed becomes the reason for the failure.
TEST_F(ActivityTest, CommandLinesAreCleaned) {
  ASSERT_TRUE(run("Using the mirror m", 2,
                  {fake_path("tool-lines"), "0", "\033[1mmirror\033[0m\tset", "=====", " - - ", "progress 10%\r100%"}));
  ASSERT_TRUE(wait_finished());
  EXPECT_TRUE(ok_);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "mirror set");
  EXPECT_EQ(r[1].text, "100%");
  EXPECT_EQ(status(), "Using the mirror m: done");
  ASSERT_TRUE(run("Using the mirror m", 2, {fake_path("tool-lines"), "3", "mirror unreachable"}));
  ASSERT_TRUE(wait_finished(2));
  EXPECT_EQ(status(), "Using the mirror m failed: mirror unreachable · exit 3");
}

// The window may go while a tool runs: the application is held until the
// tool has written its last line, and nothing is called back.
TEST_F(ActivityTest, RunHoldsTheApplicationUntilTheToolEnds) {
  // The activate handler is a lambda without captures, since it must convert to a C function
  // pointer; all it needs travels through this struct.
  struct Ctx {
    ActivityTest *t;
    std::string go;
  } ctx{this, tmp_.path() + "/go"};
  GApplication *app = g_application_new("org.norvane.zem.activitytest", G_APPLICATION_NON_UNIQUE);
  g_application_set_default(app);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication *, gpointer data) {
                     auto *c = static_cast<Ctx *>(data);
                     // A failed ASSERT leaves only the lambda. The window then still exists and
                     // TearDown() cleans up as usual.
                     ASSERT_TRUE(c->t->run("Installing", 0, {fake_path("wait-for"), c->go}, {"p"}));
                     gtk_widget_destroy(c->t->window_);
                     // Tells TearDown() that window and activity are already gone, which prevents
                     // a second destroy.
                     c->t->window_ = nullptr;
                     activity_destroy(c->t->a_);
                     // Written last, so the tool is still waiting while the window and the
                     // activity are torn down.
                     write_file(c->go, "");
                   }),
                   &ctx);
  EXPECT_EQ(g_application_run(app, 0, nullptr), 0);  // returns once the hold is released
  // The marker shows that the tool got past its wait and ran on to its end, and was not killed
  // along with the window.
  EXPECT_TRUE(g_file_test((ctx.go + ".done").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(finished_, 0);
  // The default application is a bare pointer without a reference, so it is cleared before the
  // object goes.
  g_application_set_default(nullptr);
  g_object_unref(app);
}

}  // namespace
