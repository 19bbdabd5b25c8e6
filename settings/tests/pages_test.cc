// The pages' text, icon and word choices, read from replies without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "pages/wifi.h"
#include "pages/wired.h"
#include "pages/lang.h"
#include "pages/hardware.h"

namespace {

using Strings = std::vector<std::string>;

struct Json {
  explicit Json(const char *text) : node(json_parse(text)) { EXPECT_NE(node, nullptr) << text; }
  ~Json() { json_free(node); }
  const JsonNode *item(size_t i) const { return node->array.items[i]; }
  JsonNode *node;
};

TEST(WifiRules, SignalIcons) {
  const struct {
    int signal;
    const char *icon;
  } cases[] = {{100, "ombel-wifi"}, {50, "ombel-wifi"}, {49, "ombel-wifi-signal-ok"}, {25, "ombel-wifi-signal-ok"},
               {24, "ombel-wifi-signal-weak"}, {1, "ombel-wifi-signal-weak"}, {0, "ombel-wifi-signal-none"},
               {-3, "ombel-wifi-signal-none"}};
  for (const auto &c : cases) EXPECT_STREQ(wifi_signal_icon(c.signal), c.icon) << c.signal;
}

TEST(WifiRules, Header) {
  WifiHeader h = wifi_header("Home", true, "192.168.1.5", 72);
  EXPECT_EQ(h.title, "Connected to Home");
  EXPECT_EQ(h.subtitle, "Signal 72% · address 192.168.1.5");
  EXPECT_STREQ(h.icon, "ombel-wifi");
  h = wifi_header("Home", true, "", 30);
  EXPECT_EQ(h.subtitle, "Signal 30%");
  EXPECT_STREQ(h.icon, "ombel-wifi-signal-ok");
  h = wifi_header(nullptr, true, nullptr, 0);
  EXPECT_EQ(h.title, "Not connected");
  EXPECT_EQ(h.subtitle, "Choose a network below.");
  h = wifi_header("", false, nullptr, 80);
  EXPECT_EQ(h.title, "Wi-Fi is off");
  EXPECT_EQ(h.subtitle, "Turn it on to see the networks around you.");
  EXPECT_STREQ(h.icon, "ombel-wifi-signal-none");
}

TEST(WifiRules, NetworkRows) {
  Json scan(R"([{"ssid":"Home","encryption":"wpa2","signal":72},{"ssid":"Cafe","encryption":"off","signal":40},
               {"ssid":"Office","encryption":"wpa2","signal":20},{"ssid":"","signal":90},{"signal":5},
               {"ssid":"Bare","signal":60},{"ssid":"Lab","encryption":"wpa2","signal":55},
               {"ssid":"Attic","signal":55}])");
  Json saved(R"([{"ssid":"Lab","priority":1},{"ssid":"Attic","priority":2}])");
  const struct {
    const char *ssid, *icon, *subtitle;
    bool is_protected;
  } expected[] = {{"Home", "ombel-wifi", "Connected", true},
                  {"Cafe", "ombel-wifi-signal-ok", "Open network, not protected", false},
                  {"Office", "ombel-wifi-signal-weak", "", true},
                  {nullptr, nullptr, nullptr, false},
                  {nullptr, nullptr, nullptr, false},
                  {"Bare", "ombel-wifi", "Open network, not protected", false},
                  {"Lab", "ombel-wifi", "Saved", true},
                  {"Attic", "ombel-wifi", "Saved", false}};
  for (size_t i = 0; i < std::size(expected); i++) {
    WifiNetworkRow row;
    bool made = wifi_network_row(scan.item(i), "Home", saved.node, &row);
    ASSERT_EQ(made, expected[i].ssid != nullptr) << i;
    if (!made) continue;
    EXPECT_EQ(row.ssid, expected[i].ssid);
    EXPECT_STREQ(row.icon, expected[i].icon) << row.ssid;
    EXPECT_EQ(row.subtitle, expected[i].subtitle) << row.ssid;
    EXPECT_EQ(row.is_protected, expected[i].is_protected) << row.ssid;
    EXPECT_EQ(row.lock, expected[i].is_protected) << row.ssid;
  }
}

TEST(WifiRules, SwitchPicksTheHighestSavedNetworkInRange) {
  Json scan(R"([{"ssid":"Lab"},{"ssid":"Attic"},{"ssid":"Twin1"},{"ssid":"Twin2"},{"ssid":"Neg"}])");
  const struct {
    const char *saved;
    const char *choice;
  } cases[] = {
      {R"([{"ssid":"Lab","priority":5},{"ssid":"Gone","priority":50},{"ssid":"Attic","priority":9}])", "Attic"},
      {R"([{"ssid":"Twin2","priority":3},{"ssid":"Twin1","priority":3}])", "Twin2"},
      {R"([{"ssid":"Neg","priority":-1}])", nullptr},
      {R"([{"ssid":"Neg","priority":-0.5},{"ssid":"Lab","priority":-2}])", "Neg"},
      {R"([{"ssid":"Gone","priority":10}])", nullptr},
      {R"([])", nullptr},
  };
  for (const auto &c : cases) {
    Json saved(c.saved);
    const char *choice = wifi_switch_choice(saved.node, scan.node);
    EXPECT_STREQ(choice, c.choice) << c.saved;
  }
  EXPECT_EQ(wifi_switch_choice(nullptr, scan.node), nullptr);
}

