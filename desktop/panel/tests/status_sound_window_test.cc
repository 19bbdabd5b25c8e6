// The sound indicator against a real PulseAudio: following it through
// pactl, the wheel and the middle click on the status button, and the ALSA
// mixer (the pulse plugin's "Master") when the follower ends.
#include <dirent.h>
#include <signal.h>

#include "files.h"
#include "panel_session.h"
#include "pulse_server.h"

namespace {

using namespace panel_test;
using harness::wait_until;

// One solid colour for each icon, so a screenshot tells which of the four the panel has chosen.
constexpr FixtureIcon LOW{"audio-volume-low-symbolic", 0x10f010}, MEDIUM{"audio-volume-medium-symbolic", 0x1010f0},
    HIGH{"audio-volume-high-symbolic", 0xf0f010}, MUTED{"audio-volume-muted-symbolic", 0xf010f0};

ColorSpot icon_spot(const PanelSession &s, const FixtureIcon &icon) {
  return status_icon_spot(s.shot(), icon.color);
}

// The pid of the panel's child named comm, or 0.
pid_t child_named(pid_t parent, const std::string &comm) {
  // The deleter closes the folder on every return. If opendir fails, the loop body never runs and
  // the result is 0.
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir("/proc"), closedir);
  while (dirent *e = d ? readdir(d.get()) : nullptr) {
    // Entries without a readable stat file give an empty string, which has no ")" and is skipped.
    // This also covers processes that end during the scan.
    std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat").value_or("");
    // The last ")" is searched because a process name may itself contain one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) != comm) continue;
    // In "812 (pactl) S 790" the parent's pid starts 4 characters after the ")": a space, the
    // state letter, another space, then 790.
    if (atoi(stat.c_str() + close + 4) == parent) return atoi(e->d_name);
  }
  return 0;
}

// The null sink's block of "pactl list sinks".
std::string sink_text(const PulseServer &pulse) {
  return pulse.pactl({"list", "sinks"}).out;
}

// Each test has its own PulseAudio server as a member. The panels are locals of the tests, so they
// end while the server is still running.
class StatusSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulse_.ok()) GTEST_SKIP() << "no PulseAudio here: " << pulse_.error();
  }
  // The panel with ALSA's default device on the pulse plugin.
  std::unique_ptr<PanelSession> start(const std::string &lang) {
    auto s = std::make_unique<PanelSession>();
    // With ALSA's default on the pulse plugin, "Master" is the volume of the test server's sink
    // and no sound card is needed.
    s->home().write(".asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    fixture_icon_theme(s->home(), {LOW, MEDIUM, HIGH, MUTED});
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value from the tester's own shell
    // would cancel the chosen language. All of this has to be set before the session starts.
    s->env().merge(pulse_.env()).set("LANG", lang).unset("LC_ALL").unset("LC_MESSAGES");
    return s;
  }
  harness::RunResult amixer(const PanelSession &s, std::vector<std::string> args) const {
    // "-D default" selects the ctl.!default entry from the .asoundrc that start writes.
    args.insert(args.begin(), {"amixer", "-D", "default"});
    return s.tool(args);
  }

  PulseServer pulse_{40};
};

