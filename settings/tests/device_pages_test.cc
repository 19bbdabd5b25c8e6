// The sound, screen, battery and storage pages of dorsa-gui against the
// recording fake back end, a recording su and a fake file manager.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

using DevicePages = PageTest;

// The volume is 0 but not muted, so the muted icon has to come from the level alone. As muted is
// false, the click on the switch must ask for mute on.
TEST_F(DevicePages, SoundVolumeIconsAndMute) {
  dorsa_.answer("audio get", R"({"percent":0,"muted":false})");
  dorsa_.answer("audio devices", R"([{"name":"HDA Intel PCH"},{"name":"USB Audio"}])");
  {
    // The block ends this window before the failing answer is set, so the second window starts
    // with it and no old one is still asking.
    Gui gui(x_, env(), {"sound"});
    // The volume and the devices are two answers, either one first.
    ASSERT_TRUE(gui.dump_has("\"Volume 0%\"")) << gui.dump();
    // Both device names share one text, separated by a newline.
    EXPECT_TRUE(gui.dump_has("\"HDA Intel PCH\nUSB Audio\"")) << gui.dump();
    std::string d = gui.dump();
    EXPECT_TRUE(contains(d, "icon: ombel-sound-muted")) << d;
    settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-sound.png");
    ASSERT_TRUE(gui.click_type("GtkSwitch"));
    ASSERT_TRUE(called("audio mute on --json --yes")) << testing::PrintToString(dorsa_.lines());
  }
  dorsa_.fail("audio get", "no mixer");
  Gui failing(x_, env(), {"sound"});
  ASSERT_TRUE(failing.dump_has("\"No sound control found\""));
  std::string d = failing.dump();
  // Without a mixer the slider and the switch stay on the page but show as off, next to the back
  // end's own message.
  EXPECT_TRUE(contains(d, "GtkScale [off]")) << d;
  EXPECT_TRUE(contains(d, "GtkSwitch [off]")) << d;
  EXPECT_TRUE(contains(d, "no mixer"));
}

// A drag to the left end passes through many values and ends at the lowest. One command must come
// out of it, with 5 in place of anything lower.
TEST_F(DevicePages, ScreenBrightnessIsSentOnceRaisedToFive) {
  dorsa_.answer("display brightness get", R"({"percent":60})");
  // Held by a pointer so that the window can be closed halfway through the test. The reference
  // below is not valid after the reset.
  auto gui_holder = std::make_unique<Gui>(x_, env(), std::vector<std::string>{"display"});
  Gui &gui = *gui_holder;
  ASSERT_TRUE(gui.dump_has("GtkScale\n"));
  ASSERT_TRUE(called("display brightness get --json"));
  ASSERT_TRUE(gui.drag_to_left("GtkScale"));
  ASSERT_TRUE(called("display brightness set 5 --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The next refresh after the action proves the slider said nothing more.
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("display brightness get --json") >= 2; }));
  size_t sets = 0;
  // Any value counts here, so a command sent for a position passed during the drag would raise the
  // sum above one.
  for (const std::string &line : dorsa_.lines()) sets += contains(line, "brightness set");
  EXPECT_EQ(sets, 1u) << testing::PrintToString(dorsa_.lines());

  gui_holder.reset();
  dorsa_.fail("display brightness get", "no backlight");
  Gui none(x_, env(), {"display"});
  ASSERT_TRUE(none.dump_has("\"This screen has no brightness control.\""));
  // Here the slider is left out altogether, unlike on the sound page, where it stays but is off.
  EXPECT_FALSE(contains(none.dump(), "GtkScale"));
}

// HDMI-1 has a second mode to choose, eDP-1 has only its current one, and DP-2 is not connected
// and must not be shown although it lists a mode.
const char outputs[] =
    R"([{"output":"HDMI-1","connected":true,"current_mode":"1920x1080","modes":["1920x1080","1280x720"]},)"
    R"({"output":"eDP-1","connected":true,"current_mode":"1366x768","modes":["1366x768"]},)"
    R"({"output":"DP-2","connected":false,"current_mode":"","modes":["1024x768"]},)"
    R"({"output":"default","connected":true,"current_mode":"640x480","modes":["640x480","800x600"]}])";