TEST(WifiRules, ConnectWordsKeepThePasswordOffTheLine) {
  char ssid[] = "Office", password[] = "secret-pw", user[] = "alice", method[] = "TTLS", empty[] = "";
  const char *input = nullptr;
  WifiCredentials plain{ssid, nullptr, nullptr, nullptr};
  EXPECT_EQ(wifi_connect_words(&plain, &input), (Strings{"wifi", "connect", "Office"}));
  EXPECT_EQ(input, nullptr);
  WifiCredentials open{ssid, empty, nullptr, nullptr};
  EXPECT_EQ(wifi_connect_words(&open, &input), (Strings{"wifi", "connect", "Office"}));
  EXPECT_EQ(input, nullptr);
  WifiCredentials wpa{ssid, password, nullptr, nullptr};
  EXPECT_EQ(wifi_connect_words(&wpa, &input), (Strings{"wifi", "connect", "Office", "-", "wpa"}));
  EXPECT_STREQ(input, "secret-pw");
  WifiCredentials eap{ssid, password, user, method};
  EXPECT_EQ(wifi_connect_words(&eap, &input),
            (Strings{"wifi", "connect", "Office", "-", "eap", "identity=alice", "method=TTLS"}));
  EXPECT_STREQ(input, "secret-pw");
  WifiCredentials eap_default{ssid, empty, user, nullptr};
  EXPECT_EQ(wifi_connect_words(&eap_default, &input).back(), "method=PEAP");
  EXPECT_STREQ(input, "");
  EXPECT_TRUE(wifi_name_is_option("-x"));
  EXPECT_FALSE(wifi_name_is_option("x-"));
}

TEST(WiredRules, AddressIsTheFirstInetElement) {
  const struct {
    const char *device, *address;
  } cases[] = {
      {R"({"addresses":[{"family":"inet6","cidr":"fe80::1/64"},{"family":"inet","cidr":"10.0.0.7/24"},
                        {"family":"inet","cidr":"10.0.0.8/24"}]})", "10.0.0.7"},
      {R"({"addresses":[{"family":"inet","cidr":"192.168.1.2"}]})", "192.168.1.2"},
      {R"({"addresses":[{"family":"inet6","cidr":"fe80::1/64"}]})", ""},
      {R"({"addresses":[]})", ""},
      {R"({})", ""},
  };
  for (const auto &c : cases) {
    Json device(c.device);
    EXPECT_EQ(wired_address(device.node), c.address) << c.device;
  }
}

TEST(WiredRules, DnsSplit) {
  EXPECT_EQ(wired_dns_split("1.1.1.1, 8.8.8.8;"), (Strings{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(wired_dns_split("  9.9.9.9;;1.0.0.1  ,,"), (Strings{"9.9.9.9", "1.0.0.1"}));
  EXPECT_EQ(wired_dns_split(""), Strings{});
  EXPECT_EQ(wired_dns_split(" ; , "), Strings{});
}

TEST(WiredRules, ConfigurationAndWifiInUse) {
  Json wifi_config(R"({"wifi":true,"interface":"wlan0"})");
  Json eth_config(R"({"wifi":false,"interface":"eth1","mode":"static","ip":"10.0.0.7"})");
  Json with_wifi(R"([{"type":"ethernet","name":"eth0"},{"type":"wifi","name":"wlan0"}])");
  Json without_wifi(R"([{"type":"ethernet","name":"eth0"}])");
  EXPECT_TRUE(wired_config_for(eth_config.node, "eth1"));
  EXPECT_FALSE(wired_config_for(eth_config.node, "eth0"));
  EXPECT_FALSE(wired_config_for(wifi_config.node, "wlan0"));
  EXPECT_FALSE(wired_config_for(nullptr, "eth1"));
  EXPECT_TRUE(wired_wifi_in_use(wifi_config.node, with_wifi.node));
  EXPECT_FALSE(wired_wifi_in_use(wifi_config.node, without_wifi.node));
  EXPECT_FALSE(wired_wifi_in_use(eth_config.node, with_wifi.node));
  EXPECT_FALSE(wired_wifi_in_use(nullptr, with_wifi.node));
}

TEST(WiredRules, CardRowsAndHeader) {
  Json devices(R"([
    {"type":"ethernet","name":"eth0","carrier":"no","state":"down","addresses":[]},
    {"type":"ethernet","name":"eth1","carrier":"yes","state":"down","addresses":[]},
    {"type":"wifi","name":"wlan0","carrier":"yes","state":"up"},
    {"type":"ethernet","name":"eth2","carrier":"yes","state":"up",
     "addresses":[{"family":"inet","cidr":"10.0.0.7/24"}]},
    {"type":"ethernet","name":"eth3","carrier":"yes","state":"up","addresses":[]},
    {"type":"ethernet","carrier":"yes"}])");
  Json config(R"({"wifi":false,"interface":"eth2","mode":"static","ip":"10.0.0.7"})");
  std::vector<WiredCardRow> rows = wired_card_rows(devices.node, config.node);
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    const char *name, *icon, *subtitle;
  } expected[] = {{"eth0", "ombel-wired-off", "No cable plugged in"},
                  {"eth1", "ombel-wired-off", "Turned off"},
                  {"eth2", "ombel-wired", "Connected · address 10.0.0.7\nAt startup: fixed address 10.0.0.7"},
                  {"eth3", "ombel-wired", "Cable plugged in, no address"}};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_STREQ(rows[i].icon, expected[i].icon) << rows[i].name;
    EXPECT_EQ(rows[i].subtitle, expected[i].subtitle) << rows[i].name;
  }
  Json dhcp(R"({"wifi":false,"interface":"eth3","mode":"dhcp"})");
  EXPECT_EQ(wired_card_rows(devices.node, dhcp.node)[3].subtitle,
            "Cable plugged in, no address\nAt startup: automatic address");

  WiredHeader h = wired_header(devices.node, config.node);
  EXPECT_EQ(h.title, "Connected by cable (eth2)");
  EXPECT_STREQ(h.icon, "network-wired-symbolic");
  EXPECT_EQ(h.subtitle, "\"Set up...\" chooses between an automatic and a fixed address.");
  Json wifi_config(R"({"wifi":true})");
  EXPECT_EQ(wired_header(devices.node, wifi_config.node).subtitle,
            "Wi-Fi is in use. Set up a card below to use the cable instead.");
  Json unplugged(R"([{"type":"ethernet","name":"eth0","carrier":"no"}])");
  h = wired_header(unplugged.node, nullptr);
  EXPECT_EQ(h.title, "Not connected by cable");
  EXPECT_STREQ(h.icon, "network-wired-disconnected-symbolic");
  EXPECT_EQ(h.subtitle, "Plug in a network cable, then choose how to get an address.");
  Json only_wifi(R"([{"type":"wifi","name":"wlan0"}])");
  h = wired_header(only_wifi.node, wifi_config.node);
  EXPECT_EQ(h.title, "No wired network card");
  EXPECT_EQ(h.subtitle, "Wi-Fi is in use.");
  EXPECT_EQ(wired_header(nullptr, nullptr).subtitle, "This computer has no Ethernet port, or its driver is missing.");
}

