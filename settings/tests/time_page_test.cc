// The date and time page of dorsa-gui against the recording fake back end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gui_driver.h"
#include "harness.h"
#include "pages/time_page.h"

using namespace harness;
using namespace dorsa_test;

namespace {

using TimePageTest = PageTest;

// An info message shows above the page for 5 s and moves the rows under it:
// a click taken from a dump before it came or went would hit another row.
bool message_comes_and_goes(Gui &gui, const std::string &text) {
  // The short circuit keeps the order: the text has to be seen first, and only then does its
  // absence count as gone. Without the first half, a message not yet shown would pass at once. The
  // 20 s leave room for the 5 s on show.
  return gui.dump_has(text) && wait_until([&] { return !contains(gui.dump(), text); }, 20000ms);
}

TEST_F(TimePageTest, ClockZoneAndSettingTheTime) {
  // 1797878760 is 20808 whole days and 67560 s, so 18:46 UTC on 21 December 2026. Paris is an hour
  // ahead in winter, hence 19:46 on the page.
  dorsa_.answer("time get", R"({"timezone":"Europe/Paris","epoch":1797878760})");
  dorsa_.answer("time tz list", R"(["Europe/Paris","America/New_York","Asia/Kathmandu"])");
  // The fixed locale keeps the day and month names English for the date checked below.
  Gui gui(x_, desktop_user_env().set("LC_ALL", "C.UTF-8"), {"time"});
  ASSERT_TRUE(gui.dump_has("\"19:46\"")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"Monday 21 December 2026\"")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"Europe/Paris\""));
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-time.png");

  ASSERT_TRUE(gui.click("Change...", "\"Set the time by hand\""));
  ASSERT_TRUE(gui.dump_has("dialog: Set the time"));
  EXPECT_TRUE(contains(gui.dump(), "\"2026-12-21 19:46\""));
  gui.keys_in_dialog("Set the time", {"Return"});
  ASSERT_TRUE(called("time set 2026-12-21 19:46 --json --yes")) << testing::PrintToString(dorsa_.lines());
  auto set = dorsa_.call("time set 2026-12-21 19:46 --json --yes");
  // The program name, time, set, the text, --json and --yes make six. A text split at its space
  // would make seven.
  EXPECT_EQ(set->argv.size(), 6u) << "the text is one word";

  // The modal dialog takes the clicks until it is gone.
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "dialog: Set the time"); }, 20000ms)) << gui.dump();
  // The next click needs the rows back in place, so the message must have gone as well as come.
  ASSERT_TRUE(message_comes_and_goes(gui, "The clock is set.")) << gui.dump();
  ASSERT_TRUE(gui.click_until("Set now", "", [&] { return dorsa_.call("time ntp --json --yes").has_value(); }))
      << gui.dump();
  ASSERT_TRUE(message_comes_and_goes(gui, "The clock is on time.")) << gui.dump();

  ASSERT_TRUE(gui.click("Change...", "\"Time zone\""));
  ASSERT_TRUE(gui.dump_has("dialog: Time zone"));
  // The list shows a zone with its underscore as a space, and the search matches that form in any
  // case. The command further down must still carry America/New_York.
  EXPECT_TRUE(contains(gui.dump(), "\"America / New York\""));
  gui.type_in_dialog("Time zone", "new york");
  gui.keys_in_dialog("Time zone", {"Return"});
  ASSERT_TRUE(called("time tz set America/New_York --json --yes")) << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("Done. Programs already open follow the new time zone at the next login."));
  // The restart goes through su after the zone is set, so its call may not be recorded yet when
  // the set call is.
  ASSERT_TRUE(wait_until([&] {
    for (const FakeCall &c : fakes_.calls("su"))
      if (c.argv.size() == 4 && c.argv[1] == "nobody" && contains(c.argv[3], "pgrep -u")) return true;
    return false;
  }));
  // The quotes make the restart line a single word for the shell that su runs, which passes it on
  // unexpanded to the inner sh.
  EXPECT_EQ(fakes_.calls("su").back().argv[3], std::string("'sh' '-c' '") + panel_restart_line + "'");
}

