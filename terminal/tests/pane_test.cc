// Pane terminals and the pane tree in this process, on a mapped window
// under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

#include <unistd.h>

#include <cstdlib>

#include "config.h"
#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "blocks.h"
#include "pane.h"
#include "pane_tree.h"

using namespace harness;

namespace {

// One display, GTK and home for the whole program (CTest runs each test in
// a program of its own).
class TermPanes : public testing::Test {
 protected:
  // Static objects, so that the display and the home go when the program ends.
  static XDisplay &display() {
    static XDisplay d;
    return d;
  }
  static TempHome &home() {
    static TempHome h;
    return h;
  }

  static void SetUpTestSuite() {
    display().export_env();
    home_ = &home();
    Env env = home_->env();
    for (const auto &[key, value] : env.vars()) setenv(key.c_str(), value.c_str(), 1);
    unsetenv("JOVTERM_SHELL");
    unsetenv("ENV");
    gtk_ok_ = gtk_init_check(nullptr, nullptr);
    pane_set_program_path(bin_path("jovterm"));
  }

  void SetUp() override {
    if (!gtk_ok_) GTEST_SKIP() << "no display";
    cfg_ = new TermConfig;
    cfg_->shell = shell_resolve("auto");
    theme_apply(cfg_, "norvane");
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    pump_for(50);
    delete cfg_;
  }

  // A mapped 800x600 window holding the tree.
  PaneTree *tree_in_window(const Argv &command = {"cat"}) {
    PaneTreeCalls calls;
    calls.last_closed = [](void *data) { *static_cast<bool *>(data) = true; };
    calls.last_closed_data = &last_closed_;
    calls.active_changed = [](VteTerminal *, void *data) { ++*static_cast<int *>(data); };
    calls.active_changed_data = &active_changes_;
    PaneTree *tree = pane_tree_new(cfg_, std::nullopt, std::nullopt, command, calls);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), tree->outer);
    gtk_widget_show_all(window_);
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(tree->outer) == 800; }));
    return tree;
  }

  VteTerminal *lone_terminal(const Argv *command) {
    VteTerminal *term = pane_terminal_new(cfg_, nullptr, nullptr, command);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(term));
    gtk_widget_show_all(window_);
    return term;
  }

  static bool pump_until(const std::function<bool()> &cond, int ms = 10000) {
    return wait_until(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return cond();
        },
        Millis(ms), 5ms);
  }
  static void pump_for(int ms) {
    pump_until([] { return false; }, ms);
  }
  // Lets pending sizes settle.
  static void settle() { pump_for(150); }

  static std::string selection(VteTerminal *t) {
    GCharPtr text(vte_terminal_get_text_selected(t, VTE_FORMAT_TEXT));
    return text ? text.get() : "(none)";
  }
  static int width(VteTerminal *t) { return gtk_widget_get_allocated_width(pane_box_of(t)); }
  static int height(VteTerminal *t) { return gtk_widget_get_allocated_height(pane_box_of(t)); }
  static GtkWidget *top(PaneTree *tree) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(tree->outer));
    GtkWidget *w = GTK_WIDGET(children->data);
    g_list_free(children);
    return w;
  }

  static inline TempHome *home_ = nullptr;
  static inline bool gtk_ok_ = false;
  TermConfig *cfg_ = nullptr;
  GtkWidget *window_ = nullptr;
  bool last_closed_ = false;
  int active_changes_ = 0;
};

}  // namespace

TEST_F(TermPanes, LastLinesFromFedText) {
  const Argv cmd{"cat"};
  VteTerminal *term = lone_terminal(&cmd);
  vte_terminal_set_size(term, 80, 24);
  std::string fed;
  for (int i = 1; i <= 100; i++) fed += "line " + std::to_string(i) + "\r\n";
  vte_terminal_feed(term, fed.c_str(), -1);
  ASSERT_TRUE(pump_until([&] { return pane_tail_text(term, 1) == "line 100"; })) << pane_tail_text(term, 1);
  std::string expected;
  for (int i = 51; i <= 100; i++) expected += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
  EXPECT_EQ(pane_tail_text(term, 50), expected);
  std::string all = pane_tail_text(term, 0);
  EXPECT_EQ(all.rfind("line 1\nline 2\n", 0), 0u) << all.substr(0, 40);
  EXPECT_EQ(all.size(), fed.size() - 100 - 1);  // no CRs, no final newline
  // More lines than there are: everything.
  EXPECT_EQ(pane_tail_text(term, 500), all);
  std::string last = pane_last_lines(term, 2);
  EXPECT_EQ(last.rfind("line 99\nline 100\n", 0), 0u) << last;
}