TEST(WiredRules, SetupActions) {
  std::string success;
  auto fixed = wired_actions("eth1", "10.0.0.7", "255.255.255.0", "10.0.0.1", "1.1.1.1, 8.8.8.8;", &success);
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[0], (Strings{"network", "config", "static", "10.0.0.7/255.255.255.0", "10.0.0.1", "1.1.1.1",
                               "8.8.8.8"}));
  EXPECT_EQ(fixed[1], (Strings{"network", "config", "interface", "eth1"}));
  EXPECT_EQ(fixed[2], (Strings{"network", "restart"}));
  EXPECT_EQ(success, "Done. eth1 uses the address 10.0.0.7.");
  auto no_dns = wired_actions("eth1", "10.0.0.7", "24", "10.0.0.1", "", &success);
  EXPECT_EQ(no_dns[0], (Strings{"network", "config", "static", "10.0.0.7/24", "10.0.0.1"}));
  auto dhcp = wired_actions("eth0", nullptr, nullptr, nullptr, nullptr, &success);
  EXPECT_EQ(dhcp[0], (Strings{"network", "config", "dhcp"}));
  EXPECT_EQ(success, "Done. eth0 gets its address automatically.");
}

}  // namespace

#include "pages/power.h"
#include "pages/sound.h"

namespace {

TEST(SoundRules, IconAndTitle) {
  const struct {
    int percent;
    bool muted;
    const char *icon, *title;
  } cases[] = {{0, false, "ombel-sound-muted", "Volume 0%"},   {34, false, "ombel-sound", "Volume 34%"},
               {33, false, "ombel-sound-low", "Volume 33%"},  {1, false, "ombel-sound-low", "Volume 1%"},
               {80, true, "ombel-sound-muted", "Sound off"},  {100, false, "ombel-sound", "Volume 100%"}};
  for (const auto &c : cases) {
    EXPECT_STREQ(sound_icon(c.percent, c.muted), c.icon) << c.percent;
    EXPECT_EQ(sound_title(c.percent, c.muted), c.title) << c.percent;
  }
  Json cards(R"([{"name":"HDA Intel PCH"},{"id":3},{"name":"USB Audio"}])");
  EXPECT_EQ(sound_cards_text(cards.node), "HDA Intel PCH\nUSB Audio");
  Json none(R"([{"id":3}])");
  EXPECT_EQ(sound_cards_text(none.node), "No sound card detected.");
  EXPECT_EQ(sound_cards_text(nullptr), "No sound card detected.");
}

TEST(ScreenRules, OutputsLayoutsAndCountdown) {
  EXPECT_EQ(screen_brightness_value(0), 5);
  EXPECT_EQ(screen_brightness_value(4), 5);
  EXPECT_EQ(screen_brightness_value(5), 5);
  EXPECT_EQ(screen_brightness_value(60), 60);
  Json list(R"([{"output":"HDMI-1","connected":true,"current_mode":"1920x1080","modes":["1920x1080","1280x720"]},
                {"output":"eDP-1","connected":true,"current_mode":"1366x768","modes":["1366x768"]},
                {"output":"DP-2","connected":false,"current_mode":"","modes":["1024x768"]},
                {"output":"DP-3","connected":true,"current_mode":"800x600","modes":[]},
                {"output":"default","connected":true,"current_mode":"640x480","modes":["640x480"]}])");
  std::vector<ScreenOutput> outputs = screen_outputs(list.node);
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].title, "HDMI-1");
  EXPECT_EQ(outputs[0].modes, (Strings{"1920x1080", "1280x720"}));
  EXPECT_EQ(outputs[1].modes.size(), 1u);
  EXPECT_EQ(outputs[2].output, "default");
  EXPECT_EQ(outputs[2].title, "Screen");

  std::string text;
  Json extend(R"({"external":"HDMI-1","layout":"extend","side":"left"})");
  ASSERT_TRUE(screen_layout_text(extend.node, &text));
  EXPECT_EQ(text, "extend left");
  EXPECT_EQ(screen_layout_undo(text), (Strings{"display", "layout", "extend", "left"}));
  Json mirror(R"({"external":"HDMI-1","layout":"mirror"})");
  ASSERT_TRUE(screen_layout_text(mirror.node, &text));
  EXPECT_EQ(text, "mirror ");
  EXPECT_EQ(screen_layout_undo(text), (Strings{"display", "layout", "mirror"}));
  Json alone(R"({"layout":"internal"})");
  EXPECT_FALSE(screen_layout_text(alone.node, &text));

  EXPECT_EQ(screen_countdown_text(false, 15), "The previous resolution comes back in 15 seconds.");
  EXPECT_EQ(screen_countdown_text(false, 1), "The previous resolution comes back in 1 second.");
  EXPECT_EQ(screen_countdown_text(true, 2), "The previous screen setting comes back in 2 seconds.");
  EXPECT_EQ(screen_countdown_text(true, 1), "The previous screen setting comes back in 1 second.");
}

