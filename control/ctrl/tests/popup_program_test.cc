// ombel-ctrl's device readings and popup as a program: fixture trees over
// /sys/class and /sys/bus in a mount namespace, a network namespace with a
// wired default route, fakes of the status commands or a real PulseAudio.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "contrast.h"
#include "files.h"
#include "harness.h"
#include "pulse_server.h"
#include "window_info.h"

using namespace harness;

namespace {

// This feeds the Wi-Fi part of the dump: ESSID "home" and Link Quality 35/70 come back there as
// essid='home' qual=35/70.
const char kIwconfig[] =
    "wlan0     IEEE 802.11  ESSID:\"home\"  \n"
    "          Mode:Managed  Frequency:2.412 GHz  Access Point: 00:11:22:33:44:55   \n"
    "          Link Quality=35/70  Signal level=-75 dBm  \n";

// The script picks its answer by the whole argument list. The sget reply gives vol=40 mute=0 in
// the dump, scontents gives controls='Master,Speaker', and calls starting with -q succeed
// silently. Other calls exit 1. The %% is needed because the text is a printf format.
const char kAmixerScript[] =
    "case \"$*\" in\n"
    "  'sget Master') printf \"Simple mixer control 'Master',0\\n  Front Left: Playback 26 [40%%] [on]\\n\" "
    ";;\n"
    "  scontents) printf \"Simple mixer control 'Master',0\\n  Capabilities: pvolume pswitch\\n"
    "Simple mixer control 'Speaker',0\\n  Capabilities: pvolume pswitch\\n\" ;;\n"
    "  -q*) ;;\n"
    "  *) exit 1 ;;\n"
    "esac\n";

// The sysfs classes of a laptop: Wi-Fi, two backlights, Bluetooth behind rfkill.
void write_sys_class(const TempDir &sys, bool wifi_and_backlight) {
  sys.write("class/net/eth0/operstate", "up\n");
  sys.write("class/net/eth0/speed", "1000\n");
  sys.write("class/bluetooth/hci0/address", "00:1a:7d:da:71:13\n");
  sys.write("class/rfkill/rfkill0/type", "bluetooth\n");
  sys.write("class/rfkill/rfkill0/hard", "0\n");
  // Blocked in software but not in hardware, so the dump must report the adapter as present with
  // usable=0 and on=0.
  sys.write("class/rfkill/rfkill0/soft", "1\n");
  // The placeholder files exist to create their directories. With no battery below power_supply
  // the dump says bat present=0, and without bus/ the bind over /sys/bus would have no source.
  sys.write("class/power_supply/.keep", "");
  sys.write("bus/usb/devices/.keep", "");
  if (!wifi_and_backlight) return;
  sys.write("class/net/wlan0/operstate", "up\n");
  sys.write("class/net/wlan0/phy80211/name", "phy0\n");
  // The two backlights make the choice visible: acpi_video0 comes first by name and stands at
  // 15/15, or 100 percent, while intel_backlight has 469/937, which is 50.05 percent. The dump
  // must say intel_backlight and pct=50, so picking the first or the raw one would show.
  sys.write("class/backlight/acpi_video0/type", "raw\n");
  sys.write("class/backlight/acpi_video0/max_brightness", "15\n");
  sys.write("class/backlight/acpi_video0/brightness", "15\n");
  sys.write("class/backlight/intel_backlight/type", "firmware\n");
  sys.write("class/backlight/intel_backlight/max_brightness", "937\n");
  sys.write("class/backlight/intel_backlight/brightness", "469\n");
}

// argv in a network namespace whose default route leaves through eth0, with
// a session bus of its own (the outer one is out of reach there).
std::vector<std::string> in_wired_netns(const std::vector<std::string> &argv) {
  std::vector<std::string> inner = {"dbus-run-session", "--"};
  inner.insert(inner.end(), argv.begin(), argv.end());
  // The peer goes up as well because a veth end has no carrier while its other end is down. The
  // route comes last since it needs eth0 up with an address that covers 10.9.0.1. The commands are
  // joined by semicolons, so a failed one doesn't stop the rest.
  return in_network_namespace(
      "ip link add eth0 type veth peer name veth-peer; ip addr add 10.9.0.2/24 dev eth0;"
      " ip link set veth-peer up; ip link set eth0 up; ip route add default via 10.9.0.1 dev eth0",
      inner);
}

bool has_line(const std::string &text, const std::string &line) {
  // The added newline lets the first line match like the others. The last line counts only if it
  // ends in a newline: "b" is not found in "a\nb".
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class CtrlDevices : public ::testing::Test {
 protected:
  CtrlDevices() {
    write_sys_class(sys_, true);
    fakes_.add("iwconfig", {kIwconfig, "", 0});
    fakes_.add_script("amixer", kAmixerScript);
    // A refused connection makes PulseAudio look absent, so the sound line has to come from the
    // amixer fake.
    fakes_.add("pactl", {"", "Connection failure: Connection refused\n", 1});
  }
  MountNamespace namespace_over_sys(const TempDir &sys) const {
    MountNamespace ns;
    ns.bind(sys.path() + "/class", "/sys/class").bind(sys.path() + "/bus", "/sys/bus");
    return ns;
  }
  Env env() const {
    Env e = fakes_.env(Env::inherit()).merge(home_.env()).merge(display_.env());
    // Without OMBEL_CTRL_TEST_BAT the battery state comes from the bound power_supply directory
    // instead of a preset percentage.
    e.set("GTK_THEME", "Adwaita").set("OMBEL_CTRL_DEBUG", "1").unset("OMBEL_CTRL_TEST_BAT");
    return e;
  }
  // The running program's error output once the dump's theme line is there.
  std::string dump(Process &p) {
    // The expectation is not fatal, so after a timeout the caller still gets the output so far and
    // can print it with its own failures.
    EXPECT_TRUE(wait_until([&] { return p.err().find("ombel-ctrl-debug: theme ") != std::string::npos; }))
        << p.err();
    return p.err();
  }

  TempHome home_;
  TempDir sys_{"ctrl-sys"};
  XDisplay display_;
  FakeCommands fakes_{std::vector<std::string>{}};
};

TEST_F(CtrlDevices, DebugDumpOnFixtureTrees) {
  MountNamespace ns = namespace_over_sys(sys_);
  // The probe runs in the same nesting as the program under test. Reading eth0/speed shows that
  // the bind works, and "eth0" followed by the destination 00000000 in /proc/net/route is the
  // default route. If either is absent the test is skipped.
  RunResult probe =
      ns.run(in_wired_netns({"sh", "-c", "cat /sys/class/net/eth0/speed; cat /proc/net/route"}));
  if (!probe.exited(0) || probe.out.find("eth0\t00000000") == std::string::npos)
    GTEST_SKIP() << "no mount and network namespaces here: " << probe.err;
  RunOptions o;
  o.env = env();
  auto ctrl = ns.spawn(in_wired_netns({bin_path("ombel-ctrl"), "--hide"}), o);
  std::string err = dump(*ctrl);
  // The six lines are searched as one string, so they must follow one another in this order. The
  // route is eth0 although wlan0 is up, because the default route leaves through eth0.
  EXPECT_NE(
      err.find("ombel-ctrl-debug: wifi present=1 iface='wlan0' up=1 essid='home' qual=35/70 route='eth0'\n"
               "ombel-ctrl-debug: bt present=1 usable=0 on=0 addr=''\n"
               "ombel-ctrl-debug: backlight present=1 dev='intel_backlight' pct=50\n"
               "ombel-ctrl-debug: snd ok=1 sink='Master' vol=40 mute=0\n"
               "ombel-ctrl-debug: alsa card=-1 ctl='Master' pref='' controls='Master,Speaker'\n"
               "ombel-ctrl-debug: bat present=0 pct=-1 status=''\n"),
      std::string::npos)
      << err;
  // The commands ran untranslated, the Bluetooth status not at all (no dorsa).
  for (const FakeCall &c : fakes_.calls("iwconfig"))
    EXPECT_EQ(c.argv, (std::vector<std::string>{"iwconfig", "wlan0"}));
  EXPECT_FALSE(fakes_.calls("pactl").empty());
}

TEST_F(CtrlDevices, RealPulseAudioSoundLine) {
  PulseServer pulse(40);
  if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio here: " << pulse.error();
  // With the fake gone, the lookup of pactl goes on to the real command, which can reach the
  // test's server.
  unlink((fakes_.dir() + "/pactl").c_str());
  TempDir empty_sys("ctrl-nosys");
  write_sys_class(empty_sys, false);
  MountNamespace ns = namespace_over_sys(empty_sys);
  SessionBus bus;
  // The second locale is there because a translated status text would break parsing. Both rounds
  // must give the same sound line.
  for (const char *lang : {"C", "de_DE.UTF-8"}) {
    RunOptions o;
    // LC_ALL has to go, as it would override LANG and make the two rounds alike.
    o.env = env().merge(pulse.env()).merge(bus.env()).set("LANG", lang).unset("LC_ALL");
    auto ctrl = ns.spawn({bin_path("ombel-ctrl"), "--hide"}, o);
    std::string err = dump(*ctrl);
    EXPECT_TRUE(has_line(err, "ombel-ctrl-debug: snd ok=1 sink='null' vol=40 mute=0")) << lang << "\n" << err;
    EXPECT_EQ(err.find("ombel-ctrl-debug: alsa "), std::string::npos) << lang;
    RunOptions q;
    q.env = o.env;
    // The quit request uses the same environment, and with it the same bus, to reach the running
    // instance. It must have ended before the next round, whose launch would otherwise find the
    // old instance on the bus.
    EXPECT_TRUE(run_program({bin_path("ombel-ctrl"), "-q"}, q).exited(0));
    EXPECT_TRUE(ctrl->wait(10000ms).exited(0));
  }
}

}  // namespace

namespace {

// The daemon on Xvfb 1920 x 1080 with Openbox and a private bus.
class CtrlPopupWindow : public ::testing::Test {
 protected:
  CtrlPopupWindow() {
    fakes_.add("iwconfig", {kIwconfig, "", 0});
    fakes_.add_script("amixer", kAmixerScript);
    fakes_.add("pactl", {"", "", 1});
    for (const char *f : {"ombel-su", "ombel-prefs", "ombel-lock", "ombel-logout", "zem-gui", "jovbox"})
      fakes_.add(f);
    for (const char *f : {"dorsa-gui", "ombel-mon"})
      fakes_.add_script(f, read_file(source_dir() + "/tests/fakes/" + f).value_or("exit 1\n"));
  }
  Env env() const {
    Env e = fakes_.env(Env::inherit()).merge(home_.env()).merge(display_.env()).merge(bus_.env());
    e.set("GTK_THEME", "Adwaita").set("OMBEL_CTRL_TEST_BAT", "42").unset("OMBEL_CTRL_DEBUG");
    e.set("XDG_DATA_DIRS", source_dir() + "/tests/fakes:/usr/share");
    // The merge comes last so that a test's settings win: GTK_THEME=Adwaita:dark in extra_
    // replaces the Adwaita set above.
    return e.merge(extra_);
  }
  RunResult ctl(const std::string &arg) const {
    RunOptions o;
    o.env = env();
    return run_program({bin_path("ombel-ctrl"), arg}, o);
  }
  // Starts the daemon over the fixture tree and shows the popup.
  unsigned long start(const TempDir &sys) {
    MountNamespace ns;
    ns.bind(sys.path() + "/class", "/sys/class").bind(sys.path() + "/bus", "/sys/bus");
    RunOptions o;
    o.env = env();
    daemon_ = ns.spawn({bin_path("ombel-ctrl"), "--daemon"}, o);
    // The request below needs a daemon that already owns its name, or the second process would
    // find no instance to talk to. Failures return 0 because this function has a result, and the
    // callers assert on it.
    if (!wait_until([&] { return bus_name_owned(env(), "org.norvane.ombel.ctrl"); }, 20000ms, 100ms))
      return 0;
    if (!ctl("--show").exited(0)) return 0;
    unsigned long win = wait_for_window(display_, "Ombel Ctrl");
    if (win) wait_until([&] { return window_info(display_, win).mapped; });
    return win;
  }
  void stop() {
    EXPECT_TRUE(ctl("-q").exited(0));
    EXPECT_TRUE(daemon_->wait(10000ms).exited(0)) << daemon_->err();
    // Clearing the pointer lets a test call start() again, as the two-tree and two-theme tests do.
    daemon_.reset();
  }
  // The popup's height once it has settled (two equal readings in a row).
  int settled_height(unsigned long win) {
    // Starting from -1 keeps the first reading from counting as settled. Readings of 300, 412, 412
    // end the wait at the third. After 5 seconds without a match the latest reading is returned.
    int last = -1, h = 0;
    wait_until(
        [&] {
          h = window_info(display_, win).height;
          bool same = h == last;
          last = h;
          return same && h > 0;
        },
        5000ms, 100ms);
    return h;
  }