TEST_F(TermPanes, SearchIsLiteralAndBounded) {
  const Argv cmd{"cat"};
  VteTerminal *term = lone_terminal(&cmd);
  vte_terminal_feed(term, "axb a.b\r\n", -1);
  ASSERT_TRUE(pump_until([&] { return pane_tail_text(term, 0) == "axb a.b"; }));
  pane_search(term, "");
  pane_search(term, std::string(257, 'a').c_str());
  EXPECT_FALSE(vte_terminal_get_has_selection(term));
  pane_search(term, "a.b");
  ASSERT_TRUE(pump_until([&] { return vte_terminal_get_has_selection(term); }));
  EXPECT_EQ(selection(term), "a.b");
  pane_search(term, "A.B");  // case-sensitive: no match
  EXPECT_NE(selection(term), "a.b");
}

TEST_F(TermPanes, FailedStartLeavesTheMessage) {
  setenv("JOVTERM_SHELL", "/nonexistent", 1);
  testing::internal::CaptureStderr();
  VteTerminal *term = lone_terminal(nullptr);
  bool shown = pump_until([&] { return pane_tail_text(term, 0) == "\n[jovterm] cannot start the shell."; });
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("JOVTERM_SHELL");
  EXPECT_TRUE(shown) << pane_tail_text(term, 0);
  EXPECT_NE(err.find(": spawn failed: "), std::string::npos) << err;
  EXPECT_EQ(pane_int(term, pane_key::pid), 0);
  EXPECT_FALSE(pane_child_running(term));
}

TEST_F(TermPanes, BashPaneReportsDirectoryProgramAndMarks) {
  if (cfg_->shell.find("bash") == std::string::npos) GTEST_SKIP() << "no bash";
  home_->write(".bashrc", "PS1='$ '\n");
  VteTerminal *term = lone_terminal(nullptr);
  ASSERT_TRUE(pump_until([&] { return pane_int(term, pane_key::pid) > 1; }));
  const char *token = pane_text(term, pane_key::mark_token);
  ASSERT_NE(token, nullptr);
  // The first prompt carries the mark with the pane's token.
  std::string mark = std::string("file://localhost/jovterm/mark/") + token + "/1/0";
  EXPECT_TRUE(pump_until([&] {
    const char *uri = vte_terminal_get_current_file_uri(term);
    return uri && uri == mark;
  })) << (vte_terminal_get_current_file_uri(term) ? vte_terminal_get_current_file_uri(term) : "(none)");
  EXPECT_FALSE(pane_child_running(term));
  vte_terminal_feed_child(term, "cd /usr/share; sleep 30\r", -1);
  ASSERT_TRUE(pump_until([&] { return pane_process_name(term) == "sleep"; })) << pane_tail_text(term, 0);
  EXPECT_EQ(pane_cwd(term), "/usr/share");
  std::string name;
  EXPECT_TRUE(pane_child_running(term, &name));
  EXPECT_EQ(name, "sleep");
}

TEST_F(TermPanes, DashPaneReportsItsDirectoryByOsc7) {
  setenv("JOVTERM_SHELL", "/bin/dash", 1);
  VteTerminal *term = lone_terminal(nullptr);
  unsetenv("JOVTERM_SHELL");
  ASSERT_TRUE(pump_until([&] { return pane_int(term, pane_key::pid) > 1; }));
  EXPECT_EQ(pane_text(term, pane_key::mark_token), nullptr);
  EXPECT_STREQ(pane_text(term, pane_key::shell), "/bin/dash");
  vte_terminal_feed_child(term, "cd /usr/share\r", -1);
  EXPECT_TRUE(pump_until([&] {
    const char *uri = vte_terminal_get_current_directory_uri(term);
    return uri && std::string(uri) == "file://localhost/usr/share";
  })) << pane_tail_text(term, 0);
  EXPECT_EQ(pane_cwd(term), "/usr/share");
}

