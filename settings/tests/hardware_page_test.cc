// The hardware page of dorsa-gui against the recording fake back end, with
// the package manager's receipt folder moved by a mount namespace.
#include <gtest/gtest.h>

#include <string>

#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

// Checks the hardware page by giving it canned back-end answers and comparing the texts, clipboard
// and commands that come out. Answers and fakes are set before the Gui starts, because the page
// asks for its data on opening. For firmware, a receipt file links the steps: the package manager
// ends, the program looks for the receipt, and the driver is reloaded once it exists. PageTest
// skips these tests unless they run as root.
const char summary[] = R"j({
  "computer":{"name":"Atelier","boot":"uefi","secure_boot":true},
  "health":{"temperature":"hot","battery":"worn"},
  "cpu":{"name":"Ryzen 5","celsius":91,"cores":6,"threads":12,"max_mhz":4200},
  "battery":{"health":61},
  "space":[{"mount":"/","state":"low","free_kb":1000000,"size_kb":30000000}],
  "memory":{"total_kb":16000000,"available_kb":8000000},
  "disks":[{"type":"usb","model":"Stick","size_kb":16000000},{"type":"optical"}],
  "sound":[{"name":"HDA Intel"}]})j";

// The uptime of 90060 seconds is 86400 + 3600 + 60, shown as "1 day 1 h"; the odd minute is
// dropped.
const char system_info[] =
    R"({"arch":"x86_64","uptime_seconds":90060,"distro":"Norvane 3","kernel":"6.1.0","hostname":"atelier","packages":1234})";

// The second entry has a package name with a path in it. It must still be listed, but without an
// Install button.
const char wifi_firmware[] =
    R"([{"device":"Wi-Fi card","package":"firmware-iwlwifi","driver":"iwlwifi","reason":"no_list"},)"
    R"({"device":"Evil","package":"../x","driver":"evil","reason":"no_list"}])";

// Writes the receipt of its package under the (namespaced) package database.
const char installing_zem_gui[] =
    "mkdir -p \"/var/lib/jovpkg/installed/$1\" && : > \"/var/lib/jovpkg/installed/$1/receipt\"\n";

// Adds to PageTest the canned page answers, a package database of the test's own and helpers that
// look at the clipboard and at su calls.
class HardwarePageTest : public PageTest {
 protected:
  // The words are given without "--json", because the fake drops that flag before it looks up an
  // answer. The recorded calls keep it, which is why count and called are given the full line.
  void answer_page(const std::string &firmware) {
    dorsa_.answer("hardware summary", summary);
    dorsa_.answer("system info", system_info);
    dorsa_.answer("hardware firmware", firmware);
  }
  // The program with the package database bound from the test's folder.
  std::vector<std::string> with_database() {
    // Both sides share one folder: a receipt the fake zem-gui writes under /var/lib/jovpkg lands
    // in database_, and a file the test writes there is seen by the program.
    ns_.bind(database_.path(), "/var/lib/jovpkg");
    return ns_.wrap({});
  }
  // An X selection is served by the program that owns it, so this has to be read while the Gui is
  // still running.
  std::string clipboard() {
    RunOptions o;
    o.env = env();
    return run_program({"xclip", "-o", "-selection", "clipboard"}, o).out;
  }
  // Matches the four words su, nobody, -c and the command line. The line is compared as passed to
  // the shell, so the expected text includes the single quotes around each word. It polls because
  // the launch follows the click with a delay.
  bool su_ran(const std::string &line) {
    return wait_until([&] {
      for (const FakeCall &c : fakes_.calls("su"))
        if (c.argv.size() == 4 && c.argv[1] == "nobody" && c.argv[3] == line) return true;
      return false;
    });
  }
  TempDir database_{"jovpkg"};
  MountNamespace ns_;
};