TEST(BatteryRules, TitlesSubtitlesAndIcons) {
  const struct {
    const char *status;
    const char *title, *subtitle, *icon;
  } cases[] = {
      {R"({"batteries":[{"status":"Discharging","capacity":14,"minutes_left":61,"health":80}]})", "Battery 14%",
       "1 h 01 left", "ombel-battery-caution"},
      {R"({"batteries":[{"status":"Discharging","capacity":15,"minutes_left":59}]})", "Battery 15%", "59 min left",
       "ombel-battery-low"},
      {R"({"batteries":[{"status":"Discharging","capacity":39,"minutes_left":60}]})", "Battery 39%", "1 h 00 left",
       "ombel-battery-low"},
      {R"({"batteries":[{"status":"Charging","capacity":40,"minutes_left":30}]})", "Battery 40%",
       "Charging, full in 30 min", "ombel-battery"},
      {R"({"batteries":[{"status":"Charging","capacity":40.9,"minutes_left":"30"}]})", "Battery 40%", "Charging",
       "ombel-battery"},
      {R"({"batteries":[{"status":"Full","capacity":100}],"ac_online":true})", "Battery 100%", "Fully charged",
       "ombel-battery"},
      {R"({"batteries":[{"status":"Not charging","capacity":80}],"ac_online":true})", "Battery 80%",
       "Plugged in, not charging", "ombel-battery"},
      {R"({"batteries":[{"status":"Discharging","capacity":80,"minutes_left":"61"}]})", "Battery 80%", "On battery",
       "ombel-battery"},
      {R"({"batteries":[],"ac_online":true})", "Plugged in", "This computer has no battery.", "ombel-plug"},
      {R"({"ac_online":true})", "Plugged in", "This computer has no battery.", "ombel-plug"},
  };
  for (const auto &c : cases) {
    Json status(c.status);
    BatteryView v = battery_view(status.node);
    EXPECT_EQ(v.title, c.title) << c.status;
    EXPECT_EQ(v.subtitle, c.subtitle) << c.status;
    EXPECT_STREQ(v.icon, c.icon) << c.status;
  }
  Json worn(R"({"batteries":[{"capacity":50,"health":80.6}]})");
  BatteryView v = battery_view(worn.node);
  EXPECT_TRUE(v.battery && v.health_shown);
  EXPECT_EQ(v.health, "Battery health: 80% of its original capacity");
  Json fresh(R"({"batteries":[{"capacity":50}]})");
  EXPECT_FALSE(battery_view(fresh.node).health_shown);
}

