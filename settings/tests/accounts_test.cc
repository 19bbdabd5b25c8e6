// The accounts page of dorsa-gui against the recording fake back end.
#include <gtest/gtest.h>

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

TEST(AccountsRules, PasswordChecksAndWiping) {
  EXPECT_EQ(password_complaint("", ""), "The password is empty.");
  EXPECT_EQ(password_complaint("a", "b"), "The two passwords differ.");
  EXPECT_EQ(password_complaint("two\nlines", "two\nlines"), "The password cannot hold a line break.");
  EXPECT_EQ(password_complaint("ret\r", "ret\r"), "The password cannot hold a line break.");
  EXPECT_EQ(password_complaint("s3cret", "s3cret"), "");
  // The wipe that secret_free does before it releases a text.
  char buffer[] = "s3cret";
  secret_wipe(buffer);
  for (char c : buffer) EXPECT_EQ(c, '\0');
  secret_free(nullptr);
  secret_free(g_strdup("s3cret"));
}

TEST_F(AccountsPageTest, AccountsPasswordsOnStandardInputAndTheAutomaticLogin) {
  dorsa_.answer("user list", R"([{"name":"marie","gecos":"Marie Curie"},{"name":"paul"}])");
  dorsa_.answer("user autologin", R"({"enabled":false,"user":"marie"})");
  Gui gui(x_, env(), {"users"});
  ASSERT_TRUE(gui.dump_has("\"Marie Curie\"")) << gui.dump();
  // The automatic-login answer comes on its own, after the list.
  EXPECT_TRUE(gui.dump_has("\"off\"")) << gui.dump();
  std::string d = gui.settled_dump();
  EXPECT_TRUE(contains(d, "\"paul\"") && contains(d, "\"off\"")) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-accounts.png");
  EXPECT_EQ(dorsa_.count("user autologin set marie --json --yes") + dorsa_.count("user autologin set off --json --yes"), 0u);

  // New account: an empty login keeps the dialog, then the password rules.
  ASSERT_TRUE(gui.click_until("Add an account...", "", [&] { return contains(gui.dump(), "dialog: New account"); }));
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
  gui.keys_in_dialog("New account", {"ctrl+a"});
  gui.type_in_dialog("New account", "s3cret");
  gui.keys_in_dialog("New account", {"Return"});
  ASSERT_TRUE(called("user passwd marie - --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_TRUE(dorsa_.call("user add marie --json --yes").has_value());
  EXPECT_EQ(dorsa_.call("user passwd marie - --json --yes")->stdin_data, "s3cret\n");
  for (const std::string &line : dorsa_.lines()) EXPECT_FALSE(contains(line, "s3cret")) << line;
  gui.dump();
  EXPECT_FALSE(contains(gui.dumps(), "s3cret"));

  // Remove with the personal files.
  ASSERT_TRUE(gui.click_until("Remove", "\"marie\"", [&] { return contains(gui.dump(), "Remove the account marie?"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Also delete their personal files (documents, pictures...)"));
  ASSERT_TRUE(wait_until([&] { return contains(gui.dump(), "GtkCheckButton [on]"); }));
  ASSERT_TRUE(gui.click_in_dialog("", "Remove"));
  ASSERT_TRUE(called("user remove marie purge --json --yes")) << testing::PrintToString(dorsa_.lines());
}

}  // namespace