TEST_F(TermPanes, HalvesAfterASideAndAStackedSplit) {
  PaneTree *tree = tree_in_window();
  VteTerminal *a = pane_active(tree);
  VteTerminal *b = pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pane_active(tree), b);
  EXPECT_EQ(pane_previous(tree), a);
  VteTerminal *c = pane_split(tree, GTK_ORIENTATION_VERTICAL, Argv{"cat"});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(pane_list(tree), (std::vector<VteTerminal *>{a, b, c}));
  EXPECT_EQ(pane_active(tree), c);
  EXPECT_EQ(pane_previous(tree), b);
  settle();
  GtkWidget *root = top(tree);
  gtk_paned_set_position(GTK_PANED(root), 100);
  settle();
  panes_equalize(tree);
  settle();
  EXPECT_EQ(gtk_paned_get_position(GTK_PANED(root)), 400);
  EXPECT_EQ(width(a), 400);
  EXPECT_EQ(width(b), 396);  // beside the 4 px divider
  EXPECT_EQ(height(a), 600);
  EXPECT_EQ(height(b), 300);
  EXPECT_EQ(height(c), 296);
  // Focus classes follow the active pane.
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(c)), "jovterm-pane-focused"));
  EXPECT_FALSE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(b)), "jovterm-pane-focused"));
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(root), "jovterm-split"));
}

TEST_F(TermPanes, SplitDividerGoesToHalf) {
  PaneTree *tree = tree_in_window();
  pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  GtkWidget *root = top(tree);
  EXPECT_TRUE(pump_until([&] { return gtk_paned_get_position(GTK_PANED(root)) == 400; }))
      << gtk_paned_get_position(GTK_PANED(root));
}

TEST_F(TermPanes, ThirdsAfterSplittingTheRightmostTwice) {
  PaneTree *tree = tree_in_window();
  pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  settle();
  pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  settle();
  panes_equalize(tree);
  settle();
  std::vector<VteTerminal *> panes = pane_list(tree);
  ASSERT_EQ(panes.size(), 3u);
  EXPECT_EQ(gtk_paned_get_position(GTK_PANED(top(tree))), 266);
  for (VteTerminal *t : panes) EXPECT_NEAR(width(t), 264, 3);
}

TEST_F(TermPanes, ResizeStepsAndClamps) {
  PaneTree *tree = tree_in_window();
  pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  settle();
  GtkPaned *root = GTK_PANED(top(tree));
  gtk_paned_set_position(root, 400);
  pane_resize_border(tree, PANE_RIGHT);
  EXPECT_EQ(gtk_paned_get_position(root), 440);
  for (int i = 0; i < 10; i++) pane_resize_border(tree, PANE_RIGHT);
  EXPECT_EQ(gtk_paned_get_position(root), 720);
  for (int i = 0; i < 20; i++) pane_resize_border(tree, PANE_LEFT);
  EXPECT_EQ(gtk_paned_get_position(root), 80);
  // No stacked split above: up and down change nothing.
  pane_resize_border(tree, PANE_DOWN);
  EXPECT_EQ(gtk_paned_get_position(root), 80);
}

TEST_F(TermPanes, FocusLeftAndCloseWithASplitSibling) {
  PaneTree *tree = tree_in_window();
  VteTerminal *a = pane_active(tree);
  VteTerminal *b = pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  VteTerminal *c = pane_split(tree, GTK_ORIENTATION_VERTICAL, Argv{"cat"});
  settle();
  panes_equalize(tree);
  settle();
  pane_focus_direction(tree, PANE_UP);
  EXPECT_EQ(pane_active(tree), b);
  pane_focus_direction(tree, PANE_LEFT);
  EXPECT_EQ(pane_active(tree), a);
  pane_focus_direction(tree, PANE_LEFT);  // the leftmost: nothing
  EXPECT_EQ(pane_active(tree), a);
  // The upper right pane is the taller one, so its centre is nearer.
  pane_focus_direction(tree, PANE_RIGHT);
  EXPECT_EQ(pane_active(tree), b);
  pane_focus_direction(tree, PANE_DOWN);
  EXPECT_EQ(pane_active(tree), c);
  pane_focus_direction(tree, PANE_LEFT);
  EXPECT_EQ(pane_active(tree), a);
  EXPECT_EQ(pane_previous(tree), c);
  EXPECT_GT(pane_int(a, pane_key::focus_seq), pane_int(c, pane_key::focus_seq));
  EXPECT_GT(pane_int(c, pane_key::focus_seq), pane_int(b, pane_key::focus_seq));

  pane_close(tree, a);
  EXPECT_EQ(pane_list(tree), (std::vector<VteTerminal *>{b, c}));
  EXPECT_EQ(pane_active(tree), b);
  GtkWidget *root = top(tree);
  ASSERT_TRUE(GTK_IS_PANED(root));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(root)), GTK_ORIENTATION_VERTICAL);
  // The previous pane is dropped when its terminal goes.
  pane_close(tree, c);
  EXPECT_EQ(pane_previous(tree), nullptr);
  EXPECT_EQ(pane_count(tree), 1);
  EXPECT_FALSE(last_closed_);
  pane_close(tree, b);
  EXPECT_TRUE(last_closed_);
  EXPECT_EQ(pane_active(tree), nullptr);
}

