// The popup built in this process on Xvfb: its change handlers driven
// directly, readings from a fixture tree, outside commands recorded by fakes.
// Each test runs in a process of its own (the privilege prefix is looked up
// once per process).
#include <gtest/gtest.h>
// After gtest: Xlib's None macro clashes with a gtest type.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "ctrl.h"
#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "popup_parts.h"
#include "pulse_server.h"
#include "shellword.h"

using namespace harness;

namespace {

const char kAmixerScript[] =
    "case \"$*\" in\n"
    "  'sget Master' | 'sget Speaker') printf \"Simple mixer control '%s',0\\n  Mono: Playback 26 [40%%] "
    "[on]\\n\" \"$2\" ;;\n"
    "  scontents)\n"
    "    printf \"Simple mixer control 'Master',0\\n  Capabilities: pvolume pswitch\\n\"\n"
    "    [ -f \"$dir/amixer.one\" ] ||\n"
    "      printf \"Simple mixer control 'Speaker',0\\n  Capabilities: pvolume pswitch\\n\" ;;\n"
    "  -q*) ;;\n"
    "  *) exit 1 ;;\n"
    "esac\n";

// Iterates the main loop until cond holds.
bool pump_until(const std::function<bool()> &cond, Millis limit = 10000ms) {
  return wait_until(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return cond();
      },
      limit, 10ms);
}

