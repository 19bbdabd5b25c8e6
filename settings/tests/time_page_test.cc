// The date and time page of dorsa-gui against the recording fake back end.
#include <gtest/gtest.h>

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

TEST_F(TimePageTest, ClockZoneAndSettingTheTime) {
  dorsa_.answer("time get", R"({"timezone":"Europe/Paris","epoch":1797878760})");
  dorsa_.answer("time tz list", R"(["Europe/Paris","America/New_York","Asia/Kathmandu"])");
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
  EXPECT_EQ(set->argv.size(), 6u) << "the text is one word";

  ASSERT_TRUE(
      gui.click_until("Set now", "", [&] { return dorsa_.call("time ntp --json --yes").has_value(); }));
  EXPECT_TRUE(gui.dump_has("The clock is on time."));

  ASSERT_TRUE(gui.click("Change...", "\"Time zone\""));
  ASSERT_TRUE(gui.dump_has("dialog: Time zone"));
  EXPECT_TRUE(contains(gui.dump(), "\"America / New York\""));
  gui.type_in_dialog("Time zone", "new york");
  gui.keys_in_dialog("Time zone", {"Return"});
  ASSERT_TRUE(called("time tz set America/New_York --json --yes")) << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("Done. Programs already open follow the new time zone at the next login."));
  ASSERT_TRUE(wait_until([&] {
    for (const FakeCall &c : fakes_.calls("su"))
      if (c.argv.size() == 4 && c.argv[1] == "nobody" && contains(c.argv[3], "pgrep -u")) return true;
    return false;
  }));
  EXPECT_EQ(fakes_.calls("su").back().argv[3], std::string("'sh' '-c' '") + panel_restart_line + "'");
}

// The zones of the system's zone1970.tab, as the back end lists them.
std::string zone_list_fixture() {
  std::ifstream in("/usr/share/zoneinfo/zone1970.tab");
  std::string line, out = "[";
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t a = 0, b; a <= line.size(); a = b + 1) {
      b = std::min(line.find('\t', a), line.size());
      fields.push_back(line.substr(a, b - a));
    }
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
  EXPECT_TRUE(contains(d, "\"America / Port-au-Prince\"") && contains(d, "\"Asia / Kolkata\"")) << d;
  gui.type_in_dialog("Time zone", "kolkata");
  gui.keys_in_dialog("Time zone", {"Return"});
  ASSERT_TRUE(called("time tz set Asia/Kolkata --json --yes")) << testing::PrintToString(dorsa_.lines());
}

TEST_F(TimePageTest, MissingMembers) {
  dorsa_.answer("time get", R"({"epoch":1797878760})");
  {
    Gui gui(x_, env(), {"time"});
    ASSERT_TRUE(gui.dump_has("\"18:46\"")) << gui.dump();
    EXPECT_TRUE(contains(gui.dump(), "\"UTC\""));
  }
  dorsa_.answer("time get", "{}");
  Gui gui(x_, env().set("LC_ALL", "C.UTF-8"), {"time"});
  ASSERT_TRUE(gui.dump_has("\"00:00\"")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"Thursday  1 January 1970\""));
}

}  // namespace
