// dorsa-gui as a program: its dump, pages, bars, launchers and the locked mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "files.h"
#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

// Runs the real dorsa-gui on an X display and checks it from outside. A test fills the home and
// the fake commands first, then starts a Gui with that environment, clicks by widget text, and
// reads the result from the widget dump or from the calls the fakes recorded. Clicks and launches
// take effect later than the call that causes them, so results are mostly polled with dump_has or
// wait_until. The locked mode and the ownership rule need root, and those tests skip without it.
const char *const tile_titles[] = {"Wi-Fi",    "Wired network", "Bluetooth",          "Sound",
                                   "Screen",   "Battery",       "USB keys and disks", "Printers",
                                   "Accounts", "Language and keyboard", "Date and time", "Software",
                                   "Hardware", "Advanced"};

// GoogleTest builds a new fixture for each test, so files, fakes and recorded calls do not carry
// over. A Gui keeps a reference to x_; as a local of the test body it is destroyed before the
// fixture's members.
class DorsaGui : public ::testing::Test {
 protected:
  // The user's environment: a home, the display, the bus, fakes first on PATH.
  Env env() const { return fakes_.env(Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env())); }
  XDisplay x_;
  SessionBus bus_;
  FakeCommands fakes_;
  TempHome home_;
};

}  // namespace

TEST(DorsaGuiCli, VersionAndHelpNeedNoDisplay) {
  RunOptions o;
  // With both variables gone, an attempt to open a display would fail, so a zero exit shows that
  // these options are handled before that.
  o.env = Env::inherit().unset("DISPLAY").unset("WAYLAND_DISPLAY");
  RunResult v = run_program({bin_path("dorsa-gui"), "--version", "x", "y"}, o);
  EXPECT_TRUE(v.exited(0));
  // The whole output is compared, so a new version number has to be changed here too.
  EXPECT_EQ(v.out, "dorsa-gui 1.2.22\n");
  RunResult h = run_program({bin_path("dorsa-gui"), "-h"}, o);
  EXPECT_TRUE(h.exited(0));
  EXPECT_EQ(h.out, "Usage: dorsa-gui [PAGE]\nPAGE: wifi bluetooth sound display power storage users lang time hardware\n");
}

TEST_F(DorsaGui, HomeGridOfFourteenTiles) {
  Gui gui(x_, env());
  ASSERT_TRUE(gui.dump_has("--- dump: home (focus: GtkFlowBoxChild wifi)\ntitle: Settings\n")) << gui.dump();
  std::string d = gui.dump();
  size_t pos = 0;
  for (const char *title : tile_titles) {
    // The newline in the search text skips the header, where "GtkFlowBoxChild wifi)" names the
    // focused tile. Each search goes on from the label found before, so the titles have to come in
    // the order of tile_titles: "Wired network" counts after "Wi-Fi", not ahead of it.
    pos = d.find(std::string("GtkFlowBoxChild\n"), pos);
    ASSERT_NE(pos, std::string::npos) << title;
    size_t label = d.find(std::string("\"") + title + "\"", pos);
    ASSERT_NE(label, std::string::npos) << title;
    pos = label;
  }
  EXPECT_FALSE(contains(d, "GtkInfoBar")) << "as root neither bar shows";
  Image shot = screenshot(x_);
  shot.save_png(build_dir() + "/tests/dorsa-gui-home.png");
  ASSERT_FALSE(shot.empty());
}

TEST_F(DorsaGui, PageFromTheCommandLine) {
  struct Case {
    // The "software" tile starts another program and has no page, so its name opens the home grid
    // just as an unknown one does.
    const char *arg, *head;
  } cases[] = {{"wired", "--- dump: wired (focus:"}, {"software", "--- dump: home"}, {"nosuch", "--- dump: home"}};
  for (const Case &c : cases) {
    // Words after the page name must not change the page. Each round builds its own Gui, since a
    // launch beside a running window would keep that window's page.
    Gui gui(x_, env(), {c.arg, "ignored", "words"});
    EXPECT_TRUE(gui.dump_has(c.head)) << c.arg << "\n" << gui.dump();
  }
  Gui gui(x_, env(), {"wired"});
  ASSERT_TRUE(gui.dump_has("title: Wired network\n"));
  gui.key("Escape");
  EXPECT_TRUE(gui.dump_has("--- dump: home"));
}

TEST_F(DorsaGui, ConnectionTestExplainsTheFirstFailedStage) {
  // Both dns and internet fail in this answer, but the text expected below is the one about names:
  // the earliest failed stage decides it.
  fakes_.add_script("dorsa",
                    "case \"$*\" in *network*check*) "
                    "echo '{\"link\":\"ok\",\"gateway\":\"ok\",\"dns\":\"fail\",\"internet\":\"fail\"}';; "
                    "*) echo '{}';; esac\n");
  Gui gui(x_, env(), {"wired"});
  ASSERT_TRUE(gui.dump_has("\"Test the connection\""));
  ASSERT_TRUE(gui.click("Test the connection"));
  const std::string text = "The router answers, but the names of the sites are not found. Restart the router.";
  ASSERT_TRUE(gui.dump_has(text)) << gui.dump();
  // An explanation goes away by itself; the limit of 8 seconds leaves room for slow dumps.
  EXPECT_TRUE(wait_until([&] { return !contains(gui.dump(), text); }, 8000ms, 200ms));

  // From here the same command fails with a JSON error on standard error.
  fakes_.add("dorsa", {"", "{\"error\":\"network service down\"}\n", 1});
  ASSERT_TRUE(gui.click("Test the connection"));
  ASSERT_TRUE(gui.dump_has("network service down"));
  // That something stays cannot be polled for, so this is a fixed wait. An error must still be
  // there after 6.5 seconds, unlike the explanation above.
  usleep(6500 * 1000);
  EXPECT_TRUE(contains(gui.dump(), "network service down"));
}

