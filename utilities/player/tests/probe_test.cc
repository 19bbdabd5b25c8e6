// The engine played headless through player-probe, whose window and playlist
// stand-in prints every call. Fixtures are made with ffmpeg at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"
#include "shellword.h"

using namespace harness;

namespace {

// One instance serves the whole suite, so each clip is encoded only once. Tests also put their
// screenshots and raw sound dumps in this directory through path(), so a new output name must
// differ from every fixture's and every other test's.
struct Fixtures {
  TempDir dir{"player"};
  bool ok = false;
  std::string error;
  std::string path(const std::string &name) const { return dir.path() + "/" + name; }
};

// Null until SetUpTestSuite has found ffmpeg and null again after the suite; SetUp takes null as
// the reason to skip.
Fixtures *fx;

// With "-v error" ffmpeg's stderr holds little but the reason for a failure, which is copied to
// *error for the test message. On success *error is left as it was.
bool ffmpeg(const std::vector<std::string> &args, std::string *error) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.timeout = 60000ms;
  RunResult r = run_program(argv, o);
  if (!r.exited(0)) *error = r.err;
  return r.exited(0);
}

// The && chain stops at the first encode that fails, so f->error keeps that encode's message and
// the clips after it are not made.
void make_fixtures(Fixtures *f) {
  auto p = [&](const char *n) { return f->path(n); };
  // Ends in "duration=" so that each use appends its own length in seconds, as in sine48 + "0.5"
  // for half a second.
  const std::string sine48 = "sine=frequency=440:sample_rate=48000:duration=";
  f->ok =
      // 3 s of red, blue, then green at 25 fps with a 48 kHz sine
      ffmpeg({"-f",
              "lavfi",
              "-i",
              "color=red:s=320x240:r=25:d=1",
              "-f",
              "lavfi",
              "-i",
              "color=blue:s=320x240:r=25:d=1",
              "-f",
              "lavfi",
              "-i",
              "color=green:s=320x240:r=25:d=1",
              "-f",
              "lavfi",
              "-i",
              sine48 + "3",
              "-filter_complex",
              "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]",
              "-map",
              "[v]",
              "-map",
              "3:a",
              "-c:v",
              "libx264",
              "-pix_fmt",
              "yuv420p",
              "-c:a",
              "aac",
              p("colors.mp4")},
             &f->error) &&
      ffmpeg({"-f", "lavfi", "-i", "color=blue:s=160x120:r=25:d=1", "-f", "lavfi", "-i", sine48 + "1", "-c:v",
              "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", p("blue.mp4")},
             &f->error) &&
      ffmpeg({"-f",
              "lavfi",
              "-i",
              "aevalsrc=0.5*sin(2*PI*330*t):s=44100:d=1",
              "-f",
              "lavfi",
              "-i",
              "color=yellow:s=64x48:d=1",
              "-map",
              "0:a",
              "-map",
              "1:v",
              "-frames:v",
              "1",
              "-c:a",
              "libmp3lame",
              "-c:v",
              "png",
              "-disposition:v",
              "attached_pic",
              "-id3v2_version",
              "3",
              "-metadata",
              "title=Tone",
              "-metadata",
              "artist=Probe",
              "-metadata",
              "album=Fixtures",
              p("tone.mp3")},
             &f->error) &&
      ffmpeg(
          {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "libx264", "-f", "h264", p("raw.h264")},
          &f->error) &&
      ffmpeg({"-f", "lavfi", "-i", sine48 + "0.5", "-c:a", "pcm_s16le", p("plain.wav")}, &f->error);
}

class PlayerProbe : public ::testing::Test {
 protected:
  // gtest runs this once, before the first test of the suite. A failed encode is only recorded
  // here; SetUp turns it into a failure of each test.
  static void SetUpTestSuite() {
    if (find_program("ffmpeg").empty()) return;
    fx = new Fixtures;
    make_fixtures(fx);
  }
  // Without ffmpeg fx is still null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  // A missing ffmpeg skips the tests, while an ffmpeg that is there but cannot make the clips
  // fails them, for instance when it was built without one of the encoders.
  void SetUp() override {
    if (!fx) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_TRUE(fx->ok) << fx->error;
  }