TEST_F(TermPanes, ZoomHidesTheOthersUntilASplit) {
  PaneTree *tree = tree_in_window();
  pane_zoom_toggle(tree);
  EXPECT_FALSE(pane_zoomed(tree));
  VteTerminal *a = pane_active(tree);
  VteTerminal *b = pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  settle();
  pane_zoom_toggle(tree);
  EXPECT_TRUE(pane_zoomed(tree));
  EXPECT_FALSE(gtk_widget_is_visible(pane_box_of(a)));
  settle();
  EXPECT_EQ(width(b), 800);
  // Attention on a hidden pane shows on the zoomed one too.
  pane_set_attention(tree, a);
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(b)), "jovterm-pane-attention"));
  VteTerminal *c = pane_split(tree, GTK_ORIENTATION_VERTICAL, Argv{"cat"});
  EXPECT_FALSE(pane_zoomed(tree));
  settle();
  for (VteTerminal *t : {a, b, c}) EXPECT_TRUE(gtk_widget_is_visible(pane_box_of(t)));
  EXPECT_FALSE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(b)), "jovterm-pane-attention"));
  EXPECT_TRUE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(a)), "jovterm-pane-attention"));
  // Focusing the marked pane clears its mark.
  pane_focus_direction(tree, PANE_LEFT);
  EXPECT_EQ(pane_active(tree), a);
  EXPECT_FALSE(
      gtk_style_context_has_class(gtk_widget_get_style_context(pane_box_of(a)), "jovterm-pane-attention"));
}

TEST_F(TermPanes, FontScaleClampsAndReachesNewPanes) {
  PaneTree *tree = tree_in_window();
  pane_font_scale(tree, 0.8);
  for (int i = 0; i < 5; i++) pane_font_smaller(tree);
  EXPECT_DOUBLE_EQ(tree->font_scale, 0.5);
  EXPECT_DOUBLE_EQ(vte_terminal_get_font_scale(pane_active(tree)), 0.5);
  VteTerminal *b = pane_split(tree, GTK_ORIENTATION_HORIZONTAL, Argv{"cat"});
  EXPECT_DOUBLE_EQ(vte_terminal_get_font_scale(b), 0.5);
  for (int i = 0; i < 40; i++) pane_font_bigger(tree);
  EXPECT_DOUBLE_EQ(vte_terminal_get_font_scale(b), 3.0);
  pane_font_normal(tree);
  EXPECT_DOUBLE_EQ(vte_terminal_get_font_scale(b), 1.0);
}

TEST_F(TermPanes, RespawnKeepsTheIdAndDropsTheToken) {
  if (cfg_->shell.find("bash") == std::string::npos) GTEST_SKIP() << "no bash";
  const Argv once{"true"};
  VteTerminal *term = lone_terminal(&once);
  ASSERT_TRUE(pump_until([&] { return pane_int(term, pane_key::exit) != 0; }));
  int id = pane_int(term, pane_key::id);
  EXPECT_GT(id, 0);
  std::string out = home_->home() + "/respawn.env";
  setenv("JOVTERM_MARK_TOKEN", "0123456789abcdef", 1);
  pane_respawn(term, {"sh", "-c", "env > " + out + ".tmp && mv " + out + ".tmp " + out + "; sleep 30"});
  unsetenv("JOVTERM_MARK_TOKEN");
  EXPECT_EQ(pane_int(term, pane_key::exit), 0);
  ASSERT_TRUE(pump_until([&] { return access(out.c_str(), F_OK) == 0; }));
  std::string env = read_file(out).value_or("");
  EXPECT_NE(env.find("\nJOVTERM_PANE=" + std::to_string(id) + "\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("JOVTERM_MARK_TOKEN="), std::string::npos);
  EXPECT_NE(env.find("\nTERM=xterm-256color\n"), std::string::npos);
  EXPECT_TRUE(pump_until([&] { return pane_child_running(term); }));
}

TEST_F(TermPanes, StatusRowFollowsTheSetting) {
  for (bool on : {true, false}) {
    cfg_->status_bar = on;
    const Argv cmd{"cat"};
    PaneTree *tree = pane_tree_new(cfg_, std::nullopt, std::nullopt, cmd, {});
    VteTerminal *term = pane_active(tree);
    GtkWidget *column = gtk_bin_get_child(GTK_BIN(pane_box_of(term)));
    GList *children = gtk_container_get_children(GTK_CONTAINER(column));
    EXPECT_EQ(g_list_length(children), on ? 2u : 1u);
    g_list_free(children);
    auto *left = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(term), pane_key::status_left));
    EXPECT_EQ(left != nullptr, on);
    if (left) {
      EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(gtk_widget_get_parent(left)),
                                              "jovterm-status"));
      EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(left)), PANGO_ELLIPSIZE_MIDDLE);
    }
    EXPECT_EQ(pane_int(term, pane_key::in_tree), 1);
    gtk_widget_destroy(tree->outer);
  }
}

