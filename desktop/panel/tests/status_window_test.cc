// The battery indicator through the test hook, the tooltip, and the
// readers on fixture trees over /sys/class in a mount namespace, with real
// route lines from a network namespace.
#include <signal.h>

#include "files.h"
#include "panel_session.h"

namespace {

using namespace panel_test;
using harness::wait_until;

constexpr uint32_t LOW = 0xe01b24;

int right_pixels(const PanelSession &s, uint32_t color) {
  return find_color(s.shot(), color, {800, 0, 224, 30}).count;
}

// Columns from the first to the last of the colour's pixels on the right.
int right_span(const PanelSession &s, uint32_t color) {
  Image img = s.shot();
  int first = -1, last = -1;
  for (int x = 800; x < img.width; x++)
    for (int y = 0; y < 30; y++)
      if (img.pixel(x, y) == color) {
        if (first < 0) first = x;
        last = x;
      }
  return first < 0 ? 0 : last - first + 1;
}

TEST(StatusBattery, LowIsRedAndChargingHasTheBolt) {
  {
    PanelSession s;
    s.env().set("OMBEL_PANEL_TEST_BAT", "12");
    s.start();
    ASSERT_NE(s.wait_bar(), 0u) << s.err();
    // The red outline and terminal, the red "12%".
    EXPECT_TRUE(wait_until([&] { return right_pixels(s, LOW) > 40; })) << right_pixels(s, LOW);
    // The label beside the outline is red too, not only the outline.
    EXPECT_GT(right_span(s, LOW), 40);
    s.shot().save_png(harness::build_dir() + "/tests/panel-battery-low.png");
  }
  PanelSession s;
  s.env().set("OMBEL_PANEL_TEST_BAT", "12c");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  // The level in the selection colour, nothing red.
  EXPECT_TRUE(wait_until([&] { return right_pixels(s, SEL) > 3; })) << right_pixels(s, SEL);
  EXPECT_EQ(right_pixels(s, LOW), 0);
  s.shot().save_png(harness::build_dir() + "/tests/panel-battery-charging.png");
}

TEST(StatusTooltip, ShownOnHover) {
  PanelSession s;
  s.env().set("OMBEL_PANEL_TEST_BAT", "80c");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  ASSERT_TRUE(s.wait_log("desktop 1/4\n"));
  s.xdotool({"mousemove", "940", "15", "sleep", "0.2", "mousemove", "945", "16"});
  EXPECT_TRUE(wait_until([&] { return tooltip_shown(s.dpy()); }));
  // Drawn in full once two looks agree.
  harness::Image img, before;
  wait_until([&] {
    before = img;
    img = s.shot();
    return img.pixels == before.pixels;
  });
  img.save_png(harness::build_dir() + "/tests/panel-status-tooltip.png");
}

// The panel as root over a fixture /sys/class, in a network namespace with
// two default routes: eth0 at metric 600, eth1 (10.8.0.2) at 100.
class StatusFixtureTree : public ::testing::Test {
 protected:
  static constexpr FixtureIcon WIRED{"network-wired-symbolic", 0x10f010},
      WIRELESS_NONE{"network-wireless-signal-none-symbolic", 0x1010f0},
      BLUETOOTH{"bluetooth-active-symbolic", 0xf010f0};

