// ombel-edit's tools under Xvfb: which tools are listed, user tools on the
// selection or the document, their variables, Check and Format through a
// syntax's linter and formatter, and stopping a run by hand or by time.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "editor_fixture.h"
#include "files.h"

namespace {

using namespace harness;
using editor_tests::EditorProgram;

// Starts the editor with small shell scripts as its tools, works it by keys, clicks and activated
// actions, and reads the outcome from its log on standard error, its window titles and the files
// it saves. A test writes its scripts and documents, starts the editor, waits for the window and
// runs a tool by its file name. Runs go on after the activating call returns, so the tests wait
// for a log line or a title before they go on. The user's tools, the data folder and the temporary
// folder are separate folders, which lets a test tell whose tool ran and whether a copy was left
// behind.
class ToolsProgram : public EditorProgram {
 protected:
  ToolsProgram() { user_ = home_.config() + "/ombel/edit/tools"; }

  // The shebang line is put in front, so a header in the body starts on the script's second line.
  // The failure check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  std::string tool(const std::string &folder, const std::string &name, const std::string &body,
                   unsigned mode = 0755) {
    std::string path = folder + "/" + name;
    EXPECT_TRUE(save_file_atomic(path, "#!/bin/sh\n" + body, mode));
    return path;
  }

  std::unique_ptr<Process> start_tools(const std::vector<std::string> &args) {
    RunOptions o = run_options();
    // The editor itself gets the syntax "inherited", so a tool that prints this word was handed
    // the editor's own environment and not the document's syntax.
    o.env.set("OMBEL_EDIT_DATADIR", data_.path())
        .set("TMPDIR", tmp_.path())
        .set("OMBEL_EDIT_SYNTAX", "inherited");
    return std::make_unique<Process>(editor(args), o);
  }

  unsigned long window_of(Process &p, const std::string &name) {
    unsigned long w = wait_for_window(display_, name + " - Ombel Edit");
    EXPECT_NE(w, 0u) << p.err();
    return w;
  }

  // The action takes one string, written as a variant in an array: for "sort" the argument is
  // [<'sort'>]. It is the script's file name and not the name from its header.
  void run_tool(const std::string &file_name) {
    RunResult r =
        run_program(actions_call("Activate", {"tool", "[<'" + file_name + "'>]", "{}"}), run_options());
    EXPECT_TRUE(r.exited(0)) << r.err;
  }

  bool temp_folder_empty() {
    GDir *dir = g_dir_open(tmp_.path().c_str(), 0, nullptr);
    // g_dir_read_name leaves out "." and "..", so null on the first read means an empty folder. A
    // folder that cannot be opened counts as not empty.
    bool empty = dir && !g_dir_read_name(dir);
    if (dir) g_dir_close(dir);
    return empty;
  }

  std::string user_;
  // tmp_ becomes the editor's TMPDIR, so a document copy that was not removed can be found there.
  TempDir data_, tmp_;
};

// Seven scripts are written and three are listed: the user's sort and py, and other from the data
// folder. The hidden file, the backup and the one without execute permission drop out, and the
// user's sort hides the one of the same file name in the data folder.
TEST_F(ToolsProgram, TheListedToolsAndTheUsersShadowing) {
  tool(user_, "sort", "# name: Sort\necho user\n");
  tool(user_, ".hidden", "echo\n");
  tool(user_, "backup~", "echo\n");
  tool(user_, "noexec", "echo\n", 0644);
  tool(user_, "py", "# name: Py tool\n# syntax: python\necho py\n");
  tool(data_.path() + "/tools", "sort", "# name: Sort\necho data\n");
  tool(data_.path() + "/tools", "other", "# name: Other  (from the data folder)\n# key: <Control>1\necho other\n");
  work_.write("a.txt", "text\n");
  auto p = start_tools({"a.txt"});
  unsigned long w = window_of(*p, "a.txt");
  EXPECT_TRUE(logged(*p, "3 tools (" + user_ + ", " + data_.path() + "/tools)")) << p->err();
  run_tool("sort");
  EXPECT_TRUE(logged(*p, "run " + user_ + "/sort (cwd " + work_.path() + ")")) << p->err();
  // Both sort scripts have the name Sort, so only the printed word shows which of them ran.
  EXPECT_TRUE(logged(*p, "panel Sort: 1 lines, 0 links: user")) << p->err();
  keys(w, "ctrl+1");  // the tool's own key
  EXPECT_TRUE(logged(*p, "panel Other: 1 lines, 0 links: other")) << p->err();
  run_tool("py");
  // The header limits py to python, and a.txt has another syntax, so a status text appears in
  // place of a run.
  EXPECT_TRUE(logged(*p, "status Py tool is not for this syntax")) << p->err();
  settle();
  save_screenshot(w, "ombel-edit-output-panel.png");
  quit(*p, w);
}