  TempHome home_;
  XDisplay display_{XDisplay::Options{1920, 1080, 24, true, 1}};
  SessionBus bus_;
  FakeCommands fakes_{std::vector<std::string>{}};
  // Declared after the home, display, bus and fakes, so it is destroyed before them if a test ends
  // early.
  std::unique_ptr<Process> daemon_;
  Env extra_ = Env::empty();  // the test's own settings over env()'s
};

TEST_F(CtrlPopupWindow, RowsOfPresentDevicesOnly) {
  TempDir full("ctrl-sys-full"), bare("ctrl-sys-bare");
  write_sys_class(full, true);
  write_sys_class(bare, false);
  unsigned long win = start(full);
  ASSERT_NE(win, 0u) << (daemon_ ? daemon_->err() : "");
  int full_height = settled_height(win);
  Image shot = screenshot(display_, win);
  ASSERT_FALSE(shot.empty());
  shot.save_png(build_dir() + "/tests/ctrl-popup-full.png");
  stop();

  win = start(bare);
  ASSERT_NE(win, 0u);
  int bare_height = settled_height(win);
  // The limit is two rows of at least 36 pixels: with a full height of 500 the bare popup must
  // stay below 428.
  screenshot(display_, win).save_png(build_dir() + "/tests/ctrl-popup-bare.png");
  // Wi-Fi and brightness rows gone, with their spacing.
  EXPECT_LT(bare_height, full_height - 2 * 36) << full_height << " " << bare_height;
  ASSERT_TRUE(ctl("--hide").exited(0));
  ASSERT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  ASSERT_TRUE(ctl("--show").exited(0));
  ASSERT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));
  // Hiding and showing again must not change the height.
  EXPECT_EQ(settled_height(win), bare_height);
  stop();
}

