// The StatusNotifier watcher and host with real items: an AppIndicator
// client with its dbusmenu, and python3-dbusmock items.
#include "panel_session.h"

#include <fstream>
#include <sstream>

namespace {

using namespace panel_test;
using harness::Process;
using harness::RunOptions;
using harness::RunResult;
using harness::wait_until;

// The same absolute path runs the probe in SetUp and every item process, so a passed probe speaks
// for the interpreter the tests then use.
constexpr const char *PYTHON = "/usr/bin/python3";
// Written as 0xRRGGBB, each with one full channel, so a pixel count for one colour tells which
// icon the bar shows.
constexpr uint32_t GREEN = 0x00ff00, RED = 0xff0000, BLUE = 0x0000ff;

// A solid RGB PNG of size x size.
void write_png(const std::string &path, int size, uint32_t rgb) {
  // "#" plus six hex digits plus the ending NUL fill the 8 bytes exactly. The zero padding
  // matters: BLUE becomes "#0000ff", where a plain %x would give "#ff".
  char color[8];
  snprintf(color, sizeof color, "#%06x", rgb);
  // The PNG24: prefix makes ImageMagick write plain 8-bit RGB; otherwise it may pick a palette or
  // bilevel format for a picture of one colour.
  harness::run_program({"convert", "-size", std::to_string(size) + "x" + std::to_string(size),
                        std::string("xc:") + color, "PNG24:" + path});
}

// Takes the icon folder as argv[1] and the marker file as argv[2]. Only Alpha is connected to act,
// which appends its label, so a marker of exactly "Alpha\n" means one activation of that entry.
// hide() has to come after show_all(), which would show the hidden item again.
constexpr const char *INDICATOR = R"(
import gi, sys
gi.require_version('Gtk', '3.0')
gi.require_version('AyatanaAppIndicator3', '0.1')
from gi.repository import Gtk, AyatanaAppIndicator3 as AI
ind = AI.Indicator.new("ombel-test", "ombel-test-green", AI.IndicatorCategory.APPLICATION_STATUS)
ind.set_icon_theme_path(sys.argv[1])
ind.set_status(AI.IndicatorStatus.ACTIVE)
menu = Gtk.Menu()
def act(item):
    with open(sys.argv[2], "a") as f:
        f.write(item.get_label() + "\n")
alpha = Gtk.MenuItem(label="Alpha")
alpha.connect("activate", act)
menu.append(alpha)
one = Gtk.RadioMenuItem(label="One")
two = Gtk.RadioMenuItem(label="Two", group=one)
two.set_active(True)
menu.append(one)
menu.append(two)
hidden = Gtk.MenuItem(label="Hidden")
menu.append(hidden)
more = Gtk.MenuItem(label="More")
sub = Gtk.Menu()
sub.append(Gtk.MenuItem(label="Beta"))
more.set_submenu(sub)
menu.append(more)
menu.show_all()
hidden.hide()
ind.set_menu(menu)
Gtk.main()
)";