// Panels under the fake's real name: the desktop user's and another user's.
class PanelsTest : public PageTest {
 protected:
  static constexpr uid_t desktop_uid = 1, other_uid = 2;  // daemon and bin
  // A skip in the base SetUp returns from that function alone, so it has to be asked for here
  // before anything is built on it.
  void SetUp() override {
    PageTest::SetUp();
    if (IsSkipped()) return;
    std::string panel = fakes_.dir() + "/lxpanel";
    // A process takes its name from the last part of the path it was started by, and pgrep -x and
    // pkill -x match that name exactly.
    ASSERT_EQ(symlink((build_dir() + "/tests/fake-panel/lxpanel").c_str(), panel.c_str()), 0);
    log_ = fakes_.dir() + "/.calls/panel.log";
    close(open(log_.c_str(), O_CREAT | O_WRONLY, 0666));
    // Panels of two different users write to this log, and the umask may have cut the mode given
    // to open.
    chmod(log_.c_str(), 0666);
  }
  // A panel started by the restart line is no child of the test and would outlive it, so panels
  // are ended by user and name. Finding none is fine: the result is not looked at.
  void TearDown() override {
    for (uid_t uid : {desktop_uid, other_uid})
      run_program({"pkill", "-u", std::to_string(uid), "-x", "lxpanel"});
  }
  // Also given to the GUI, so that a restarted panel can report to the same log. Both users'
  // panels get it too: only the uid tells them apart.
  Env panel_env() { return desktop_user_env(desktop_uid).set("FAKE_PANEL_LOG", log_); }
  // setpriv replaces itself with the panel, so running() on the returned process speaks of the
  // panel and not of a wrapper. Changing to another uid needs root.
  std::unique_ptr<Process> start_panel(uid_t uid) {
    std::string id = std::to_string(uid);
    RunOptions o;
    o.env = panel_env();
    return std::make_unique<Process>(
        std::vector<std::string>{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                 fakes_.dir() + "/lxpanel"},
        o);
  }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every process of the desktop user has ended: the restart line is done.
  static bool desktop_user_idle() {
    // pgrep exits with 0 when at least one process matches. No name is given, so a shell still
    // working through the restart line counts as well.
    return !run_program({"pgrep", "-u", std::to_string(desktop_uid)}).exited(0);
  }
  std::string log_;
};

