// The sound rules: pactl's output as the real tool prints it, the ALSA
// volume formula, the volume steps and the sound icon and tooltip row.
#include <gtest/gtest.h>

#include "status_logic.h"

namespace {

// "Default Sample Specification" and "Default Source" begin much like "Default Sink", so a loose
// prefix match would pick the wrong line.
constexpr const char *INFO =
    "Server String: unix:/tmp/pulse/native\n"
    "Library Protocol Version: 35\n"
    "Server Name: pulseaudio\n"
    "Server Version: 16.1\n"
    "Default Sample Specification: s16le 2ch 44100Hz\n"
    "Default Sink: null\n"
    "Default Source: null.monitor\n"
    "Cookie: 520b:ca04\n";

// Two sinks; the default one is the second.
constexpr const char *SINKS =
    "Sink #0\n"
    "\tState: IDLE\n"
    "\tName: other\n"
    "\tMute: yes\n"
    "\tVolume: front-left: 65536 / 100% / 0.00 dB,   front-right: 65536 / 100% / 0.00 dB\n"
    "Sink #1\n"
    "\tState: IDLE\n"
    "\tName: null\n"
    "\tDescription: Null Output\n"
    "\tMute: no\n"
    "\tVolume: front-left: 26214 /  40% / -23.88 dB,   front-right: 26214 /  40% / -23.88 dB\n"
    "\t        balance 0.00\n"
    "\tBase Volume: 65536 / 100% / 0.00 dB\n"
    "\tProperties:\n"
    "\t\tdevice.description = \"Null Output\"\n";

TEST(PactlParse, DefaultSinkAndItsVolume) {
  EXPECT_EQ(pactl_info_sink(INFO), "null");
  // auto_null is the dummy sink PulseAudio loads when it has no other, so it counts as no sink.
  EXPECT_EQ(pactl_info_sink("Server Name: pulseaudio\nDefault Sink: auto_null\n"), "");
  EXPECT_EQ(pactl_info_sink("Server Name: pulseaudio\n"), "");
  // The name is cut at 255 characters, here from 300.
  EXPECT_EQ(pactl_info_sink("Default Sink: " + std::string(300, 's')).size(), 255u);

  std::optional<SoundLevel> s = pactl_sinks_read(SINKS, "null");
  ASSERT_TRUE(s);
  // The first channel of the sink's own block gives the value. The sink before it is at 100 %, and
  // so is the "Base Volume" line after it, so a match in the wrong place would show.
  EXPECT_EQ(s->volume, 40);
  EXPECT_FALSE(s->muted);
  s = pactl_sinks_read(SINKS, "other");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->volume, 100);
  EXPECT_TRUE(s->muted);
  // No volume line, or no such sink: not read.
  EXPECT_FALSE(pactl_sinks_read("Sink #0\n\tName: null\n\tMute: no\n", "null"));
  EXPECT_FALSE(pactl_sinks_read(SINKS, "gone"));
}

TEST(PactlParse, SubscribeLinesAndVolumeCommand) {
  // Server events count as well, since a change of the default sink is announced there.
  // "sink-input" starts with "sink" but concerns a single stream, so the whole word has to match.
  EXPECT_TRUE(pactl_event_line("Event 'change' on sink #0"));
  EXPECT_TRUE(pactl_event_line("Event 'change' on server #0"));
  EXPECT_FALSE(pactl_event_line("Event 'new' on client #5"));
  EXPECT_FALSE(pactl_event_line("Event 'change' on sink-input #3"));
  // The flag means sound on, the reverse of pactl's mute argument: true gives 0. Two commands need
  // a shell, hence the sh -c.
  EXPECT_EQ(pactl_volume_command(45, true),
            "sh -c 'pactl set-sink-mute @DEFAULT_SINK@ 0; pactl set-sink-volume @DEFAULT_SINK@ 45%'");
  // 140 is cut to 100, so the command can't ask for amplification.
  EXPECT_EQ(pactl_volume_command(140, false),
            "sh -c 'pactl set-sink-mute @DEFAULT_SINK@ 1; pactl set-sink-volume @DEFAULT_SINK@ 100%'");
}