// Every text of the popup reads at 4.5:1 or more against its background,
// in the light and the dark theme.
TEST_F(CtrlPopupWindow, TextsAreReadableInBothThemes) {
  TempDir sys("ctrl-sys");
  write_sys_class(sys, true);
  std::string file = home_.home() + "/texts";
  for (const char *theme : {"Adwaita", "Adwaita:dark"}) {
    extra_ = texts_module_env(file).set("GTK_THEME", theme);
    // The list of the previous theme has to go first, or the wait below would be met by old texts
    // before the new popup has written its own.
    unlink(file.c_str());
    unsigned long win = start(sys);
    ASSERT_NE(win, 0u) << (daemon_ ? daemon_->err() : "");
    settled_height(win);
    std::vector<ShownText> texts;
    ASSERT_TRUE(wait_until([&] { return (texts = shown_texts(file)).size() >= 5; })) << file_text(file);
    Image shot;
    for (const std::string &line : low_contrast_texts_settled(display_, file, 4.5, &shot))
      ADD_FAILURE() << theme << ": " << line;
    // Index 7 is the end of "Adwaita", a zero character, which gives "light". In "Adwaita:dark" it
    // is the colon, which gives "dark".
    screenshot(display_, win)
        .save_png(build_dir() + "/tests/ctrl-popup-contrast-" + (theme[7] ? "dark" : "light") + ".png");
    stop();
  }
}

TEST_F(CtrlPopupWindow, EscapeAndAClickElsewhereHide) {
  TempDir sys("ctrl-sys");
  write_sys_class(sys, false);
  unsigned long win = start(sys);
  ASSERT_NE(win, 0u);
  ASSERT_TRUE(focus_window(display_, win));
  xdotool(display_, {"key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));

  RunOptions o;
  o.env = env();
  // The window covers about x 100 to 400 and y 500 to 600, so the later click at 150,520 lands in
  // it and not on the popup.
  Process other({"xmessage", "-geometry", "300x100+100+500", "-name", "other", "other window"}, o);
  unsigned long other_win = wait_for_window(display_, "other");
  ASSERT_NE(other_win, 0u);
  ASSERT_TRUE(ctl("--show").exited(0));
  ASSERT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));
  // The popup must hold the focus first, so that the click has something to take away from it.
  ASSERT_TRUE(focus_window(display_, win));
  xdotool(display_, {"mousemove", "150", "520", "click", "1"});
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  stop();
}

}  // namespace
