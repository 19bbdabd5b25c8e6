// The editor as its user meets undo, the gutter, the status bar, going to a
// line, the Tab and Enter keys, the Preferences, the help and About.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor_fixture.h"
#include "files.h"

namespace {

using namespace harness;
using editor_tests::EditorProgram;
using editor_tests::lines;

// Runs the editor in a real window and checks what can be seen from outside: its title, its
// picture, its log and the files it saves. A title that starts with an asterisk marks a modified
// document, which the undo tests watch. Pictures are searched for a colour or compared with an
// earlier one from the same run. The tests wait for a title, a log line or a changed picture
// before they send more input, because the editor draws and acts in its own time, and each of them
// quits the editor.
class EditorView : public EditorProgram {
 protected:
  // The variables are set over those of the fixture, so a test can replace its data folder or
  // language.
  std::unique_ptr<Process> start_env(const std::vector<std::string> &args,
                                     const std::vector<std::pair<std::string, std::string>> &vars) {
    RunOptions o = run_options();
    for (const auto &[k, v] : vars) o.env.set(k, v);
    return std::make_unique<Process>(editor(args), o);
  }

  // gdbus activating a window action, as the menus do.
  static std::vector<std::string> activate(const std::string &action) {
    return actions_call("Activate", {action, "[]", "{}"});
  }