// Chooses the next mode of the first chooser with its pop-up and the keyboard.
void choose_next_mode(Gui &gui, const XDisplay &x) {
  // The chooser is found by the mode it shows, so it must be at 1920x1080 on entry. A failed
  // ASSERT leaves only this helper, and the caller goes on to its own checks.
  ASSERT_TRUE(gui.click("1920x1080"));
  ASSERT_TRUE(wait_until([&] { return !gui.dialog_window("").empty(); })) << "the pop-up shows";
  // Down moves from 1920x1080 to the entry after it, 1280x720, and Return picks it.
  xdotool(x, {"key", "--delay", "80", "Down", "Return"});
}

// The same change is made twice: first it is kept and must send no undo, then it is left alone and
// must be undone after the count, again through su.
TEST_F(DevicePages, ScreenResolutionAsTheDesktopUserWithAWayBack) {
  dorsa_.answer("display list", outputs);
  Gui gui(x_, desktop_user_env(), {"display"});
  ASSERT_TRUE(gui.dump_has("\"Screen\"") && gui.dump_has("\"eDP-1\"")) << gui.dump();
  std::string d = gui.dump();
  EXPECT_TRUE(contains(d, "\"HDMI-1\"") && contains(d, "\"eDP-1\"")) << d;
  EXPECT_FALSE(contains(d, "DP-2")) << d;
  // eDP-1 has nothing else to choose from, so its chooser must be off.
  EXPECT_TRUE(contains(d, "GtkComboBoxText [off] \n")) << "eDP-1 has one mode\n" << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-screen.png");

  choose_next_mode(gui, x_);
  // The last three arguments of the su call joined by spaces: the user, -c and the quoted command.
  const std::string su_line = "nobody -c 'dorsa' 'display' 'set-resolution' 'HDMI-1' '1280x720' '--json' '--yes'";
  ASSERT_TRUE(wait_until([&] {
    for (const FakeCall &c : fakes_.calls("su"))
      if (c.argv.size() == 4 && c.argv[1] + " " + c.argv[2] + " " + c.argv[3] == su_line) return true;
    return false;
  })) << gui.dump();
  ASSERT_TRUE(called("display set-resolution HDMI-1 1280x720 --json --yes"));
  ASSERT_TRUE(gui.dump_has("The previous resolution comes back in 15 seconds.")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"Keep this resolution?\""));
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-screen-keep.png");
  ASSERT_TRUE(gui.click_in_dialog("", "Keep"));
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "Keep this resolution?"); }));
  // The list is read again after the answer to the dialog. Waiting for that read gives a wrongly
  // sent undo the time to show up before it is counted.
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("display list --json") >= 2; }));
  EXPECT_EQ(dorsa_.count("display set-resolution HDMI-1 1920x1080 --json --yes"), 0u);

  // Left alone, the undo runs as the same user once the count is over.
  ASSERT_TRUE(gui.dump_has("\"1920x1080\"\n"));
  choose_next_mode(gui, x_);
  ASSERT_TRUE(gui.dump_has("The previous resolution comes back in 15 seconds."));
  auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] {
    std::string d = gui.dump();
    // Any number other than 15 will do, as the dump may miss single seconds.
    return contains(d, "The previous resolution comes back in") && !contains(d, "in 15 seconds.");
  })) << "the count goes down";
  ASSERT_TRUE(called("display set-resolution HDMI-1 1920x1080 --json --yes", 30000ms));
  // The clock starts when the test sees the text, which is a little after the count began, so 13 s
  // are asked of a count of 15.
  EXPECT_GE(std::chrono::steady_clock::now() - shown, 13s) << "the undo waits for the count";
  EXPECT_EQ(fakes_.calls("su").back().argv[3],
            "'dorsa' 'display' 'set-resolution' 'HDMI-1' '1920x1080' '--json' '--yes'");
  EXPECT_FALSE(contains(gui.dump(), "Keep this resolution?"));
}

