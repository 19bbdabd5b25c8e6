// ombel-player under Xvfb with Openbox and an unpaced sound sink: what it
// opens, its titles, sizes, keys, saved state and what its windows show.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>

#include <glib.h>
#include <glib/gstdio.h>

#include "harness.h"
#include "shellword.h"

using namespace harness;

namespace {

// Reports success only; callers wrap it in ASSERT_TRUE.
bool ffmpeg(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.timeout = 60000ms;
  return run_program(argv, o).exited(0);
}

// Without a title no tag is written, and the window then shows the file name, which several tests
// wait for.
bool make_ogg(const std::string &path, double seconds, const std::string &title = "") {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                                "-c:a", "libvorbis"};
  if (!title.empty()) a.insert(a.end(), {"-metadata", "title=" + title});
  a.push_back(path);
  // Creates missing parent folders, so a path such as sub/song.ogg can be passed directly.
  // g_autofree releases the name on return.
  g_autofree char *dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0755);
  return ffmpeg(a);
}

// Carries a sound track of the same length as the picture, so that it opens with both streams. The
// folder must already exist.
bool make_video(const std::string &path, const std::string &size, const char *color = "blue", int seconds = 2) {
  std::string d = std::to_string(seconds);
  return ffmpeg({"-f", "lavfi", "-i", std::string("color=") + color + ":s=" + size + ":r=25:d=" + d, "-f", "lavfi", "-i",
                 "sine=sample_rate=48000:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                 "-shortest", path});
}

class PlayerWindow : public ::testing::Test {
 protected:
  // The home, display and bus members are built before the constructor body runs, so their
  // environments can be merged into env_ here. Later set() calls are meant to win over what was
  // inherited.
  PlayerWindow() : x_(XDisplay::Options{1920, 1080, 24, true, 1}) {
    env_ = Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env());
    // A fixed theme keeps the frame sizes and light backgrounds that the tests measure independent
    // of the machine.
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").set("OMBEL_PLAYER_DEBUG", "1");
    env_.set("OMBEL_PLAYER_DEVICE", "null").set("GIO_USE_VFS", "local").set("GVFS_DISABLE_FUSE", "1");
  }
  void SetUp() override {
    if (find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg missing";
  }
  // The environment is copied into the options at this call, so a test that changes env_ or writes
  // a configuration file has to do it before start().
  std::unique_ptr<Process> start(std::vector<std::string> args) {
    args.insert(args.begin(), bin_path("ombel-player"));
    RunOptions o;
    o.env = env_;
    return std::make_unique<Process>(args, o);
  }
  // Returns xprop's whole output, with the property's name in it, so callers search the text and
  // do not compare it.
  std::string prop(unsigned long win, const char *name) {
    RunOptions o;
    o.env = env_;
    return run_program({"xprop", "-id", std::to_string(win), name}, o).out;
  }
  // The client window's size as xwininfo reads it, less GTK's own frame.
  std::pair<int, int> size_of(unsigned long win) {
    RunOptions o;
    o.env = env_;
    std::string out = run_program({"xwininfo", "-id", std::to_string(win)}, o).out;
    // Gives -1 when the label is missing, which no size check in these tests accepts.
    auto field = [&](const char *key) {
      size_t p = out.find(key);
      return p == std::string::npos ? -1 : std::stoi(out.substr(p + strlen(key)));
    };
    // These stay 0 when the window lacks the property, as the output then has no "= " to parse,
    // and the plain size is returned.
    int l = 0, r = 0, t = 0, b = 0;
    std::string ext = prop(win, "_GTK_FRAME_EXTENTS");
    size_t eq = ext.find("= ");
    // GTK gives the extents as left, right, top, bottom. A width of 1492 with left and right at 26
    // each comes to 1440.
    if (eq != std::string::npos) sscanf(ext.c_str() + eq + 2, "%d, %d, %d, %d", &l, &r, &t, &b);
    return {field("Width: ") - l - r, field("Height: ") - t - b};
  }
  // The key goes to whichever window has the focus, so that is set first. A failed ASSERT here
  // leaves only this helper; the test records the failure and goes on.
  void key(unsigned long win, const std::string &k) {
    ASSERT_TRUE(focus_window(x_, win));
    xdotool(x_, {"key", k});
  }
  std::string shot_path(const std::string &name) { return work_.path() + "/" + name + ".png"; }
  Image save_shot(const std::string &name, unsigned long win = 0) {
    Image img = screenshot(x_, win);
    img.save_png(shot_path(name));
    return img;
  }
  // Waits until the window shows light pixels (its widgets are drawn), then saves it.
  Image shot_when_drawn(const std::string &name, unsigned long win) {
    // Light means a blue byte above 0xc0, in more than a quarter of the pixels: a 400x300 window
    // needs over 30000 of them. An empty image never passes. The result of the wait is ignored, so
    // after a timeout the last picture is returned.
    Image img;
    wait_until([&] {
      img = save_shot(name, win);
      return std::count_if(img.pixels.begin(), img.pixels.end(), [](uint32_t p) { return (p & 0xff) > 0xc0; }) >
             (long)img.pixels.size() / 4;
    });
    return img;
  }
  std::string conf_dir() { return home_.config() + "/ombel"; }

  TempHome home_;
  TempDir work_{"player-window"};
  XDisplay x_;
  SessionBus bus_;
  Env env_;
};

bool is_blue(uint32_t rgb) { return (rgb & 0xff) > 150 && ((rgb >> 8) & 0xff) < 60 && ((rgb >> 16) & 0xff) < 60; }

// Plain text order would put a10 before a2; the expected order compares the digits as numbers. The
// playlist and the text file in the folder must be left out.
TEST_F(PlayerWindow, FolderPlaysMediaInNameOrderAndTitlesByTag) {
  std::string dir = work_.path() + "/dir";
  ASSERT_TRUE(make_ogg(dir + "/a2.ogg", 0.5, "Second"));
  ASSERT_TRUE(make_ogg(dir + "/a10.ogg", 0.5));
  work_.write("dir/b.m3u", "a2.ogg\n");
  work_.write("dir/notes.txt", "text");
  auto p = start({dir});
  // Waits for the last media file, by which time the line for the one before it is in the log too.
  ASSERT_TRUE(wait_until([&] { return p->err().find("/a10.ogg video=") != std::string::npos; }, 20000ms)) << p->err();
  std::string err = p->err();
  size_t first = err.find(dir + "/a2.ogg video=");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_LT(first, err.find(dir + "/a10.ogg video="));
  EXPECT_EQ(err.find("b.m3u video="), std::string::npos);
  EXPECT_EQ(err.find("notes.txt"), std::string::npos) << err;

  // With loop "file" the first entry keeps playing: its title is the tag.
  home_.write(".config/ombel/player.conf", "[player]\nloop=file\n");
  auto q = start({dir});
  unsigned long win = wait_for_window(x_, "Second - Media Player");
  EXPECT_NE(win, 0u) << q->err();
  save_shot("music-view");
}

// Each line tests another way to name a file: Latin-1 bytes, a percent-encoded file URL and a
// backslash path. The web address and the nested playlist are to be passed over.
TEST_F(PlayerWindow, PlaylistFileEntriesInOrder) {
  std::string d = work_.path();
  ASSERT_TRUE(make_ogg(d + "/café.ogg", 0.3));
  ASSERT_TRUE(make_ogg(d + "/a b.ogg", 0.3));
  ASSERT_TRUE(make_ogg(d + "/sub/song.ogg", 0.3));
  // The list opens with a UTF-8 byte order mark, yet \xe9 is the Latin-1 é and not valid UTF-8. It
  // still has to find the file whose name on disk is UTF-8.
  std::string list = work_.write("list.m3u", "\xEF\xBB\xBF#EXTM3U\ncaf\xe9.ogg\nfile://" + d +
                                                 "/a%20b.ogg\nhttp://x/y.mp3\nother.m3u\nsub\\song.ogg\n");
  auto p = start({list});
  ASSERT_TRUE(wait_until([&] { return p->err().find("song.ogg video=") != std::string::npos; }, 20000ms)) << p->err();
  std::string err = p->err();
  size_t a = err.find(d + "/café.ogg video="), b = err.find(d + "/a b.ogg video="),
         c = err.find(d + "/sub/song.ogg video=");
  ASSERT_NE(a, std::string::npos) << err;
  ASSERT_NE(b, std::string::npos) << err;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(err.find("y.mp3"), std::string::npos);
}

TEST_F(PlayerWindow, QuitSavesStateAndAudioStartRestoresIt) {
  std::string one = work_.path() + "/one.ogg", two = work_.path() + "/two.ogg";
  ASSERT_TRUE(make_ogg(one, 0.5));
  ASSERT_TRUE(make_ogg(two, 0.5));
  // Looping one file keeps the half-second clip current for as long as the test needs it.
  home_.write(".config/ombel/player.conf", "[player]\nloop=file\n");
  {
    auto p = start({two, one});
    unsigned long win = wait_for_window(x_, "two.ogg - Media Player");
    ASSERT_NE(win, 0u) << p->err();
    home_.write(".config/ombel/player.conf", "");  // what the program writes, not what it read
    key(win, "q");
    RunResult r = p->wait(10000ms);
    EXPECT_TRUE(r.exited(0)) << r.err;
  }
  std::string conf = file_text(conf_dir() + "/player.conf");
  EXPECT_NE(conf.find("[player]"), std::string::npos) << conf;
  EXPECT_NE(conf.find("volume="), std::string::npos) << conf;
  EXPECT_NE(conf.find("loop=file"), std::string::npos) << conf;
  EXPECT_NE(conf.find("current=" + two), std::string::npos) << conf;
  // The saved list keeps the order of the command line, two before one, and is not sorted.
  EXPECT_EQ(file_text(conf_dir() + "/player.m3u"), "#EXTM3U\n" + two + "\n" + one + "\n");

  // No file is named, so the title can only come from the saved list and its current entry.
  auto p = start({"--audio"});
  unsigned long win = wait_for_window(x_, "two.ogg - Media Player");
  ASSERT_NE(win, 0u) << p->err();
  ASSERT_TRUE(wait_until([&] { return p->err().find("view music=1 pane=1") != std::string::npos; })) << p->err();
  // An open line would contain " video=", so its absence shows that the entry was restored without
  // being opened.
  EXPECT_EQ(p->err().find(" video="), std::string::npos) << p->err();
  EXPECT_FALSE(shot_when_drawn("music-pane", win).empty());
}

TEST_F(PlayerWindow, WindowFitsTheVideoAndShowsItsFrames) {
  std::string big = work_.path() + "/big.mp4", small = work_.path() + "/small.mp4";
  ASSERT_TRUE(make_video(big, "1920x1080"));
  ASSERT_TRUE(make_video(small, "320x240"));
  home_.write(".config/ombel/player.conf", "[player]\nloop=file\n");
  {
    auto p = start({big});
    unsigned long win = wait_for_window(x_, "big.mp4 - Media Player");
    ASSERT_NE(win, 0u) << p->err();
    // Declared outside the lambda so that the failure message can print the last size measured.
    std::pair<int, int> s;
    // GTK draws a few pixels of frame around its client-side decorations.
    ASSERT_TRUE(wait_until([&] { return (s = size_of(win)).first >= 1440 && s.first <= 1450; }))
        << s.first << "x" << s.second;
    // 810 for the picture, then the control bar and the header bar.
    EXPECT_GT(s.second, 810 + 40);
    // Together with the line above this leaves between 40 and 120 pixels for the two bars, enough
    // room for theme and font differences.
    EXPECT_LT(s.second, 810 + 120);
    Image img;
    // The window appears before its first frame is drawn, so the centre pixel is polled and not
    // read once.
    ASSERT_TRUE(wait_until([&] {
      img = save_shot("video-view", win);
      return !img.empty() && is_blue(img.pixel(img.width / 2, img.height / 2));
    })) << std::hex << (img.empty() ? 0 : img.pixel(img.width / 2, img.height / 2));
  }
  auto p = start({small});
  unsigned long win = wait_for_window(x_, "small.mp4 - Media Player");
  ASSERT_NE(win, 0u) << p->err();
  std::pair<int, int> s;
  // A video smaller than the screen keeps its own size, so the picture takes 240 of the height and
  // the bars the same 40 to 120 as before.
  ASSERT_TRUE(wait_until([&] { return (s = size_of(win)).second > 240 + 40 && s.second < 240 + 120; }))
      << s.first << "x" << s.second;
  EXPECT_GE(s.first, 320);
  EXPECT_LE(s.first, 330);
}

// The first clip lasts 20 s, so it does not run out while the early keys are tried.
TEST_F(PlayerWindow, Keys) {
  std::string a = work_.path() + "/a.mp4", b = work_.path() + "/b.mp4";
  ASSERT_TRUE(make_video(a, "320x240", "red", 20));
  ASSERT_TRUE(make_video(b, "320x240", "blue"));
  home_.write(".config/ombel/player.conf", "[player]\nloop=file\n");
  // Without a sound device the video plays in real time.
  env_.set("OMBEL_PLAYER_DEVICE", "nodev");
  auto p = start({a, b});
  unsigned long win = wait_for_window(x_, "a.mp4 - Media Player");
  ASSERT_NE(win, 0u) << p->err();
  // Counts the open lines for one path by reading the log afresh each time, so it can be polled.
  // Stepping on by one character after a match is enough to find the next.
  auto opens = [&](const std::string &path) {
    std::string err = p->err();
    size_t n = 0;
    for (size_t at = err.find(path + " video="); at != std::string::npos; at = err.find(path + " video=", at + 1)) n++;
    return n;
  };
  // Page_Up on the first entry opens nothing in loop modes "file" and "off".
  key(win, "Page_Up");
  key(win, "l");  // file -> off
  key(win, "Page_Up");
  key(win, "Home");  // a key handled after both: the two were handled too
  EXPECT_EQ(opens(b), 0u);
  key(win, "l");  // off -> list ("Loop: all files")
  // With the whole list looping, going back from the first entry wraps round to the last, which is
  // b.
  key(win, "Page_Up");
  ASSERT_TRUE(wait_until([&] { return opens(b) == 1; })) << p->err();
  ASSERT_NE(wait_for_window(x_, "b.mp4 - Media Player"), 0u);

  key(win, "p");
  ASSERT_TRUE(wait_until([&] { return p->err().find("pane=1 fullscreen=0") != std::string::npos; })) << p->err();
  key(win, "p");
  // A line with pane=1 is already in the log, so finding pane=0 somewhere is not enough; the last
  // one must come after the last pane=1.
  ASSERT_TRUE(wait_until([&] {
    std::string e = p->err();
    return e.rfind("pane=0 fullscreen=0") > e.rfind("pane=1 fullscreen=0");
  })) << p->err();
  key(win, "p");  // pane back on, then fullscreen hides it
  key(win, "f");
  // The window manager sets this state on the window, while the view line checked next comes from
  // the player, so each gets its own wait.
  ASSERT_TRUE(wait_until([&] { return prop(win, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; }));
  ASSERT_TRUE(wait_until([&] { return p->err().find("pane=0 fullscreen=1") != std::string::npos; })) << p->err();
  key(win, "Escape");
  ASSERT_TRUE(wait_until([&] { return prop(win, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") == std::string::npos; }));
  // A pane=1 line from before fullscreen is in the log as well. Only one written after the
  // fullscreen line proves that Escape brought the pane back.
  ASSERT_TRUE(wait_until([&] {
    std::string e = p->err();
    return e.rfind("pane=1 fullscreen=0") > e.find("pane=0 fullscreen=1");
  })) << p->err();

  key(win, "F1");
  unsigned long shortcuts = wait_for_window(x_, "Keyboard Shortcuts");
  // Tested with if and not ASSERT, so that a missing window still lets the closing keys be
  // checked; the failure is recorded below.
  if (shortcuts) {
    shot_when_drawn("shortcuts", shortcuts);
    wm_close(x_, shortcuts);
    EXPECT_TRUE(wait_until([&] { return !window_viewable(x_, shortcuts); }));
  }
  EXPECT_NE(shortcuts, 0u);

  // Plain w must not close the player; only the combination with ctrl may.
  key(win, "w");
  EXPECT_TRUE(p->running());
  key(win, "ctrl+w");
  RunResult r = p->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

}  // namespace
