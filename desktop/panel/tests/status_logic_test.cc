// The status readers on fixture folders, the icon rules and the battery drawing.
#include <gtest/gtest.h>

#include "harness.h"
#include "status_logic.h"

namespace {

// Put before the lines of each case as the kernel prints it, so every case also checks that the
// header isn't taken for a route.
constexpr const char *ROUTE_HEADER =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A line counts when its destination is 00000000, bit 1 of the hex flags is set and its fields
// parse; the lowest metric, the seventh field, wins. Linux interface names have at most 15
// characters, so the 17-character one is passed over although its metric 1 beats 9.
TEST(NetworkRoute, DefaultRouteOfTheLowestMetric) {
  struct Case {
    const char *what, *lines, *iface;
  } cases[] = {
      {"metric 100 beats 600",
       "eth0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "wlan0"},
      {"the first on a tie", "a0\t00000000\t0\t0003\t0\t0\t5\t0\nb0\t00000000\t0\t0003\t0\t0\t5\t0\n", "a0"},
      {"not a default route", "eth0\t0002A8C0\t0\t0001\t0\t0\t0\t00FFFFFF\n", ""},
      {"route not up (bit 1 clear)", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t0\n", ""},
      {"bad field", "eth0\t00000000\t0102A8C0\tzz\t0\t0\t0\t0\n", ""},
      {"a 17-character name",
       "abcdefghijklmnopq\t00000000\t0\t0003\t0\t0\t1\t0\nshort\t00000000\t0\t0003\t0\t0\t9\t0\n", "short"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(default_route_iface(std::string(ROUTE_HEADER) + c.lines), c.iface) << c.what;
}

TEST(NetworkRoute, WirelessQualityAndIcons) {
  // The expected values fit a full scale of 70 for the link column: 35 of 70 is 50 % and 56 of 70
  // is 80 %. Names are indented differently, and the numbers end in a dot.
  const char *wireless =
      "Inter-| sta-|   Quality        |   Discarded packets\n"
      " face | tus | link level noise |  nwid  crypt   frag\n"
      " wlan0: 0000   35.  -60.  -256        0      0      0\n"
      "  wlp2: 0000   56.  -50.  -256        0      0      0\n";
  EXPECT_EQ(wireless_quality(wireless, "wlan0"), 50);
  EXPECT_EQ(wireless_quality(wireless, "wlp2"), 80);
  // An interface without a line in the table reads as 0, not as an error.
  EXPECT_EQ(wireless_quality(wireless, "eth0"), 0);
  // An empty interface name means offline, and a wired one ignores the quality. The wireless rows
  // include both sides of the step at 80: 79 is still "good", 80 is "excellent".
  struct Case {
    NetworkState n;
    const char *icon;
  } cases[] = {
      {{"", false, 0}, "network-offline-symbolic"},
      {{"eth0", false, 0}, "network-wired-symbolic"},
      {{"w", true, 9}, "network-wireless-signal-none-symbolic"},
      {{"w", true, 34}, "network-wireless-signal-weak-symbolic"},
      {{"w", true, 50}, "network-wireless-signal-ok-symbolic"},
      {{"w", true, 79}, "network-wireless-signal-good-symbolic"},
      {{"w", true, 80}, "network-wireless-signal-excellent-symbolic"},
  };
  for (const Case &c : cases) EXPECT_STREQ(network_icon(c.n), c.icon) << c.n.quality;

  harness::TempDir root;
  root.write("proc/net/route", std::string(ROUTE_HEADER) + "wlan0\t00000000\t0\t0003\t0\t0\t1\t0\n");
  root.write("proc/net/wireless", wireless);
  NetworkState wired = network_read(root.path());
  EXPECT_EQ(wired.iface, "wlan0");
  // The table already has a line for wlan0, but that alone doesn't make it wireless. The wireless
  // folder under sys/class/net decides, and the next write adds it.
  EXPECT_FALSE(wired.wireless);
  root.write("sys/class/net/wlan0/wireless/.keep", "");
  NetworkState wifi = network_read(root.path());
  EXPECT_TRUE(wifi.wireless);
  EXPECT_EQ(wifi.quality, 50);
}

// The second argument is the test hook's text: null or empty means read the folders, while a
// number, with "c" for charging, replaces what they say once a battery is there.
TEST(BatteryRead, ScopeTypeAndHook) {
  harness::TempDir root;
  EXPECT_FALSE(battery_read(root.path(), "12").present);  // no folder: no hook either
  std::string ps = "sys/class/power_supply/";
  root.write(ps + "AC/type", "Mains\n");
  root.write(ps + "hidpp_battery_0/type", "Battery\n");
  root.write(ps + "hidpp_battery_0/scope", "Device\n");
  root.write(ps + "hidpp_battery_0/capacity", "90\n");
  // Mains isn't a battery, and scope "Device" marks the battery of a peripheral, so neither
  // counts.
  EXPECT_FALSE(battery_read(root.path(), nullptr).present);
  root.write(ps + "BAT0/type", "Battery\n");
  root.write(ps + "BAT0/capacity", "12\n");
  root.write(ps + "BAT0/status", "Discharging\n");
  // BAT0 has no scope file and still counts as the machine's own battery.
  BatteryReading b = battery_read(root.path(), nullptr);
  EXPECT_TRUE(b.present);
  EXPECT_EQ(b.percent, 12);
  EXPECT_TRUE(battery_low(b));
  root.write(ps + "BAT0/status", "Full\n");
  // An empty hook is no hook: "Full" comes from BAT0's status file.
  EXPECT_TRUE(battery_read(root.path(), "").full);
  BatteryReading hook = battery_read(root.path(), "12c");
  EXPECT_EQ(hook.percent, 12);
  EXPECT_TRUE(hook.charging);
  // The same 12 % was low while discharging; charging alone takes the warning away.
  EXPECT_FALSE(battery_low(hook));
  // A hook above 100 is cut to 100.
  EXPECT_EQ(battery_read(root.path(), "150").percent, 100);
}

// True needs three things at once: an adapter folder, no bluetooth rfkill switch that is blocked,
// and a running daemon, which the caller passes as the second argument. The steps change one of
// them at a time.
TEST(BluetoothRead, AdapterRfkillAndDaemon) {
  harness::TempDir root;
  EXPECT_FALSE(bluetooth_read(root.path(), true));
  root.write("sys/class/bluetooth/hci0:1/x", "");
  EXPECT_FALSE(bluetooth_read(root.path(), true));  // a connection, not an adapter
  root.write("sys/class/bluetooth/hci0/x", "");
  EXPECT_TRUE(bluetooth_read(root.path(), true));
  EXPECT_FALSE(bluetooth_read(root.path(), false));
  // A blocked switch of another type, which must not turn Bluetooth off in the checks below.
  root.write("sys/class/rfkill/rfkill0/type", "wlan\n");
  root.write("sys/class/rfkill/rfkill0/soft", "1\n");
  root.write("sys/class/rfkill/rfkill1/type", "bluetooth\n");
  EXPECT_TRUE(bluetooth_read(root.path(), true));  // missing soft and hard count as 0
  root.write("sys/class/rfkill/rfkill1/soft", "1\n");
  EXPECT_FALSE(bluetooth_read(root.path(), true));
  // Soft is cleared again, so the last result rests on the hard block alone.
  root.write("sys/class/rfkill/rfkill1/soft", "0\n");
  root.write("sys/class/rfkill/rfkill1/hard", "1\n");
  EXPECT_FALSE(bluetooth_read(root.path(), true));
}

// A network without a name falls back to "Wi-Fi" or "Wired" as its title. The separator appears
// only together with an address, so the subtitle never ends in a loose dot.
TEST(StatusTooltip, RowTexts) {
  struct Case {
    NetworkState n;
    const char *name, *address, *title, *subtitle;
  } cases[] = {
      {{"", false, 0}, "", "", "Offline", "No network connection"},
      {{"eth0", false, 0}, "", "192.168.1.5", "Wired", "eth0  \u00b7  192.168.1.5"},
      {{"eth0", false, 0}, "", "", "Wired", "eth0"},
      {{"wlan0", true, 50}, "Home", "10.0.0.2", "Home", "Signal 50%  \u00b7  10.0.0.2"},
      {{"wlan0", true, 0}, "", "", "Wi-Fi", "Signal 0%"},
  };
  for (const Case &c : cases) {
    TipRow r = network_tip(c.n, c.name, c.address);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.subtitle, c.subtitle);
  }
  EXPECT_EQ(battery_tip({true, 12, false, false}).title, "Battery 12%");
  EXPECT_EQ(battery_tip({true, 12, false, false}).subtitle, "On battery");
  EXPECT_EQ(battery_tip({true, 12, true, false}).subtitle, "Charging");
  EXPECT_EQ(battery_tip({true, 100, false, true}).subtitle, "Full");
}

// The drawing of b on a 26 x 16 surface, white on black with a blue selection.
cairo_surface_t *drawing(const BatteryReading &b) {
  // A new ARGB32 surface is fully transparent and nothing fills it here, so any pixel with alpha
  // was painted by battery_draw. The caller must destroy the returned surface.
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 26, 16);
  cairo_t *cr = cairo_create(s);
  GdkRGBA fg{1, 1, 1, 1}, sel{0, 0, 1, 1}, bg{0, 0, 0, 1};
  battery_draw(cr, 26, 16, b, fg, sel, bg);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  return s;
}

// Rows are stride bytes apart, which may be more than width * 4. The value is 0xAARRGGBB in native
// byte order. Nothing checks the range, so x must stay below 26 and y below 16.
uint32_t pixel(cairo_surface_t *s, int x, int y) {
  const unsigned char *row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const uint32_t *>(row + x * 4);
}

// Pixels of each colour in the drawing.
struct Drawn {
  int fg = 0, low = 0, sel = 0, bg = 0;
};
Drawn draw(const BatteryReading &b) {
  cairo_surface_t *s = drawing(b);
  Drawn d;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 26; x++) {
      uint32_t p = pixel(s, x, y);
      // Exact matches count only pixels in the pure, opaque colour; blended edge pixels are left
      // out.
      d.fg += p == 0xffffffff;
      d.low += p == 0xffe01b24;
      d.sel += p == 0xff0000ff;
      // A range instead of an exact value, as the bolt's edge blends with what lies under it. The
      // alpha test matters: untouched pixels are all zero and would pass as black otherwise.
      bool dark =
          (p >> 24) == 0xff && ((p >> 16) & 0xff) < 0x60 && ((p >> 8) & 0xff) < 0x60 && (p & 0xff) < 0x60;
      d.bg += dark;
    }
  cairo_surface_destroy(s);
  return d;
}

// Painted pixels inside the outline on row 8, the level's middle.
int level_columns(const BatteryReading &b) {
  cairo_surface_t *s = drawing(b);
  int n = 0;
  // Any alpha above 0 counts, so a partly covered column is included. The range has 16 columns.
  for (int x = 4; x < 20; x++) n += (pixel(s, x, 8) >> 24) > 0;
  cairo_surface_destroy(s);
  return n;
}

TEST(BatteryDraw, OutlineLevelAndBolt) {
  EXPECT_EQ(level_columns({true, 0, false, false}), 0);
  int one = level_columns({true, 1, false, false});
  EXPECT_GE(one, 1);
  EXPECT_LE(one, 3);  // 1.5 px from x0 + 2
  EXPECT_GT(level_columns({true, 100, false, false}), 14);
  Drawn low = draw({true, 12, false, false});
  EXPECT_GT(low.low, 20);
  // At a low level the outline takes the warning colour too, so no foreground pixel is left.
  EXPECT_EQ(low.fg, 0);
  Drawn charging = draw({true, 50, true, false});
  EXPECT_EQ(charging.low, 0);
  EXPECT_GT(charging.sel, 5);
  EXPECT_GT(charging.bg, 3);  // the bolt's edge, near the background colour
  // The same level without charging has no dark pixels, which ties those counted above to the
  // bolt.
  EXPECT_EQ(draw({true, 50, false, false}).bg, 0);
  Drawn full = draw({true, 100, false, true});
  // A full battery uses the selection colour even though it isn't charging.
  EXPECT_GT(full.sel, 40);
}

}  // namespace
