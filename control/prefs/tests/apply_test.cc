// ombel-prefs --apply on Xvfb with Openbox connected (the server keeps its
// settings only while a client stays), read back with xset and xmodmap; the
// touchpad through a fake synclient.
#include <gtest/gtest.h>

#include <regex>

#include "prefs_world.h"

using namespace harness;

namespace {

// Each test gets its own fixture, and so its own display and home folder; x_ lives as long as the
// fixture, which keeps the settings readable after apply returns.
class Apply : public ::testing::Test, public PrefsWorld {
 protected:
  Apply() : x_(XDisplay::Options{800, 600, 24, true, 1}) {}

  // Tests that need the X server use this; those that pass env() alone leave out the display's
  // variables.
  Env xenv() const { return env().merge(x_.env()); }
  RunResult apply() const { return run({bin_path("ombel-prefs"), "--apply"}, xenv()); }
  std::string tool(const std::vector<std::string> &argv) const {
    RunOptions o;
    o.env = xenv();
    return run_program(argv, o).out;
  }
  // The first number after label in xset q.
  std::string xset_field(const std::string &label) const {
    std::smatch m;
    std::string q = tool({"xset", "q"});
    // The slash belongs to the pattern so that an acceleration such as 1/10 is read whole.
    std::regex re(label + ":\\s+([0-9/]+)");
    return std::regex_search(q, m, re) ? m[1].str() : "<none>";
  }
  // The button code that physical button n sends.
  int button_code(int n) const {
    std::smatch m;
    std::string pp = tool({"xmodmap", "-pp"});
    // The line break before the number ties n to the first column; otherwise it could match a code
    // in the second.
    std::regex re("\\n\\s+" + std::to_string(n) + "\\s+([0-9]+)");
    return std::regex_search(pp, m, re) ? std::stoi(m[1].str()) : -1;
  }
  // listing stands between single quotes in the script, so it must not contain one. Calls other
  // than -l print nothing and succeed.
  void touchpad_fake(const std::string &listing) {
    fakes.add_script("synclient", "[ \"$1\" = -l ] && printf '%s' '" + listing + "'\nexit 0\n");
  }
  // Leaves out the -l queries. The program name stays in each list as its first item.
  std::vector<std::vector<std::string>> synclient_sets() const {
    std::vector<std::vector<std::string>> out;
    for (const auto &c : fakes.calls("synclient"))
      if (c.argv.size() > 1 && c.argv[1] != "-l") out.push_back(c.argv);
    return out;
  }

  XDisplay x_;
};

// Delay 50 is raised to 100, AccFactor 0 to 1/10, and AccThreshold 500 is cut to 100. Interval 25
// is in milliseconds, so the rate is 1000 / 25 = 40. LeftHanded swaps buttons 1 and 3.
TEST_F(Apply, SetsKeyboardAndPointerWithinTheirRanges) {
  home.write(".config/lxsession/LXDE/desktop.conf",
             "[Keyboard]\nDelay=50\nInterval=25\nBeep=0\n[Mouse]\nAccFactor=0\nAccThreshold=500\nLeftHanded=1\n");
  RunResult r = apply();
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(xset_field("auto repeat delay"), "100");
  EXPECT_EQ(xset_field("repeat rate"), "40");
  EXPECT_EQ(xset_field("bell percent"), "0");
  EXPECT_EQ(xset_field("acceleration"), "1/10");
  EXPECT_EQ(xset_field("threshold"), "100");
  EXPECT_EQ(button_code(1), 3);
  EXPECT_EQ(button_code(3), 1);
}

// A speed of 50 is stored as 1000 / 50 = 20, and 2.5 becomes 25/10. Each change is read back from
// the server without a run of --apply.
TEST_F(Apply, TheSlidersWriteAndApplyAtOnce) {
  ASSERT_TRUE(run({bin_path("ombel-prefs-probe"), "input", "repeat-speed", "50"}, xenv()).exited(0));
  EXPECT_EQ(probe({"lxde-get", "Keyboard", "Interval"}).out, "20\n");
  EXPECT_EQ(xset_field("repeat rate"), "50");
  ASSERT_TRUE(run({bin_path("ombel-prefs-probe"), "input", "pointer-speed", "2.5"}, xenv()).exited(0));
  EXPECT_EQ(xset_field("acceleration"), "25/10");
  ASSERT_TRUE(run({bin_path("ombel-prefs-probe"), "input", "left-handed", "off"}, xenv()).exited(0));
  EXPECT_EQ(button_code(1), 1);
}

TEST_F(Apply, WithoutADisplayItFails) {
  RunResult r = run({bin_path("ombel-prefs"), "--apply"}, env());
  EXPECT_TRUE(r.exited(1));
}

// Natural scrolling turns the sign and keeps the size: 111 becomes -111.
TEST_F(Apply, TouchpadFollowsTheUserFile) {
  touchpad_fake("    TapButton1 = 1\n    VertScrollDelta = 111\n    HorizScrollDelta = 111\n");
  home.write(".config/ombel/desktop.conf", "[touchpad]\nnatural-scroll=true\ntap=false\n");
  ASSERT_TRUE(apply().exited(0));
  std::vector<std::vector<std::string>> want = {
      {"synclient", "TapButton1=0", "VertScrollDelta=-111", "HorizScrollDelta=-111"}};
  EXPECT_EQ(synclient_sets(), want);
}

// With both keys unset, tapping stays on and the vertical delta stays -50. The horizontal one
// takes the vertical one's sign, so 40 becomes -40.
TEST_F(Apply, TouchpadUnsetKeysKeepItsState) {
  touchpad_fake("TapButton1=1\nVertScrollDelta=-50\nHorizScrollDelta=40\n");
  home.write(".config/ombel/desktop.conf", "[touchpad]\n");
  ASSERT_TRUE(run({bin_path("ombel-prefs-probe"), "touchpad-apply"}, env()).exited(0));
  std::vector<std::vector<std::string>> want = {
      {"synclient", "TapButton1=1", "VertScrollDelta=-50", "HorizScrollDelta=-40"}};
  EXPECT_EQ(synclient_sets(), want);
}

// The user's file replaces the system one whole, so the system's tap=true does not count. In the
// second half the key is set, but the listing has no touchpad values. Both halves expect no calls,
// so the recorded ones need no reset between them.
TEST_F(Apply, NoTouchpadGroupOrNoTouchpadRunsNoSetting) {
  touchpad_fake("TapButton1 = 1\n");
  sys.write("desktop.conf", "[touchpad]\ntap=true\n");
  home.write(".config/ombel/desktop.conf", "[other]\n");
  ASSERT_TRUE(apply().exited(0));
  EXPECT_TRUE(synclient_sets().empty());
  home.write(".config/ombel/desktop.conf", "[touchpad]\ntap=true\n");
  touchpad_fake("no touchpad\n");
  ASSERT_TRUE(apply().exited(0));
  EXPECT_TRUE(synclient_sets().empty());
}

}  // namespace