TEST(BatteryRules, EnergyModes) {
  const struct {
    const char *offered;
    Strings governors;
  } cases[] = {
      {R"(["ondemand","powersave"])", {"powersave", "ondemand", ""}},
      {R"(["performance"])", {"", "", "performance"}},
      {R"(["conservative","schedutil","ondemand","performance","powersave"])", {"powersave", "schedutil", "performance"}},
      {R"(["userspace"])", {"", "", ""}},
  };
  for (const auto &c : cases) {
    Json offered(c.offered);
    EXPECT_EQ(energy_mode_governors(offered.node), c.governors) << c.offered;
  }
  Strings chosen{"powersave", "ondemand", ""};
  EXPECT_EQ(energy_mode_of(chosen, "ondemand"), 1);
  EXPECT_EQ(energy_mode_of(chosen, "conservative"), -1);
  EXPECT_EQ(energy_mode_of(chosen, ""), -1);
  EXPECT_EQ(energy_mode_of(chosen, nullptr), -1);
  EXPECT_TRUE(cpuinfo_names_hypervisor("flags\t\t: fpu vme hypervisor lahf_lm\n"));
  EXPECT_FALSE(cpuinfo_names_hypervisor("flags\t\t: fpu vme lahf_lm\n"));
}

TEST(StorageRules, PartitionsBelongByName) {
  const struct {
    const char *disk, *part;
    bool belongs;
  } cases[] = {{"sda", "sda1", true},          {"sda", "sdaa1", false},           {"sdb", "sdb12", true},
               {"mmcblk0", "mmcblk0p1", true}, {"nvme0n1", "nvme0n1p1", true},    {"nvme0n1", "nvme0n10p1", false},
               {"sda", "sda", false},          {"sda", "sdap", false},            {"sdb", "sdbb1", false}};
  for (const auto &c : cases) EXPECT_EQ(storage_partition_of(c.disk, c.part), c.belongs) << c.disk << " " << c.part;
}

TEST(StorageRules, RowsAndUsage) {
  // As "lsblk -J -l" lists them: a partition before its disk, a swap, a disk sharing the prefix.
  Json list(R"([{"name":"sdb1","type":"part","fstype":"vfat","label":"KEY","mountpoint":"/media/key"},
                {"name":"sdb","type":"disk","removable":true,"model":"Cruzer","size":"14.9G"},
                {"name":"sdb2","type":"part","fstype":"ext4","label":"","mountpoint":""},
                {"name":"sdb3","type":"part","fstype":"swap"},
                {"name":"sdb4","type":"part","fstype":""},
                {"name":"sdbb","type":"disk","removable":true,"size":""},
                {"name":"sdbb1","type":"part","fstype":"ext4","mountpoint":null},
                {"name":"sda","type":"disk","removable":false,"model":"Internal"},
                {"name":"sda1","type":"part","fstype":"ext4","mountpoint":"/"}])");
  std::vector<StorageRow> rows = storage_rows(list.node);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].disk);
  EXPECT_EQ(rows[0].title, "Cruzer (14.9G)");
  EXPECT_EQ(rows[0].device, "/dev/sdb");
  EXPECT_EQ(rows[1].title, "KEY");
  EXPECT_EQ(rows[1].subtitle, "Opened: /media/key");
  EXPECT_EQ(rows[1].mountpoint, "/media/key");
  EXPECT_EQ(rows[2].title, "sdb2");
  EXPECT_EQ(rows[2].subtitle, "Not opened yet");
  EXPECT_EQ(rows[2].device, "/dev/sdb2");
  EXPECT_EQ(rows[3].title, "USB key (?)");
  EXPECT_EQ(rows[4].title, "sdbb1");

  Json usage(R"([{"mountpoint":"/","used_kb":1048576,"size_kb":4194304,"use_percent":25},
                 {"mountpoint":"/boot","used_kb":1,"size_kb":2,"use_percent":50},
                 {"mountpoint":"/home","used_kb":512,"size_kb":1000000,"use_percent":1}])");
  std::vector<UsageRow> u = usage_rows(usage.node);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_STREQ(u[0].icon, "ombel-disk");
  EXPECT_EQ(u[0].title, "System");
  EXPECT_EQ(u[0].subtitle, "1.1\u00a0GB used of 4.3\u00a0GB");
  EXPECT_EQ(u[0].percent, 25);
  EXPECT_STREQ(u[1].icon, "ombel-home");
  EXPECT_EQ(u[1].title, "Personal files");
  EXPECT_EQ(u[1].subtitle, "524.3\u00a0kB used of 1.0\u00a0GB");
}

}  // namespace

#include "pages/bluetooth.h"

namespace {

TEST(BluetoothRules, HintCut) {
  const struct {
    const char *hint, *cut;
  } cases[] = {{"Install the Bluetooth tools (zem-add bluez)", "Install the Bluetooth tools"},
               {"(zem-add bluez)", "(zem-add bluez)"},
               {"Needs tools(zem-add bluez)", "Needs tools(zem-add bluez)"},
               {"A (first) and a (second)", "A (first) and a"},
               {"No remark", "No remark"},
               {"", ""}};
  for (const auto &c : cases) EXPECT_EQ(hint_cut(c.hint), c.cut) << c.hint;
}

TEST(BluetoothRules, DeviceRows) {
  Json devices(R"([{"mac":"AA","name":"Headset","paired":true,"connected":true},
                   {"mac":"BB","name":"Mouse","paired":true,"connected":false},
                   {"mac":"CC","name":"Phone","paired":false,"connected":true},
                   {"mac":"DD","name":"","paired":false,"connected":false},
                   {"name":"No address"}])");
  std::vector<BluetoothDeviceRow> rows = bluetooth_device_rows(devices.node);
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    const char *title, *subtitle;
    Strings buttons;
  } expected[] = {{"Headset", "Connected", {"disconnect", "send", "remove"}},
                  {"Mouse", "Paired", {"connect", "send", "remove"}},
                  {"Phone", "Connected", {"pair"}},
                  {"DD", "Not paired yet", {"pair"}}};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_STREQ(rows[i].subtitle, expected[i].subtitle) << rows[i].title;
    Strings actions;
    for (const DeviceButton &b : rows[i].buttons) actions.push_back(b.action);
    EXPECT_EQ(actions, expected[i].buttons) << rows[i].title;
  }
  EXPECT_STREQ(rows[0].buttons[1].label, "Send a file...");
}

