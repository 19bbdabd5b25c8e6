// ombel-shot under Xvfb: files against ImageMagick's own capture, the active
// window with Openbox, area drags through XTEST, the clipboard with xclip,
// and the dialog and preview.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "harness.h"

using namespace harness;

namespace {

// Any stat failure counts as absent, and a symbolic link is judged by its target.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Gives each test its own X display, session bus, home and work folder, with one terminal window
// on a plain root. Tests either call shot and wait for the result, or call shot_spawn and steer
// the running program with xdotool.
class Shot : public ::testing::Test {
 protected:
  // The tests compare against this 1024 x 768 size, and the window manager is on by default
  // because the active-window and focus steps depend on it.
  explicit Shot(bool openbox = true) : x_(XDisplay::Options{1024, 768, 24, openbox, 1}) {
    env_ = Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env());
    // OMBEL_SHOT_DEBUG is the variable shot_main passes to diag_init; several tests read the
    // resulting messages from standard error.
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").set("OMBEL_SHOT_DEBUG", "1");
    // The folder button would start the session's file-system daemons otherwise.
    env_.set("GIO_USE_VFS", "local").set("GVFS_DISABLE_FUSE", "1");
  }

  void SetUp() override {
    // Something to see: a coloured root and a terminal.
    run_program({"xsetroot", "-solid", "#336699"}, options());
    // The sleep keeps the terminal open long after its one line of text, so its contents stay
    // still while pictures are compared.
    term_ = std::make_unique<Process>(
        std::vector<std::string>{"xterm", "-geometry", "60x15+120+90", "-bg", "#f0f0e0", "-fg", "#202020", "-T",
                                 "shot-term", "-e", "sh", "-c", "echo screenshot fixture; exec sleep 600"},
        options());
    term_window_ = wait_for_window(x_, "shot-term");
    ASSERT_NE(term_window_, 0u) << term_->err();
    // A window can exist before it is mapped, and a capture taken then would miss it.
    ASSERT_TRUE(wait_until([&] { return window_viewable(x_, term_window_); }));
  }

  // Returns a fresh copy each time, so a test can change its timeout without affecting later runs.
  RunOptions options() const {
    RunOptions o;
    o.env = env_;
    o.cwd = work_.path();
    return o;
  }
  RunResult shot(std::vector<std::string> args) {
    args.insert(args.begin(), bin_path("ombel-shot"));
    return run_program(args, options());
  }
  // Unlike shot, this returns while the program is still running, for tests that must press keys
  // or drag meanwhile.
  std::unique_ptr<Process> shot_spawn(std::vector<std::string> args) {
    args.insert(args.begin(), bin_path("ombel-shot"));
    return std::make_unique<Process>(args, options());
  }
  std::string path(const std::string &name) const { return work_.path() + "/" + name; }
  // Takes the whole screen with a separate tool, so the program is not checked against its own
  // output. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  Image reference() {
    std::string ref = path("ref.png");
    RunResult r = run_program({"import", "-window", "root", ref}, options());
    EXPECT_TRUE(r.exited(0)) << r.err;
    return load_png(ref);
  }
  // True once another client holds the keyboard grab (ours fails).
  bool keyboard_grabbed() {
    // Only one client can hold the keyboard, so a failed attempt reveals the program's grab. A
    // successful one is released at once, or it would block the program being waited for.
    Display *dpy = x_.connect();
    int status = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
    XCloseDisplay(dpy);
    return status == AlreadyGrabbed;
  }
  // Passes through the midpoint so that the pointer moves in two steps while the button is down.
  // With release false the button stays down, and the caller must send the mouseup.
  void drag(int x0, int y0, int x1, int y1, bool release = true) {
    xdotool(x_, {"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1", "mousemove",
                 std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2), "mousemove", std::to_string(x1),
                 std::to_string(y1)});
    if (release) xdotool(x_, {"mouseup", "1"});
  }
  // Keeps a picture of the display in the build folder for people to view; no test compares it.
  void look(const std::string &name) {
    Image shot = screenshot(x_);
    ASSERT_FALSE(shot.empty());
    shot.save_png(build_dir() + "/tests/" + name + ".png");
  }

  // Members are destroyed in reverse order, so the terminal process goes before the folders, the
  // bus and the display it uses.
  XDisplay x_;
  SessionBus bus_;
  TempHome home_;
  TempDir work_{"ombel-shot-work"};
  Env env_;
  std::unique_ptr<Process> term_;
  unsigned long term_window_ = 0;
};