TEST_F(StatusSound, FollowsPulseAudioWheelAndMiddleClick) {
  // pactl translates its output, so the German round checks that the panel reads it in any
  // language.
  for (const char *lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    // The server outlives each round, and the first one leaves it at 70 %, so level and mute are
    // set again.
    ASSERT_TRUE(pulse_.pactl({"set-sink-volume", "null", "40%"}).exited(0));
    ASSERT_TRUE(pulse_.pactl({"set-sink-mute", "null", "0"}).exited(0));
    auto s = start(lang);
    s->start();
    ASSERT_NE(s->wait_bar(), 0u) << s->err();
    ASSERT_TRUE(s->wait_log("ombel-panel: sound: PulseAudio\n")) << s->err();
    ColorSpot icon;
    // The assignment keeps the spot of the successful poll for the clicks below. 40 % lies within
    // the medium range, 34 to 66.
    ASSERT_TRUE(wait_until([&] { return (icon = icon_spot(*s, MEDIUM)).count; }));
    std::string x = std::to_string(icon.x), y = std::to_string(icon.y);

    // One wheel step takes 40 % to 45 %. pactl pads the number to three places, hence the two
    // spaces in the searched text.
    s->xdotool({"mousemove", x, y, "click", "4"});
    EXPECT_TRUE(wait_until([&] { return sink_text(pulse_).find("/  45% /") != std::string::npos; }))
        << sink_text(pulse_) << s->err();
    // The pointer still rests on the button, so a click without a move is enough.
    s->xdotool({"click", "2"});
    EXPECT_TRUE(wait_until([&] { return sink_text(pulse_).find("\tMute: yes\n") != std::string::npos; }));
    EXPECT_TRUE(wait_until([&] { return icon_spot(*s, MUTED).count > 0; }));
    s->xdotool({"click", "2"});
    EXPECT_TRUE(wait_until([&] { return sink_text(pulse_).find("\tMute: no\n") != std::string::npos; }));
    // Muting and unmuting must leave the level as it was.
    EXPECT_NE(sink_text(pulse_).find("/  45% /"), std::string::npos);

    ASSERT_TRUE(pulse_.pactl({"set-sink-volume", "null", "60%"}).exited(0));
    // The log line is the real proof here: 45 % and 60 % both show the medium icon, so the picture
    // alone wouldn't reveal a missed change.
    EXPECT_TRUE(s->wait_log("ombel-panel: sound: PulseAudio 60%\n")) << s->err();
    EXPECT_TRUE(wait_until([&] { return icon_spot(*s, MEDIUM).count > 0; }));
    ASSERT_TRUE(pulse_.pactl({"set-sink-volume", "null", "70%"}).exited(0));
    EXPECT_TRUE(wait_until([&] { return icon_spot(*s, HIGH).count > 0; }));
    if (std::string(lang) == "C") s->shot().save_png(harness::build_dir() + "/tests/panel-sound-high.png");
  }
}

TEST_F(StatusSound, BackToAlsaWhenTheFollowerEnds) {
  auto s = start("C");
  // Written before the start, so the panel finds the setting when it first opens the mixer.
  s->home().write(".config/ombel/ctrl.conf", "[sound]\ncontrol=Nope\n");
  s->start();
  ASSERT_NE(s->wait_bar(), 0u) << s->err();
  // The chosen control is missing: "Master" of the pulse plugin.
  ASSERT_TRUE(s->wait_log("ombel-panel: sound: Master\n")) << s->err();
  ASSERT_TRUE(s->wait_log("ombel-panel: sound: PulseAudio\n")) << s->err();
  pid_t follower = 0;
  // The panel starts its pactl child by itself, so the pid is polled for. Matching the parent
  // keeps other pactl processes out.
  ASSERT_TRUE(wait_until([&] { return (follower = child_named(s->panel()->pid(), "pactl")) != 0; }));
  // Only the follower ends; the PulseAudio server keeps running.
  ASSERT_EQ(kill(follower, SIGTERM), 0);
  ASSERT_TRUE(s->wait_log("ombel-panel: sound: PulseAudio gone, back to ALSA\n")) << s->err();

  // The mixer's own events show the change now, and the wheel goes through it.
  ASSERT_TRUE(amixer(*s, {"sset", "Master", "20%"}).exited(0));
  ColorSpot icon;
  ASSERT_TRUE(wait_until([&] { return (icon = icon_spot(*s, LOW)).count; })) << s->err();
  s->xdotool({"mousemove", std::to_string(icon.x), std::to_string(icon.y), "click", "4"});
  // The wheel adds its 5 points through ALSA now: 20 + 5 = 25.
  EXPECT_TRUE(wait_until([&] { return amixer(*s, {"sget", "Master"}).out.find("[25%]") != std::string::npos; }))
      << amixer(*s, {"sget", "Master"}).out;
  // The server reports the same level, since "Master" is only ALSA's view of the sink.
  EXPECT_NE(sink_text(pulse_).find("/  25% /"), std::string::npos);

  // Followed again at a later poll, with PulseAudio still running.
  EXPECT_TRUE(harness::wait_until(
      [&] { return count_of(s->err(), "ombel-panel: sound: PulseAudio\n") >= 2; }, 20000ms))
      << s->err();
}

