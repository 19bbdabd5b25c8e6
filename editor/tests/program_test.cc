// ombel-edit as a program under Xvfb, Openbox and a private session bus:
// help, the single instance, opening files, keys and edit.conf at quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cmdline.h"
#include "editor_fixture.h"
#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"

using namespace harness;
using editor_tests::EditorProgram;
using editor_tests::lines;

namespace {

TEST_F(EditorProgram, HelpPrintsUsageAndBuildsNothing) {
  // Help wins wherever it stands, even after -- or behind a file name. That differs from -r, which
  // after -- is taken as a file name.
  for (auto args : {std::vector<std::string>{"--", "-h"}, std::vector<std::string>{"x", "--help"}}) {
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.out, edit_usage_text);
  }
  EXPECT_EQ(visible_editor_windows(), 0);
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // With a window already open, the usage must still come out of the launching process. The first
  // program prints nothing, gets no file x to open and keeps its title.
  RunResult r = run({"x", "--help"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, edit_usage_text);
  EXPECT_EQ(p->out(), "");
  EXPECT_EQ(p->err().find("open "), std::string::npos);
  EXPECT_EQ(window_name(w), "Untitled - Ombel Edit");
  EXPECT_EQ(fakes_.calls("ombel-su").size(), 0u);
}

// Sizes are checked as differences from the default window, so the picture itself need not measure
// 820 by 600. The second case expects 1000 - 820 = 180 more columns and 700 - 600 = 100 more rows.
TEST_F(EditorProgram, WindowSizeFollowsTheSettingsPair) {
  struct Case {
    const char *conf;
    int extra_w, extra_h;  // over the default window
    int width, height;     // written back at quit
  } cases[] = {
      {"", 0, 0, 820, 600},
      {"[edit]\nwidth=1000\nheight=700\n", 180, 100, 1000, 700},
      {"[edit]\nwidth=200\nheight=700\n", 0, 0, 820, 600},
  };
  int base_w = 0, base_h = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conf);
    save_file_atomic(conf_path(), c.conf);
    auto p = start({});
    unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
    ASSERT_NE(w, 0u) << p->err();
    Image img;
    wait_until([&] { return !(img = screenshot(display_, w)).empty(); }, 5000ms, 100ms);
    // The case with empty settings must stay first, as it measures the base that the others are
    // compared with.
    if (c.conf[0] == '\0') {
      base_w = img.width;
      base_h = img.height;
    }
    EXPECT_EQ(img.width, base_w + c.extra_w);
    EXPECT_EQ(img.height, base_h + c.extra_h);
    // Quitting writes the size back and also ends the single instance, so the next case starts a
    // program that reads its own settings.
    quit(*p, w);
    KeyFilePtr kf = conf();
    ASSERT_TRUE(kf);
    EXPECT_EQ(keyfile_int(kf.get(), "edit", "width", 0), c.width);
    EXPECT_EQ(keyfile_int(kf.get(), "edit", "height", 0), c.height);
  }
}

TEST_F(EditorProgram, LaterLaunchHandsItsFilesToTheWindow) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  RunResult r = run({"b.txt"}, 5000ms);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(name_becomes(w, "b.txt - Ombel Edit")) << window_name(w);
  EXPECT_TRUE(err_has(*p, "ombel-edit: open " + in_work("b.txt") + "\n"));
  // A later launch without files just ends well: it adds neither a tab nor a window.
  r = run({}, 5000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(window_name(w), "b.txt - Ombel Edit");
  EXPECT_EQ(visible_editor_windows(), 1);
  // The empty untitled tab was replaced: one tab is left in the session.
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  // A session entry is the path followed by line and column, here the start of the file.
  EXPECT_EQ(string_list(kf.get(), "session", "files"), std::vector<std::string>{in_work("b.txt") + ":1:1"});
}

