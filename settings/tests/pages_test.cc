// The pages' text, icon and word choices, read from replies without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "pages/wifi.h"
#include "pages/wired.h"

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