TEST_F(ToolsProgram, ReplaceTheSelectionOrTheWholeDocument) {
  // LC_ALL=C sorts by byte value, so the result does not hang on the locale of the machine.
  tool(user_, "sort",
       "# name: Sort lines  (by locale)\n# input: selection\n# output: replace\nLC_ALL=C sort\n");
  std::string b = work_.write("b.txt", "b\na");
  auto p = start_tools({"b.txt"});
  unsigned long w = window_of(*p, "b.txt");
  // Nothing is selected, so the whole document is the input.
  run_tool("sort");
  ASSERT_TRUE(name_becomes(w, "*b.txt - Ombel Edit")) << p->err();
  save_nth(*p, w, 1);
  // sort ends its output with a newline, but the document had none at its end, so that newline is
  // dropped: "b\\na" becomes "a\\nb".
  EXPECT_EQ(read_file(b).value_or(""), "a\nb");
  // One undo brings back the old text, so the replacement has to be a single undo group.
  keys(w, "ctrl+z");
  save_nth(*p, w, 2);
  EXPECT_EQ(read_file(b).value_or(""), "b\na");

  std::string c = work_.write("c.txt", "d\nc\nb\na\n");
  // A second start with a file name hands the file to the running editor, whose window then shows
  // it.
  ASSERT_TRUE(run({"c.txt"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "c.txt - Ombel Edit"));
  // Selects the first two lines, "d\\nc\\n". Sorted they are "c\\nd\\n", and the X typed over them
  // leaves "Xb\\na\\n". The selection ended with a newline, so here the result keeps its own.
  for (const char *key : {"ctrl+Home", "shift+Down", "shift+Down"}) keys(w, key);
  settle();  // the selection is drawn, so it is made
  run_tool("sort");
  ASSERT_TRUE(name_becomes(w, "*c.txt - Ombel Edit")) << p->err();
  type(w, "X");  // the result is selected: typing replaces it
  save_nth(*p, w, 3);
  EXPECT_EQ(read_file(c).value_or(""), "Xb\na\n");
  quit(*p, w);
}

// The editor's own GL switch is not handed on.
TEST_F(ToolsProgram, AMessageToolSeesTheFourVariables) {
  tool(user_, "vars",
       "# output: message\necho \"$OMBEL_EDIT_FILE $OMBEL_EDIT_LINE $OMBEL_EDIT_COLUMN "
       "$OMBEL_EDIT_SYNTAX ${GDK_GL-none}\"\n");
  work_.write("v.c", "int a;\nint bc;\n");
  // GDK_GL is taken out of the environment here, which start_tools does not do. The script prints
  // none only if the variable is unset, so a value added by the editor for itself would show.
  RunOptions o = run_options();
  o.env.set("OMBEL_EDIT_DATADIR", data_.path())
      .set("TMPDIR", tmp_.path())
      .set("OMBEL_EDIT_SYNTAX", "inherited")
      .unset("GDK_GL");
  Process p(editor({"v.c:2:3"}), o);
  unsigned long w = window_of(p, "v.c");
  run_tool("vars");
  EXPECT_TRUE(logged(p, "status " + in_work("v.c") + " 2 3 c none")) << p.err();
  keys(w, "ctrl+n");
  ASSERT_TRUE(name_becomes(w, "Untitled - Ombel Edit"));
  run_tool("vars");
  // An untitled document has no file and no syntax. Both variables are empty, which leaves two
  // blanks before 1 1 and two after it.
  EXPECT_TRUE(logged(p, "status  1 1  none")) << p.err();
  quit(p, w);
}

TEST_F(ToolsProgram, CheckLinksTheMessagesToTheDocument) {
  std::string lint =
      tool(home_.home(), "lint", "echo \"$1:12:5: warning: w\"\necho 'error at line 7' >&2\nexit 1\n");
  std::string fmt = tool(home_.home(), "fmt", "sed -i 's/old/new/' \"$1\"\n");
  home_.write(".config/ombel/edit/syntax/fix.nanorc",
              "syntax fix \"\\.fix$\"\nlinter " + lint + "\nformatter " + fmt + "\ncolor red \"x\"\n");
  std::string body;
  for (int i = 1; i <= 20; i++) body += "line " + std::to_string(i) + "\n";
  work_.write("t.fix", body);
  work_.write("bad.sh", "#!/bin/sh\nif true; then\n");
  work_.write("good.sh", "#!/bin/sh\necho fine\n");
  auto p = start_tools({"t.fix"});
  unsigned long w = window_of(*p, "t.fix");
  keys(w, "F7");
  EXPECT_TRUE(logged(*p, "panel Check: " + lint + ": 2 lines, 2 links: t.fix:12:5: warning: w")) << p->err();
  EXPECT_TRUE(logged(*p, "panel link 12:5 -"));
  EXPECT_TRUE(logged(*p, "panel link 7:0 -"));
  settle();
  save_screenshot(w, "ombel-edit-check-panel.png");
  // The panel's two lines of links, from the bottom of the window: a click
  // puts the cursor there.
  Image img = screenshot(display_, w);
  auto click_at = [&](int x, int from_bottom) {
    xdotool(display_, {"mousemove", "--window", std::to_string(w), std::to_string(x),
                       std::to_string(img.height - from_bottom), "click", "1"});
  };
  // The upper link, 12:5. Column 5 lies after the four letters of "line", so the Y gives "lineY
  // 12". That it reaches the text at all shows that the click also moves the keyboard focus there.
  click_at(40, 166);
  type(w, "Y");
  ASSERT_TRUE(name_becomes(w, "*t.fix - Ombel Edit"));
  click_at(100, 143);
  type(w, "Z");
  save_nth(*p, w, 1);
  std::string saved = read_file(in_work("t.fix")).value_or("");
  EXPECT_NE(saved.find("\nlineY 12\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nZline 7\n"), std::string::npos) << saved;
  ASSERT_TRUE(run({"bad.sh"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "bad.sh - Ombel Edit"));
  keys(w, "F7");
  EXPECT_TRUE(logged(*p,
                     "panel Check: dash: 1 lines, 0 links: bad.sh: 3: Syntax error: end of file unexpected "
                     "(expecting \"fi\")"))
      << p->err();
  ASSERT_TRUE(run({"good.sh"}, 5000ms).exited(0));
  ASSERT_TRUE(name_becomes(w, "good.sh - Ombel Edit"));
  keys(w, "F7");
  EXPECT_TRUE(logged(*p, "status Check: no problems found")) << p->err();
  // Waits, because the copies may be removed a little after the status is logged.
  EXPECT_TRUE(wait_until([&] { return temp_folder_empty(); }, 5000ms));
  quit(*p, w);
}

TEST_F(ToolsProgram, FormatChangesOnlyTheLinesThatDiffer) {
  std::string fmt = tool(home_.home(), "fmt", "sed -i 's/old/new/' \"$1\"\n");
  home_.write(".config/ombel/edit/syntax/fix.nanorc", "syntax fix \"\\.fix$\"\nformatter " + fmt + "\n");
  std::string path = work_.write("t.fix", "keep\nold\nkeep\n");
  auto p = start_tools({"t.fix"});
  unsigned long w = window_of(*p, "t.fix");
  // The syntax file names a formatter but no linter, so checking must say so and must not fall
  // back to the formatter.
  keys(w, "F7");
  EXPECT_TRUE(logged(*p, "status No checker for this syntax")) << p->err();
  keys(w, "shift+F7");
  EXPECT_TRUE(logged(*p, "status Formatted")) << p->err();
  save_nth(*p, w, 1);
  EXPECT_EQ(read_file(path).value_or(""), "keep\nnew\nkeep\n");
  // The first run left no "old" for sed to replace, so the copy comes back the same.
  keys(w, "shift+F7");
  EXPECT_TRUE(logged(*p, "status Format: nothing to change")) << p->err();
  quit(*p, w);
  EXPECT_TRUE(temp_folder_empty());

  // With -r the document may not change, so formatting is refused.
  auto ro = start_tools({"-r", "t.fix"});
  w = window_of(*ro, "t.fix");
  keys(w, "shift+F7");
  EXPECT_TRUE(logged(*ro, "status Read only")) << ro->err();
  quit(*ro, w);
}

// Signal 0 only asks whether the process exists, and a dead process that its parent has not
// collected still answers. So the state is read from /proc too. The command name in parentheses
// may itself hold a parenthesis, hence the search for the last one: in "12 (sleep) Z" the state is
// two characters after it. If the file vanishes in between, the answer is false and the caller's
// next poll finds the process gone.
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST_F(ToolsProgram, StopEndsTheRunWithItsChildren) {
  std::string pidfile = home_.home() + "/grandchild.pid";
  // $! is the background sleep, a grandchild of the editor. Its end shows that stopping reaches
  // past the shell that was started.
  tool(user_, "slow", "# name: Slow\nsleep 60 &\necho $! > " + pidfile + "\nsleep 60\n");
  work_.write("a.txt", "text\n");
  auto p = start_tools({"a.txt"});
  unsigned long w = window_of(*p, "a.txt");
  run_tool("slow");
  EXPECT_TRUE(logged(*p, "status Running Slow\u2026")) << p->err();
  // While it runs, the tool actions are disabled: a second start does nothing.
  run_tool("slow");
  std::string pid;
  // The shell creates the file before it writes the number, so the wait is for content and not
  // just for the file.
  ASSERT_TRUE(wait_until([&] { return !(pid = read_file(pidfile).value_or("")).empty(); }, 5000ms));
  keys(w, "F8");
  settle();
  save_screenshot(w, "ombel-edit-tool-running.png");
  // Stop stands left of the panel's close button, above the 140-pixel text.
  Image img = screenshot(display_, w);
  xdotool(display_, {"mousemove", "--window", std::to_string(w), std::to_string(img.width - 81),
                     std::to_string(img.height - 188), "click", "1"});
  EXPECT_TRUE(logged(*p, "panel Slow: 1 lines, 0 links: [Slow: stopped]")) << p->err();
  // The log has one run although the tool was activated twice.
  EXPECT_EQ(count(p->err(), "ombel-edit: run "), 1u);
  EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(pid)); }, 5000ms));
  quit(*p, w);
}

