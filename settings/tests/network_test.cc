// The Wi-Fi and wired pages of dorsa-gui against the recording fake back end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_driver.h"
#include "harness.h"

using namespace harness;
using namespace dorsa_test;

namespace {

const char home_status[] =
    R"({"device":true,"blocked":"","enabled":true,"ssid":"Home","signal":72,"ip":"192.168.1.5"})";
const char home_scan[] =
    R"([{"ssid":"Home","encryption":"wpa2","signal":72},{"ssid":"Cafe","encryption":"off","signal":40},)"
    R"({"ssid":"Office","encryption":"wpa2","signal":20},{"ssid":"","encryption":"off","signal":90}])";

class NetworkPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!is_root()) GTEST_SKIP() << "changes need the unlocked (root) program";
  }
  Env env() const {
    return with_desktop_icons(home_, fakes_.env(Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env())));
  }
  void answer_home() {
    dorsa_.answer("wifi status", home_status);
    dorsa_.answer("wifi list", R"([{"ssid":"Home","priority":10}])");
    dorsa_.answer("wifi scan", home_scan);
  }
  bool called(const std::string &line) {
    return wait_until([&] { return dorsa_.call(line).has_value(); });
  }
  XDisplay x_;
  SessionBus bus_;
  FakeCommands fakes_;
  DorsaFake dorsa_{fakes_};
  TempHome home_;
};

// Clicks the text until the dialog shows: a reply may rebuild the list
// between the press and the release.
bool open_dialog(Gui &gui, const std::string &text, const std::string &title) {
  return gui.click_until(text, "", [&] { return contains(gui.dump(), "dialog: " + title + " ("); });
}