  // The sound device travels in the environment and everything else in the argument list, so a
  // test can vary one and keep the other. The child inherits the rest of the environment.
  static RunResult probe(const std::string &device, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {bin_path("player-probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = Env::inherit().set("OMBEL_PLAYER_DEVICE", device);
    o.timeout = 60000ms;
    return run_program(argv, o);
  }
  // A sink that takes the samples in real time (48 kHz stereo S16).
  static std::string paced_device() { return "file:'|" + build_dir() + "/tests/player-paced-sink',raw"; }
  // ALSA's file plugin writes what it is given to the path; "raw" leaves out any header, so the
  // dump can be compared byte for byte with ffmpeg's s16le output.
  static std::string file_device(const std::string &path) { return "file:'" + path + "',raw"; }
};

// The values of every "pos" line, in order.
std::vector<double> positions(const std::string &out) {
  // The prefix test looks at the start of the line only, and substr(4) skips "pos " itself: "pos
  // 1.500" gives 1.5. A "pos" line without a number after it makes std::stod throw.
  std::vector<double> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("pos ", 0) == 0) v.push_back(std::stod(line.substr(4)));
  return v;
}

// Frame counts from one clock line of the player's stderr; the clock value itself is matched but
// not kept.
struct ClockLine {
  int shown, dropped;
};
// The iterators refer to both the regex and err, so the two must outlive the loop. The
// default-constructed e is the end marker, and text without clock lines gives an empty vector.
std::vector<ClockLine> clock_lines(const std::string &err) {
  std::vector<ClockLine> v;
  std::regex re(R"(ombel-player: clock [0-9.]+ shown (\d+) dropped (\d+))");
  for (std::sregex_iterator i(err.begin(), err.end(), re), e; i != e; ++i)
    v.push_back({std::stoi((*i)[1]), std::stoi((*i)[2])});
  return v;
}

// An image that did not load gives 0xdeadbeef, which mostly() rejects for all three channels: its
// low bytes are 0xad, 0xbe and 0xef, so whichever one is asked for, another is far above 60.
uint32_t centre_pixel(const std::string &png) {
  Image img = load_png(png);
  if (img.empty()) return 0xdeadbeef;
  return img.pixel(img.width / 2, img.height / 2);
}

// Whether a colour is mostly the one channel (0xRRGGBB masks).
bool mostly(uint32_t rgb, int channel_shift) {
  // The shift picks the channel: 16 for red, 8 for green, 0 for blue.
  int c = (rgb >> channel_shift) & 0xff;
  int others = 0;
  for (int s : {0, 8, 16})
    if (s != channel_shift) others = std::max(others, (int)((rgb >> s) & 0xff));
  // The limits are loose because the colours pass through YUV and lossy coding. The lower one must
  // stay under 128, since ffmpeg's "green" is 0x008000 and not full green.
  return c > 100 && others < 60;
}

// Reads little-endian 16-bit samples of all channels together; an odd last byte is ignored and
// empty input gives 0.
int peak(const std::string &s16) {
  int p = 0;
  for (size_t i = 0; i + 1 < s16.size(); i += 2) {
    // The casts to uint8_t stop a low byte above 0x7f from sign-extending over the high one. The
    // bytes 0x00 0xff make 0xff00, which is -256 as int16_t, so the peak is 256. Keeping v as an
    // int lets abs(-32768) fit.
    int v = (int16_t)((uint8_t)s16[i] | (uint8_t)s16[i + 1] << 8);
    p = std::max(p, std::abs(v));
  }
  return p;
}

// The clip lasts 3 s and the shot is taken at 4, so it shows what stays on screen after the end.
// The last second of the clip is green, hence shift 8.
TEST_F(PlayerProbe, PlaysToTheEndAndKeepsTheLastFrame) {
  std::string shot = fx->path("end.png");
  RunResult r = probe("null", {"--at", "4:shot=" + shot, "--quit-after", "4.2", fx->path("colors.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: " + fx->path("colors.mp4") + " video=0 audio=1 pcm=yes dur=3.0 dar=1.333"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("cb: seek_range 3.000 1 3.000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("paused 1 ended 1 current 0"), std::string::npos) << r.out;
  EXPECT_TRUE(mostly(centre_pixel(shot), 8)) << std::hex << centre_pixel(shot);
}

// Uses the real-time sink because the position is derived from what the device has taken; with a
// sink that swallows samples at once it would say nothing about pace.
TEST_F(PlayerProbe, PacedClockFollowsTheSound) {
  RunResult r = probe(paced_device(), {"--at", "2:pos", "--quit-after", "3.6", fx->path("colors.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::vector<double> pos = positions(r.out);
  ASSERT_EQ(pos.size(), 1u) << r.out;
  // Two seconds in, by the sound: on a loaded machine the probe's timer can
  // fire late, so only a clock that stood still or ran ahead fails here.
  EXPECT_GT(pos[0], 1.0);
  EXPECT_LT(pos[0], 3.0);
  std::vector<ClockLine> lines = clock_lines(r.err);
  // At least two lines are needed because the sum below leaves out the first, which covers the
  // start of decoding.
  ASSERT_GE(lines.size(), 2u) << r.err;
  // Frames go on being shown after the decoder's start; how many keep pace on
  // an idle machine is the playback benchmark's figure, not this test's.
  int shown = 0;
  for (size_t i = 1; i < lines.size(); i++) shown += lines[i].shown;
  EXPECT_GT(shown, 0) << r.err;
}

// The target 1.5 lies in the blue second of the clip, from 1 to 2, so the shot must be blue
// although playback was paused in the red one.
TEST_F(PlayerProbe, SeekWhilePausedShowsTheTargetAndHoldsTheClock) {
  std::string shot = fx->path("blue.png");
  RunResult r = probe(paced_device(), {"--at", "0.5:pause", "--at", "0.6:seek=1.5", "--at", "1.4:shot=" + shot,
                                       "--at", "1.4:pos", "--at", "2.4:pos", "--quit-after", "2.5",
                                       fx->path("colors.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: seek 1.50 -> "), std::string::npos) << r.err;
  EXPECT_TRUE(mostly(centre_pixel(shot), 0)) << std::hex << centre_pixel(shot);
  std::vector<double> pos = positions(r.out);
  ASSERT_EQ(pos.size(), 2u) << r.out;
  // The two readings are taken one second apart. A clock that ran on after the seek would be near
  // 2.5 at the second reading, far outside the 0.05 allowed.
  for (double p : pos) EXPECT_NEAR(p, 1.5, 0.05);
  EXPECT_NE(r.out.find("paused 1 ended 0"), std::string::npos) << r.out;
}

// With "nodev" no samples are there to set the clock, so the position has to follow elapsed time:
// about 2.0 at two seconds, with 0.3 left for start-up and late timers.
TEST_F(PlayerProbe, WithoutSoundDeviceVideoPlaysOnItsOwnClock) {
  RunResult r = probe("nodev", {"--at", "2:pos", "--quit-after", "2.2", fx->path("colors.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: no sound device, playing without sound\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pcm=no"), std::string::npos) << r.err;
  std::vector<double> pos = positions(r.out);
  ASSERT_EQ(pos.size(), 1u) << r.out;
  EXPECT_NEAR(pos[0], 2.0, 0.3);
}

// A video can fall back to its own clock, but a file with sound alone has nothing left to play, so
// the same device setting is an error here and the exit status is 1.
TEST_F(PlayerProbe, SoundOnlyFileNeedsASoundDevice) {
  RunResult r = probe("nodev", {fx->path("tone.mp3")});
  EXPECT_TRUE(r.exited(1)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: " + fx->path("tone.mp3") + ": No sound device available.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("cb: update_empty_state error"), std::string::npos) << r.out;
  // No tags line may appear, since the file counts as not opened.
  EXPECT_EQ(r.out.find("tags "), std::string::npos) << r.out;
}

TEST_F(PlayerProbe, UnreadableFileIsReported) {
  std::string bad = fx->dir.write("bad.mp4", "not a media file");
  RunResult r = probe("null", {bad});
  EXPECT_TRUE(r.exited(1)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: " + bad + ": This file cannot be opened.\n"), std::string::npos) << r.err;
}

// The attached picture is a video stream to FFmpeg, yet it must be shown as a cover and not
// played: the open line says video=-1 while the cover keeps its 64x48 size.
TEST_F(PlayerProbe, CoverAndTagsOfASoundFile) {
  RunResult r = probe("null", {fx->path("tone.mp3")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("video=-1 audio="), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("cover 64x48\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tags title=Tone artist=Probe album=Fixtures\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cb: set_video_mode 1"), std::string::npos) << r.out;
}

// A stream the file lacks is -1 in the open line, not FFmpeg's error code.
TEST_F(PlayerProbe, MissingStreamsAreMinusOne) {
  // The explicit std::pair in the first element fixes the type of the list, which lets the second
  // be written as plain braces.
  for (auto [file, streams] :
       {std::pair{"raw.h264", " video=0 audio=-1 "}, {"plain.wav", " video=-1 audio=0 "}}) {
    RunResult r = probe("null", {fx->path(file)});
    ASSERT_TRUE(r.exited(0)) << r.err;
    EXPECT_NE(r.err.find("ombel-player: " + fx->path(file) + streams), std::string::npos) << r.err;
  }
}

// The reference is the same clip decoded by ffmpeg to 48 kHz stereo S16. At full volume the
// player's dump must equal its beginning; at half volume only the peaks are compared.
TEST_F(PlayerProbe, SoundReachesTheDeviceUnchangedOrScaledByVolumeCubed) {
  RunOptions o;
  o.timeout = 60000ms;
  RunResult ref = run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", fx->path("colors.mp4"), "-f", "s16le",
                               "-ac", "2", "-ar", "48000", "-"},
                              o);
  ASSERT_TRUE(ref.exited(0)) << ref.err;
  std::string full = fx->path("full.raw"), half = fx->path("half.raw");
  ASSERT_TRUE(probe(file_device(full), {fx->path("colors.mp4")}).exited(0));
  ASSERT_TRUE(probe(file_device(half), {"--volume", "0.5", fx->path("colors.mp4")}).exited(0));
  std::string a = file_text(full), b = file_text(half);
  // The unpaced sink reports no delay, so the item ends with up to the
  // 150 ms of the device's buffer not yet handed on to the file.
  ASSERT_GE(a.size() + 28800, ref.out.size());
  // The dump may fall short of the reference but must not be longer. The shortfall allowed above
  // is 0.150 s * 48000 frames * 4 bytes = 28800 bytes.
  ASSERT_LE(a.size(), ref.out.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both sound buffers into the log.
  EXPECT_TRUE(a == ref.out.substr(0, a.size()));
  int p = peak(a);
  // Guards the next check, which silence would pass as 0 == 0.
  ASSERT_GT(p, 1000);
  // 0.5 cubed is 0.125, and the cast cuts the fraction off: a peak of 4001 becomes 500.125 and
  // then 500.
  EXPECT_EQ(peak(b), (int)(p * 0.125));
}

// The clip lasts 1 s and the run 1.5 s, so the end is passed once at least. The loop shows up as a
// seek to 0.00 within the same entry.
TEST_F(PlayerProbe, LoopFileSeeksBackAndNeverEnds) {
  RunResult r = probe("null", {"--loop", "file", "--quit-after", "1.5", fx->path("blue.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-player: seek 0.00 -> "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ended 0 current 0"), std::string::npos) << r.out;
}

TEST_F(PlayerProbe, LoopListOpensTheFirstAgain) {
  RunResult r = probe("null", {"--loop", "list", "--quit-after", "2", fx->path("blue.mp4"), fx->path("tone.mp3")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string first = "ombel-player: " + fx->path("blue.mp4") + " video=";
  size_t one = r.err.find(first);
  size_t two = r.err.find("ombel-player: " + fx->path("tone.mp3") + " video=");
  ASSERT_NE(one, std::string::npos) << r.err;
  ASSERT_NE(two, std::string::npos) << r.err;
  // The search starts at the second file's open line, so the first open of blue.mp4 cannot satisfy
  // it; only a later one can.
  EXPECT_NE(r.err.find(first, two), std::string::npos) << r.err;
}

// Entries are counted from 0, so "current 1" is the second and last file. Both flags set means
// that playback stopped there and did not wrap.
TEST_F(PlayerProbe, LoopOffStopsAfterTheLastEntry) {
  RunResult r = probe("null", {fx->path("tone.mp3"), fx->path("blue.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.out.find("paused 1 ended 1 current 1"), std::string::npos) << r.out;
}

// A bare H.264 stream carries no duration, so it is reported as 0.0. Used as an upper limit that 0
// would send every seek to the start; here only the lower limit is exercised, with -5 becoming
// 0.00.
TEST_F(PlayerProbe, StreamWithoutDurationClampsSeeksBelowZeroOnly) {
  RunResult r = probe("null", {"--at", "0.3:seek=-5", "--quit-after", "0.8", fx->path("raw.h264")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("dur=0.0"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("cb: seek_range 1.000 0 0.000"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ombel-player: seek 0.00 -> "), std::string::npos) << r.err;
}

// The source is 160x120 and the target 100x50, a different shape, so the size can only come from
// the target and not from the video.
TEST_F(PlayerProbe, ShotIsScaledToTheTargetSize) {
  std::string shot = fx->path("target.png");
  RunResult r = probe("null", {"--target", "100x50", "--at", "0.5:shot=" + shot, "--quit-after", "0.6",
                               fx->path("blue.mp4")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  Image img = load_png(shot);
  EXPECT_EQ(img.width, 100);
  EXPECT_EQ(img.height, 50);
}

}  // namespace