TEST_F(PanelsTest, ZoneChangeRestartsOnlyTheDesktopUsersPanel) {
  dorsa_.answer("time get", R"({"timezone":"Europe/Paris","epoch":1797878760})");
  dorsa_.answer("time tz list", R"(["Europe/Paris","America/New_York","Asia/Kathmandu"])");
  auto own = start_panel(desktop_uid), other = start_panel(other_uid);
  // The two panels start side by side, so either may log first.
  ASSERT_TRUE(wait_until([&] { return log() == "start 1\nstart 2\n" || log() == "start 2\nstart 1\n"; }))
      << log();
  Gui gui(x_, panel_env(), {"time"});
  ASSERT_TRUE(gui.dump_has("\"Europe/Paris\"")) << gui.dump();
  // A failed ASSERT in here leaves only the lambda, and the test goes on to its next check. The
  // last wait matters to the next call: an open dialog would take its clicks.
  auto choose = [&](const std::string &typed) {
    ASSERT_TRUE(gui.click("Change...", "\"Time zone\""));
    ASSERT_TRUE(gui.dump_has("dialog: Time zone"));
    gui.type_in_dialog("Time zone", typed);
    gui.keys_in_dialog("Time zone", {"Return"});
    ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "dialog: Time zone"); }));
  };

  choose("new york");
  ASSERT_TRUE(called("time tz set America/New_York --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The old panel is reaped as its session would, or the line sees a zombie.
  ASSERT_TRUE(wait_until([&] { return !own->running() && contains(log(), "start 1 -p norvane\n"); }, 20000ms))
      << log();
  EXPECT_TRUE(other->running()) << "another user's panel is left alone";

  // No panel of the desktop user: none is started.
  run_program({"pkill", "-u", std::to_string(desktop_uid), "-x", "lxpanel"});
  ASSERT_TRUE(wait_until(desktop_user_idle));
  // The fake repeats the answer it was given whatever is set, so the new zone has to be put in by
  // hand before it is chosen.
  dorsa_.answer("time get", R"({"timezone":"Asia/Kathmandu","epoch":1797878760})");
  choose("kathmandu");
  ASSERT_TRUE(called("time tz set Asia/Kathmandu --json --yes")) << testing::PrintToString(dorsa_.lines());
  // One su call for each change so far, the second one even with no panel to restart. Waiting for
  // it first matters: before the line starts, the user is idle too and the next wait would pass
  // too early.
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("su").size() == 2; }));
  ASSERT_TRUE(wait_until(desktop_user_idle));
  // First and last match at the same place mean a single restart. The wait after the first change
  // has already shown that there is one.
  EXPECT_EQ(log().find("start 1 -p norvane\n"), log().rfind("start 1 -p norvane\n")) << log();

  // The zone in use, as the back end now reads it: nothing runs.
  ASSERT_TRUE(gui.dump_has("\"Asia/Kathmandu\""));
  choose("kathmandu");
  // Nothing can be waited for when nothing should happen, so the page is left to settle before the
  // calls are counted.
  gui.settled_dump();
  EXPECT_EQ(fakes_.calls("su").size(), 2u);
  size_t sets = 0;
  // rfind from position 0 tests for a prefix, and each match adds 1. New York and Kathmandu make
  // two; the repeated choice adds none.
  for (const std::string &line : dorsa_.lines()) sets += line.rfind("time tz set", 0) == 0;
  EXPECT_EQ(sets, 2u);
}

// Locked, a chosen zone is refused once the chooser has closed.
// Without the back end: one plain sentence, and the system's own clock and zone.
TEST_F(TimePageTest, WithoutTheBackEndTheSystemClockAndOnePlainSentence) {
  // This PATH leaves out the fakes' directory, so dorsa is not found. TZ gives the system zone a
  // value known to the test.
  Gui gui(x_, desktop_user_env().set("PATH", "/usr/bin:/bin").set("TZ", "Asia/Tokyo"), {"time"});
  ASSERT_TRUE(gui.dump_has("\"The settings tool dorsa is not installed.\"")) << gui.dump();
  ASSERT_TRUE(gui.dump_has("\"Asia/Tokyo\"")) << gui.dump();
  EXPECT_FALSE(contains(gui.dump(), "\"--:--\"")) << gui.dump();
  EXPECT_TRUE(dorsa_.lines().empty());
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-time-absent.png");
}

TEST(SystemZone, NamesTheZoneOfTz) {
  const char *saved = getenv("TZ");
  // A copy, as setenv may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  // A leading colon and the zoneinfo directory are both dropped, leaving the bare zone name.
  for (auto [tz, zone] : {std::pair{"Europe/Paris", "Europe/Paris"}, {":Asia/Tokyo", "Asia/Tokyo"},
                          {"/usr/share/zoneinfo/America/New_York", "America/New_York"}, {"UTC", "UTC"}}) {
    setenv("TZ", tz, 1);
    EXPECT_EQ(system_zone(), zone) << tz;
  }
  // A TZ that was unset is unset again, since an empty one is not the same.
  saved ? setenv("TZ", keep.c_str(), 1) : unsetenv("TZ");
}