// Each test gets a running panel that already owns the watcher name, and a folder for icons,
// scripts and logs. Item clients and bus monitors are locals of the tests, so they end before the
// session and the folder do.
class Sni : public ::testing::Test {
 protected:
  void SetUp() override {
    // require_version raises when the typelib is absent, so one exit status covers both Python
    // modules and the typelib. The skip returns from SetUp before a panel is started.
    if (!harness::run_program(
             {PYTHON, "-c", "import gi, dbusmock; gi.require_version('AyatanaAppIndicator3', '0.1')"})
             .exited(0))
      GTEST_SKIP() << "python3-gi, python3-dbusmock or the AppIndicator typelib is missing (scripts/setup)";
    s_.start();
    ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
    // Registrations are addressed to this bus name, so no test body may start an item before the
    // panel owns it. A failed assertion here also keeps the test body from running.
    ASSERT_TRUE(s_.wait_log("ombel-panel: org.kde.StatusNotifierWatcher: owned\n")) << s_.err();
  }
  // The session's environment puts the child on the same bus and display as the panel. The caller
  // owns the process and can end it early with reset().
  std::unique_ptr<Process> start(const std::vector<std::string> &argv) const {
    RunOptions ro;
    ro.env = s_.env();
    return std::make_unique<Process>(argv, ro);
  }
  RunResult gdbus(const std::string &dest, const std::string &path, const std::string &method,
                  std::vector<std::string> args = {}) const {
    // The closing "--" ends gdbus's option parsing, so an argument that starts with a dash is
    // still passed as a value.
    std::vector<std::string> argv{"gdbus",         "call", "--session", "--dest", dest,
                                  "--object-path", path,   "--method",  method,   "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return s_.tool(argv);
  }
  // Returns gdbus's printed reply, a variant inside a tuple: "(<['key']>,)\n" with one item and
  // "(<@as []>,)\n" with none. The tests compare against this text form.
  std::string registered() const {
    return gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                 "org.freedesktop.DBus.Properties.Get",
                 {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"})
        .out;
  }
  // Takes a new screenshot at each call, so it can be polled. The rectangle is the 30 pixel high
  // bar, which keeps menus below it out of the count.
  int bar_pixels(uint32_t color) const { return find_color(s_.shot(), color, {0, 0, 1024, 30}).count; }

  PanelSession s_;
  harness::TempDir dir_;
};

TEST_F(Sni, AppIndicatorIconAndMenu) {
  // The file name is the icon name the script passes, and the folder is the theme path it gets as
  // argv[1], so both must stay in step with INDICATOR.
  write_png(dir_.path() + "/ombel-test-green.png", 22, GREEN);
  std::string marker = dir_.path() + "/marker";
  std::string script = dir_.write("indicator.py", INDICATOR);
  // Started ahead of the client, so it is listening well before the menu sends its first event.
  auto monitor = start({"dbus-monitor", "--session", "interface='com.canonical.dbusmenu',member='Event'"});
  auto client = start({PYTHON, script, dir_.path(), marker});
  // The colon at the end is part of the key: this client registers under its unique bus name, such
  // as ":1.7", not a well-known one.
  ASSERT_TRUE(s_.wait_log("ombel-panel: sni: register :")) << s_.err() << client->err();
  EXPECT_TRUE(wait_until(
      [&] { return registered().find("/org/ayatana/NotificationItem/ombel_test") != std::string::npos; }));
  std::string keys = registered();
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(keys.rfind("(<[':1.", 0), 0u) << keys;
  // With one item the only comma is the tuple's own, as in "(<['key']>,)"; a second item would add
  // another between the keys.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ','), 1) << keys;
  // The file has 22 x 22 = 484 green pixels. The limit of 200 still passes if the bar scales it to
  // 16 x 16 = 256.
  ASSERT_TRUE(wait_until([&] { return bar_pixels(GREEN) > 200; })) << bar_pixels(GREEN);
  ColorSpot icon = find_color(s_.shot(), GREEN, {0, 0, 1024, 30});
  s_.shot().save_png(harness::build_dir() + "/tests/panel-sni.png");

  // The menu under the button: the hidden item missing, "Two" selected.
  s_.xdotool({"mousemove", std::to_string(icon.x), std::to_string(icon.y), "click", "3"});
  ASSERT_TRUE(wait_until([&] { return harness::popup_menu_shown(s_.display()); })) << s_.err();
  // Not asserted, as the same event is checked further down. It only holds back the key presses
  // until the client has been told that its menu is open.
  wait_until([&] { return monitor->out().find("\"opened\"") != std::string::npos; });
  s_.shot().save_png(harness::build_dir() + "/tests/panel-sni-menu.png");
  // Down selects the first entry, Alpha, and Return activates it.
  s_.xdotool({"key", "Down", "Return"});
  // The client creates the marker at its first activation, so each poll opens the file anew; until
  // then the text is empty and the wait goes on.
  EXPECT_TRUE(wait_until([&] {
    std::ifstream f(marker);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str() == "Alpha\n";
  }));
  // Polled because "closed" can reach the monitor's output after the marker is written.
  EXPECT_TRUE(wait_until([&] {
    std::string out = monitor->out();
    return out.find("\"opened\"") != std::string::npos && out.find("\"clicked\"") != std::string::npos &&
           out.find("\"closed\"") != std::string::npos;
  })) << monitor->out();

  // The client leaves: its key goes, and the empty tray box hides.
  client.reset();
  EXPECT_TRUE(s_.wait_log("ombel-panel: sni: remove :")) << s_.err();
  // "@as" is the type note gdbus prints for an empty array of strings, whose type can't be told
  // from its contents.
  EXPECT_TRUE(wait_until([&] { return registered() == "(<@as []>,)\n"; })) << registered();
  EXPECT_TRUE(wait_until([&] { return bar_pixels(GREEN) == 0; }));
}

TEST_F(Sni, MockItemPropertiesSignalsAndScroll) {
  // Here the icon names are absolute file paths, unlike the themed name of the indicator test.
  std::string red = dir_.path() + "/red.png", blue = dir_.path() + "/blue.png";
  write_png(red, 18, RED);
  write_png(blue, 18, BLUE);
  std::string log = dir_.path() + "/calls.log";
  // The -l file records the method calls the mock receives; the scroll check at the end reads it.
  auto item = start({PYTHON, "-m", "dbusmock", "--session", "-l", log, "org.example.Item",
                     "/StatusNotifierItem", "org.kde.StatusNotifierItem"});
  // Calls to the mock fail until its name is on the bus.
  ASSERT_TRUE(wait_until([&] { return harness::bus_name_owned(s_.env(), "org.example.Item"); }))
      << item->err();
  const std::string mock = "org.freedesktop.DBus.Mock";
  // Calls the mock's control interface, not the item's own. A failure is reported with the
  // method's name and the test continues.
  auto on_item = [&](const std::string &method, std::vector<std::string> args) {
    RunResult r = gdbus("org.example.Item", "/StatusNotifierItem", mock + "." + method, std::move(args));
    EXPECT_TRUE(r.exited(0)) << method << ": " << r.err;
  };
  // All properties are in place before the registration, so the panel's first read finds a
  // complete item.
  on_item("AddProperties", {"org.kde.StatusNotifierItem", "{'Status': <'Active'>, 'IconName': <'" + red +
                                                              "'>, 'AttentionIconName': <'" + blue +
                                                              "'>, 'Title': <'Mock item'>}"});
  // "is" is the input signature, an integer and a string; the empty strings stand for no return
  // value and no code to run. Without this the mock would answer Scroll with an error.
  on_item("AddMethod", {"org.kde.StatusNotifierItem", "Scroll", "is", "", ""});
  // Running before the registration, so the count of GetAll calls includes the panel's first read.
  auto monitor = start({"dbus-monitor", "--session", "member='GetAll',destination='org.example.Item'"});
  // The bus sends NameAcquired to a new connection, so its appearance shows that the monitor is
  // connected.
  ASSERT_TRUE(wait_until([&] { return monitor->out().find("NameAcquired") != std::string::npos; }));

  // By well-known name: the path is the default one; twice adds nothing.
  for (int i = 0; i < 2; i++)
    gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
          "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem", {"org.example.Item"});
  EXPECT_EQ(registered(), "(<['org.example.Item/StatusNotifierItem']>,)\n");
  EXPECT_TRUE(s_.wait_log("ombel-panel: sni: org.example.Item/StatusNotifierItem status=Active icon=" + red))
      << s_.err();
  // Two registration calls were made above, but the log may hold only one "register" line.
  EXPECT_EQ(count_of(s_.err(), "sni: register"), 1u);
  ASSERT_TRUE(wait_until([&] { return bar_pixels(RED) > 200; })) << bar_pixels(RED);
  auto get_alls = [&] { return count_of(monitor->out(), "member=GetAll"); };
  // The first read must be counted before the burst, or it could be taken for the read that the
  // signals cause.
  ASSERT_TRUE(wait_until([&] { return get_alls() == 1; }));

  // Five signals at once: one more GetAll.
  // One connection, five calls in a row.
  std::string burst =
      "from gi.repository import Gio\n"
      "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
      "for i in range(5):\n"
      "    bus.call_sync('org.example.Item', '/StatusNotifierItem', 'org.freedesktop.DBus.Mock', "
      "'EmitSignal',\n"
      "                  GLib.Variant('(sssav)', ('org.kde.StatusNotifierItem', 'NewIcon', '', [])),\n"
      "                  None, Gio.DBusCallFlags.NONE, 2000, None)\n";
  // The script builds its arguments with GLib.Variant, so this import has to run first.
  burst = "from gi.repository import GLib\n" + burst;
  RunOptions ro;
  ro.env = s_.env();
  // Each call in the script waits for its reply, so all five requests are answered once this
  // returns.
  harness::run_program({PYTHON, "-c", burst}, ro);
  EXPECT_TRUE(wait_until([&] { return get_alls() == 2; }));
  // The wait above ends as soon as the count is 2. The pause gives a surplus third read time to
  // show up before the exact check.
  usleep(400000);
  EXPECT_EQ(get_alls(), 2u) << monitor->out();

  // Passive hides it (and the empty tray box); NeedsAttention shows the attention icon.
  on_item("UpdateProperties", {"org.kde.StatusNotifierItem", "{'Status': <'Passive'>}"});
  // The property changes before the signal goes out, so a panel that reads the item again on
  // NewStatus finds the new value.
  on_item("EmitSignal", {"org.kde.StatusNotifierItem", "NewStatus", "s", "[<'Passive'>]"});
  EXPECT_TRUE(wait_until([&] { return bar_pixels(RED) == 0; }));
  on_item("UpdateProperties", {"org.kde.StatusNotifierItem", "{'Status': <'NeedsAttention'>}"});
  on_item("EmitSignal", {"org.kde.StatusNotifierItem", "NewStatus", "s", "[<'NeedsAttention'>]"});
  EXPECT_TRUE(wait_until([&] { return bar_pixels(BLUE) > 200; })) << bar_pixels(BLUE);
  s_.shot().save_png(harness::build_dir() + "/tests/panel-sni-attention.png");

  // Wheel up over it.
  ColorSpot spot = find_color(s_.shot(), BLUE, {0, 0, 1024, 30});
  // X button 4 is wheel up, which must reach the item as a delta of 1 on the vertical axis.
  s_.xdotool({"mousemove", std::to_string(spot.x), std::to_string(spot.y), "click", "4"});
  EXPECT_TRUE(wait_until([&] {
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str().find("Scroll 1 \"vertical\"") != std::string::npos;
  }));
}

}  // namespace