namespace {

const char fed_token[] = "0123456789abcdef";

std::string osc6(const std::string &what) {
  return "\033]6;file://localhost/jovterm/" + what + "\007";
}
std::string fed_mark(int n, int ec) {
  return osc6("mark/" + std::string(fed_token) + "/" + std::to_string(n) + "/" + std::to_string(ec));
}
std::string fed_start(int n) {
  return osc6("start/" + std::string(fed_token) + "/" + std::to_string(n));
}

// A terminal without a child that takes marks fed to it.
class TermFedBlocks : public TermPanes {
 protected:
  void SetUp() override {
    TermPanes::SetUp();
    if (IsSkipped()) return;
    term_ = VTE_TERMINAL(vte_terminal_new());
    vte_terminal_set_size(term_, 80, 24);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(term_));
    gtk_widget_show_all(window_);
    pane_blocks_attach(term_, fed_token);
    block_listener_add(count_ends, &ends_);
  }
  void TearDown() override {
    block_listener_remove(count_ends, &ends_);
    TermPanes::TearDown();
  }
  static void count_ends(VteTerminal *, void *data) { ++*static_cast<int *>(data); }

  // Feeds text and waits until done holds.
  void feed_until(const std::string &text, const std::function<bool()> &done) {
    vte_terminal_feed(term_, text.c_str(), static_cast<gssize>(text.size()));
    ASSERT_TRUE(pump_until(done)) << pane_tail_text(term_, 0);
  }
  // Text, then a prompt "$ " with its mark, which must land on row.
  void prompt(const std::string &before, int n, int ec, long row) {
    // Marks that VTE takes in one go report only the last one.
    feed_until(before + "$ " + fed_mark(n, ec), [&] { return block_at_row(term_, 1 << 30, -1) == row; });
  }
  // A command typed at the prompt, its start mark taken.
  void command(const std::string &line, int n) {
    feed_until(line + "\r\n" + fed_start(n), [&] { return pane_running_seconds(term_) == 0; });
  }

  VteTerminal *term_ = nullptr;
  int ends_ = 0;
};

}  // namespace

TEST_F(TermFedBlocks, MarksMakeBlocksAndAnEmptyEnterEndsNone) {
  EXPECT_FALSE(pane_has_blocks(term_));
  prompt("", 1, 0, 0);
  EXPECT_TRUE(pane_has_blocks(term_));
  EXPECT_EQ(pane_last_block(term_), std::nullopt);
  EXPECT_EQ(pane_last_exit(term_), -1);
  command("ls", 1);
  prompt("a.txt\r\nb.txt   \r\n", 2, 0, 3);
  std::optional<CommandBlock> b = pane_last_block(term_);
  ASSERT_TRUE(b);
  EXPECT_EQ(block_text(*b), "$ ls\na.txt\nb.txt\n[exit 0, 0s]\n");
  EXPECT_EQ(ends_, 1);
  // An empty Enter: a prompt, but nobody hears of a block.
  prompt("\r\n", 3, 0, 4);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(pane_last_block(term_)->command, "ls");
  command("false", 3);
  prompt("", 4, 1, 5);
  EXPECT_EQ(ends_, 2);
  EXPECT_EQ(pane_last_exit(term_), 1);
  std::vector<CommandBlock> all = pane_recent_blocks(term_, 10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].number, 1);
  EXPECT_EQ(all[1].number, 3);
  EXPECT_EQ(all[1].command, "false");
  // Another pane's token changes nothing: the next good mark is row 7's.
  vte_terminal_feed(term_, "\r\n$ \033]6;file://localhost/jovterm/mark/fedcba9876543210/5/0\007", -1);
  prompt("\r\n", 5, 0, 7);
  EXPECT_EQ(block_at_row(term_, 7, -1), 5);
  EXPECT_EQ(ends_, 2);

  // A long command ends once; the empty Enter after it ends nothing again.
  command("sleep 1", 5);
  ASSERT_TRUE(pump_until([&] { return pane_running_seconds(term_) >= 1; }));
  prompt("", 6, 0, 8);
  EXPECT_EQ(ends_, 3);
  EXPECT_GE(pane_last_seconds(term_), 1);
  prompt("\r\n", 7, 0, 9);
  EXPECT_EQ(ends_, 3);
  EXPECT_EQ(pane_last_block(term_)->command, "sleep 1");
  EXPECT_EQ(pane_last_seconds(term_), -1);
}