TEST_F(EditorProgram, OpensFilesAsNamedAndLogsTheirFormat) {
  work_.write("notes.txt", lines(20));
  work_.write("utf8.txt", "caf\xc3\xa9\n");
  // The length is passed because a string built from the literal alone would end at the zero byte,
  // leaving the harmless text "ab".
  work_.write("zero.bin", std::string("ab\0cd\n", 6));
  // Commands run in the work folder, so the bare file names in them mean the same files as in the
  // launches below.
  auto shell = [&](const std::string &cmd) {
    RunOptions o;
    o.cwd = work_.path();
    return run_program({"sh", "-c", cmd}, o);
  };
  ASSERT_TRUE(shell("iconv -f UTF-8 -t ISO-8859-1 utf8.txt > latin1.txt").exited(0));
  ASSERT_TRUE(shell("printf 'one\\ntwo\\n' > crlf.txt && unix2dos -q crlf.txt").exited(0));

  // -r applies to the files after it: a opens for writing and c is logged with ro. Neither file
  // exists yet, and both still get a tab.
  auto p = start({"a", "-r", "c"});
  unsigned long w = wait_for_window(display_, "c - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  EXPECT_TRUE(err_has(*p, "ombel-edit: open " + in_work("a") + "\n"));
  EXPECT_TRUE(err_has(*p, "ombel-edit: open " + in_work("c") + " ro\n"));

  // A numeric :line:column ending is split off the name, while :x or a lone colon stays part of
  // it. The log gives just the path and format; the position 12:3 is checked in the session at the
  // end.
  struct Case {
    std::vector<std::string> args;
    std::string logged;
  } cases[] = {
      {{"notes.txt:12:3"}, "open " + in_work("notes.txt") + "\n"},
      {{"notes.txt:x"}, "open " + in_work("notes.txt:x") + "\n"},
      {{"notes.txt:"}, "open " + in_work("notes.txt:") + "\n"},
      {{"--", "-r"}, "open " + in_work("-r") + "\n"},
      {{"latin1.txt"}, "open " + in_work("latin1.txt") + " latin1\n"},
      {{"crlf.txt"}, "open " + in_work("crlf.txt") + " crlf\n"},
  };
  for (const Case &c : cases) {
    // The launches run one after another, so the tabs come in the order of the cases, which the
    // session list below depends on.
    RunResult r = run(c.args, 5000ms);
    EXPECT_TRUE(r.exited(0)) << c.logged << r.err;
    EXPECT_TRUE(err_has(*p, "ombel-edit: " + c.logged)) << c.logged << p->err();
  }
  EXPECT_TRUE(name_becomes(w, "crlf.txt - Ombel Edit"));

  // The refusal does not hold the handing-over call; its dialog stays until closed.
  RunResult zero = run({"zero.bin"}, 5000ms);
  EXPECT_TRUE(zero.exited(0)) << zero.err;
  EXPECT_TRUE(
      err_has(*p, "ombel-edit: Could not open " + in_work("zero.bin") + ": This is not a text file.\n"));
  settle();
  save_root("ombel-edit-refused.png");
  xdotool(display_, {"key", "Escape"});
  EXPECT_EQ(window_name(w), "crlf.txt - Ombel Edit");

  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  // Eight tabs in the order they were opened; the refused zero.bin left none.
  std::vector<std::string> want = {
      in_work("a") + ":1:1",           in_work("c") + ":1:1",          in_work("notes.txt") + ":12:3",
      in_work("notes.txt:x") + ":1:1", in_work("notes.txt:") + ":1:1", in_work("-r") + ":1:1",
      in_work("latin1.txt") + ":1:1",  in_work("crlf.txt") + ":1:1",
  };
  EXPECT_EQ(string_list(kf.get(), "session", "files"), want);
  // The index counts from 0, so the last of eight tabs is 7.
  EXPECT_EQ(keyfile_int(kf.get(), "session", "current", -1), 7);
}

TEST_F(EditorProgram, QuitRewritesTheFileAndTheSessionComesBack) {
  std::string recent;
  // Thirteen entries are one more than the list keeps. With the two files opened below in front,
  // r1 to r10 remain and r11 to r13 drop out, making 12.
  for (int i = 1; i <= 13; i++) recent += work_.write("r" + std::to_string(i), "x\n") + ";";
  // The text holds a comment, a foreign group and a tab width out of range. The first two must
  // survive the rewrite at quit, and 40 comes back as 16.
  save_file_atomic(conf_path(), "# my settings\n[edit]\nsession=true\ntab-width=40\nrecent=" + recent +
                                    "\n\n[foreign]\nkey=value\n");
  work_.write("one.txt", lines(5));
  work_.write("two.txt", lines(5));
  auto p = start({"one.txt:3:2", "two.txt"});
  unsigned long w = wait_for_window(display_, "two.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "ctrl+Tab");  // one.txt becomes current
  ASSERT_TRUE(name_becomes(w, "one.txt - Ombel Edit"));
  // Settings and session are written at quit, so the file is read after it.
  quit(*p, w);

  auto text = read_file(conf_path());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("# my settings"), std::string::npos);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(keyfile_string(kf.get(), "foreign", "key", ""), "value");
  gsize n = 0;
  char **keys_of_edit = g_key_file_get_keys(kf.get(), "edit", &n, nullptr);
  // Just the count matters here, so the names are freed at once; g_strfreev accepts null, which is
  // what a missing group would give.
  g_strfreev(keys_of_edit);
  // The exact count catches a key added to or dropped from the edit group, so a new setting means
  // changing this number.
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(keyfile_int(kf.get(), "edit", "tab-width", 0), 16);
  EXPECT_TRUE(keyfile_bool(kf.get(), "edit", "session", false));
  std::vector<std::string> recent_now = string_list(kf.get(), "edit", "recent");
  ASSERT_EQ(recent_now.size(), 12u);
  // The newest comes first: two.txt was opened after one.txt. Switching tabs with Ctrl+Tab does
  // not reorder the list.
  EXPECT_EQ(recent_now[0], in_work("two.txt"));
  EXPECT_EQ(recent_now[1], in_work("one.txt"));
  EXPECT_EQ(recent_now[2], in_work("r1"));
  std::vector<std::string> session = {in_work("one.txt") + ":3:2", in_work("two.txt") + ":1:1"};
  EXPECT_EQ(string_list(kf.get(), "session", "files"), session);
  // one.txt was made current before quitting, and it is the first tab.
  EXPECT_EQ(keyfile_int(kf.get(), "session", "current", -1), 0);

  // A bare start reopens both at their places, with one.txt current.
  auto again = start({});
  w = wait_for_window(display_, "one.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << again->err();
  EXPECT_TRUE(err_has(*again, "ombel-edit: open " + in_work("two.txt") + "\n"));
  quit(*again, w);
  kf = conf();
  ASSERT_TRUE(kf);
  // Restoring and quitting without any edit must reproduce the same session, positions and current
  // tab included.
  EXPECT_EQ(string_list(kf.get(), "session", "files"), session);
  EXPECT_EQ(keyfile_int(kf.get(), "session", "current", -1), 0);
}

TEST_F(EditorProgram, SessionSkipsMissingFilesAndItsIndexCountsThem) {
  work_.write("one.txt", lines(5));
  work_.write("two.txt", lines(5));
  work_.write("sub/keep", "x\n");
  // The entries are a missing file (0), a folder (1), one.txt (2) and two.txt (3). current=2
  // counts the two that are skipped and so means one.txt; counted over the restored tabs it would
  // point past the end. The last entry has no position and comes back as 1:1.
  save_file_atomic(conf_path(), "[edit]\nsession=true\n[session]\nfiles=" + in_work("gone.txt") + ":1:1;" +
                                    in_work("sub") + ":1:1;" + in_work("one.txt") + ":4:3;" +
                                    in_work("two.txt") + ";\ncurrent=2\n");
  auto p = start({});
  unsigned long w = wait_for_window(display_, "one.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  EXPECT_TRUE(err_has(*p, "open " + in_work("two.txt") + "\n"));
  // Skipped entries leave no message, neither for the missing file nor for the folder.
  EXPECT_EQ(p->err().find("gone.txt"), std::string::npos);
  EXPECT_EQ(p->err().find("This is a folder"), std::string::npos);
  // Only the first command line restores; a later bare one presents.
  ASSERT_TRUE(run({}, 5000ms).exited(0));
  quit(*p, w);
  std::string err = p->err();
  size_t opens = 0;
  // at++ steps past the start of the last match; without it find would return the same place for
  // ever.
  for (size_t at = 0; (at = err.find("ombel-edit: open ", at)) != std::string::npos; at++) opens++;
  EXPECT_EQ(opens, 2u) << err;
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "session", "files"),
            (std::vector<std::string>{in_work("one.txt") + ":4:3", in_work("two.txt") + ":1:1"}));
  // Once the skipped entries are gone one.txt is the first tab, so the saved index changes from 2
  // to 0.
  EXPECT_EQ(keyfile_int(kf.get(), "session", "current", -1), 0);
}

TEST_F(EditorProgram, DialogsShowOverTheWindow) {
  // The length of 1 makes this a file of a single zero byte rather than an empty one.
  work_.write("zero.bin", std::string("\0", 1));
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // Started as a process of its own rather than through run, so the test can look at the dialog
  // first and collect the exit code later.
  Process zero(editor({"zero.bin"}), run_options());
  ASSERT_TRUE(err_has(*p, "This is not a text file."));
  // The dialog counts as a window of the same class, so two visible ones mean it is up beside the
  // main window.
  ASSERT_TRUE(wait_until([&] { return visible_windows_of_class() >= 2; }, 5000ms));
  save_root("ombel-edit-error.png");
  xdotool(display_, {"key", "Escape"});
  EXPECT_TRUE(zero.wait(10000ms).exited(0));
  EXPECT_TRUE(name_becomes(w, "Untitled - Ombel Edit"));
  keys(w, "ctrl+o");
  ASSERT_TRUE(wait_until([&] { return find_window(display_, "Open") != 0; }, 5000ms));
  save_root("ombel-edit-open.png");
  xdotool(display_, {"key", "Escape"});
  // Back to one window: Escape closed the file chooser and left the editor open with its title
  // unchanged.
  EXPECT_TRUE(wait_until([&] { return visible_windows_of_class() == 1; }, 5000ms));
  EXPECT_EQ(window_name(w), "Untitled - Ombel Edit");
  // No quit here: the file chooser grows GLib's quark table, whose first
  // block GLib drops on purpose, and a sanitized build would report it at exit.
}

TEST_F(EditorProgram, SettingActionsStoreTheirValues) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // The window's actions, reached over the session bus as menus reach them.
  auto actions = [&](const std::string &method, const std::vector<std::string> &args) {
    return run_program(actions_call(method, args), run_options());
  };
  // param is the action's parameter list in GVariant text form: one boxed string for tab-width, an
  // empty list for the toggles. The order matters, as the program runs on through all cases and
  // the second wrap undoes the first.
  struct Case {
    const char *action, *param;
    const char *key, *value;
  } cases[] = {
      {"tab-width", "[<'3x'>]", "tab-width", "3"},
      {"tab-width", "[<'40'>]", "tab-width", "16"},
      {"tab-width", "[<'x'>]", "tab-width", "1"},
      {"wrap", "[]", "wrap", "true"},
      {"wrap", "[]", "wrap", "false"},
      {"line-numbers", "[]", "line-numbers", "false"},
      {"spaces", "[]", "spaces", "true"},
      {"outline", "[]", "outline", "false"},
  };
  for (const Case &c : cases) {
    RunResult r = actions("Activate", {c.action, c.param, "{}"});
    ASSERT_TRUE(r.exited(0)) << c.action << r.err;
    // The file is polled because the value is stored while the program runs, some time after the
    // call returns. Until the file can be loaded kf is null, which counts as not yet.
    EXPECT_TRUE(wait_until([&] {
      KeyFilePtr kf = keyfile_load(conf_path());
      return kf && keyfile_string(kf.get(), "edit", c.key, "") == c.value;
    })) << c.action
        << " " << c.param;
  }
  // The last parameter sent was 'x'. The action reports that text although 1 was stored for it.
  RunResult tab = actions("Describe", {"tab-width"});
  EXPECT_NE(tab.out.find("'x'"), std::string::npos) << tab.out;  // the state is the parameter
  RunResult none = actions("Describe", {"none"});
  // The first field of the reply says whether the action is enabled; asking for a name the window
  // lacks gives false rather than an error.
  EXPECT_NE(none.out.find("(false,"), std::string::npos) << none.out;
  quit(*p, w);
}

