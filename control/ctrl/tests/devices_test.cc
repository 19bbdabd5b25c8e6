// Device readings on fixture trees and captured outputs, and the popup's texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "devices.h"
#include "files.h"
#include "glib/spawn.h"
#include "harness.h"
#include "popup_text.h"
#include "shellword.h"

using namespace harness;

namespace {

// Status commands answered from a table keyed by the joined argument vector;
// every call is recorded.
struct FakeCapture {
  std::map<std::string, std::string> answers;
  std::vector<std::string> calls;
  CaptureFn fn() {
    return [this](const std::vector<std::string> &argv) -> std::optional<std::string> {
      std::string key;
      for (const std::string &a : argv) key += (key.empty() ? "" : " ") + a;
      calls.push_back(key);
      auto it = answers.find(key);
      if (it == answers.end()) return std::nullopt;
      return it->second;
    };
  }
};

DeviceEnv fixture_env(const TempDir &root, FakeCapture &cap, bool dorsa = false) {
  DeviceEnv env(root.path());
  env.capture = cap.fn();
  env.on_path = [dorsa](const std::string &name) { return dorsa && name == "dorsa"; };
  return env;
}

TEST(DeviceParse, Iwconfig) {
  struct Case {
    const char *out;
    const char *essid;
    int quality, max;
  } cases[] = {
      {"wlan0  IEEE 802.11  ESSID:\"home\"\n  Link Quality=35/70  Signal level=-75 dBm\n", "home", 35, 70},
      {"wlan0  ESSID:\"cafe net\"  Quality:35/70\n", "cafe net", 35, 70},
      {"wlan0  ESSID:\"off\"\n", "", -1, -1},
      {"wlan0  ESSID:\"any\"\n", "", -1, -1},
      {"wlan0  IEEE 802.11  ESSID:off/any\n  Quality=0/70\n", "", 0, 70},
      {"wlan0  ESSID:\"unterminated", "unterminated", -1, -1},
  };
  for (const auto &c : cases) {
    WifiState w;
    iwconfig_parse(c.out, w);
    EXPECT_EQ(w.essid, c.essid) << c.out;
    EXPECT_EQ(w.quality, c.quality) << c.out;
    EXPECT_EQ(w.quality_max, c.max) << c.out;
  }
  WifiState w;
  iwconfig_parse("ESSID:\"" + std::string(80, 'x') + "\"", w);
  EXPECT_EQ(w.essid.size(), 63u);
}

TEST(DeviceParse, RouteTable) {
  const char *header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
  EXPECT_EQ(route_default_iface(std::string(header) + "eth0\t0010A8C0\t00000000\t0001\n"
                                                      "eth0\t00000000\t0100A8C0\t0003\n"),
            "eth0");
  EXPECT_EQ(route_default_iface(std::string(header) + "eth0\t0010A8C0\t00000000\t0001\n"), std::nullopt);
  // The header line is never a route, even when it would look like one.
  EXPECT_EQ(route_default_iface("wlan0 00000000 x\n"), std::nullopt);
}

TEST(DeviceParse, DorsaJsonAndSinks) {
  BluetoothState b;
  bt_status_parse("{\"powered\":true,\"address\": \"AA:BB:CC:DD:EE:FF\",\"devices\":[]}", b);
  EXPECT_TRUE(b.on);
  EXPECT_EQ(b.address, "AA:BB:CC:DD:EE:FF");
  BluetoothState off;
  bt_status_parse("{\"powered\": true}", off);  // the text search allows no blanks
  EXPECT_FALSE(off.on);
  EXPECT_EQ(off.address, "");

  EXPECT_EQ(pactl_default_sink("Server Name: pulseaudio\nDefault Sink: \t null\nDefault Source: x\n"),
            "null");
  const char *sinks =
      "Sink #0\n\tName: other\n\tMute: no\n\tVolume: front-left: 65536 / 100% / 0.00 dB\n"
      "Sink #1\n\tName: null\n\tMute: yes\n\tVolume: front-left: 26214 /  40% / -23.88 dB\n"
      "\tBase Volume: 65536 / 100% / 0.00 dB\n";
  SoundState s = pactl_sink_parse(sinks, "null");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.volume, 40);
  EXPECT_TRUE(s.muted);
  EXPECT_FALSE(pactl_sink_parse(sinks, "missing").ok);
}