// The part of a picture, for comparing with a capture.
bool same_pixels(const Image &capture, const Image &screen, int x, int y) {
  // Walks only the capture's own area, shifted by x and y into the screen, so callers check the
  // width and height separately.
  for (int j = 0; j < capture.height; j++)
    for (int i = 0; i < capture.width; i++)
      if (capture.pixel(i, j) != screen.pixel(x + i, y + j)) return false;
  return true;
}

// Uses no fixture, because it needs an environment without any display. GTK's initialisation fails
// and shot_main returns 1 before the main loop starts.
TEST(ShotStart, WithoutDisplay) {
  RunOptions o;
  o.env = Env::inherit().unset("DISPLAY").unset("WAYLAND_DISPLAY");
  RunResult r = run_program({bin_path("ombel-shot"), "-f", "-o", "x.png"}, o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-shot: cannot open display\n");
}

TEST_F(Shot, FilesOfTheWholeScreen) {
  RunResult r = shot({"-f", "-o", path("a.png")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-shot: screen 1024x768\n"), std::string::npos) << r.err;
  reference();
  // The AE metric counts differing pixels, and compare prints that count on standard error, so "0"
  // there means the two pictures are identical.
  RunResult cmp = run_program({"compare", "-metric", "AE", path("a.png"), path("ref.png"), "null:"}, options());
  EXPECT_EQ(cmp.err, "0") << cmp.out;

  // With -o alone the whole screen is taken without a dialog. The name a.bmp is kept as given, yet
  // the contents are PNG.
  ASSERT_TRUE(shot({"-o", path("a.bmp")}).exited(0));
  EXPECT_EQ(file_text(path("a.bmp")).substr(0, 4), "\x89PNG");
  ASSERT_TRUE(shot({"-o", path("shot.JPG")}).exited(0));
  EXPECT_EQ(file_text(path("shot.JPG")).substr(0, 3), "\xff\xd8\xff");

  // A save that fails must show in the exit status and name the path in the message.
  RunResult bad = shot({"-f", "-o", "/nonexistent/x.png"});
  EXPECT_TRUE(bad.exited(1));
  EXPECT_NE(bad.err.find("ombel-shot: "), std::string::npos);
  EXPECT_NE(bad.err.find("/nonexistent/x.png"), std::string::npos) << bad.err;
}

// The one timed case: a delay of a second really waits.
TEST_F(Shot, DelayOfOneSecond) {
  // The steady clock is not moved by changes to the system time. Only a lower limit is checked, as
  // start-up and saving add an unknown amount.
  auto start = std::chrono::steady_clock::now();
  RunResult r = shot({"-d", "1", "-f", "-o", path("d.png")});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(exists(path("d.png")));
  EXPECT_GE(took, std::chrono::milliseconds(1000));
}

TEST_F(Shot, ActiveWindowWithItsFrame) {
  // The -w option captures whichever window is active, so the terminal must have the focus first.
  ASSERT_TRUE(focus_window(x_, term_window_));
  std::string id = std::to_string(term_window_);
  RunOptions o = options();
  std::string extents = run_program({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, o).out;
  int l = 0, rgt = 0, t = 0, b = 0;
  // The property lists left, right, top and bottom in that order. All four must be read, or the
  // sums below would rest on zeros.
  ASSERT_EQ(sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &l, &rgt, &t, &b), 4) << extents;
  std::string info = run_program({"xwininfo", "-id", id}, o).out;
  int x = 0, y = 0, w = 0, h = 0;
  // Finds a label in the xwininfo text and reads the number after it; atoi skips the blanks
  // between them.
  auto field = [&](const char *name, int *out) {
    size_t at = info.find(name);
    ASSERT_NE(at, std::string::npos) << info;
    *out = atoi(info.c_str() + at + strlen(name));
  };
  // These coordinates belong to the client area inside the frame, so the frame's corner lies l to
  // the left and t above, which is where the comparison below begins.
  field("Absolute upper-left X:", &x);
  field("Absolute upper-left Y:", &y);
  field("Width:", &w);
  field("Height:", &h);
  RunResult r = shot({"-w", "-o", path("w.png")});
  ASSERT_TRUE(r.exited(0)) << r.err;
  Image capture = load_png(path("w.png"));
  EXPECT_EQ(capture.width, w + l + rgt);
  EXPECT_EQ(capture.height, h + t + b);
  Image screen = reference();
  EXPECT_TRUE(same_pixels(capture, screen, x - l, y - t)) << r.err;
}

TEST_F(Shot, AreaDragged) {
  // Taken before the program starts, so that the outline and the drag are not in the picture used
  // for comparison.
  Image screen = reference();
  for (auto args : {std::vector<std::string>{"-a", "-o", path("area.png")},
                    std::vector<std::string>{"-a", "-w", "-o", path("area.png")}}) {
    // Both rounds write the same name; without this, a second round that saved nothing could pass
    // on the first round's file. The second round also shows that -a wins over -w.
    unlink(path("area.png").c_str());
    auto p = shot_spawn(args);
    // The grab is the sign that the program is listening. A drag sent earlier would go to the
    // windows beneath.
    ASSERT_TRUE(wait_until([&] { return keyboard_grabbed(); })) << p->err();
    // From 300,200 to 400,260 gives the 100 x 60 capture expected below; the button stays down so
    // the outline can be looked at first.
    drag(300, 200, 400, 260, false);
    // The orange outline runs one pixel outside the rectangle.
    EXPECT_TRUE(wait_until([&] { return screenshot(x_).pixel(299, 230) == 0xf09609; })) << "the outline shows";
    look("shot-area-drag");
    // Letting go of the button completes the selection, and the program then saves and exits.
    xdotool(x_, {"mouseup", "1"});
    RunResult r = p->wait();
    ASSERT_TRUE(r.exited(0)) << r.err;
    Image capture = load_png(path("area.png"));
    EXPECT_EQ(capture.width, 100);
    EXPECT_EQ(capture.height, 60);
    EXPECT_TRUE(same_pixels(capture, screen, 300, 200));
  }
}

TEST_F(Shot, AreaCancelled) {
  // A tiny drag starts over; Escape then cancels.
  auto p = shot_spawn({"-a", "-o", path("none.png")});
  ASSERT_TRUE(wait_until([&] { return keyboard_grabbed(); })) << p->err();
  drag(500, 500, 503, 503);
  ASSERT_TRUE(p->running()) << "a 3 x 3 drag ends nothing";
  xdotool(x_, {"key", "Escape"});
  EXPECT_TRUE(p->wait().exited(1));
  EXPECT_FALSE(exists(path("none.png")));

  auto q = shot_spawn({"-a", "-o", path("none.png")});
  ASSERT_TRUE(wait_until([&] { return keyboard_grabbed(); })) << q->err();
  // Button 3, the right one, cancels as Escape does: exit status 1 and no file.
  xdotool(x_, {"mousemove", "200", "200", "click", "3"});
  EXPECT_TRUE(q->wait().exited(1));
  EXPECT_FALSE(exists(path("none.png")));
}

TEST_F(Shot, ClipboardServedUntilTakenOver) {
  // In X the owner of the clipboard hands over its data on request, so the program has to stay
  // alive after the capture.
  auto p = shot_spawn({"-c"});
  RunOptions o = options();
  // TARGETS lists the formats on offer; polling for image/png waits until the program has taken
  // the clipboard.
  ASSERT_TRUE(wait_until([&] {
    return run_program({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, o).out.find("image/png") !=
           std::string::npos;
  })) << p->err();
  o.timeout = 10000ms;
  // The shell redirection writes the binary PNG straight to a file that load_png can read.
  RunResult png = run_program({"sh", "-c", "xclip -selection clipboard -t image/png -o > " + path("clip.png")}, o);
  ASSERT_TRUE(png.exited(0)) << png.err;
  Image clip = load_png(path("clip.png"));
  EXPECT_EQ(clip.width, 1024);
  EXPECT_EQ(clip.height, 768);
  // One paste must not end the service; only losing the clipboard does.
  EXPECT_TRUE(p->running());
  EXPECT_NE(p->err().find("ombel-shot: serving the clipboard"), std::string::npos);
  // With -quiet xclip stays in the foreground, so the Process object holds the new owner for as
  // long as it lives.
  Process taker({"sh", "-c", "echo x | xclip -quiet -selection clipboard -i"}, o);
  RunResult r = p->wait(3000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-shot: clipboard taken over"), std::string::npos);
}

TEST_F(Shot, DialogCancelled) {
  // Runs once without options and once with only a delay, since neither suppresses the dialog.
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-d", "100"}}) {
    auto p = shot_spawn(args);
    unsigned long dialog = wait_for_window(x_, "Take a Screenshot");
    ASSERT_NE(dialog, 0u) << p->err();
    // The key press goes to the focused window, so Escape would miss the dialog without this.
    ASSERT_TRUE(focus_window(x_, dialog));
    if (args.empty()) look("shot-dialog");
    xdotool(x_, {"key", "Escape"});
    EXPECT_TRUE(p->wait().exited(1));
  }
}

TEST_F(Shot, DialogToPreviewToPictures) {
  // The folder must exist before saving, because default_folder accepts the pictures path only
  // when it is a directory.
  mkdir((home_.home() + "/Pictures").c_str(), 0755);
  auto p = shot_spawn({});
  unsigned long dialog = wait_for_window(x_, "Take a Screenshot");
  ASSERT_NE(dialog, 0u) << p->err();
  ASSERT_TRUE(focus_window(x_, dialog));
  // Starts the capture from the dialog with its default choices, which leads to the preview
  // window.
  xdotool(x_, {"key", "alt+s"});
  unsigned long preview = wait_for_window(x_, "Screenshot");
  ASSERT_NE(preview, 0u) << p->err();
  ASSERT_TRUE(focus_window(x_, preview));
  look("shot-preview");
  xdotool(x_, {"key", "Return"});
  RunResult r = p->wait();
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string prefix = home_.home() + "/Pictures/Screenshot-";
  // rfind from position 0 tests whether the output starts with the prefix.
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  // The program prints the saved path and a newline; cutting the last character leaves a path that
  // can be loaded.
  std::string saved = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(r.out.back(), '\n');
  // The time of the capture is not known in advance, so only the length of the stamp is checked.
  EXPECT_EQ(saved.size(), prefix.size() + strlen("YYYY-mm-dd-HHMMSS.png")) << saved;
  Image picture = load_png(saved);
  EXPECT_EQ(picture.width, 1024);
}

// Copy in the preview, then Save: the closed preview leaves the process
// serving the clipboard until another program takes it.
TEST_F(Shot, PreviewCopyKeepsServing) {
  auto p = shot_spawn({});
  unsigned long dialog = wait_for_window(x_, "Take a Screenshot");
  ASSERT_NE(dialog, 0u) << p->err();
  ASSERT_TRUE(focus_window(x_, dialog));
  xdotool(x_, {"key", "alt+s"});
  unsigned long preview = wait_for_window(x_, "Screenshot");
  ASSERT_NE(preview, 0u) << p->err();
  ASSERT_TRUE(focus_window(x_, preview));
  xdotool(x_, {"key", "alt+c"});
  RunOptions o = options();
  // The copy must have reached the clipboard before Return closes the preview, or the test would
  // not show that it outlives the window.
  ASSERT_TRUE(wait_until([&] {
    return run_program({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, o).out.find("image/png") !=
           std::string::npos;
  })) << p->err();
  xdotool(x_, {"key", "Return"});
  ASSERT_TRUE(wait_until([&] { return p->err().find("ombel-shot: serving the clipboard") != std::string::npos; }))
      << p->err();
  // The picture is saved and the preview gone, yet the process must remain as the clipboard's
  // owner.
  EXPECT_TRUE(p->running());
  EXPECT_FALSE(window_viewable(x_, preview));
  Process taker({"sh", "-c", "echo x | xclip -quiet -selection clipboard -i"}, o);
  RunResult r = p->wait(5000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  // The saved path is still printed, so copying did not replace saving.
  EXPECT_NE(r.out.find("/Screenshot-"), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST(ShotStart, DesktopEntryIsValid) {
  auto problems = harness::desktop_entry_problems(harness::share_path("applications/ombel-shot.desktop"));
  // An empty result means the checking tool is absent, so the test is skipped rather than failed.
  if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
  // gtest evaluates the streamed message only on failure, so the first element is read only when
  // the list has one.
  EXPECT_TRUE(problems->empty()) << (*problems)[0];
}

}  // namespace