// The undo is built from the layout that was in force before the click, first one that has a side
// and then one that has none.
TEST_F(DevicePages, ScreenLayoutChangeAndItsUndo) {
  dorsa_.answer("display layout", R"({"external":"HDMI-1","layout":"extend","side":"left"})");
  Gui gui(x_, env(), {"display"});
  ASSERT_TRUE(gui.dump_has("\"Second screen position\"")) << gui.dump();
  ASSERT_TRUE(gui.click_until("Same picture", "", [&] { return dorsa_.call("display layout mirror --json --yes").has_value(); }))
      << testing::PrintToString(dorsa_.lines());
  ASSERT_TRUE(gui.dump_has("\"Keep this screen setting?\""));
  EXPECT_TRUE(contains(gui.dump(), "The previous screen setting comes back in 15 seconds."));
  ASSERT_TRUE(gui.click_in_dialog("", "Go back"));
  // Both the layout and the side come from the answer set at the start: extend and left.
  ASSERT_TRUE(called("display layout extend left --json --yes"));

  dorsa_.answer("display layout", R"({"external":"HDMI-1","layout":"mirror"})");
  // The position chooser belongs to the extended layout. Once it is gone the page has taken in the
  // new answer, so the next undo will start from mirror.
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "Second screen position"); }, 15000ms));
  ASSERT_TRUE(gui.click_until("Extend", "", [&] { return dorsa_.call("display layout extend --json --yes").has_value(); }));
  ASSERT_TRUE(gui.dump_has("\"Keep this screen setting?\""));
  ASSERT_TRUE(gui.click_in_dialog("", "Go back"));
  // The first mirror command came from "Same picture" above and the second is the undo. With no
  // side in the answer, nothing may follow the word mirror.
  EXPECT_TRUE(wait_until([&] { return dorsa_.count("display layout mirror --json --yes") == 2; }))
      << "the undo has three words: " << testing::PrintToString(dorsa_.lines());
}

// 61 minutes must read as 1 h 01, with the minutes in two digits. The governors offered give two
// modes, and the one in force, conservative, is neither of them.
TEST_F(DevicePages, BatteryTextsEnergyModesAndPowerButtons) {
  dorsa_.answer("power status", R"({"ac_online":false,"batteries":[{"status":"Discharging","capacity":14,)"
                                R"("minutes_left":61,"health":80}]})");
  dorsa_.answer("power governor list", R"(["ondemand","powersave"])");
  dorsa_.answer("power governor get", R"({"governor":"conservative"})");
  Gui gui(x_, env(), {"power"});
  // The modes and the battery are answers of their own.
  ASSERT_TRUE(gui.dump_has("\"Balanced\"") && gui.dump_has("\"Battery 14%\"")) << gui.dump();
  std::string d = gui.dump();
  for (const char *text : {"\"Battery 14%\"", "\"1 h 01 left\"", "icon: ombel-battery-caution",
                           "\"Battery health: 80% of its original capacity\"", "\"Energy mode\""})
    EXPECT_TRUE(contains(d, text)) << text << "\n" << d;
  // The back end lists ondemand first, yet its mode, Balanced, must come second: the page keeps
  // its own order. A missing "Save energy" fails here too, as npos is not less than anything.
  EXPECT_LT(d.find("\"Save energy\""), d.find("\"Balanced\""));
  EXPECT_FALSE(contains(d, "Performance"));
  // The check below looks for something absent, so it means little before the current governor has
  // been asked for.
  ASSERT_TRUE(called("power governor get --json"));
  EXPECT_FALSE(contains(gui.dump(), "GtkToggleButton [on]")) << "conservative selects no mode";
  // Sleep is insensitive exactly when the processor names a hypervisor.
  bool vm = contains(run_program({"cat", "/proc/cpuinfo"}).out, " hypervisor");
  // This matches any plain button that is off, so outside a virtual machine every one of them must
  // be on.
  EXPECT_EQ(contains(d, "GtkButton [off]"), vm) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-battery.png");

  ASSERT_TRUE(gui.click_until("Balanced", "", [&] { return dorsa_.call("power governor set ondemand --json --yes").has_value(); }));

  ASSERT_TRUE(gui.click("Restart", "\"Computer\""));
  ASSERT_TRUE(gui.dump_has("\"Restart the computer?\""));
  ASSERT_TRUE(gui.click_in_dialog("", "Cancel"));
  // The dialog has to be gone before the log is checked, so that the answer to it has been
  // handled. The second round then shows that only the confirmed one sends the reboot.
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "Restart the computer?"); }));
  EXPECT_FALSE(dorsa_.call("power reboot --json --yes").has_value());
  ASSERT_TRUE(gui.click("Restart", "\"Computer\""));
  ASSERT_TRUE(gui.dump_has("\"Restart the computer?\""));
  ASSERT_TRUE(gui.click_in_dialog("", "Restart"));
  ASSERT_TRUE(called("power reboot --json --yes"));
}