TEST_F(HardwarePageTest, SummaryDetailsCopyAndLinks) {
  answer_page("[]");
  fakes_.add("tolvik-gui");
  fakes_.add("jovhelper");
  fakes_.add("browser");
  // The cookie file belongs to nobody, which makes nobody the desktop user: the root program must
  // start outside tools through su as that user. The fixed UTF-8 locale keeps the compared texts
  // and the degree sign the same on any machine.
  Gui gui(x_, desktop_user_env().set("LC_ALL", "C.UTF-8"), {"hardware"});
  ASSERT_TRUE(gui.dump_has("\"Norvane 3, 64-bit, on for 1 day 1 h\"")) << gui.dump();
  ASSERT_TRUE(gui.dump_has("\"Your network and Bluetooth hardware has what it needs.\"")) << gui.dump();
  std::string d = gui.settled_dump();
  // Sizes arrive in units of 1024 bytes and are shown in decimal gigabytes: 30000000 x 1024 is
  // 30.72 billion bytes, hence 30.7, and the free 1000000 gives 1.0. Likewise 4200 MHz becomes 4.2
  // GHz.
  for (const char *text : {"\"Atelier\"", "\"Hot (91 °C): make sure the air vents are not blocked.\"",
                           "\"Almost full: 1.0\u00A0GB free of 30.7\u00A0GB.\"",
                           "\"Worn: it holds 61% of its original charge, it will empty sooner.\"",
                           "\"Ryzen 5, 6 cores, up to 4.2 GHz\"", "\"CD/DVD drive\"",
                           "\"HDA Intel\nNo driver: it does not work yet.\"", "\"Help us with JovHelper\""})
    EXPECT_TRUE(contains(d, text)) << text << "\n" << d;
  EXPECT_FALSE(contains(d, "Stick")) << "a usb disk is not listed";
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-hardware.png");

  // Clicks go to a real position in the window, so a widget further down has to be scrolled into
  // view first.
  gui.scroll(30);
  ASSERT_TRUE(gui.click("Technical details"));
  ASSERT_TRUE(wait_until([&] { return contains(gui.dump(), "\"Computer name\""); }));
  gui.scroll(30);
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-hardware-details.png");
  // Repeats the click until the clipboard holds the report, as a late reply may rebuild the
  // widgets during a click.
  ASSERT_TRUE(gui.click_until("Copy", "", [&] { return clipboard().starts_with("Atelier\n"); }));
  // The whole text is compared, so any new or reworded detail row changes this expectation. Memory
  // follows the same sum as the disk: 16000000 x 1024 bytes is 16.4 GB.
  EXPECT_EQ(
      clipboard(),
      "Atelier\nNorvane 3, 64-bit, on for 1 day 1 h\n\n"
      "Processor: Ryzen 5, 6 cores, up to 4.2 GHz\nMemory: 16.4\u00A0GB (8.2\u00A0GB free)\n"
      "CD/DVD drive: \nSound: HDA Intel\nNo driver: it does not work yet.\n"
      "Boot: UEFI, Secure Boot on\nProcessor: 6 cores, 12 threads\nDriver of HDA Intel: none\n"
      "System: Norvane 3\nKernel: 6.1.0\nArchitecture: x86_64\nComputer name: atelier\nPackages: 1234\n");

  // The anchor picks the first "Change" after the details heading.
  ASSERT_TRUE(gui.click("Change", "\"Technical details\""));
  ASSERT_TRUE(gui.dump_has("dialog: Computer name"));
  // Selecting all first makes the typed letters replace the old name instead of adding to it.
  gui.keys_in_dialog("Computer name", {"ctrl+a", "n", "e", "w", "n", "a", "m", "e", "Return"});
  ASSERT_TRUE(called("hostname set newname --json --yes")) << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("Computer name changed. It is used from the next restart."));

  gui.scroll(-30);
  ASSERT_TRUE(gui.click("Look for problems in the system logs"));
  EXPECT_TRUE(su_ran("'tolvik-gui' 'health'"));
  gui.scroll(30);
  ASSERT_TRUE(gui.click("Norvane forum"));
  EXPECT_TRUE(su_ran("'browser' 'https://forum.norvane.org/'"));
  ASSERT_TRUE(gui.click("Help us with JovHelper"));
  EXPECT_TRUE(su_ran("'jovhelper'"));
}