void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A button by its label, or an icon button by its tooltip.
GtkWidget *find_button(GtkWidget *w, const std::string &label) {
  if (GTK_IS_BUTTON(w)) {
    const char *text = gtk_button_get_label(GTK_BUTTON(w));
    GCharPtr tip(gtk_widget_get_tooltip_text(w));
    if ((text && label == text) || (!text && tip && label == tip.get())) return w;
  }
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *c = children; c && !found; c = c->next) found = find_button(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

std::string label_text(GtkWidget *label) {
  return gtk_label_get_text(GTK_LABEL(label));
}

int64_t g_fake_now = 0;
int64_t fake_now() {
  return g_fake_now;
}

class PopupHandlers : public ::testing::Test {
 protected:
  PopupHandlers() {
    root_.write("sys/class/net/wlan0/operstate", "up\n");
    root_.write("sys/class/net/wlan0/phy80211/name", "phy0\n");
    root_.write("sys/class/backlight/intel/type", "firmware\n");
    root_.write("sys/class/backlight/intel/max_brightness", "937\n");
    root_.write("sys/class/backlight/intel/brightness", "469\n");
    root_.write("sys/class/bluetooth/hci0/address", "00:1a\n");
    fakes_.add("iwconfig", {"wlan0  IEEE 802.11  ESSID:\"home\"\n  Link Quality=35/70\n", "", 0});
    fakes_.add("pactl", {"", "", 1});
    fakes_.add_script("amixer", kAmixerScript);
    for (const char *f : {"ombel-su", "jovbox", "terminal", "alsamixer", "ombel-logout", "ombel-prefs",
                          "ombel-lock", "zem-gui", "dorsa"})
      fakes_.add(f);
    for (const char *f : {"dorsa-gui", "ombel-mon"})
      fakes_.add_script(f, read_file(source_dir() + "/tests/fakes/" + f).value_or("exit 1\n"));
  }

  // Puts this process on the display, the fakes and the fixture tree.
  void build(bool with_ombel_su = true) {
    if (!with_ombel_su) unlink((fakes_.dir() + "/ombel-su").c_str());
    display_.export_env();
    Env home_env = home_.env();
    for (const auto &[k, v] : home_env.vars()) g_setenv(k.c_str(), v.c_str(), TRUE);
    g_setenv("PATH", fakes_.env().get("PATH")->c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (source_dir() + "/tests/fakes:/usr/share").c_str(), TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GTK_THEME", "Adwaita", TRUE);
    g_setenv("OMBEL_CTRL_TEST_BAT", "42", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_ctrl.devices = DeviceEnv(root_.path());
    g_ctrl.now = fake_now;
    popup_build(nullptr);
    popup_show();
    pump();
  }

  std::vector<std::vector<std::string>> argvs(const std::string &name) const {
    std::vector<std::vector<std::string>> out;
    for (const FakeCall &c : fakes_.calls(name)) out.push_back(c.argv);
    return out;
  }

  // amixer calls that set something.
  std::vector<std::vector<std::string>> amixer_sets() const {
    std::vector<std::vector<std::string>> out;
    for (const auto &a : argvs("amixer"))
      if (a.size() > 1 && a[1] == "-q") out.push_back(a);
    return out;
  }

  // Whether a call of name follows the first one that first matches: the
  // follow-up refresh may already be in by the time the set is seen.
  bool call_follows(const std::string &name, const std::function<bool(const std::vector<std::string> &)> &first) const {
    std::vector<std::vector<std::string>> a = argvs(name);
    auto it = std::find_if(a.begin(), a.end(), first);
    return it != a.end() && it + 1 != a.end();
  }

  TempHome home_;
  TempDir root_{"popup-root"};
  XDisplay display_{XDisplay::Options{1920, 1080, 24, true, 1}};
  FakeCommands fakes_{std::vector<std::string>{}};
};

using Args = std::vector<std::string>;

TEST_F(PopupHandlers, WifiSwitchOffAndMissingEssid) {
  root_.write("etc/network.conf", "HOSTNAME=box\nWIFI_ESSID=\"\"\n");
  build();
  CtrlPopup &p = g_ctrl.popup;
  EXPECT_EQ(label_text(p.wifi_sub), "home · 50%");
  ASSERT_TRUE(gtk_switch_get_active(GTK_SWITCH(p.wifi_switch)));  // set quietly: nothing ran
  EXPECT_TRUE(fakes_.calls("ombel-su").empty());

  gtk_switch_set_active(GTK_SWITCH(p.wifi_switch), FALSE);
  ASSERT_TRUE(pump_until([&] { return !fakes_.calls("ombel-su").empty(); }));
  EXPECT_EQ(argvs("ombel-su")[0],
            (Args{"ombel-su", "/usr/libexec/ombel-ctrl-helper", "wifi", "off", "wlan0"}));

  // On with no network named: the settings page instead, and the switch goes back.
  gtk_switch_set_active(GTK_SWITCH(p.wifi_switch), TRUE);
  ASSERT_TRUE(pump_until([&] { return argvs("ombel-su").size() == 2; }));
  EXPECT_EQ(argvs("ombel-su")[1], (Args{"ombel-su", "dorsa-gui", "wifi"}));
  EXPECT_TRUE(pump_until([&] { return !gtk_switch_get_active(GTK_SWITCH(p.wifi_switch)); }));
  EXPECT_FALSE(gtk_widget_get_visible(p.window));

  // A named network runs the helper.
  root_.write("etc/network.conf", "WIFI_ESSID='home'\n");
  gtk_switch_set_active(GTK_SWITCH(p.wifi_switch), TRUE);
  ASSERT_TRUE(pump_until([&] { return argvs("ombel-su").size() == 3; }));
  EXPECT_EQ(argvs("ombel-su")[2],
            (Args{"ombel-su", "/usr/libexec/ombel-ctrl-helper", "wifi", "on", "wlan0"}));
  EXPECT_TRUE(fakes_.calls("jovbox").empty());
}

TEST_F(PopupHandlers, WithoutOmbelSuThePrefixIsJovboxSu) {
  root_.write("etc/network.conf", "WIFI_ESSID=any\n");
  build(false);
  if (su_program() != "jovbox su") GTEST_SKIP() << "the prefix was looked up earlier in this process";
  switch_set_quietly(g_ctrl.popup.wifi_switch, false);
  gtk_switch_set_active(GTK_SWITCH(g_ctrl.popup.wifi_switch), TRUE);
  ASSERT_TRUE(pump_until([&] { return !fakes_.calls("jovbox").empty(); }));
  EXPECT_EQ(argvs("jovbox")[0], (Args{"jovbox", "su", "dorsa-gui", "wifi"}));
  // The entry's own "jovbox su" line is launched as it is.
  popup_show();
  gtk_button_clicked(GTK_BUTTON(find_button(g_ctrl.popup.window, "System")));
  ASSERT_TRUE(pump_until([&] { return argvs("jovbox").size() == 2; }));
  EXPECT_EQ(argvs("jovbox")[1], (Args{"jovbox", "su", "dorsa-gui"}));
}

TEST_F(PopupHandlers, ButtonsRunTheirCommandsAndHide) {
  build();
  GtkWidget *win = g_ctrl.popup.window;
  struct Case {
    const char *label;
    const char *fake;
    Args argv;
  } cases[] = {
      {"Restart", "ombel-logout", {"ombel-logout", "reboot"}},
      {"Shut Down", "ombel-logout", {"ombel-logout", "halt"}},
      {"System", "ombel-su", {"ombel-su", "dorsa-gui"}},
      {"Packages", "zem-gui", {"zem-gui"}},
      {"Monitor", "ombel-mon", {"ombel-mon"}},
      {"Lock Screen", "ombel-logout", {"ombel-logout", "lock"}},
  };
  for (const Case &c : cases) {
    popup_show();
    GtkWidget *b = find_button(win, c.label);
    ASSERT_NE(b, nullptr) << c.label;
    size_t before = fakes_.calls(c.fake).size();
    gtk_button_clicked(GTK_BUTTON(b));
    ASSERT_TRUE(pump_until([&] { return fakes_.calls(c.fake).size() == before + 1; })) << c.label;
    EXPECT_EQ(argvs(c.fake).back(), c.argv) << c.label;
    EXPECT_FALSE(gtk_widget_get_visible(win)) << c.label;
  }
  // The mixer in the terminal found on PATH.
  popup_show();
  gtk_button_clicked(GTK_BUTTON(g_ctrl.popup.sound_button));
  ASSERT_TRUE(pump_until([&] { return !fakes_.calls("terminal").empty(); }));
  EXPECT_EQ(argvs("terminal")[0], (Args{"terminal", "-e", "alsamixer"}));
  // A right click toggles mute instead.
  popup_show();
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.button = 3;
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(g_ctrl.popup.sound_button)));
  gtk_widget_event(g_ctrl.popup.sound_button, ev);
  gdk_event_free(ev);
  ASSERT_TRUE(pump_until([&] { return !amixer_sets().empty(); }));
  EXPECT_EQ(amixer_sets()[0], (Args{"amixer", "-q", "sset", "Master", "toggle"}));
  EXPECT_EQ(fakes_.calls("terminal").size(), 1u);
}

TEST_F(PopupHandlers, SlidersAreDebounced) {
  build();
  CtrlPopup &p = g_ctrl.popup;
  EXPECT_EQ(label_text(p.sound_value), "40%");
  EXPECT_EQ(label_text(p.bright_value), "50%");
  std::string bright = root_.path() + "/sys/class/backlight/intel/brightness";
  // One drag: the moves come in one go, as the main loop (and with it the
  // debounce timer) runs only after the last.
  for (int v = 51; v <= 60; ++v) {
    gtk_range_set_value(GTK_RANGE(p.sound_slider), v);
    gtk_range_set_value(GTK_RANGE(p.bright_slider), v + 20);
  }
  pump();
  EXPECT_EQ(label_text(p.sound_value), "60%");
  EXPECT_EQ(read_file(bright).value_or(""), "469\n");  // nothing written yet
  ASSERT_TRUE(pump_until([&] { return !amixer_sets().empty(); }));
  EXPECT_TRUE(pump_until([&] { return read_file(bright).value_or("") == "749\n"; }));  // 937 * 80 / 100
  // The follow-up refresh reads the control again; still one command.
  ASSERT_TRUE(pump_until([&] { return call_follows("amixer", [](const Args &a) { return a.size() > 1 && a[1] == "-q"; }); }));
  EXPECT_EQ(amixer_sets(), (std::vector<Args>{{"amixer", "-q", "sset", "Master", "60%", "unmute"}}));
  EXPECT_EQ(p.pending_volume, -1);
}

TEST_F(PopupHandlers, ChooserStoresTheControl) {
  build();
  CtrlPopup &p = g_ctrl.popup;
  ASSERT_TRUE(gtk_widget_get_visible(p.chooser));
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(p.chooser)), "Master");
  EXPECT_TRUE(amixer_sets().empty());
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(p.chooser), "Speaker");
  EXPECT_EQ(g_ctrl.mixer_control, "Speaker");
  EXPECT_EQ(g_ctrl.sound.control, "Speaker");
  std::string conf = read_file(home_.home() + "/.config/ombel/ctrl.conf").value_or("");
  EXPECT_NE(conf.find("[sound]\ncontrol=Speaker\n"), std::string::npos) << conf;
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(p.chooser)), "Speaker");
  gtk_range_set_value(GTK_RANGE(p.sound_slider), 30);
  ASSERT_TRUE(pump_until([&] { return !amixer_sets().empty(); }));
  EXPECT_EQ(amixer_sets()[0], (Args{"amixer", "-q", "sset", "Speaker", "30%", "unmute"}));

  // A single usable control leaves the chooser hidden (refilled for a new card only).
  ASSERT_TRUE(save_file_atomic(fakes_.dir() + "/amixer.one", ""));
  p.chooser_card = -2;
  ctrl_refresh();
  EXPECT_FALSE(gtk_widget_get_visible(p.chooser));
}