TEST_F(EditorProgram, TabKeysWrapAndAltDigitsStayInRange) {
  work_.write("a.txt", "alpha\n");
  work_.write("b.txt", "beta\n");
  work_.write("c.txt", "gamma\n");
  auto p = start({"a.txt", "b.txt", "c.txt"});
  unsigned long w = wait_for_window(display_, "c.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  save_screenshot(w, "ombel-edit-tabs.png");
  // Each step starts from the tab the one before it left. Alt+5 finds no fifth tab and stays on c,
  // Ctrl+Tab wraps from the last tab to the first, Ctrl+Shift+Tab wraps back, and closing c moves
  // to b.
  struct Step {
    const char *keys;
    const char *title;
  } steps[] = {
      {"alt+5", "c.txt - Ombel Edit"},          {"ctrl+Tab", "a.txt - Ombel Edit"},
      {"ctrl+shift+Tab", "c.txt - Ombel Edit"}, {"alt+2", "b.txt - Ombel Edit"},
      {"ctrl+Tab", "c.txt - Ombel Edit"},       {"ctrl+w", "b.txt - Ombel Edit"},
  };
  for (const Step &s : steps) {
    keys(w, s.keys);
    EXPECT_TRUE(name_becomes(w, s.title)) << s.keys << ": " << window_name(w);
  }
  // Alt+5 is consumed: nothing reaches the text, while a plain key does.
  keys(w, "alt+5");
  keys(w, "ctrl+a");  // a key the view takes without changing the text
  // The title without a star shows that the text is still unchanged, so the digit was not typed.
  EXPECT_EQ(window_name(w), "b.txt - Ombel Edit");
  keys(w, "x");
  EXPECT_TRUE(name_becomes(w, "*b.txt - Ombel Edit")) << window_name(w);
  // The key is sent directly because the changed file raises a question that has to be answered
  // before the program ends.
  keys(w, "ctrl+q");
  ASSERT_TRUE(err_has(*p, "ombel-edit: question b.txt\n"));
  settle();
  xdotool(display_, {"key", "alt+w"});  // Close without Saving
  EXPECT_TRUE(p->wait(10000ms).exited(0));
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  // c.txt was closed and is missing from the list. b.txt is still listed although its change was
  // thrown away.
  EXPECT_EQ(
      string_list(kf.get(), "session", "files"),
      (std::vector<std::string>{in_work("a.txt") + ":1:1", in_work("b.txt") + ":1:2"}));  // after the typed x
}

TEST_F(EditorProgram, RecentMenuListsOpenedFilesWithTheirUnderscores) {
  work_.write("my_notes.txt", "notes\n");
  auto p = start({"my_notes.txt"});
  unsigned long w = wait_for_window(display_, "my_notes.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // The click goes to a fixed point, so moving the button means changing it here and in the next
  // test.
  EXPECT_TRUE(click_and_capture(w, 95, 27, "ombel-edit-recent.png"));
  xdotool(display_, {"key", "Escape"});
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(string_list(kf.get(), "edit", "recent"), std::vector<std::string>{in_work("my_notes.txt")});
}

// A Latin-1 file name: shown through its display name, opened from Recent.
TEST_F(EditorProgram, RecentShowsNamesThatAreNotUtf8) {
  work_.write("a.txt", "a\n");
  // The byte 0xe9 alone is not valid UTF-8, so this name cannot be shown as it is.
  std::string odd = work_.write("caf\xe9.txt", "latin\n");
  auto p = start({"a.txt"});
  unsigned long w = wait_for_window(display_, "a.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  ASSERT_TRUE(run({odd}, 5000ms).exited(0));
  // Such a name is logged as a file address with the byte escaped as %E9, which keeps the log
  // valid text.
  ASSERT_TRUE(err_has(*p, "ombel-edit: open file://" + work_.path() + "/caf%E9.txt\n")) << p->err();
  // Closing the tab first makes the reopening visible: the title goes to a.txt and must change
  // back.
  keys(w, "ctrl+w");
  EXPECT_TRUE(name_becomes(w, "a.txt - Ombel Edit")) << window_name(w);
  EXPECT_TRUE(click_and_capture(w, 95, 27, "ombel-edit-recent-latin1.png"));
  // The second entry: the Latin-1 file under a.txt.
  xdotool(display_, {"key", "Down", "Down", "Return"});
  // Just the start of the title is compared, as the rest depends on how the display name replaces
  // the invalid byte.
  EXPECT_TRUE(wait_until([&] { return window_name(w).find("caf") == 0; }, 5000ms)) << window_name(w);
  quit(*p, w);
  // GLib and GTK report text that is not valid UTF-8 as warnings or criticals on the error output,
  // so a raw name passed to a label would show up here.
  EXPECT_EQ(p->err().find("CRITICAL"), std::string::npos) << p->err();
  EXPECT_EQ(p->err().find("WARNING"), std::string::npos) << p->err();
}

TEST_F(EditorProgram, UnwritableSettingsAreReportedOnceAndTheSessionSilently) {
  // A plain file takes the place of the settings folder, so nothing can be created below it.
  home_.write(".config/ombel", "not a folder\n");
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  quit(*p, w);
  std::string err = p->err();
  size_t reports = 0;
  for (size_t at = 0; (at = err.find("ombel-edit: Could not", at)) != std::string::npos; at++) reports++;
  // Settings and session both fail to be written, yet one message is allowed, and the check below
  // ties it to the settings file.
  EXPECT_EQ(reports, 1u) << err;
  EXPECT_NE(err.find("ombel-edit: Could not write " + conf_path() + ": "), std::string::npos) << err;
}

TEST_F(EditorProgram, CloseButtonSavesLikeQuitAndShowsTheBars) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  save_screenshot(w, "ombel-edit-window.png");
  EXPECT_TRUE(click_and_capture(w, 675, 27, "ombel-edit-menu.png"));  // the main menu
  xdotool(display_, {"key", "Escape"});
  // Unlike quit, this goes through the window manager, and the program must still save and exit
  // with 0.
  ASSERT_TRUE(wm_close(display_, w));  // Openbox sends the close request
  RunResult r = p->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  EXPECT_EQ(keyfile_int(kf.get(), "edit", "width", 0), 820);
  // The presence of the key shows that the session was saved as well; its value does not matter
  // here.
  EXPECT_TRUE(g_key_file_has_key(kf.get(), "session", "current", nullptr));
}

}  // namespace