  void SetUp() override {
    if (!harness::is_root()) GTEST_SKIP() << "needs root for the namespaces";
    sys_.write("class/power_supply/.keep", "");
    harness::RunResult probe = ns().run(netns({"cat", "/proc/net/route"}));
    if (!probe.exited(0) || probe.out.find("eth1\t00000000") == std::string::npos)
      GTEST_SKIP() << "no mount and network namespaces here: " << probe.err;
  }
  harness::MountNamespace ns() const {
    harness::MountNamespace ns;
    ns.bind(sys_.path() + "/class", "/sys/class");
    if (!iwgetid_.empty()) ns.bind(iwgetid_, "/usr/sbin/iwgetid");
    return ns;
  }
  static std::vector<std::string> netns(std::vector<std::string> argv) {
    return harness::in_network_namespace(
        "ip link add eth0 type veth peer name peer0; ip link add eth1 type veth peer name peer1;"
        " ip addr add 10.9.0.2/24 dev eth0; ip addr add 10.8.0.2/24 dev eth1;"
        " for l in peer0 peer1 eth0 eth1; do ip link set $l up; done;"
        " ip route add default via 10.9.0.1 dev eth0 metric 600;"
        " ip route add default via 10.8.0.1 dev eth1 metric 100",
        argv);
  }
  // The panel in both namespaces, with a session bus of its own there.
  std::unique_ptr<PanelSession> start() {
    auto s = std::make_unique<PanelSession>();
    fixture_icon_theme(s->home(), {WIRED, WIRELESS_NONE, BLUETOOTH});
    s->start_in(ns(), netns({"dbus-run-session", "--"}));
    EXPECT_NE(s->wait_bar(), 0u) << s->err();
    return s;
  }
  bool shows(const PanelSession &s, const FixtureIcon &icon) const {
    return status_icon_spot(s.shot(), icon.color).count > 0;
  }
  // Hovers the status button and saves the tooltip once drawn in full; its
  // network row shows the icon at 20 pixels.
  void tooltip_shot(const PanelSession &s, const FixtureIcon &icon, const std::string &name) const {
    ColorSpot net;
    wait_until([&] { return (net = status_icon_spot(s.shot(), WIRED.color)).count ||
                            (net = status_icon_spot(s.shot(), WIRELESS_NONE.color)).count; });
    std::string x = std::to_string(net.x), y = std::to_string(net.y);
    s.xdotool({"mousemove", x, y, "sleep", "0.2", "mousemove", std::to_string(net.x + 3), y});
    EXPECT_TRUE(wait_until([&] { return tooltip_shown(s.dpy()); }));
    Image img, before;
    wait_until([&] {
      before = img;
      img = s.shot();
      return img.pixels == before.pixels;
    });
    img.save_png(harness::build_dir() + "/tests/" + name);
    EXPECT_GE(find_color(img, icon.color, {0, 30, img.width, img.height - 30}).count, 20 * 20);
  }

  harness::TempDir sys_{"panel-sys"};
  std::string iwgetid_;
};

TEST_F(StatusFixtureTree, LowestMetricRouteWiredOrWireless) {
  {
    auto s = start();
    EXPECT_TRUE(wait_until([&] { return shows(*s, WIRED); })) << s->err();
    tooltip_shot(*s, WIRED, "panel-status-wired.png");
  }
  // eth1 wireless, with a network name only for "eth1 -r".
  sys_.write("class/net/eth1/wireless/.keep", "");
  iwgetid_ = sys_.write("iwgetid", "#!/bin/sh\n[ \"$*\" = \"eth1 -r\" ] && echo 'Home Net'\n", 0755);
  auto s = start();
  EXPECT_TRUE(wait_until([&] { return shows(*s, WIRELESS_NONE); })) << s->err();
  EXPECT_FALSE(shows(*s, WIRED));
  tooltip_shot(*s, WIRELESS_NONE, "panel-status-wireless.png");
}

TEST_F(StatusFixtureTree, BluetoothFollowsRfkillAndTheDaemon) {
  sys_.write("class/bluetooth/hci0/address", "00:1a:7d:da:71:13\n");
  sys_.write("class/rfkill/rfkill0/type", "bluetooth\n");
  sys_.write("class/rfkill/rfkill0/soft", "1\n");
  sys_.write("class/rfkill/rfkill0/hard", "0\n");
  std::string daemon = sys_.write("bin/bluetoothd", read_file("/bin/sleep").value_or(""), 0755);
  harness::Process bluetoothd({daemon, "600"});
  auto s = start();
  ASSERT_TRUE(wait_until([&] { return shows(*s, WIRED); })) << s->err();
  EXPECT_FALSE(shows(*s, BLUETOOTH));
  sys_.write("class/rfkill/rfkill0/soft", "0\n");
  EXPECT_TRUE(wait_until([&] { return shows(*s, BLUETOOTH); }));
  bluetoothd.signal(SIGKILL);
  bluetoothd.wait();
  EXPECT_TRUE(wait_until([&] { return !shows(*s, BLUETOOTH); }));
}

TEST_F(StatusFixtureTree, MouseBatteryIgnored) {
  for (const char *name : {"hidpp_battery_0", "BAT0"}) {
    std::string dir = std::string("class/power_supply/") + name + "/";
    sys_.write(dir + "type", "Battery\n");
    sys_.write(dir + "status", "Discharging\n");
  }
  sys_.write("class/power_supply/hidpp_battery_0/scope", "Device\n");
  sys_.write("class/power_supply/hidpp_battery_0/capacity", "90\n");
  sys_.write("class/power_supply/BAT0/capacity", "12\n");
  auto s = start();
  EXPECT_TRUE(wait_until([&] { return find_color(s->shot(), LOW, {800, 0, 224, 30}).count > 40; })) << s->err();
}

}  // namespace