TEST_F(PopupHandlers, BluetoothHoldsItsPendingState) {
  fakes_.add("dorsa", {"{\"powered\":false}", "", 0});
  build();
  CtrlPopup &p = g_ctrl.popup;
  g_fake_now = 100 * G_USEC_PER_SEC;
  ctrl_refresh();
  EXPECT_EQ(label_text(p.bt_sub), "Off");
  EXPECT_FALSE(gtk_widget_get_sensitive(p.bt_devices));
  gtk_switch_set_active(GTK_SWITCH(p.bt_switch), TRUE);
  ASSERT_TRUE(pump_until([&] { return !fakes_.calls("ombel-su").empty(); }));
  EXPECT_EQ(argvs("ombel-su")[0], (Args{"ombel-su", "/usr/libexec/ombel-ctrl-helper", "bt", "on"}));
  EXPECT_EQ(label_text(p.bt_sub), "On");
  g_fake_now += 11 * G_USEC_PER_SEC;
  ctrl_refresh();
  EXPECT_EQ(label_text(p.bt_sub), "On");  // held against the reading
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(p.bt_switch)));
  g_fake_now += 1 * G_USEC_PER_SEC;
  ctrl_refresh();
  EXPECT_EQ(label_text(p.bt_sub), "Off");
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(p.bt_switch)));  // quietly: no second helper run
  pump();
  EXPECT_EQ(fakes_.calls("ombel-su").size(), 1u);

  // A reading that agrees ends the hold at once.
  gtk_switch_set_active(GTK_SWITCH(p.bt_switch), TRUE);
  fakes_.add("dorsa", {"{\"powered\":true,\"address\":\"00:1A:7D:DA:71:13\"}", "", 0});
  g_fake_now += 1 * G_USEC_PER_SEC;
  ctrl_refresh();
  EXPECT_EQ(label_text(p.bt_sub), "00:1A:7D:DA:71:13");
  EXPECT_TRUE(gtk_widget_get_sensitive(p.bt_devices));
  EXPECT_EQ(p.bt_pending, -1);
}