TEST_F(HardwarePageTest, FirmwareInstallReloadsTheDriver) {
  answer_page(wifi_firmware);
  fakes_.add("zem-up");
  fakes_.add_script("zem-gui", installing_zem_gui);
  Gui gui(x_, env(), {"hardware"}, with_database());
  // The second firmware query shows that the page asks again after zem-up has refreshed the
  // package lists.
  ASSERT_TRUE(wait_until([&] {
    return fakes_.calls("zem-up").size() == 1 && dorsa_.count("hardware firmware --json") >= 2;
  })) << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("\"Install\"")) << gui.dump();
  std::string d = gui.settled_dump();
  // Equal first and last positions mean a single "Install", as the wait above has already found
  // one.
  EXPECT_EQ(d.find("\"Install\""), d.rfind("\"Install\""))
      << "a package outside the name rule gets no Install\n"
      << d;
  EXPECT_TRUE(contains(d, "\"Evil\"") && contains(d, "\"Refresh\"")) << d;
  EXPECT_EQ(fakes_.calls("zem-up")[0].argv, (std::vector<std::string>{"zem-up", "--list"}));
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-hardware-firmware.png");

  gui.scroll(30);
  ASSERT_TRUE(gui.click("Install"));
  // The fake zem-gui wrote the receipt for its argument, firmware-iwlwifi, before it ended. The
  // module name comes from the "driver" field of the same entry.
  ASSERT_TRUE(called("kernel modules reload iwlwifi --json --yes")) << testing::PrintToString(dorsa_.lines());
  EXPECT_EQ(fakes_.calls("zem-gui")[0].argv, (std::vector<std::string>{"zem-gui", "firmware-iwlwifi"}));
  EXPECT_TRUE(gui.dump_has("Firmware installed, the driver was loaded again: the device can be used now."));
  EXPECT_EQ(fakes_.calls("zem-up").size(), 1u) << "the lists are refreshed once per page";
}

TEST_F(HardwarePageTest, InstallHandedToARunningManagerWaitsForTheReceipt) {
  answer_page(wifi_firmware);
  fakes_.add("zem-up");
  // Without a script this fake leaves no receipt, like a launch that passes its request to a
  // manager already open.
  fakes_.add("zem-gui");
  Gui gui(x_, env(), {"hardware"}, with_database());
  ASSERT_TRUE(gui.dump_has("\"Install\"")) << gui.dump();
  gui.scroll(30);
  ASSERT_TRUE(gui.click("Install"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("zem-gui").size() == 1; }));
  // The end without a receipt refreshes the page and loads nothing.
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("hardware summary --json") >= 2; }));
  // The second summary query has shown that the end of zem-gui was handled, so a short limit is
  // enough for a call that must not come.
  EXPECT_FALSE(called("kernel modules reload iwlwifi --json --yes", 500ms));

  // An empty file will do: its presence is what counts.
  database_.write("installed/firmware-iwlwifi/receipt", "");
  // The window becomes active again once a dialog closes.
  ASSERT_TRUE(gui.click("Technical details"));
  ASSERT_TRUE(wait_until([&] { return contains(gui.dump(), "\"Computer name\""); }));
  gui.scroll(30);
  // The dialog is opened just to take the focus from the main window; Escape then closes it
  // without a change.
  ASSERT_TRUE(gui.click("Change", "\"Technical details\""));
  ASSERT_TRUE(gui.dump_has("dialog: Computer name"));
  gui.keys_in_dialog("Computer name", {"Escape"});
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "dialog: Computer name"); }));
  // gui.key focuses the main window before sending the key, and Shift alone edits nothing.
  gui.key("shift");
  ASSERT_TRUE(called("kernel modules reload iwlwifi --json --yes")) << testing::PrintToString(dorsa_.lines());
  // Becoming active again must not load the driver a second time.
  EXPECT_EQ(dorsa_.count("kernel modules reload iwlwifi --json --yes"), 1u);
}

TEST_F(HardwarePageTest, FailedFirmwareCheckAndNoOutsideTools) {
  dorsa_.answer("hardware summary", summary);
  dorsa_.fail("hardware firmware", "lspci is missing");
  dorsa_.fail("system info", "no info");
  // No fakes are added for tolvik-gui and jovhelper here, so their entries must be absent, while
  // the web links stay.
  Gui gui(x_, env(), {"hardware"});
  ASSERT_TRUE(gui.dump_has("\"The firmware check failed\"")) << gui.dump();
  std::string d = gui.settled_dump();
  EXPECT_TRUE(contains(d, "\"lspci is missing\"")) << d;
  // Looks through all dumps taken so far, so a success text shown briefly before the failure
  // arrived would be caught in any of them.
  EXPECT_FALSE(contains(gui.dumps(), "has what it needs")) << "a failure never reads as success";
  EXPECT_FALSE(contains(d, "system logs") || contains(d, "JovHelper")) << d;
  EXPECT_TRUE(contains(d, "\"Norvane forum\"") && contains(d, "\"Documentation\"")) << d;
}

}  // namespace