TEST_F(DorsaGui, SecondLaunchKeepsTheRunningWindowsPage) {
  Gui gui(x_, env(), {"wired"});
  ASSERT_TRUE(gui.dump_has("--- dump: wired"));
  RunOptions o;
  o.env = env();
  // run_program returns once the second process has ended, so the dump below shows the first
  // window after the request for "display" was dealt with.
  RunResult second = run_program({bin_path("dorsa-gui"), "display"}, o);
  EXPECT_TRUE(second.exited(0)) << second.err;
  EXPECT_TRUE(contains(gui.dump(), "--- dump: wired"));
}

TEST_F(DorsaGui, LaunchersStartTheirPrograms) {
  fakes_.add("zem-gui");
  fakes_.add("faketerm");
  fakes_.add("xterm");
  Gui gui(x_, env());
  ASSERT_TRUE(gui.dump_has("\"Software\""));
  ASSERT_TRUE(gui.click("Software"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("zem-gui").size() == 1; }));
  // An argument vector of one entry is the program name alone: no page or option is passed on.
  EXPECT_EQ(fakes_.calls("zem-gui")[0].argv.size(), 1u);

  // Written while the program runs, so the click works only if the file is read at that moment and
  // not just at the start.
  home_.write(".config/norvane/applications.conf", "BROWSER=\"firefox\"\nTERMINAL=\"faketerm\"\n");
  ASSERT_TRUE(gui.click("Advanced"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("faketerm").size() == 1; }));
  EXPECT_EQ(fakes_.calls("faketerm")[0].argv, (std::vector<std::string>{"faketerm", "-e", "dorsa-tui"}));

  // A terminal that cannot be found falls back to xterm. The count of exactly one below also shows
  // that the earlier click did not start it.
  home_.write(".config/norvane/applications.conf", "TERMINAL=\"no-such-terminal\"\n");
  ASSERT_TRUE(gui.click("Advanced"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("xterm").size() == 1; }));
  EXPECT_EQ(fakes_.calls("xterm")[0].argv, (std::vector<std::string>{"xterm", "-e", "dorsa-tui"}));
}

TEST_F(DorsaGui, AdvancedReadsOnlyTheUsersOwnCopy) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  fakes_.add("systerm");
  fakes_.add("userterm");
  TempDir sys;
  MountNamespace ns;
  // The bind mount puts the test's file over the system one inside the namespace, leaving the
  // machine's own file as it is. The program sees it because ns.wrap is its command prefix.
  ns.bind(sys.write("applications.conf", "TERMINAL=\"systerm\"\n"), "/etc/norvane/applications.conf");
  std::string user = home_.write(".config/norvane/applications.conf", "TERMINAL=\"userterm\"\n");
  ASSERT_EQ(chown(user.c_str(), 65534, 65534), 0);  // someone else's file: not read as root
  Gui gui(x_, env(), {}, ns.wrap({})); 
  ASSERT_TRUE(gui.click("Advanced"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("systerm").size() == 1; })) << gui.proc().err();
  // Checked after the systerm call has been recorded, so the click has already chosen its
  // terminal.
  EXPECT_TRUE(fakes_.calls("userterm").empty());
  ASSERT_EQ(chown(user.c_str(), 0, 0), 0);  // the effective user's own: read after the system copy
  ASSERT_TRUE(gui.click("Advanced"));
  EXPECT_TRUE(wait_until([&] { return fakes_.calls("userterm").size() == 1; }));
}

TEST_F(DorsaGui, LockedUntilUnlockedThroughJovbox) {
  if (!is_root()) GTEST_SKIP() << "needs root to run as nobody";
  // nobody needs the display's cookie, a bus of its own, its home and the fakes.
  chmod(fakes_.dir().c_str(), 0777);
  NobodySession nobody(x_, home_);
  ASSERT_TRUE(nobody.ready());
  Env locked_env = nobody.env(env());
  fakes_.add("dorsa", {"{}", "", 0});
  fakes_.add("jovbox");

  {
    // Without jovbox on PATH the start error shows and the window stays.
    Gui gui(x_, Env(locked_env).set("PATH", "/usr/bin:/bin"), {"wired"}, as_nobody);
    // This PATH leaves out the fakes' folder, so jovbox is not found there. The copy of locked_env
    // keeps the full PATH for the second start below.
    ASSERT_TRUE(gui.dump_has("You can look around.")) << gui.proc().err();
    ASSERT_TRUE(gui.click("Unlock"));
    EXPECT_TRUE(gui.dump_has("jovbox"));
    EXPECT_TRUE(gui.proc().running());
    screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-locked.png");
  }
  Gui gui(x_, locked_env, {"wired"}, as_nobody);
  ASSERT_TRUE(gui.dump_has("You can look around."));
  ASSERT_TRUE(gui.click("Unlock"));
  // Unlocking hands over to a new program, so this one has to end by itself with status 0.
  RunResult end = gui.proc().wait(10000ms);
  EXPECT_TRUE(end.exited(0)) << end.err;
  // The program quits right after starting jovbox, which may still be recording its call.
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("jovbox").size() == 1; }));
  auto calls = fakes_.calls("jovbox");
  // The page name is passed on, so the unlocked program opens where the user was.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"jovbox", "su", bin_path("dorsa-gui"), "wired"}));
}