TEST_F(PopupHandlers, PulseAudioModeRunsOneCommandPerMove) {
  fakes_.add("pactl", {"Server Name: pulseaudio\nDefault Sink: null\n", "", 0});
  build();
  fakes_.add_script(
      "pactl",
      "case \"$1\" in\n"
      "  info) echo 'Default Sink: null' ;;\n"
      "  list) printf 'Sink #0\\n\\tName: null\\n\\tMute: no\\n\\tVolume: front-left: 1 /  40%% / x\\n' ;;\n"
      "esac\n");
  ctrl_refresh();
  CtrlPopup &p = g_ctrl.popup;
  ASSERT_TRUE(g_ctrl.sound.pulse);
  EXPECT_EQ(label_text(p.sound_value), "40%");
  EXPECT_FALSE(gtk_widget_get_visible(p.chooser));
  auto volume_sets = [&] {
    size_t n = 0;
    for (const auto &a : argvs("pactl")) n += a.size() > 1 && a[1] == "set-sink-volume";
    return n;
  };
  for (int v = 61; v <= 70; ++v) gtk_range_set_value(GTK_RANGE(p.sound_slider), v);  // one drag
  pump();
  // The follow-up refresh.
  ASSERT_TRUE(pump_until([&] { return call_follows("pactl", [](const Args &a) { return a.size() > 1 && a[1] == "set-sink-volume"; }); }));
  EXPECT_EQ(volume_sets(), 1u);
  bool found = false;
  for (const auto &a : argvs("pactl"))
    if (a == Args{"pactl", "set-sink-volume", "@DEFAULT_SINK@", "70%"}) found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(amixer_sets().empty());
}