TEST(BluetoothRules, HintChain) {
  const struct {
    const char *status, *hint;
  } cases[] = {
      {R"j({"passkey":"123456","hint":"Something (x)"})j", "Pairing: check that your device shows 123456, then accept on it."},
      {R"j({"hint":"Install the tools (zem-add bluez)","powered":true})j", "Install the tools"},
      {R"({"stack":true,"adapter":"hci0","powered":true,"visible":true,"name":"pc","address":"A"})",
       "Visible as pc: phones and headsets can find it."},
      {R"({"stack":true,"adapter":"hci0","powered":true,"address":"A"})", "Visible to devices you pair."},
      {R"({"stack":true,"adapter":"","powered":true,"visible":true,"address":"A"})",
       "Turn it on to use a mouse, headphones or a speaker."},
  };
  for (const auto &c : cases) {
    Json status(c.status);
    EXPECT_EQ(bluetooth_hint_text(status.node), c.hint) << c.status;
  }
}

TEST(PrinterRules, TitlesStatesAndNames) {
  const struct {
    const char *status, *title;
  } titles[] = {{R"({"running":false,"printers":2})", "Printing is stopped"},
                {R"({"running":true,"printers":0})", "No printer yet"},
                {R"({"running":true,"printers":0.5})", "No printer yet"},
                {R"({"running":true,"printers":2,"default":"Office"})", "Printing on Office"},
                {R"({"running":true,"printers":2,"default":""})", "Printers"}};
  for (const auto &c : titles) {
    Json status(c.status);
    EXPECT_EQ(printer_title(status.node), c.title) << c.status;
  }
  EXPECT_EQ(printer_state_text("idle", true), "Ready, used by default");
  EXPECT_EQ(printer_state_text("paused", false), "Paused");
  EXPECT_EQ(printer_state_text("printing", false), "Printing");
  EXPECT_EQ(printer_state_text("stopped", false), "State unknown");
  EXPECT_EQ(printer_state_text(nullptr, true), "State unknown, used by default");

  const std::string long_label = "An office printer with a really long name - second floor, room 12";
  const struct {
    std::string label, name;
  } names[] = {{"Office jet 4/5 (USB)", "Office-jet-4-5-USB"},
               {"!!!", "Printer"},
               {"", "Printer"},
               {"--Lab_2.b--", "Lab_2.b"},
               {"Caf\xC3\xA9 printer", "Caf-printer"},
               {"abcdefghijklmnopqrstuvwxyz0123456789abc - - - tail", "abcdefghijklmnopqrstuvwxyz0123456789abc"},
               {long_label, "An-office-printer-with-a-really-long-nam"}};
  for (const auto &c : names) {
    EXPECT_EQ(printer_name(c.label.c_str()), c.name) << c.label;
    EXPECT_LE(printer_name(c.label.c_str()).size(), 40u);
  }
}

}  // namespace

#include <clocale>

#include "harness.h"
#include "pages/time_page.h"