TEST(DeviceParse, AmixerOutputs) {
  SoundState s = amixer_sget_parse(
      "Simple mixer control 'Master',0\n  Front Left: Playback 26214 [40%] [on]\n"
      "  Front Right: Playback 13107 [20%] [off]  \n\n",
      "Master");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.volume, 20);
  EXPECT_TRUE(s.muted);
  EXPECT_EQ(s.name, "Master");

  const char *scontents =
      "Simple mixer control 'Master',0\n  Capabilities: pvolume pswitch pswitch-joined\n"
      "Simple mixer control 'Headphone',0\n  Capabilities: pvolume pswitch\n"
      "Simple mixer control 'Headphone',1\n  Capabilities: pvolume pswitch\n"
      "Simple mixer control 'Beep',0\n  Capabilities: pvolume\n"
      "Simple mixer control 'PCM',0\n  Capabilities: pvolume\n"
      "Simple mixer control 'Capture',0\n  Capabilities: cvolume cswitch\n"
      "Simple mixer control 'Orphan',0\n"
      "Simple mixer control 'Mic Boost',0\n  Limits: 0 - 3\n  Capabilities: pvolume pswitch\n";
  EXPECT_EQ(amixer_scontents_parse(scontents),
            (std::vector<std::string>{"Master", "Headphone", "PCM", "Mic Boost"}));
}

// Outputs of the real tools where this machine can make them.
TEST(DeviceParse, RealIwconfigWithoutWirelessExtensions) {
  if (find_program("iwconfig").empty()) GTEST_SKIP() << "wireless-tools missing";
  // "no wireless extensions" goes to the error output with a failing status.
  EXPECT_EQ(spawn_capture({"iwconfig", "lo"}), std::nullopt);
}

TEST(DeviceRead, WifiRouteAndBacklightTree) {
  TempDir root("dev-root");
  root.write("sys/class/net/eth0/operstate", "up\n");
  root.write("sys/class/net/wlan0/operstate", "up\n");
  root.write("sys/class/net/wlan0/phy80211/name", "phy0\n");
  root.write("proc/net/route", "Iface\tDestination\tGateway\neth0\t00000000\t0102A8C0\n");
  root.write("sys/class/backlight/acpi_video0/type", "raw\n");
  root.write("sys/class/backlight/acpi_video0/max_brightness", "15\n");
  root.write("sys/class/backlight/intel/type", "firmware\n");
  root.write("sys/class/backlight/intel/max_brightness", "937\n");
  root.write("sys/class/backlight/intel/brightness", "469\n");
  FakeCapture cap;
  cap.answers["iwconfig wlan0"] = "wlan0  ESSID:\"home\"  Link Quality=35/70\n";
  DeviceEnv env = fixture_env(root, cap);

  WifiState w = wifi_read(env);
  EXPECT_TRUE(w.present);
  EXPECT_EQ(w.iface, "wlan0");
  EXPECT_TRUE(w.up);
  EXPECT_EQ(wifi_second_line(w), "home · 50%");
  EXPECT_EQ(default_route_iface(env), "eth0");

  BacklightState b = backlight_read(env);
  EXPECT_TRUE(b.present);
  EXPECT_EQ(b.device, "intel");
  EXPECT_EQ(b.percent, 50);
  std::string value = root.path() + "/sys/class/backlight/intel/brightness";
  for (int pct : {5, 0}) {
    ASSERT_TRUE(brightness_apply(pct, env));
    EXPECT_EQ(read_file(value).value_or(""), "46\n") << pct;
  }
  ASSERT_TRUE(brightness_apply(250, env));
  EXPECT_EQ(read_file(value).value_or(""), "937\n");

  // Without a wireless entry there is no Wi-Fi; a tiny max still writes 1.
  TempDir plain("dev-plain");
  plain.write("sys/class/net/eth0/operstate", "up\n");
  plain.write("sys/class/backlight/tiny/max_brightness", "3\n");
  plain.write("sys/class/backlight/tiny/brightness", "3\n");
  DeviceEnv penv = fixture_env(plain, cap);
  EXPECT_FALSE(wifi_read(penv).present);
  EXPECT_EQ(default_route_iface(penv), std::nullopt);
  ASSERT_TRUE(brightness_apply(10, penv));
  EXPECT_EQ(read_file(plain.path() + "/sys/class/backlight/tiny/brightness").value_or(""), "1\n");
}