// A real PulseAudio: the slider moves the sink, a right click mutes it.
TEST_F(PopupHandlers, RealPulseAudioVolumeAndMute) {
  PulseServer pulse(40);
  if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio here: " << pulse.error();
  unlink((fakes_.dir() + "/pactl").c_str());
  g_setenv("PULSE_SERVER", pulse.env().get("PULSE_SERVER")->c_str(), TRUE);
  build();
  CtrlPopup &p = g_ctrl.popup;
  ASSERT_TRUE(g_ctrl.sound.pulse);
  EXPECT_EQ(label_text(p.sound_value), "40%");
  gtk_range_set_value(GTK_RANGE(p.sound_slider), 65);
  EXPECT_TRUE(pump_until([&] {
    return pulse.pactl({"list", "sinks"}).out.find(" 65% ") != std::string::npos;
  }));

  ASSERT_TRUE(pump_until(
      [&] { return window_viewable(display_, gdk_x11_window_get_xid(gtk_widget_get_window(p.window))); }));
  int ox = 0, oy = 0, bx = 0, by = 0;
  gdk_window_get_origin(gtk_widget_get_window(p.window), &ox, &oy);
  gtk_widget_translate_coordinates(p.sound_button, p.window, 18, 18, &bx, &by);
  xdotool(display_, {"mousemove", std::to_string(ox + bx), std::to_string(oy + by), "click", "3"});
  EXPECT_TRUE(pump_until([&] {
    return pulse.pactl({"list", "sinks"}).out.find("Mute: yes") != std::string::npos;
  }));
  EXPECT_TRUE(pump_until([&] { return label_text(p.sound_value) == "Muted"; }));
  EXPECT_TRUE(fakes_.calls("terminal").empty());  // the right click is not a left one
}

TEST_F(PopupHandlers, EscapeHides) {
  build();
  ASSERT_TRUE(gtk_widget_get_visible(g_ctrl.popup.window));
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.keyval = GDK_KEY_Escape;
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(g_ctrl.popup.window)));
  gtk_widget_event(g_ctrl.popup.window, ev);
  gdk_event_free(ev);
  EXPECT_FALSE(gtk_widget_get_visible(g_ctrl.popup.window));
}

}  // namespace