namespace {

TEST(TimeRules, ZoneLabel) {
  EXPECT_EQ(zone_label("America/New_York"), "America / New York");
  EXPECT_EQ(zone_label("America/Argentina/Buenos_Aires"), "America / Argentina / Buenos Aires");
  EXPECT_EQ(zone_label("UTC"), "UTC");
}

// What date(1) prints for the epoch in the zone.
std::string date_of(const char *zone, long epoch, const char *format) {
  harness::RunOptions o;
  o.env.set("TZ", zone);
  harness::RunResult r = harness::run_program({"date", "-d", "@" + std::to_string(epoch), format}, o);
  return r.out.substr(0, r.out.find('\n'));
}

TEST(TimeRules, ClockTextsFollowDate) {
  const long epoch = 1797878760;
  ClockTexts ny = clock_texts(epoch, "America/New_York");
  EXPECT_EQ(ny.clock, "13:46");
  EXPECT_EQ(ny.current, "2026-12-21 13:46");
  for (const char *zone : {"UTC", "America/New_York", "Asia/Kathmandu"}) {
    ClockTexts t = clock_texts(epoch, zone);
    EXPECT_EQ(t.clock, date_of(zone, epoch, "+%H:%M")) << zone;
    EXPECT_EQ(t.date, date_of(zone, epoch, "+%A %e %B %Y")) << zone;
  }
  // A zone GLib cannot load shows the time in UTC.
  EXPECT_EQ(clock_texts(epoch, "Nowhere/Atlantis").clock, "18:46");
  ClockTexts zero = clock_texts(0, nullptr);
  EXPECT_EQ(zero.clock, "00:00");
  EXPECT_EQ(zero.date, "Thursday  1 January 1970");
}

TEST(TimeRules, DateInTheProgramsLocale) {
  if (!setlocale(LC_TIME, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  std::string date = clock_texts(1797878760, "America/New_York").date;
  setlocale(LC_TIME, "C");
  EXPECT_EQ(date, "Montag 21 Dezember 2026");
}

}  // namespace

TEST(LanguageRules, LocaleDisplayNames) {
  const struct {
    const char *code, *name;
  } cases[] = {{"fr_CH", "Français (Switzerland)"}, {"fr_CH.UTF-8", "Français (Switzerland)"},
               {"pt_XX", "Português (XX)"},         {"eo", "Esperanto"},
               {"xx_YY", "xx_YY"},                  {"de_DE@euro", "Deutsch (Germany)"},
               {"sr_RS@latin", "Српски (RS)"},      {"C", "C"},
               {"", ""}};
  for (const auto &c : cases) EXPECT_EQ(locale_display_name(c.code), c.name) << c.code;
  EXPECT_EQ(locale_language_code("de_DE.UTF-8"), "de_DE");
  EXPECT_EQ(locale_language_code("ca_ES@valencia"), "ca_ES");
}

TEST(LanguageRules, KeyboardLabelAndCurrentId) {
  Json list(R"j([{"code":"us","description":"English (US)"},{"code":"us:intl","description":""},
               {"description":"no code"},{"code":"mao"}])j");
  EXPECT_EQ(keyboard_label_text("English (US)", "us"), "English (US)");
  EXPECT_EQ(keyboard_label_text("", "us"), "us");
  EXPECT_EQ(keyboard_label_text(nullptr, nullptr), "Unknown");
  EXPECT_EQ(keyboard_entry_find(list.node, "mao"), list.item(3));
  EXPECT_EQ(keyboard_entry_find(list.node, "fr"), nullptr);
  const struct {
    const char *layout, *variant, *id;
  } cases[] = {{"us", nullptr, "us"}, {"us", "", "us"}, {"us", "intl", "us:intl"}, {"us", "dvorak", "us"},
               {"mao", "intl", "mao"}};
  for (const auto &c : cases)
    EXPECT_EQ(keyboard_current_id(c.layout, c.variant, list.node), c.id) << c.layout << ":" << c.variant;
}

const char hardware_summary_fixture[] = R"j({
  "computer":{"name":"Atelier","boot":"uefi","secure_boot":false,"bios":"1.2.3","bios_date":"2024-05-01"},
  "health":{"temperature":"hot","battery":"worn"},
  "cpu":{"name":"Ryzen 5","celsius":91.6,"cores":6,"threads":12,"max_mhz":4200},
  "battery":{"health":61},
  "space":[{"mount":"/","state":"low","free_kb":1000000,"size_kb":30000000},{"mount":"/home","free_kb":8000000,"size_kb":16000000}],
  "memory":{"total_kb":16000000,"available_kb":8000000},
  "graphics":[{"name":"Radeon","driver":"amdgpu"}],
  "displays":[{"mode":"1920x1080","internal":true},{"mode":"bad","output":"HDMI-1"}],
  "disks":[{"type":"usb","model":"Stick","size_kb":16000000},{"type":"optical"},{"type":"nvme","model":"WD","size_kb":500000000},{"model":"no type"},{"type":"hdd","size_kb":1000000000}],
  "network":[{"type":"wifi","name":"AX200","driver":"iwlwifi"},{"name":"RTL8111","driver":"r8169"}],
  "sound":[{"name":"HDA Intel"}],
  "cameras":[]})j";

TEST(HardwareRules, SummaryRows) {
  Json summary(hardware_summary_fixture);
  std::vector<std::string> health;
  for (const HardwareRow &r : health_rows(summary.node)) health.push_back(r.icon + "|" + r.title + "|" + r.value);
  EXPECT_EQ(health, (Strings{"dialog-warning|Temperature|Hot (91 °C): make sure the air vents are not blocked.",
                             "dialog-warning|System space|Almost full: 1.0\u00A0GB free of 30.7\u00A0GB.",
                             "emblem-ok-symbolic|Space for your files|8.2\u00A0GB free of 16.4\u00A0GB",
                             "dialog-warning|Battery|Worn: it holds 61% of its original charge, it will empty sooner."}));
  std::vector<std::string> items;
  for (const HardwareRow &r : hardware_rows(summary.node)) items.push_back(r.icon + "|" + r.title + "|" + r.value);
  EXPECT_EQ(items, (Strings{"ombel-hardware|Processor|Ryzen 5, 6 cores, up to 4.2 GHz",
                            "ombel-memory|Memory|16.4\u00A0GB (8.2\u00A0GB free)",
                            "ombel-graphics|Graphics|Radeon",
                            "ombel-laptop|Built-in screen|1920 × 1080 pixels",
                            "ombel-display|Screen HDMI-1|",
                            "ombel-disc|CD/DVD drive|",
                            "ombel-disk|Disk|512.0\u00A0GB SSD (NVMe), WD",
                            "ombel-disk|Disk|1.0\u00A0TB Hard disk",
                            "ombel-wifi|Wi-Fi|AX200",
                            "ombel-wired|Wired network|RTL8111",
                            "ombel-sound|Sound|HDA Intel\nNo driver: it does not work yet."}));
  std::vector<std::string> details;
  for (const DetailLine &d : boot_details(summary.node)) details.push_back(d.label + ": " + d.value);
  EXPECT_EQ(details, (Strings{"Boot: UEFI, Secure Boot off", "BIOS: 1.2.3 (2024-05-01)", "Processor: 6 cores, 12 threads",
                              "Driver of Radeon: amdgpu", "Driver of AX200: iwlwifi", "Driver of RTL8111: r8169",
                              "Driver of HDA Intel: none"}));
}