// The counterpart of the test above: no battery, a single governor, and a processor that names no
// hypervisor, so Sleep can be clicked on whatever machine runs the test.
TEST_F(DevicePages, BatteryWithoutBatteryAndSleepOutsideAMachineMonitor) {
  dorsa_.answer("power status", R"({"ac_online":true,"batteries":[]})");
  dorsa_.answer("power governor list", R"(["performance"])");
  TempDir fixture;
  // The bound file replaces /proc/cpuinfo only for what runs inside the namespace, here the
  // wrapped dorsa-gui. The directory is declared first, so it is removed last, after the window
  // and the namespace.
  MountNamespace ns;
  ns.bind(fixture.write("cpuinfo", "processor\t: 0\nflags\t\t: fpu vme de pse\n"), "/proc/cpuinfo");
  Gui gui(x_, env(), {"power"}, ns.wrap({}));
  ASSERT_TRUE(gui.dump_has("\"Plugged in\"")) << gui.dump() << gui.proc().err();
  std::string d = gui.dump();
  EXPECT_TRUE(contains(d, "\"This computer has no battery.\"") && contains(d, "icon: ombel-plug")) << d;
  EXPECT_FALSE(contains(d, "GtkLevelBar")) << d;
  EXPECT_FALSE(contains(d, "Energy mode")) << "one governor offers no choice";
  EXPECT_FALSE(contains(d, "GtkButton [off]")) << "Sleep works outside a virtual machine\n" << d;
  ASSERT_TRUE(gui.click("Sleep"));
  ASSERT_TRUE(called("power suspend --json --yes"));
}

// sdb1 comes before its own disk, so the order of the entries cannot be used to group them. The
// name sdbb1 begins with sdb but belongs to sdbb, which catches a grouping by bare prefix. sdb3 is
// swap and must not be offered.
const char usb_key[] =
    R"([{"name":"sdb1","type":"part","fstype":"vfat","label":"KEY","mountpoint":"/media/key"},)"
    R"({"name":"sdb","type":"disk","removable":true,"model":"Cruzer","size":"14.9G"},)"
    R"({"name":"sdb2","type":"part","fstype":"ext4","label":"","mountpoint":""},)"
    R"({"name":"sdb3","type":"part","fstype":"swap","label":"","mountpoint":""},)"
    R"({"name":"sdbb","type":"disk","removable":true,"model":"Other","size":"1G"},)"
    R"({"name":"sdbb1","type":"part","fstype":"ext4","label":"","mountpoint":""}])";

TEST_F(DevicePages, StorageOpensEjectsAndMounts) {
  dorsa_.answer("storage list", usb_key);
  // The mount names the desktop user as the owner. The folder to open is known only from this
  // answer.
  dorsa_.answer("storage mount /dev/sdb2 owner=nobody", R"({"mountpoint":"/media/nobody/data"})");
  Gui gui(x_, desktop_user_env(), {"storage"});
  ASSERT_TRUE(gui.dump_has("\"Cruzer (14.9G)\"")) << gui.dump();
  std::string d = gui.dump();
  // Keeps the text of the first drive only, up to the title of the second, so that a partition
  // under the wrong drive is noticed.
  std::string cruzer = d.substr(d.find("\"Cruzer (14.9G)\""), d.find("\"Other (1G)\"") - d.find("\"Cruzer (14.9G)\""));
  EXPECT_TRUE(contains(cruzer, "\"KEY\"") && contains(cruzer, "\"Opened: /media/key\"")) << cruzer;
  EXPECT_TRUE(contains(cruzer, "\"sdb2\"") && contains(cruzer, "\"Not opened yet\"")) << cruzer;
  EXPECT_FALSE(contains(cruzer, "sdb3") || contains(cruzer, "sdbb1")) << cruzer;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-storage.png");

  // Several rows have an Open button, so the label picks the row. This partition is mounted
  // already, and its folder is opened directly, as the desktop user.
  ASSERT_TRUE(gui.click("Open", "\"KEY\""));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("file-manager").size() == 1; }));
  EXPECT_EQ(fakes_.calls("file-manager")[0].argv, (std::vector<std::string>{"file-manager", "/media/key"}));
  EXPECT_EQ(fakes_.calls("su").at(0).argv[3], "'file-manager' '/media/key'");

  ASSERT_TRUE(gui.click("Open", "\"sdb2\""));
  ASSERT_TRUE(called("storage mount /dev/sdb2 owner=nobody --json --yes")) << testing::PrintToString(dorsa_.lines());
  // The second start of the file manager has to wait for the mount, as its folder is the one the
  // mount returned.
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("file-manager").size() == 2; }));
  EXPECT_EQ(fakes_.calls("file-manager")[1].argv[1], "/media/nobody/data");

  ASSERT_TRUE(gui.click("Eject"));
  // Eject acts on the whole disk, sdb, and not on one of its partitions.
  ASSERT_TRUE(called("storage eject /dev/sdb --json --yes"));
  EXPECT_TRUE(gui.dump_has("You can unplug it now."));
}