TEST(DeviceRead, BrightnessWriteFailureIsReported) {
  TempDir root("dev-ro");
  root.write("sys/class/backlight/intel/max_brightness", "100\n");
  ASSERT_EQ(mkdir((root.path() + "/sys/class/backlight/intel/brightness").c_str(), 0755), 0);
  FakeCapture cap;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(brightness_apply(50, fixture_env(root, cap)));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write " + root.path() +
                     "/sys/class/backlight/intel/brightness (not in group video?)\n"),
            std::string::npos)
      << err;
  TempDir empty("dev-none");
  EXPECT_FALSE(backlight_read(fixture_env(empty, cap)).present);
}

TEST(DeviceRead, BluetoothSources) {
  FakeCapture cap;
  cap.answers["sh -c BT_TIMEOUT=2 dorsa bluetooth status --json"] =
      "{\"adapter\":\"hci0\",\"powered\":true,\"address\":\"00:1A:7D:DA:71:13\"}";
  struct Case {
    const char *name;
    bool adapter, usb, rfkill_soft, dorsa;
    bool present, usable, on;
  } cases[] = {
      {"adapter, no rfkill", true, false, false, false, true, false, true},
      {"adapter soft-blocked", true, false, true, false, true, false, false},
      {"USB dongle only", false, true, false, false, true, false, false},
      {"USB dongle with dorsa", false, true, false, true, true, true, true},
      {"nothing", false, false, false, true, false, false, false},
  };
  for (const Case &c : cases) {
    TempDir root("dev-bt");
    root.write("sys/class/bluetooth/.keep", "");
    if (c.adapter) root.write("sys/class/bluetooth/hci0/address", "00:1a\n");
    root.write("sys/class/rfkill/rfkill0/type", "wlan\n");
    root.write("sys/class/rfkill/rfkill0/soft", "1\n");
    root.write("sys/class/rfkill/rfkill1/type", "bluetooth\n");
    root.write("sys/class/rfkill/rfkill1/hard", "0\n");
    root.write("sys/class/rfkill/rfkill1/soft", c.rfkill_soft ? "1\n" : "0\n");
    root.write("sys/bus/usb/devices/1-1:1.0/bInterfaceClass", "09\n");
    if (c.usb) {
      root.write("sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "e0\n");
      root.write("sys/bus/usb/devices/1-2:1.0/bInterfaceSubClass", "01\n");
      root.write("sys/bus/usb/devices/1-2:1.0/bInterfaceProtocol", "01\n");
    }
    BluetoothState b = bluetooth_read(fixture_env(root, cap, c.dorsa));
    EXPECT_EQ(b.present, c.present) << c.name;
    EXPECT_EQ(b.usable, c.usable) << c.name;
    EXPECT_EQ(b.on, c.on) << c.name;
    EXPECT_EQ(b.address, c.usable ? "00:1A:7D:DA:71:13" : "") << c.name;
  }
}

TEST(DeviceRead, SoundModesAndCardScan) {
  TempDir root("dev-snd");
  root.write("proc/asound/card1/id", "USB\n");
  root.write("proc/asound/card3/id", "HDMI\n");
  FakeCapture cap;
  cap.answers["amixer -c 1 sget Speaker"] =
      "Simple mixer control 'Speaker',0\n  Mono: Playback 30 [60%] [on]\n";
  cap.answers["amixer -c 1 scontents"] =
      "Simple mixer control 'Master',0\n  Capabilities: pvolume pswitch\n"
      "Simple mixer control 'Speaker',0\n  Capabilities: pvolume pswitch\n";
  DeviceEnv env = fixture_env(root, cap);

  // pactl failing, the preferred control only on card 1.
  SoundBackend backend;
  SoundState s = sound_read(backend, "Speaker", env);
  EXPECT_FALSE(backend.pulse);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.volume, 60);
  EXPECT_EQ(backend.card, 1);
  EXPECT_EQ(backend.control, "Speaker");
  EXPECT_EQ(cap.calls,
            (std::vector<std::string>{"pactl info", "amixer sget Speaker", "amixer -c 1 sget Speaker"}));
  EXPECT_EQ(alsa_controls_list(backend, env), (std::vector<std::string>{"Master", "Speaker"}));
  EXPECT_EQ(amixer_command(backend, "40% unmute"), "amixer -q -c 1 sset 'Speaker' 40% unmute");
  EXPECT_EQ(sound_mute_command(backend), "amixer -q -c 1 sset 'Speaker' toggle");

  // Nothing works anywhere: not ok, the control in use kept.
  FakeCapture none;
  SoundBackend dead;
  EXPECT_FALSE(sound_read(dead, "", fixture_env(root, none)).ok);
  EXPECT_EQ(dead.control, "Master");
  EXPECT_EQ(none.calls.size(), 1u + 3u + 3u);  // pactl, then Master and PCM on default, card 1, card 3

  // PulseAudio: the default sink's block; auto_null means no device.
  FakeCapture pulse;
  pulse.answers["pactl info"] = "Default Sink: null\n";
  pulse.answers["pactl list sinks"] =
      "Sink #0\n\tName: null\n\tMute: no\n\tVolume: front-left: 26214 /  40% / x\n";
  SoundBackend pb;
  s = sound_read(pb, "Speaker", fixture_env(root, pulse));
  EXPECT_TRUE(pb.pulse);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.name, "null");
  EXPECT_EQ(s.volume, 40);
  EXPECT_EQ(
      sound_volume_command(pb, 55),
      "sh -c 'pactl set-sink-mute @DEFAULT_SINK@ 0 2>/dev/null; pactl set-sink-volume @DEFAULT_SINK@ 55% "
      "2>/dev/null'");
  EXPECT_EQ(sound_mute_command(pb), "pactl set-sink-mute @DEFAULT_SINK@ toggle");
  pulse.answers["pactl info"] = "Default Sink: auto_null\n";
  EXPECT_FALSE(sound_read(pb, "", fixture_env(root, pulse)).ok);

  SoundBackend plain;
  plain.control = "it's";
  EXPECT_EQ(sound_volume_command(plain, 7), "amixer -q sset 'it'\\''s' 7% unmute");
}