TEST_F(ToolsProgram, QuittingEndsARunningTool) {
  std::string pidfile = home_.home() + "/child.pid";
  // $$ is the shell that runs the script. It waits for its sleep, so it is still alive when the
  // editor quits.
  tool(user_, "slow", "# name: Slow\necho $$ > " + pidfile + "\nsleep 60 & wait\n");
  work_.write("a.txt", "text\n");
  auto p = start_tools({"a.txt"});
  unsigned long w = window_of(*p, "a.txt");
  run_tool("slow");
  std::string pid;
  ASSERT_TRUE(wait_until([&] { return !(pid = read_file(pidfile).value_or("")).empty(); }, 5000ms));
  quit(*p, w);
  EXPECT_TRUE(wait_until([&] { return process_gone(std::stoi(pid)); }, 5000ms));
}

TEST_F(ToolsProgram, CheckSaysWhenItCannotCopyTheDocument) {
  // This linter would succeed without a word, so the status below can only come from the copy.
  std::string lint = tool(home_.home(), "lint", "exit 0\n");
  home_.write(".config/ombel/edit/syntax/fix.nanorc", "syntax fix \"\\.fix$\"\nlinter " + lint + "\n");
  work_.write("t.fix", "x\n");
  RunOptions o = run_options();
  // The folder does not exist, so no temporary file can be made in it.
  o.env.set("TMPDIR", tmp_.path() + "/missing");
  auto p = std::make_unique<Process>(editor({"t.fix"}), o);
  unsigned long w = window_of(*p, "t.fix");
  keys(w, "F7");
  // The text is compared up to the reason, whose wording comes from the system.
  EXPECT_TRUE(err_has(*p, "ombel-edit: status " + lint + ": cannot make a temporary copy: ")) << p->err();
  EXPECT_EQ(count(p->err(), "ombel-edit: run "), 0u);
  quit(*p, w);
}

TEST_F(ToolsProgram, ASleepingToolIsStoppedAfterThirtySeconds) {
  // Sleeps for twice the limit, while the wait below ends after 45 s. The tool's own end therefore
  // cannot be taken for the stop.
  tool(user_, "sleeper", "# name: Sleeper\nsleep 60\n");
  work_.write("a.txt", "text\n");
  auto p = start_tools({"a.txt"});
  unsigned long w = window_of(*p, "a.txt");
  run_tool("sleeper");
  EXPECT_TRUE(logged(*p, "status Running Sleeper\u2026")) << p->err();
  EXPECT_TRUE(wait_until(
      [&] {
        return p->err().find("panel Sleeper: 1 lines, 0 links: [Sleeper: stopped after 30 s]") !=
               std::string::npos;
      },
      45000ms, 200ms))
      << p->err();
  quit(*p, w);
}

}  // namespace