  Image window_shot(unsigned long w, const std::string &name) {
    Image img;
    // A picture may come back empty at first, so it is taken again for up to 5 s. If none
    // succeeds, nothing is saved and the caller gets an empty image.
    wait_until([&] { return !(img = screenshot(display_, w)).empty(); }, 5000ms, 100ms);
    if (!img.empty()) img.save_png(build_dir() + "/tests/" + name);
    return img;
  }
};

// Each channel may be off by at most 11, so a wanted red of 242 takes 231 to 253. The pixel holds
// red, green and blue from the high byte down.
bool near(uint32_t pixel, int r, int g, int b) {
  auto close = [](int a, int want) { return std::abs(a - want) < 12; };
  return close((pixel >> 16) & 0xff, r) && close((pixel >> 8) & 0xff, g) && close(pixel & 0xff, b);
}

// The rows of the window's picture that show the gutter's bar colour in one
// of the given columns.
std::vector<int> bar_rows(const Image &img, int x_from, int x_to) {
  // A row is listed once, at its first match, and the rows ascend, so front and back are the top
  // and the bottom of the bar. x_to itself is not looked at.
  std::vector<int> rows;
  for (int y = 0; y < img.height; y++)
    for (int x = x_from; x < x_to && x < img.width; x++)
      if (near(img.pixel(x, y), 242, 178, 12)) {
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST_F(EditorView, UndoGroupsReturnToTheSavedDepth) {
  auto p = start({"new.txt"});
  unsigned long w = wait_for_window(display_, "new.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  type(w, "hello world");
  ASSERT_TRUE(name_becomes(w, "*new.txt - Ombel Edit"));
  keys(w, "ctrl+z");
  // Undo took away "world" as one group, so the save is made with that group on the redo side.
  // Redo then leaves the saved depth and undo comes back to it.
  save_nth(*p, w, 1);
  EXPECT_EQ(text_of("new.txt"), "hello ");
  EXPECT_TRUE(name_becomes(w, "new.txt - Ombel Edit"));
  keys(w, "ctrl+shift+z");
  EXPECT_TRUE(name_becomes(w, "*new.txt - Ombel Edit"));
  keys(w, "ctrl+z");
  EXPECT_TRUE(name_becomes(w, "new.txt - Ombel Edit"));
  keys(w, "ctrl+z");  // past the save: modified again
  EXPECT_TRUE(name_becomes(w, "*new.txt - Ombel Edit"));
  keys(w, "ctrl+y");
  EXPECT_TRUE(name_becomes(w, "new.txt - Ombel Edit"));
  quit(*p, w);
  EXPECT_EQ(text_of("new.txt"), "hello ");
}

TEST_F(EditorView, AReloadMarksTheChangedLineInTheGutter) {
  std::string original = lines(10);
  work_.write("f.txt", original);
  // A second copy that the editor never opens, for the comparison at the end.
  work_.write("f.orig", original);
  auto p = start({"f.txt"});
  unsigned long w = wait_for_window(display_, "f.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  Image before = window_shot(w, "ombel-edit-gutter-before.png");
  // A file that was just opened has no changed lines, so a match here would mean that the colour
  // also occurs elsewhere in these columns.
  EXPECT_TRUE(bar_rows(before, 0, 40).empty());
  std::string changed = original;
  // Both texts have nine characters, so the rest of the line and the other lines stay as they
  // were.
  changed.replace(changed.find("line 5 of"), 9, "LINE FIVE");
  ASSERT_TRUE(save_file_atomic(in_work("f.txt"), changed));
  ASSERT_TRUE(logged(*p, "status Reloaded: the file changed on disk")) << p->err();
  // Filled inside the wait, so the checks below look at the very picture in which the bar was
  // found.
  Image after;
  ASSERT_TRUE(
      wait_until([&] { return !bar_rows(after = screenshot(display_, w), 0, 40).empty(); }, 5000ms, 100ms));
  after.save_png(build_dir() + "/tests/ombel-edit-gutter-changed.png");
  // One band, one line high, where the fifth line is.
  std::vector<int> rows = bar_rows(after, 0, 40);
  EXPECT_LE(rows.back() - rows.front() + 1, 30);
  // As many rows as the span is high means no gap: rows 100 to 119 are 20 rows, and 119 - 100 + 1
  // is 20.
  EXPECT_EQ(static_cast<int>(rows.size()), rows.back() - rows.front() + 1);
  // The reload can be undone like an edit. The old text comes back and the bar goes, but the text
  // now differs from the disk, so the title shows it as modified.
  keys(w, "ctrl+z");
  EXPECT_TRUE(name_becomes(w, "*f.txt - Ombel Edit"));
  EXPECT_TRUE(wait_until([&] { return bar_rows(screenshot(display_, w), 0, 40).empty(); }, 5000ms, 100ms));
  save_nth(*p, w, 1);
  RunOptions o;
  o.cwd = work_.path();
  EXPECT_TRUE(run_program({"cmp", "f.txt", "f.orig"}, o).exited(0)) << text_of("f.txt");
  quit(*p, w);
}

// The status bar's strip of the window's picture.
std::vector<uint32_t> status_strip(const Image &img) {
  return std::vector<uint32_t>(img.pixels.end() - 30 * img.width, img.pixels.end());
}

TEST_F(EditorView, StatusBarShowsTheFormatAndTheMode) {
  work_.write("plain.txt", "one\n");
  RunOptions o;
  o.cwd = work_.path();
  // Octal 351 is the byte 0xE9, an e with an acute accent in ISO-8859-1. Alone before a CR it is
  // not valid UTF-8, so the file has to open as latin1.
  ASSERT_TRUE(run_program({"sh", "-c", "printf 'caf\\351\\r\\nx\\r\\n' > latin.txt"}, o).exited(0));
  auto p = start({"plain.txt"});
  unsigned long w = wait_for_window(display_, "plain.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  Image ins = window_shot(w, "ombel-edit-status-ins.png");
  keys(w, "Insert");
  Image ovr;
  // Comparing the strip alone keeps a change in the text area, such as the cursor's, from ending
  // the wait.
  EXPECT_TRUE(wait_until([&] { return status_strip(ovr = screenshot(display_, w)) != status_strip(ins); },
                         5000ms, 100ms));
  ovr.save_png(build_dir() + "/tests/ombel-edit-status-ovr.png");
  // Back to insert mode before the next file is opened.
  keys(w, "Insert");
  ASSERT_TRUE(run({"latin.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "latin.txt - Ombel Edit"));
  ASSERT_TRUE(logged(*p, "open " + in_work("latin.txt") + " latin1 crlf"));
  settle();
  window_shot(w, "ombel-edit-status-latin1.png");
  quit(*p, w);
}

TEST_F(EditorView, GoToLineThenTyping) {
  work_.write("g.txt", lines(5));
  auto p = start({"g.txt"});
  unsigned long w = wait_for_window(display_, "g.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // Entries that read no line above 0 leave the popover open.
  // Typing waits until the popover has been drawn: keys sent before go to the text.
  auto open_goto = [&] {
    // The whole screen is compared, as the popover need not lie within the window's own picture.
    // An ASSERT that fails in here leaves the lambda and not the test.
    Image before = settle();
    keys(w, "ctrl+l");
    ASSERT_TRUE(wait_until([&] { return screenshot(display_).pixels != before.pixels; }, 8000ms, 100ms));
    settle();
  };
  // Neither entry gives a line above 0: one is zero and the other has nothing before its colon.
  for (const char *entry : {"0", ":5"}) {
    open_goto();
    type(w, entry);
    keys(w, "Return");
    type(w, "Q");  // into the entry, not the text
    keys(w, "Escape");
  }
  open_goto();
  type(w, "3:2");
  save_root("ombel-edit-goto.png");
  keys(w, "Return");
  type(w, "X");
  ASSERT_TRUE(name_becomes(w, "*g.txt - Ombel Edit"));
  save_nth(*p, w, 1);
  std::string want = lines(5);
  want.insert(want.find("line 3") + 1, "X");
  EXPECT_EQ(text_of("g.txt"), want);
  quit(*p, w);
}

TEST_F(EditorView, TabAndEnterInSpacesMode) {
  // Written before the start, so that the editor comes up with the setting.
  save_file_atomic(conf_path(), "[edit]\nspaces=true\n");
  auto p = start({"t.txt"});
  unsigned long w = wait_for_window(display_, "t.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  type(w, "ab");
  keys(w, "Tab");
  type(w, "|");
  keys(w, "Return");
  type(w, "  x");
  keys(w, "Return");
  type(w, "y");
  save_nth(*p, w, 1);
  // Tab after "ab" adds two spaces and not four, which brings the next character to a stop at
  // column 4. Enter after the line "  x" repeats its two spaces, so the y is indented without
  // being typed so.
  EXPECT_EQ(text_of("t.txt"), "ab  |\n  x\n  y");
  quit(*p, w);
}

TEST_F(EditorView, PreferencesRemoveTheGutter) {
  work_.write("p.txt", lines(30));
  auto p = start({"p.txt"});
  unsigned long w = wait_for_window(display_, "p.txt - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  Image with = window_shot(w, "ombel-edit-line-numbers.png");
  // The dialog runs inside the activation, so the call waits for it.
  Process call(activate("prefs"), run_options());
  ASSERT_TRUE(logged(*p, "preferences"));
  ASSERT_TRUE(wait_until([&] { return find_window(display_, "Preferences") != 0; }, 5000ms));
  save_root("ombel-edit-preferences.png");
  // Sent without naming a window, so the key goes to the one that has the focus, the dialog.
  xdotool(display_, {"key", "alt+n"});  // Line _numbers
  // The file is polled while the dialog is still open, so the change must be written at once and
  // not on closing.
  EXPECT_TRUE(wait_until([&] {
    KeyFilePtr kf = keyfile_load(conf_path());
    return kf && keyfile_string(kf.get(), "edit", "line-numbers", "") == "false";
  }));
  xdotool(display_, {"key", "Escape"});
  // Escape closes the dialog, which lets the waiting call return.
  EXPECT_TRUE(call.wait(10000ms).exited(0));
  Image without;
  EXPECT_TRUE(wait_until(
      [&] {
        without = screenshot(display_, w);
        // Any difference from the first picture ends the wait, and an empty picture does not count
        // as one.
        return !without.empty() && without.pixels != with.pixels;
      },
      5000ms, 100ms));
  without.save_png(build_dir() + "/tests/ombel-edit-no-line-numbers.png");
  quit(*p, w);
}

TEST_F(EditorView, HelpOpensReadOnlyInItsLanguage) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  keys(w, "F1");
  EXPECT_TRUE(name_becomes(w, "help.md - Ombel Edit"));
  // The help is written beside the program in the build tree.
  std::string built = build_dir() + "/data/help/help.md";
  EXPECT_TRUE(logged(*p, "open " + built + " ro")) << p->err();
  EXPECT_EQ(p->err().find("ombel-edit: bar "), std::string::npos);  // no read-only bar
  settle();
  save_screenshot(w, "ombel-edit-help.png");
  quit(*p, w);
  KeyFilePtr kf = conf();
  ASSERT_TRUE(kf);
  // Read after the editor has quit. The help must not turn up among the recent files.
  EXPECT_TRUE(string_list(kf.get(), "edit", "recent").empty());

  TempDir data;
  // Both files hold the same text, so the title is what tells which one was chosen.
  data.write("help/help.md", "# Hilfe\n");
  data.write("help/help.de.md", "# Hilfe\n");
  // There is no help.de_DE.md, so the choice has to go on from de_DE to de.
  auto de = start_env({}, {{"OMBEL_EDIT_DATADIR", data.path()}, {"LANGUAGE", "de_DE:de"}});
  w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << de->err();
  keys(w, "F1");
  EXPECT_TRUE(name_becomes(w, "help.de.md - Ombel Edit"));
  quit(*de, w);

  TempDir empty;
  // The help folder exists but holds no help page, so the lookup fails at the file. The message
  // must name the page without a language as the missing one.
  empty.write("help/README", "nothing\n");
  auto none = start_env({}, {{"OMBEL_EDIT_DATADIR", empty.path()}});
  w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << none->err();
  keys(w, "F1");
  EXPECT_TRUE(logged(*none, "The help is not installed: " + empty.path() + "/help/help.md")) << none->err();
  save_root("ombel-edit-no-help.png");
  xdotool(display_, {"key", "Escape"});
  // One window left means that the message is closed and the editor can be quit.
  EXPECT_TRUE(wait_until([&] { return visible_windows_of_class() == 1; }, 5000ms));
  quit(*none, w);
}

TEST_F(EditorView, AboutNamesTheEditor) {
  auto p = start({});
  unsigned long w = wait_for_window(display_, "Untitled - Ombel Edit");
  ASSERT_NE(w, 0u) << p->err();
  // Unlike the preferences, this call returns while its window is open, so it can be waited for
  // here.
  RunResult r = run_program(activate("about"), run_options());
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(wait_for_window(display_, "About Ombel Edit", 5000ms), 0u);
  save_root("ombel-edit-about.png");
  xdotool(display_, {"key", "Escape"});
  // Makes sure that the About window is gone, so that the keys for quitting reach the editor.
  EXPECT_TRUE(wait_until([&] { return visible_windows_of_class() == 1; }, 5000ms));
  quit(*p, w);
}

}  // namespace
