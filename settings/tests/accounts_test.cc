// The accounts page of dorsa-gui against the recording fake back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui_driver.h"
#include "harness.h"
#include "pages/users_page.h"

using namespace harness;
using namespace dorsa_test;

namespace {

using AccountsPageTest = PageTest;

// The first rule that fails gives the text, and an empty string means the password is accepted.
// Line breaks are refused because the back end gets the password as one line on standard input, as
// the account tests below show.
TEST(AccountsRules, PasswordChecksAndWiping) {
  EXPECT_EQ(password_complaint("", ""), "The password is empty.");
  EXPECT_EQ(password_complaint("a", "b"), "The two passwords differ.");
  EXPECT_EQ(password_complaint("two\nlines", "two\nlines"), "The password cannot hold a line break.");
  EXPECT_EQ(password_complaint("ret\r", "ret\r"), "The password cannot hold a line break.");
  EXPECT_EQ(password_complaint("s3cret", "s3cret"), "");
  // The wipe that secret_free does before it releases a text.
  char buffer[] = "s3cret";
  // The loop runs over the whole array, so the terminator is checked along with the six letters.
  secret_wipe(buffer);
  for (char c : buffer) EXPECT_EQ(c, '\0');
  // Null must be accepted. The second call needs a heap copy from g_strdup, since a literal can be
  // neither wiped nor released.
  secret_free(nullptr);
  secret_free(g_strdup("s3cret"));
}

TEST_F(AccountsPageTest, AccountsPasswordsOnStandardInputAndTheAutomaticLogin) {
  // The answers are set before the window starts, because the page asks for both while it opens.
  // paul has no gecos, so his login name is what the page shows.
  dorsa_.answer("user list", R"([{"name":"marie","gecos":"Marie Curie"},{"name":"paul"}])");
  dorsa_.answer("user autologin", R"({"enabled":false,"user":"marie"})");
  Gui gui(x_, env(), {"users"});
  ASSERT_TRUE(gui.dump_has("\"Marie Curie\"")) << gui.dump();
  // The automatic-login answer comes on its own, after the list.
  EXPECT_TRUE(gui.dump_has("\"off\"")) << gui.dump();
  std::string d = gui.settled_dump();
  EXPECT_TRUE(contains(d, "\"paul\"") && contains(d, "\"off\"")) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-accounts.png");
  // Filling the chooser must not count as a choice by the user: opening the page may send neither
  // of these commands.
  EXPECT_EQ(dorsa_.count("user autologin set marie --json --yes") +
                dorsa_.count("user autologin set off --json --yes"),
            0u);

  // New account: an empty login keeps the dialog, then the password rules.
  ASSERT_TRUE(
      gui.click_until("Add an account...", "", [&] { return contains(gui.dump(), "dialog: New account"); }));
  // Return on the empty login leaves the dialog open. The focus order is login, password, repeated
  // password, so two Tabs reach the last field and two shift+Tabs lead back.
  gui.keys_in_dialog("New account", {"Return"});
  gui.keys_in_dialog("New account", {"Tab", "Tab", "Return"});
  ASSERT_TRUE(gui.dump_has("dialog: New account"));
  gui.keys_in_dialog("New account", {"shift+Tab", "shift+Tab"});
  gui.type_in_dialog("New account", "marie");
  gui.keys_in_dialog("New account", {"Tab"});
  gui.type_in_dialog("New account", "s3cret");
  gui.keys_in_dialog("New account", {"Tab"});
  gui.type_in_dialog("New account", "other");
  gui.keys_in_dialog("New account", {"Return"});
  ASSERT_TRUE(gui.dump_has("The two passwords differ.")) << gui.dump();
  // The focus is still in the repeated password. Selecting all makes the typing replace "other";
  // without it the field would hold "others3cret" and the two would differ again.
  gui.keys_in_dialog("New account", {"ctrl+a"});
  gui.type_in_dialog("New account", "s3cret");
  gui.keys_in_dialog("New account", {"Return"});
  // This must hold before the standard input is looked at below, where the optional call is
  // dereferenced without another check.
  ASSERT_TRUE(called("user passwd marie - --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_TRUE(dorsa_.call("user add marie --json --yes").has_value());
  // The "-" word stands in the place of the password, which travels on standard input with one
  // line feed added.
  EXPECT_EQ(dorsa_.call("user passwd marie - --json --yes")->stdin_data, "s3cret\n");
  // Command lines can be read in the process list, so the password may appear in none of them.
  for (const std::string &line : dorsa_.lines()) EXPECT_FALSE(contains(line, "s3cret")) << line;
  // Called for its effect, so that the state after the dialog is among the dumps searched next.
  gui.dump();
  EXPECT_FALSE(contains(gui.dumps(), "s3cret"));

  // Remove with the personal files.
  ASSERT_TRUE(gui.click_until("Remove", "\"marie\"",
                              [&] { return contains(gui.dump(), "Remove the account marie?"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Also delete their personal files (documents, pictures...)"));
  // Wait until the tick shows before confirming; otherwise Remove could be pressed while the box
  // is still off, and the command would lack "purge".
  ASSERT_TRUE(wait_until([&] { return contains(gui.dump(), "GtkCheckButton [on]"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Remove"));
  ASSERT_TRUE(called("user remove marie purge --json --yes")) << testing::PrintToString(dorsa_.lines());
}

// Puts text on the display's clipboard, served by xclip in the background.
void set_clipboard(const XDisplay &x, const TempDir &dir, const std::string &text) {
  RunOptions o;
  o.env = Env::inherit().merge(x.env());
  // Going through a file keeps line feeds and quotes in the text away from the shell; just the
  // path is put into the command.
  std::string file = dir.write("clip", text);
  // xclip stays alive to serve the selection. Its output goes to /dev/null so that it does not
  // hold the runner's output open, and setsid detaches it from the shell's session.
  ASSERT_TRUE(
      run_program({"sh", "-c", "setsid xclip -selection clipboard -i '" + file + "' >/dev/null 2>&1"}, o)
          .exited(0));
  // The selection changes hands some time after the command returns. Reading it back until it
  // matches keeps a later ctrl+v from pasting older contents.
  ASSERT_TRUE(wait_until([&] {
    return run_program({"xclip", "-selection", "clipboard", "-o"}, o).out == text;
  }));
}

TEST_F(AccountsPageTest, SecondAccountTheChooserAndAPastedLineFeed) {
  dorsa_.answer("user list", R"([{"name":"marie","gecos":"Marie Curie"},{"name":"paul"}])");
  dorsa_.answer("user autologin", R"({"enabled":false,"user":"marie"})");
  Gui gui(x_, env(), {"users"});
  ASSERT_TRUE(gui.dump_has("\"off\"")) << gui.dump();
  // Counts the recorded lines that begin with the set command, whatever account follows. rfind
  // with position 0 tests just the start of the line.
  auto autologin_sets = [&] {
    size_t n = 0;
    for (const std::string &line : dorsa_.lines()) n += line.rfind("user autologin set", 0) == 0;
    return n;
  };

  // The chooser's menu holds the grab: its keys go there. Off, marie, paul.
  ASSERT_TRUE(gui.click("off"));
  // The page reads the state again right after setting it.
  dorsa_.answer("user autologin", R"({"enabled":true,"user":"paul"})");
  xdotool(x_, {"key", "--delay", "100", "Down", "Down", "Return"});
  ASSERT_TRUE(called("user autologin set paul --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The state read after the set shows paul.
  ASSERT_TRUE(wait_until([&] {
    // The search for the read starts at the set command, so the read made when the page opened
    // does not count. While the set is not yet recorded, both searches end at l.end() and the wait
    // goes on.
    std::vector<std::string> l = dorsa_.lines();
    auto set = std::find(l.begin(), l.end(), "user autologin set paul --json --yes");
    return std::find_if(set, l.end(), [](const std::string &x) { return x.rfind("user autologin --json", 0) == 0; }) !=
           l.end();
  })) << testing::PrintToString(dorsa_.lines());
  // The entry already active: nothing runs, nor does the refresh.
  // The page is built again: wait for the chooser that shows paul.
  ASSERT_TRUE(wait_until([&] {
    std::string d = gui.settled_dump();
    // The name paul also stands in the account list, so it is looked for after the chooser's type
    // name in the dump.
    size_t combo = d.find("GtkComboBoxText");
    return !contains(d, "\"off\"") && combo != std::string::npos && d.find("\"paul\"", combo) != std::string::npos;
  })) << gui.dump();
  ASSERT_TRUE(gui.click("paul", "GtkComboBoxText"));
  // The menu opens on the active entry, so Return alone picks paul again.
  xdotool(x_, {"key", "Return"});
  // The result is dropped; settling gives a wrongly sent command time to be recorded before the
  // count, which must still be 1 from the first choice.
  gui.settled_dump();
  EXPECT_EQ(autologin_sets(), 1u) << testing::PrintToString(dorsa_.lines());

  // A pasted line feed is refused and nothing runs; then a new password.
  ASSERT_TRUE(gui.click_until("Password...", "\"paul\"",
                              [&] { return contains(gui.dump(), "dialog: Change password"); }));
  TempDir clip("accounts-clip");
  set_clipboard(x_, clip, "two\nlines");
  // Both fields get the same pasted text, so the complaint can come from the line feed and not
  // from a difference.
  gui.keys_in_dialog("Change password", {"ctrl+v", "Tab", "ctrl+v", "Return"});
  ASSERT_TRUE(gui.dump_has("The password cannot hold a line break.")) << gui.dump();
  EXPECT_FALSE(dorsa_.call("user passwd paul - --json --yes").has_value());
  // The dialog is still open with the focus in the second field. Each field is selected whole
  // before typing, so nothing of the pasted text remains.
  gui.keys_in_dialog("Change password", {"shift+Tab", "ctrl+a"});
  gui.type_in_dialog("Change password", "n3w pass");
  gui.keys_in_dialog("Change password", {"Tab", "ctrl+a"});
  gui.type_in_dialog("Change password", "n3w pass");
  gui.keys_in_dialog("Change password", {"Return"});
  ASSERT_TRUE(called("user passwd paul - --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The blank inside the password arrives unchanged, and one line feed ends it.
  EXPECT_EQ(dorsa_.call("user passwd paul - --json --yes")->stdin_data, "n3w pass\n");
  EXPECT_TRUE(gui.dump_has("Password changed."));

  // Remove without the personal files.
  ASSERT_TRUE(gui.click_until("Remove", "\"paul\"",
                              [&] { return contains(gui.dump(), "Remove the account paul?"); }));
  // The box for the personal files is left alone here, so the command must come without "purge".
  ASSERT_TRUE(gui.click_in_dialog("", "Remove"));
  ASSERT_TRUE(called("user remove paul --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_FALSE(contains(gui.dumps(), "n3w pass"));
}

}  // namespace