TEST(PopupText, RefreshTexts) {
  struct WifiCase {
    bool up;
    const char *essid;
    int q, max;
    const char *line;
  } wifi[] = {
      {false, "home", 35, 70, "Off"}, {true, "home", 35, 70, "home · 50%"},
      {true, "home", -1, -1, "home"}, {true, "home", 35, 0, "home"},
      {true, "", 35, 70, "On"},
  };
  for (const auto &c : wifi) {
    WifiState w;
    w.present = true;
    w.up = c.up;
    w.essid = c.essid;
    w.quality = c.q;
    w.quality_max = c.max;
    EXPECT_EQ(wifi_second_line(w), c.line) << c.line;
  }

  struct SpeedCase {
    std::optional<std::string> speed;
    const char *kind;
  } speeds[] = {{"1000\n", "Wired · 1 Gb/s"},
                {"10000", "Wired · 10 Gb/s"},
                {"2500", "Wired · 2500 Mb/s"},
                {"100", "Wired · 100 Mb/s"},
                {"-1", "Wired"},
                {"0", "Wired"},
                {std::nullopt, "Wired"}};
  for (const auto &c : speeds) EXPECT_EQ(wired_kind(c.speed), c.kind) << c.kind;

  NetworkTile t = network_tile(std::string("eth0"), "Wired · 1 Gb/s", std::nullopt);
  EXPECT_EQ(t.text, "Wired · 1 Gb/s");
  EXPECT_EQ(t.tooltip, "eth0 · Wired · 1 Gb/s");
  t = network_tile(std::string("eth0"), "Wired", std::string("10.9.0.2"));
  EXPECT_EQ(t.text, "10.9.0.2");
  t = network_tile(std::nullopt, "", std::nullopt);
  EXPECT_EQ(t.text, "Offline");
  EXPECT_EQ(t.tooltip, "");

  EXPECT_EQ(memory_text("MemTotal:       16384000 kB\nMemFree: 1 kB\nMemAvailable:    8192000 kB\n"),
            "7.8 / 15.6 GB");
  EXPECT_EQ(memory_text("MemTotal: 100 kB\n"), std::nullopt);

  struct BatCase {
    int pct;
    const char *status, *text;
  } bats[] = {{42, "Discharging", "42% · Discharging"},
              {80, "Charging", "80% · Charging"},
              {100, "Full", "100% · Full"},
              {50, "Not charging", "50% · Unknown"},
              {-1, "Full", "Full"}};
  for (const auto &c : bats) {
    BatteryState b;
    b.present = true;
    b.percent = c.pct;
    b.status = c.status;
    EXPECT_EQ(battery_text(b), c.text);
  }
  SoundState s;
  EXPECT_EQ(sound_value_text(s), "No sound device");
  s.ok = true;
  s.volume = 40;
  EXPECT_EQ(sound_value_text(s), "40%");
  s.muted = true;
  EXPECT_EQ(sound_value_text(s), "Muted");
}