size_t occurrences(const std::string &hay, const std::string &needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

// The dump's list row that holds the text.
std::string row_of(const std::string &d, const std::string &text) {
  size_t at = d.find(text);
  if (at == std::string::npos) return "";
  size_t start = d.rfind("GtkListBoxRow\n", at);
  size_t end = d.find("GtkListBoxRow\n", at);
  if (start == std::string::npos) return "";
  return d.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The text that follows the first "from" in d, up to the next "to".
std::string between(const std::string &d, const std::string &from, const std::string &to) {
  size_t a = d.find(from);
  if (a == std::string::npos) return "";
  size_t b = d.find(to, a + from.size());
  return d.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST_F(NetworkPages, WifiListsNetworksAndSavedOnes) {
  answer_home();
  Gui gui(x_, env(), {"wifi"});
  ASSERT_TRUE(gui.dump_has("\"Office\"")) << gui.dump();
  std::string d = gui.dump();
  for (const char *text : {"\"Connected to Home\"", "\"Signal 72% · address 192.168.1.5\"", "\"Connected\"",
                           "\"Open network, not protected\"", "icon: changes-prevent-symbolic",
                           "\"Saved networks\"", "\"Forget\""})
    EXPECT_TRUE(contains(d, text)) << text << "\n" << d;
  EXPECT_TRUE(contains(row_of(d, "\"Cafe\""), "Open network, not protected"));
  std::string office = row_of(d, "\"Office\"");
  EXPECT_TRUE(contains(office, "icon: ombel-wifi-signal-weak")) << d;
  EXPECT_TRUE(contains(office, "icon: changes-prevent-symbolic")) << d;
  EXPECT_FALSE(contains(between(office, "\"Office\"", "GtkImage"), "GtkLabel")) << "no subtitle:\n" << office;
  // Three networks and one saved network: the unnamed network has no row.
  EXPECT_EQ(occurrences(d, "GtkListBoxRow\n"), 4u) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-wifi.png");
}

// Without the back end the wired page says why its list is empty instead of
// searching for ever.
TEST_F(NetworkPages, WiredWithoutTheBackEndStopsSearching) {
  Gui gui(x_, env().set("PATH", "/usr/bin:/bin"), {"wired"});
  ASSERT_TRUE(gui.dump_has("\"The settings tool dorsa is not installed.\"")) << gui.dump();
  EXPECT_FALSE(contains(gui.dump(), "Searching...")) << gui.dump();
  EXPECT_TRUE(dorsa_.lines().empty());
}

TEST_F(NetworkPages, WifiConnectsWithThePasswordOnStandardInputOnly) {
  answer_home();
  Gui gui(x_, env(), {"wifi"});
  ASSERT_TRUE(gui.dump_has("\"Office\""));
  // The list may be rebuilt by a poll between the press and the release.
  ASSERT_TRUE(gui.click_until("Cafe", "", [&] { return dorsa_.call("wifi connect Cafe --json --yes").has_value(); }));
  EXPECT_EQ(dorsa_.call("wifi connect Cafe --json --yes")->stdin_data, "");
  ASSERT_TRUE(gui.dump_has("Connected to Cafe."));

  ASSERT_TRUE(open_dialog(gui, "Office", "Office")) << gui.dump();
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-wifi-connect.png");
  gui.type_in_dialog("Office", "1234567");
  gui.keys_in_dialog("Office", {"Return"});
  ASSERT_TRUE(gui.dump_has("A Wi-Fi password has at least 8 characters."));
  gui.type_in_dialog("Office", "8");
  gui.keys_in_dialog("Office", {"Return"});
  ASSERT_TRUE(called("wifi connect Office - wpa --json --yes"));
  EXPECT_EQ(dorsa_.call("wifi connect Office - wpa --json --yes")->stdin_data, "12345678");
  EXPECT_EQ(dorsa_.count("wifi connect Office - wpa --json --yes"), 1u) << "the 7-byte try ran nothing";

  // 802.1x: the expander opened by keys, a user name, any password.
  ASSERT_TRUE(gui.dump_has("Connected to Office."));
  ASSERT_TRUE(open_dialog(gui, "Office", "Office"));
  gui.type_in_dialog("Office", "pw");
  gui.keys_in_dialog("Office", {"Tab", "Tab", "space", "Tab"});
  gui.type_in_dialog("Office", "alice");
  ASSERT_TRUE(gui.dump_has("\"alice\""));
  ASSERT_TRUE(gui.click_in_dialog("Office", "Connect"));
  const std::string eap = "wifi connect Office - eap identity=alice method=PEAP --json --yes";
  ASSERT_TRUE(called(eap)) << testing::PrintToString(dorsa_.lines());
  EXPECT_EQ(dorsa_.call(eap)->stdin_data, "pw");
  for (const FakeCall &c : fakes_.calls("dorsa"))
    for (const std::string &word : c.argv) EXPECT_FALSE(contains(word, "1234567")) << word;
  gui.dump();
  EXPECT_FALSE(contains(gui.dumps(), "1234567"));
  EXPECT_FALSE(contains(gui.proc().err(), "1234567"));
}

TEST_F(NetworkPages, WifiSwitchConnectsTheBestSavedNetworkInRange) {
  dorsa_.answer("wifi status", R"({"device":true,"enabled":false})");
  dorsa_.answer("wifi list",
                R"([{"ssid":"Lab","priority":5},{"ssid":"Gone","priority":50},{"ssid":"Attic","priority":9}])");
  dorsa_.answer("wifi scan", R"([{"ssid":"Lab","signal":60},{"ssid":"Attic","signal":30},{"ssid":"Cafe"}])");
  Gui gui(x_, env(), {"wifi"});
  ASSERT_TRUE(gui.dump_has("\"Attic\"") && gui.dump_has("\"Wi-Fi is off\""));
  ASSERT_TRUE(gui.click_type("GtkSwitch"));
  ASSERT_TRUE(called("wifi connect Attic --json --yes")) << testing::PrintToString(dorsa_.lines());

  dorsa_.answer("wifi list", R"([{"ssid":"Gone","priority":50}])");
  ASSERT_TRUE(wait_until([&] { return dorsa_.count("wifi list --json") >= 2; }));
  ASSERT_TRUE(gui.dump_has("\"Wi-Fi is off\"") && gui.dump_has("GtkSwitch\n"));
  size_t scans = dorsa_.count("wifi scan --json");
  ASSERT_TRUE(gui.click_type("GtkSwitch"));
  ASSERT_TRUE(gui.dump_has("Choose a network in the list to connect."));
  EXPECT_TRUE(wait_until([&] { return dorsa_.count("wifi scan --json") > scans; }));
  EXPECT_FALSE(contains(gui.dump(), "GtkSwitch [on]"));
  EXPECT_EQ(dorsa_.count("wifi connect Gone --json --yes"), 0u);
}

TEST_F(NetworkPages, WifiWithoutAReadyCard) {
  dorsa_.answer("wifi status", R"({"device":false})");
  {
    Gui gui(x_, env(), {"wifi"});
    ASSERT_TRUE(gui.dump_has("\"No Wi-Fi card ready\"")) << gui.dump();
    EXPECT_TRUE(contains(gui.dump(), "GtkSwitch [off]"));
    ASSERT_TRUE(gui.click("Open Hardware"));
    EXPECT_TRUE(gui.dump_has("--- dump: hardware"));
  }
  dorsa_.answer("wifi status", R"({"device":true,"blocked":"hard"})");
  Gui gui(x_, env(), {"wifi"});
  ASSERT_TRUE(gui.dump_has("\"Wi-Fi is blocked\""));
  EXPECT_TRUE(contains(gui.dump(), "A switch or a key of the computer turned the radio off."));
  EXPECT_FALSE(contains(gui.dump(), "Open Hardware"));
}

TEST_F(NetworkPages, WifiNamesThatLookLikeOptionsAreNeverPassed) {
  dorsa_.answer("wifi status", R"({"device":true,"enabled":true})");
  dorsa_.answer("wifi list", R"([{"ssid":"-saved","priority":1}])");
  // One name in Latin-1 does not empty the list.
  dorsa_.answer("wifi scan", "[{\"ssid\":\"-rf\",\"encryption\":\"off\",\"signal\":80},"
                             "{\"ssid\":\"Caf\xe9\",\"encryption\":\"off\",\"signal\":40},"
                             "{\"ssid\":\"Bar\",\"signal\":30}]");
  Gui gui(x_, env(), {"wifi"});
  ASSERT_TRUE(gui.dump_has("\"Caf\xEF\xBF\xBD\"")) << gui.dump();
  EXPECT_TRUE(contains(gui.dump(), "\"Bar\""));
  ASSERT_TRUE(gui.click("-rf"));
  EXPECT_TRUE(gui.dump_has("The name of this network begins with")) << gui.dump();
  ASSERT_TRUE(gui.click("Forget", "\"-saved\""));
  EXPECT_TRUE(gui.dump_has("The name of this network begins with"));
  EXPECT_FALSE(contains(gui.dump(), "dialog: "));

  ASSERT_TRUE(open_dialog(gui, "Other network (hidden)...", "Other network"));
  gui.type_in_dialog("Other network", "-x");
  gui.keys_in_dialog("Other network", {"Tab", "Return"});
  EXPECT_TRUE(gui.dump_has("The name of this network begins with"));
  EXPECT_TRUE(contains(gui.dump(), "dialog: Other network"));
  for (const std::string &line : dorsa_.lines())
    for (const char *name : {"-rf", "-saved", "-x"}) EXPECT_FALSE(contains(line, name)) << line;
}

// The devices reply made from this machine's "ip -j addr".
std::string machine_devices() {
  RunResult r = run_program(
      {"sh", "-c",
       "ip -j addr | jq -c '[.[] | {type: (if .link_type == \"ether\" then \"ethernet\" else .link_type end), "
       "name: .ifname, carrier: (if (.flags | index([\"LOWER_UP\"])) then \"yes\" else \"no\" end), "
       "state: (.operstate | ascii_downcase), addresses: [.addr_info[] | {family, cidr: \"\\(.local)/\\(.prefixlen)\"}]}]'"});
  return r.exited(0) ? r.out : "";
}

std::string jq(const std::string &json, const std::string &filter) {
  RunOptions o;
  o.stdin_data = json;
  RunResult r = run_program({"jq", "-r", filter}, o);
  return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
}

TEST_F(NetworkPages, WiredCardsOfThisMachine) {
  std::string machine = machine_devices();
  ASSERT_FALSE(machine.empty()) << "ip -j addr with jq";
  // Beside the machine's cards, one unplugged and turned off, one turned off.
  std::string devices = jq(machine, ". + [{type:\"ethernet\",name:\"ethx0\",carrier:\"no\",state:\"down\","
                                    "addresses:[]},{type:\"ethernet\",name:\"ethx1\",carrier:\"yes\","
                                    "state:\"down\",addresses:[]}] | tojson");
  std::string cards = jq(devices, "[.[] | select(.type == \"ethernet\") | .name] | join(\" \")");
  std::string connected = jq(devices, "[.[] | select(.type == \"ethernet\" and .carrier == \"yes\" and "
                                      "([.addresses[] | select(.family == \"inet\")] | length > 0))][0].name // \"\"");
  dorsa_.answer("network show", devices);
  dorsa_.answer("network config", R"({"wifi":false,"interface":"ethx1","mode":"dhcp"})");
  dorsa_.answer("network status", R"({"interface":"ethx1","gateway":"","dns":[]})");
  Gui gui(x_, env(), {"wired"});
  ASSERT_TRUE(gui.dump_has("\"ethx1\"")) << gui.dump();
  std::string d = gui.dump();
  std::vector<std::string> names;
  for (size_t a = 0, b; a < cards.size(); a = b + 1) {
    b = cards.find(' ', a);
    if (b == std::string::npos) b = cards.size();
    names.push_back(cards.substr(a, b - a));
  }
  EXPECT_EQ(occurrences(d, "\"Set up...\"\n"), names.size()) << d;
  size_t at = 0;
  for (const std::string &name : names) {
    at = d.find("\"" + name + "\"", at);
    ASSERT_NE(at, std::string::npos) << name << " in the reply's order\n" << d;
  }
  EXPECT_TRUE(contains(row_of(d, "\"ethx0\""), "\"No cable plugged in\"")) << d;
  EXPECT_TRUE(contains(row_of(d, "\"ethx0\""), "icon: ombel-wired-off"));
  EXPECT_TRUE(contains(row_of(d, "\"ethx1\""), "\"Turned off\nAt startup: automatic address\"")) << d;
  if (!connected.empty()) EXPECT_TRUE(contains(d, "\"Connected by cable (" + connected + ")\"")) << d;
  else EXPECT_TRUE(contains(d, "\"Not connected by cable\"")) << d;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-wired.png");
}

TEST_F(NetworkPages, WiredFixedSetupRunsItsSeriesInOrder) {
  dorsa_.answer("network show",
                R"([{"type":"ethernet","name":"eth0","carrier":"yes","state":"up",)"
                R"("addresses":[{"family":"inet","cidr":"192.168.1.9/24"}]},)"
                R"({"type":"ethernet","name":"eth1","carrier":"yes","state":"up",)"
                R"("addresses":[{"family":"inet6","cidr":"fe80::2/64"},{"family":"inet","cidr":"10.0.0.5/8"}]}])");
  dorsa_.answer("network config", R"({"wifi":false,"interface":"eth0","mode":"static","ip":"192.168.1.9",)"
                                  R"("netmask":"255.255.0.0","gateway":"192.168.1.1","dns":["9.9.9.9"]})");
  dorsa_.answer("network status", R"({"interface":"eth0","gateway":"192.168.1.1","dns":[]})");
  Gui gui(x_, env(), {"wired"});
  ASSERT_TRUE(gui.dump_has("\"eth1\""));
  ASSERT_TRUE(wait_until([&] { return gui.click("Set up...", "\"eth1\"") && gui.dump_has("dialog: Set up eth1", 2000ms); }));
  std::string dialog = between(gui.dump(), "dialog: Set up eth1", "--- end");
  EXPECT_TRUE(contains(dialog, "GtkToggleButton [on]\n")) << dialog;
  EXPECT_TRUE(contains(between(dialog, "GtkToggleButton [on]", "GtkToggleButton"), "Automatic (DHCP)")) << dialog;
  EXPECT_TRUE(contains(dialog, "GtkGrid [off]")) << dialog;
  EXPECT_TRUE(contains(dialog, "\"10.0.0.5\"") && contains(dialog, "\"255.255.255.0\"")) << dialog;
  settled_screenshot(x_).save_png(build_dir() + "/tests/dorsa-gui-wired-setup.png");

  ASSERT_TRUE(gui.click_in_dialog("Set up eth1", "Fixed address"));
  ASSERT_TRUE(wait_until([&] { return !contains(gui.dump(), "GtkGrid [off]"); }));
  ASSERT_TRUE(gui.click_in_dialog("Set up eth1", "10.0.0.5"));
  gui.keys_in_dialog("Set up eth1", {"ctrl+a"});
  gui.type_in_dialog("Set up eth1", "10.0.0.7");
  gui.keys_in_dialog("Set up eth1", {"Tab", "Tab"});
  gui.type_in_dialog("Set up eth1", "10.0.0.1");
  gui.keys_in_dialog("Set up eth1", {"Tab"});
  gui.type_in_dialog("Set up eth1", "1.1.1.1, 8.8.8.8;");
  ASSERT_TRUE(gui.dump_has("\"1.1.1.1, 8.8.8.8;\""));
  gui.keys_in_dialog("Set up eth1", {"Return"});
  ASSERT_TRUE(gui.dump_has("Done. eth1 uses the address 10.0.0.7.")) << testing::PrintToString(dorsa_.lines());
  std::vector<std::string> actions;
  for (const std::string &line : dorsa_.lines())
    if (contains(line, "--yes")) actions.push_back(line);
  EXPECT_EQ(actions, (std::vector<std::string>{
                         "network config static 10.0.0.7/255.255.255.0 10.0.0.1 1.1.1.1 8.8.8.8 --json --yes",
                         "network config interface eth1 --json --yes", "network restart --json --yes"}));

  // The second action fails: its error shows, the page is idle, nothing more runs.
  dorsa_.fail("network config interface eth1", "eth1 is not managed here");
  ASSERT_TRUE(wait_until([&] { return gui.click("Set up...", "\"eth1\"") && gui.dump_has("dialog: Set up eth1", 2000ms); }));
  ASSERT_TRUE(gui.click_in_dialog("Set up eth1", "Apply"));
  ASSERT_TRUE(gui.dump_has("eth1 is not managed here"));
  EXPECT_TRUE(called("network config dhcp --json --yes"));
  EXPECT_EQ(dorsa_.count("network restart --json --yes"), 1u);
  std::string d = gui.dump();
  EXPECT_FALSE(contains(d, "GtkSpinner")) << d;
  EXPECT_FALSE(contains(d, "GtkListBox [off]")) << d;
}

}  // namespace