TEST(HardwareRules, ProcessorAndBootVariants) {
  const struct {
    const char *json, *processor, *boot;
  } cases[] = {{R"({"cpu":{"name":"Atom","cores":1}})", "Atom, 1 core", "BIOS (legacy)"},
               {R"({"cpu":{}, "computer":{"boot":"uefi"}})", "?, 1 core", "UEFI"},
               {R"({"computer":{"boot":"uefi","secure_boot":true}})", "?, 1 core", "UEFI, Secure Boot on"},
               {R"({"computer":{"boot":"uefi","secure_boot":null}})", "?, 1 core", "UEFI"},
               {R"({"cpu":{"cores":4,"max_mhz":3500}})", "?, 4 cores, up to 3.5 GHz", "BIOS (legacy)"}};
  for (const auto &c : cases) {
    Json summary(c.json);
    EXPECT_EQ(hardware_rows(summary.node)[0].value, c.processor) << c.json;
    EXPECT_EQ(boot_details(summary.node)[0].value, c.boot) << c.json;
    EXPECT_TRUE(health_rows(summary.node).empty()) << c.json;
  }
}

TEST(HardwareRules, UptimeAndSubtitle) {
  const struct {
    double seconds;
    const char *text;
  } cases[] = {{59, "0 min"}, {60, "1 min"}, {3599, "59 min"}, {3600, "1 h 00 min"}, {3720, "1 h 02 min"},
               {86399, "23 h 59 min"}, {86400, "1 day 0 h"}, {90060, "1 day 1 h"}, {2 * 86400 + 7200, "2 days 2 h"},
               {-5, "0 min"}};
  for (const auto &c : cases) EXPECT_EQ(uptime_text(c.seconds), c.text) << c.seconds;
  Json info(R"({"arch":"x86_64","uptime_seconds":3720,"distro":"Norvane 3"})");
  EXPECT_EQ(system_subtitle(info.node), "Norvane 3, 64-bit, on for 1 h 02 min");
  Json bare(R"({"arch":"i686"})");
  EXPECT_EQ(system_subtitle(bare.node), "Norvane, 32-bit, on for 0 min");
}

TEST(HardwareRules, FirmwareRows) {
  Json list(R"j([{"device":"Wi-Fi card","package":"firmware-iwlwifi","driver":"iwlwifi","reason":"no_list"},
                {"device":"","reason":"no_list"},{"device":"GPU","reason":"no_driver"},
                {"device":"BT","reason":"not_in_mirror"},{"device":"Odd","reason":"strange"},
                {"device":"Evil","package":"../x","driver":"d","reason":"no_list"},
                {"device":"Dash","package":"-rf"}])j");
  std::vector<FirmwareRow> rows = firmware_rows(list.node);
  ASSERT_EQ(rows.size(), 7u);
  const struct {
    const char *device, *text, *package;
    bool refresh;
  } expected[] = {{"Wi-Fi card", "Refresh the package lists to find its firmware.", "firmware-iwlwifi", false},
                  {"Unknown device", "Refresh the package lists to find its firmware.", "", true},
                  {"GPU", "No driver for this device yet.", "", false},
                  {"BT", "Its firmware is not in the Norvane packages yet.", "", false},
                  {"Odd", "Its firmware is missing: install it to use this device.", "", false},
                  {"Evil", "Refresh the package lists to find its firmware.", "", true},
                  {"Dash", "Its firmware is missing: install it to use this device.", "", false}};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].device, expected[i].device) << i;
    EXPECT_EQ(rows[i].text, expected[i].text) << i;
    EXPECT_EQ(rows[i].package, expected[i].package) << i;
    EXPECT_EQ(rows[i].refresh, expected[i].refresh) << i;
  }
  EXPECT_EQ(rows[0].driver, "iwlwifi");
  EXPECT_TRUE(firmware_rows(nullptr).empty());
}

TEST(HardwareRules, CopyText) {
  std::string text = details_copy_text("Atelier", "Norvane, 64-bit, on for 0 min",
                                       {{"ombel-memory", "Memory", "8 GB"}, {"ombel-disc", "CD/DVD drive", ""}},
                                       {{"Boot", "UEFI"}, {"Computer name", "atelier"}});
  EXPECT_EQ(text, "Atelier\nNorvane, 64-bit, on for 0 min\n\nMemory: 8 GB\nCD/DVD drive: \nBoot: UEFI\nComputer name: atelier\n");
}