TEST(PopupText, NetworkConfEssid) {
  struct Case {
    const char *text;
    std::optional<std::string> essid;
  } cases[] = {
      {"WIFI_ESSID=\"\"\n", std::nullopt},
      {"WIFI_ESSID=any\n", std::nullopt},
      {"WIFI_ESSID=' any '\n", std::nullopt},
      {"HOSTNAME=x\n", std::nullopt},
      {"WIFI_ESSID=\"home\"\n", "home"},
      {"WIFI_ESSID=old\n# later wins\nWIFI_ESSID='new net'\n", "new net"},
      {"WIFI_ESSID=home\nWIFI_ESSID=\n", std::nullopt},
      {" WIFI_ESSID=home\n", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(network_conf_essid(c.text), c.essid) << c.text;
}

// The Bluetooth row's hold: 12 s after a flip, or until a reading agrees.
TEST(PopupText, BluetoothHold) {
  const int64_t s = 1000000;
  BluetoothState off, on, on_unusable;
  off.usable = true;
  on.usable = true;
  on.on = true;
  on_unusable.on = true;
  EXPECT_TRUE(bt_row_takes_reading(5 * s, 0, -1, off));               // no hold at start
  EXPECT_FALSE(bt_row_takes_reading(5 * s, 17 * s, 1, off));          // held "On"
  EXPECT_TRUE(bt_row_takes_reading(5 * s, 17 * s, 1, on));            // the back end agrees
  EXPECT_FALSE(bt_row_takes_reading(5 * s, 17 * s, 1, on_unusable));  // only readings of dorsa count
  EXPECT_TRUE(bt_row_takes_reading(17 * s, 17 * s, 1, off));          // the hold has passed
}

}  // namespace