// pactl answers that give no usable sink, while a "pulseaudio" runs: not
// followed.
TEST(StatusSoundFakes, UnusablePactlAnswers) {
  // A valid block, shared by the first two cases, so that only the exit status or the sink's name
  // can be the reason for the refusal.
  const std::string sinks =
      "Sink #0\n\tName: null\n\tMute: no\n\tVolume: front-left: 26214 /  40% / -23.88 dB\n";
  struct Case {
    const char *what, *info, *sinks;
    int status;
  } cases[] = {
      {"non-zero exit", "Default Sink: null\n", sinks.c_str(), 1},
      {"auto_null", "Default Sink: auto_null\n", sinks.c_str(), 0},
      {"no volume line", "Default Sink: null\n", "Sink #0\n\tName: null\n\tMute: no\n", 0},
  };
  harness::TempDir bin("panel-pulse");
  // A copy of sleep under this name gives a process called "pulseaudio" without starting a sound
  // server.
  std::string daemon = bin.write("pulseaudio", read_file("/bin/sleep").value_or(""), 0755);
  // Declared after the folder, so it ends before the folder with its program is removed. It runs
  // through all the cases.
  harness::Process pulseaudio({daemon, "600"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PanelSession s;
    // The fake answers by its first argument, with the case's text for "info" and "list", and then
    // exits with the case's status.
    s.fakes().add_script("pactl", std::string("case \"$1\" in\n  info) printf '") + c.info +
                                      "' ;;\n  list) printf '" + c.sinks + "' ;;\nesac\nexit " +
                                      std::to_string(c.status) + "\n");
    s.start();
    ASSERT_NE(s.wait_bar(), 0u) << s.err();
    // A tooltip shown is an event handled after the start-up's sound steps.
    s.xdotool({"mousemove", "940", "15", "sleep", "0.2", "mousemove", "945", "16"});
    ASSERT_TRUE(wait_until([&] { return tooltip_shown(s.dpy()); })) << s.err();
    // Shows that pactl was really asked, so the missing log line below means its answer was
    // refused and not that nobody looked.
    EXPECT_FALSE(s.fakes().calls("pactl").empty());
    EXPECT_EQ(s.err().find("sound: PulseAudio"), std::string::npos) << s.err();
  }
}

TEST_F(StatusSound, TooltipRowOfTheVolume) {
  ASSERT_TRUE(pulse_.pactl({"set-sink-volume", "null", "45%"}).exited(0));
  ASSERT_TRUE(pulse_.pactl({"set-sink-mute", "null", "0"}).exited(0));
  auto s = start("C");
  // Picks Adwaita for this session, so the saved picture has real icons and not the solid test
  // squares.
  s->home().write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Adwaita\n");
  s->env().set("OMBEL_PANEL_TEST_BAT", "80c");
  s->start();
  ASSERT_NE(s->wait_bar(), 0u) << s->err();
  ASSERT_TRUE(s->wait_log("ombel-panel: sound: PulseAudio\n")) << s->err();
  // The pause and the small second move give the button a fresh motion event with the pointer
  // already over it.
  s->xdotool({"mousemove", "940", "15", "sleep", "0.2", "mousemove", "945", "16"});
  ASSERT_TRUE(wait_until([&] { return tooltip_shown(s->dpy()); }));
  // Drawn in full once two looks agree.
  harness::Image img, before;
  // The first pass compares with an empty image, so at least two screenshots are taken before the
  // loop can end.
  wait_until([&] {
    before = img;
    img = s->shot();
    return img.pixels == before.pixels;
  });
  img.save_png(harness::build_dir() + "/tests/panel-sound-tooltip.png");
}

}  // namespace