TEST(SoundVolume, AlsaFormulaBothWays) {
  // The percentage is the position within the range: 26 of 65 is 40, and 5 in -10..10 is 15 of 20,
  // so 75. An empty range gives 0 instead of a division by zero.
  EXPECT_EQ(alsa_percent(26, 0, 65), 40);
  EXPECT_EQ(alsa_percent(-10, -10, 10), 0);
  EXPECT_EQ(alsa_percent(5, -10, 10), 75);
  EXPECT_EQ(alsa_percent(3, 5, 5), 0);  // max <= min
  // 40 % of 65536 is 26214.4, stored as 26214.
  EXPECT_EQ(alsa_raw(40, 0, 65536), 26214);
  EXPECT_EQ(alsa_raw(100, 0, 31), 31);
  // A percentage below 0 becomes 0, which is the minimum, 7, and not a raw 0.
  EXPECT_EQ(alsa_raw(-5, 7, 31), 7);
  // Both ways need rounding to nearest: 1 % is 655.36, stored as 655, which is 0.9995 % on the way
  // back and would drop to 0 if cut off.
  for (int v : {0, 1, 33, 50, 99, 100}) EXPECT_EQ(alsa_percent(alsa_raw(v, 0, 65536), 0, 65536), v);
}

// One step is 5 points, held within 0..100: 98 + 5 ends at 100 and 3 - 5 at 0. Each step here
// leaves the sound on, so the wheel also unmutes.
TEST(SoundVolume, StepsAndMute) {
  struct Case {
    const char *what;
    SoundLevel now;
    int steps;
    int volume;
  } steps[] = {
      {"up at 98 %", {true, 98, false}, 1, 100},
      {"down at 3 %", {true, 3, false}, -1, 0},
      {"up at 40 %", {true, 40, false}, 1, 45},
      {"up while muted", {true, 40, true}, 1, 45},
  };
  for (const Case &c : steps) {
    VolumeSet v = volume_step(c.now, c.steps);
    EXPECT_EQ(v.volume, c.volume) << c.what;
    EXPECT_TRUE(v.on) << c.what;
  }
  // A middle click on a muted output at 40 % unmutes at 40 %; on an
  // unmuted one it mutes and keeps 40 %.
  VolumeSet unmute = mute_toggle({true, 40, true});
  EXPECT_EQ(unmute.volume, 40);
  EXPECT_TRUE(unmute.on);
  VolumeSet mute = mute_toggle({true, 40, false});
  EXPECT_EQ(mute.volume, 40);
  EXPECT_FALSE(mute.on);
}

// Muted wins over the level, while an unmuted 0 % still shows the low icon. The other rows sit on
// both sides of the limits, 33/34 and 66/67.
TEST(SoundVolume, IconAndTooltipRow) {
  struct Case {
    SoundLevel s;
    const char *icon, *title;
  } cases[] = {
      {{true, 50, true}, "audio-volume-muted-symbolic", "Sound muted"},
      {{true, 0, false}, "audio-volume-low-symbolic", "Volume 0%"},
      {{true, 33, false}, "audio-volume-low-symbolic", "Volume 33%"},
      {{true, 34, false}, "audio-volume-medium-symbolic", "Volume 34%"},
      {{true, 66, false}, "audio-volume-medium-symbolic", "Volume 66%"},
      {{true, 67, false}, "audio-volume-high-symbolic", "Volume 67%"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(sound_icon(c.s), c.icon) << c.s.volume;
    EXPECT_EQ(sound_tip(c.s).title, c.title);
    EXPECT_EQ(sound_tip(c.s).subtitle, "");
  }
}

}  // namespace