TEST_F(DevicePages, StorageUsageOfThisMachine) {
  // Turns the real df table into the answer of the back end: the heading is dropped, runs of
  // spaces are squeezed, and lines with "-" for the percentage are left out. A line "/ 100 200
  // 50%" gives mountpoint "/", used_kb 100, size_kb 200 and use_percent 50.
  RunResult df = run_program(
      {"sh", "-c",
       "df -k --output=target,used,size,pcent | tail -n +2 | jq -R -s -c 'split(\"\\n\") | map(select(length > 0) "
       "| split(\" \") | map(select(length > 0)) | select(.[3] != \"-\") | {mountpoint: .[0], used_kb: "
       "(.[1] | tonumber), size_kb: (.[2] | tonumber), use_percent: (.[3] | rtrimstr(\"%\") | tonumber)})'"});
  ASSERT_TRUE(df.exited(0)) << df.err;
  dorsa_.answer("storage usage", df.out);
  Gui gui(x_, env(), {"storage"});
  ASSERT_TRUE(gui.dump_has("\"System\"")) << gui.dump();
  // The removable drives are an answer of their own.
  EXPECT_TRUE(gui.dump_has("\"Plug in a USB key or a memory card: it will show up here.\"")) << gui.dump();
  std::string d = gui.dump();
  RunOptions o;
  o.stdin_data = df.out;
  for (const char *mountpoint : {"/", "/home"}) {
    RunResult sizes = run_program({"jq", "-r", std::string(".[] | select(.mountpoint == \"") + mountpoint +
                                                   "\") | \"\\(.used_kb) \\(.size_kb)\""}, o);
    // /home has an entry only where it is a file system of its own. Otherwise the page must not
    // show it, while the root must exist.
    if (sizes.out.empty()) {
      EXPECT_NE(std::string(mountpoint), "/") << "this machine has a root file system";
      EXPECT_FALSE(contains(d, "Personal files"));
      continue;
    }
    guint64 used = 0, size = 0;
    sscanf(sizes.out.c_str(), "%lu %lu", &used, &size);
    // df -k counts in units of 1024 bytes and g_format_size takes bytes. It returns new strings
    // that the caller frees, and the EXPECT below carries on after a failure, so both frees are
    // reached.
    char *u = g_format_size(used * 1024), *s = g_format_size(size * 1024);
    EXPECT_TRUE(contains(d, std::string("\"") + u + " used of " + s + "\"")) << mountpoint << "\n" << d;
    g_free(u);
    g_free(s);
  }
  EXPECT_TRUE(contains(d, "GtkLevelBar"));
}

}  // namespace

namespace {

// With no rights to change anything, a mounted partition can still be opened, but one that needs a
// mount gets the message.
TEST_F(DevicePages, StorageWhileLockedOpensOnlyWhatIsMounted) {
  // Locked: dorsa-gui runs as nobody, with nobody's bus, home and cookie.
  NobodySession nobody(x_, home_);
  ASSERT_TRUE(nobody.ready());
  Env locked = nobody.env(env());
  dorsa_.answer("storage list", usb_key);
  Gui gui(x_, locked, {"storage"}, as_nobody);
  ASSERT_TRUE(gui.dump_has("\"Cruzer (14.9G)\"")) << gui.proc().err();
  ASSERT_TRUE(gui.click("Open", "\"KEY\""));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("file-manager").size() == 1; }));
  EXPECT_EQ(fakes_.calls("file-manager")[0].argv, (std::vector<std::string>{"file-manager", "/media/key"}));
  EXPECT_TRUE(fakes_.calls("su").empty()) << "started as the program's own user";
  ASSERT_TRUE(gui.click("Open", "\"sdb2\""));
  EXPECT_TRUE(gui.dump_has("Click \"Unlock\" at the top first")) << gui.dump();
  // The list command does not contain "mount", so any match would be a mount sent despite the
  // lock.
  for (const std::string &line : dorsa_.lines()) EXPECT_FALSE(contains(line, "mount")) << line;
}

}  // namespace