TEST_F(TermFedBlocks, PromptKeysScrollToThePrompts) {
  // Prompts on rows 0, 20, 40, ... 180, each followed by 19 rows of output.
  for (int i = 0; i < 10; i++) {
    prompt(i > 0 ? "\r\n" : "", i + 1, 0, 20 * i);
    command("seq 19", i + 1);
    std::string out;
    for (int k = 1; k < 19; k++) out += std::to_string(k) + "\r\n";
    vte_terminal_feed(term_, (out + "19").c_str(), -1);
  }
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(term_));
  auto top = [&] { return static_cast<long>(gtk_adjustment_get_value(adj)); };
  double bottom = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
  ASSERT_EQ(top(), static_cast<long>(bottom));
  // The last prompt row above the bottom page's top.
  long last = (static_cast<long>(bottom) - 1) / 20 * 20;
  prompt_prev(term_);
  EXPECT_EQ(top(), last);
  prompt_prev(term_);
  EXPECT_EQ(top(), last - 20);
  prompt_next(term_);
  EXPECT_EQ(top(), last);
  // Past the last prompt: the bottom.
  prompt_next(term_);
  prompt_next(term_);
  EXPECT_EQ(gtk_adjustment_get_value(adj), bottom);
  gtk_adjustment_set_value(adj, 0);
  prompt_prev(term_);
  EXPECT_EQ(top(), 0);
}

TEST_F(TermPanes, BashPaneBlocksSurviveARealClear) {
  if (cfg_->shell.find("bash") == std::string::npos) GTEST_SKIP() << "no bash";
  home_->write(".bashrc", "PS1='$ '\n");
  VteTerminal *term = lone_terminal(nullptr);
  ASSERT_TRUE(pump_until([&] { return pane_has_blocks(term); }));
  vte_terminal_feed_child(term, "echo one\r", -1);
  ASSERT_TRUE(pump_until([&] { return pane_recent_blocks(term, 10).size() == 1; })) << pane_tail_text(term, 0);
  vte_terminal_feed_child(term, "clear\r", -1);
  // The cleared rows hold no command any more: their blocks leave the list.
  ASSERT_TRUE(pump_until([&] { return pane_tail_text(term, 0) == "\n\n\n$" && pane_recent_blocks(term, 10).empty(); }))
      << pane_tail_text(term, 0);
  vte_terminal_feed_child(term, "echo two\r", -1);
  ASSERT_TRUE(pump_until([&] { return pane_last_block(term)->command == "echo two"; })) << pane_tail_text(term, 0);
  std::vector<CommandBlock> blocks = pane_recent_blocks(term, 10);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.back().number, 3);
  EXPECT_EQ(blocks.back().output, "two");
  EXPECT_EQ(blocks.back().exit, 0);
}
TEST_F(TermFedBlocks, StartTakenWithTheNextMarkCountsNoTime) {
  prompt("", 1, 0, 0);
  // VTE takes these in one go and reports the mark alone.
  vte_terminal_feed(term_, ("ls\r\n" + fed_start(1)).c_str(), -1);
  prompt("out\r\n", 2, 0, 2);
  EXPECT_EQ(pane_last_seconds(term_), 0);
  EXPECT_EQ(block_text(*pane_last_block(term_)), "$ ls\nout\n[exit 0, 0s]\n");
  // An empty line ran nothing: its time stays unknown.
  prompt("\r\n", 3, 0, 3);
  EXPECT_EQ(pane_last_seconds(term_), -1);
}