TEST_F(TimePageTest, ZoneChosenWhileLocked) {
  dorsa_.answer("time get", R"({"timezone":"Europe/Paris","epoch":1797878760})");
  dorsa_.answer("time tz list", R"(["Europe/Paris","America/New_York"])");
  NobodySession nobody(x_, home_);
  ASSERT_TRUE(nobody.ready());
  Gui gui(x_, nobody.env(env()), {"time"}, as_nobody);
  ASSERT_TRUE(gui.dump_has("\"Europe/Paris\"")) << gui.proc().err();
  ASSERT_TRUE(gui.click("Change...", "\"Time zone\""));
  ASSERT_TRUE(gui.dump_has("dialog: Time zone"));
  gui.type_in_dialog("Time zone", "new york");
  gui.keys_in_dialog("Time zone", {"Return"});
  ASSERT_TRUE(gui.dump_has("Click \"Unlock\" at the top first")) << gui.dump();
  EXPECT_FALSE(contains(gui.dump(), "dialog: Time zone"));
  // The refusal must come before any command: neither the back end nor su is asked to change
  // anything.
  for (const std::string &line : dorsa_.lines()) EXPECT_FALSE(contains(line, "tz set")) << line;
  EXPECT_TRUE(fakes_.calls("su").empty());
}

// The zones of the system's zone1970.tab, as the back end lists them.
std::string zone_list_fixture() {
  std::ifstream in("/usr/share/zoneinfo/zone1970.tab");
  std::string line, out = "[";
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    // Splits at tabs. With "AA\tBB\tC/D", 9 characters long, the fields start at 0, 3 and 6; the
    // last ends at 9, and a = 10 ends the loop.
    for (size_t a = 0, b; a <= line.size(); a = b + 1) {
      b = std::min(line.find('\t', a), line.size());
      fields.push_back(line.substr(a, b - a));
    }
    // The zone is the third column. Once out is longer than the opening bracket an entry is there,
    // so a comma comes first.
    if (fields.size() >= 3) out += (out.size() > 1 ? ",\"" : "\"") + fields[2] + "\"";
  }
  return out + "]";
}

TEST_F(TimePageTest, ZonesOfTheSystemTable) {
  if (access("/usr/share/zoneinfo/zone1970.tab", R_OK) != 0) GTEST_SKIP() << "needs tzdata's zone1970.tab";
  dorsa_.answer("time get", R"({"timezone":"Europe/Paris","epoch":1797878760})");
  dorsa_.answer("time tz list", zone_list_fixture());
  Gui gui(x_, env(), {"time"});
  ASSERT_TRUE(gui.dump_has("\"Europe/Paris\"")) << gui.dump();
  ASSERT_TRUE(gui.click("Change...", "\"Time zone\""));
  ASSERT_TRUE(gui.dump_has("dialog: Time zone"));
  std::string d = gui.settled_dump();
  // Hyphens stay as they are in the shown names, unlike underscores.
  EXPECT_TRUE(contains(d, "\"America / Port-au-Prince\"") && contains(d, "\"Asia / Kolkata\"")) << d;
  gui.type_in_dialog("Time zone", "kolkata");
  gui.keys_in_dialog("Time zone", {"Return"});
  ASSERT_TRUE(called("time tz set Asia/Kolkata --json --yes")) << testing::PrintToString(dorsa_.lines());
}

TEST_F(TimePageTest, MissingMembers) {
  // With no timezone member the page falls back to UTC, so the same epoch reads 18:46 and not
  // 19:46.
  dorsa_.answer("time get", R"({"epoch":1797878760})");
  {
    Gui gui(x_, env(), {"time"});
    ASSERT_TRUE(gui.dump_has("\"18:46\"")) << gui.dump();
    EXPECT_TRUE(contains(gui.dump(), "\"UTC\""));
  }
  dorsa_.answer("time get", "{}");
  Gui gui(x_, env().set("LC_ALL", "C.UTF-8"), {"time"});
  ASSERT_TRUE(gui.dump_has("\"00:00\"")) << gui.dump();
  // A missing epoch counts as 0. The day is padded to two places, hence the two spaces before the
  // 1.
  EXPECT_TRUE(contains(gui.dump(), "\"Thursday  1 January 1970\""));
}

}  // namespace
