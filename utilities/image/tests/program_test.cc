// ombel-image under Xvfb with Openbox and a private bus: the folder list,
// loading, the slideshow, zoom, the trash, centring, titles and keys.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "exif_fixture.h"
#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Lets a unique_ptr give up its reference. The deleter is not run for a null pointer, so a failed
// load can be stored as it is.
struct UnrefPixbuf {
  void operator()(GdkPixbuf *p) const { g_object_unref(p); }
};
using GdkPixbufPtr = std::unique_ptr<GdkPixbuf, UnrefPixbuf>;

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

void save_shot(const Image &img, const std::string &name) {
  std::string dir = build_dir() + "/test-output";
  // The result is ignored because an earlier shot may already have made the directory.
  mkdir(dir.c_str(), 0755);
  img.save_png(dir + "/image-" + name + ".png");
}

// Gives each test its own X display, session bus and home directory, and runs the real program in
// them. Tests act through xdotool keys and pointer moves or through D-Bus actions. They then poll
// for the outcome in the program's debug lines on standard error, in window titles, in screenshots
// or in files. The usual order is to make the images, call start, call wait_window, and then send
// input.
class ImageViewer : public ::testing::Test {
 protected:
  // The display, bus and home are constructed before this body runs, so their variables can be
  // merged here. Later merges and sets come on top of the inherited environment.
  ImageViewer() : x_(XDisplay::Options{1024, 768, 24, true, 1}) {
    env_ = Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env());
    // The waits below depend on the debug lines. The fixed theme and the X11 backend keep the
    // desktop running the tests from changing what is drawn or where.
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").set("OMBEL_IMAGE_DEBUG", "1");
    // GIO is kept on plain local files, without the GVfs services.
    env_.set("GIO_USE_VFS", "local").set("GVFS_DISABLE_FUSE", "1");
    pics_ = home_.home() + "/pics";
    mkdir(pics_.c_str(), 0755);
  }

  RunOptions options() const {
    RunOptions o;
    o.env = env_;
    // Relative names given to magick land in the picture folder because of this directory. It is
    // also the directory the program itself starts in.
    o.cwd = pics_;
    return o;
  }
  std::string pic(const std::string &name) const { return pics_ + "/" + name; }
  // Arguments are those of ImageMagick's convert. The function returns void because ASSERT_TRUE
  // leaves it with a bare return.
  void magick(std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    RunResult r = run_program(args, options());
    ASSERT_TRUE(r.exited(0)) << r.err;
  }
  // Returns as soon as the process is launched, so a test must wait for the window before it sends
  // keys. A second call replaces the earlier process object.
  void start(const std::vector<std::string> &files) {
    std::vector<std::string> argv{bin_path("ombel-image")};
    argv.insert(argv.end(), files.begin(), files.end());
    app_ = std::make_unique<Process>(argv, options());
  }
  // Waits for the debug line and the window titled after its file.
  unsigned long wait_window(const std::string &title) {
    unsigned long w = 0;
    wait_until([&] {
      // xdotool takes the name as a regular expression, and the anchors keep a title such as
      // "*a.png" from matching "a.png". Empty output means there is no such window yet. With
      // several matches stoul reads the first id.
      std::string found = xdotool(x_, {"search", "--onlyvisible", "--name", "^" + title + "$"});
      w = found.empty() ? 0 : std::stoul(found);
      return w != 0;
    });
    EXPECT_NE(w, 0u) << app_->err();
    if (w) {
      // Keys sent by key() go to whichever window has the focus. window_ is kept for later
      // screenshots and pointer moves.
      EXPECT_TRUE(focus_window(x_, w));
      window_ = w;
    }
    return w;
  }
  // Counts over everything printed since the start, not since the last call. To wait for a
  // repeated line, a test passes the total expected so far, such as 2 for the second load of the
  // same file.
  bool wait_err(const std::string &line, size_t times = 1) {
    return wait_until([&] { return count_of(app_->err(), line) >= times; });
  }
  // Modifiers that are still held are released for the key, so that they do not change it.
  void key(const std::string &k) { xdotool(x_, {"key", "--clearmodifiers", k}); }
  std::string conf() const { return file_text(home_.config() + "/ombel/image.conf"); }

  // The application's unique bus name: GTK exports the window's actions
  // there even for an application that is not unique.
  std::string bus_name() const {
    RunOptions o = options();
    RunResult names =
        run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"},
                    o);
    // gdbus prints the names in single quotes. This picks the unique ones, such as ':1.5', and
    // leaves out well-known names such as 'org.freedesktop.DBus'.
    std::regex unique("':[0-9.]+'");
    for (auto it = std::sregex_iterator(names.out.begin(), names.out.end(), unique);
         it != std::sregex_iterator(); ++it) {
      std::string name = it->str().substr(1, it->str().size() - 2);
      RunResult pid = run_program(
          {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name},
          o);
      // Each candidate's owner is asked for from the bus, and the one whose process id is that of
      // app_ is taken. The reply is compared as text, for example "(uint32 4711,)". The result is
      // empty while the program has not connected.
      if (pid.out == "(uint32 " + std::to_string(app_->pid()) + ",)\n") return name;
    }
    return "";
  }
  // Calls the action on the program's first window over D-Bus. The parameter is an array in
  // GVariant text: "[]" for none, or "[<'30'>]" for one string in a variant. The bus name is
  // looked up on each call, since start may have replaced the process.
  RunResult activate(const std::string &action, const std::string &param = "[]") const {
    return run_program(
        {"gdbus", "call", "--session", "--dest", bus_name(), "--object-path",
         "/org/norvane/ombel/image/window/1", "--method", "org.gtk.Actions.Activate", action, param, "{}"},
        options());
  }
  ::testing::AssertionResult activated(const std::string &action, const std::string &param = "[]") const {
    RunResult r = activate(action, param);
    if (r.exited(0)) return ::testing::AssertionSuccess();
    // The program's own output is added because the D-Bus error alone seldom tells why an action
    // failed.
    return ::testing::AssertionFailure() << action << ": " << r.out << r.err << app_->err();
  }
  // For an action that opens a modal dialog: the call returns once it is done.
  std::unique_ptr<Process> activate_async(const std::string &action, const std::string &param) const {
    return std::make_unique<Process>(
        std::vector<std::string>{"gdbus", "call", "--session", "--dest", bus_name(), "--object-path",
                                 "/org/norvane/ombel/image/window/1", "--method", "org.gtk.Actions.Activate",
                                 action, param, "{}"},
        options());
  }
  // The last "view WxH scale S" line.
  bool last_view(int *w, int *h, double *s) const {
    // A copy is kept because sscanf reads from a pointer into it. The outputs can be trusted only
    // when the result is true, that is, when all three numbers were parsed.
    std::string err = app_->err();
    size_t at = err.rfind("ombel-image: view ");
    return at != std::string::npos &&
           sscanf(err.c_str() + at, "ombel-image: view %dx%d scale %lf", w, h, s) == 3;
  }
  std::string last_zoom() const {
    std::string err = app_->err();
    size_t at = err.rfind("ombel-image: zoom ");
    // 18 is the length of the prefix searched for, so the line "ombel-image: zoom 16.000" gives
    // "16.000".
    return at == std::string::npos ? "" : err.substr(at + 18, err.find('\n', at) - at - 18);
  }

  // Members are destroyed in reverse order. app_ must stay below the display, bus and home so that
  // it goes while they still exist.
  XDisplay x_;
  SessionBus bus_;
  TempHome home_;
  Env env_;
  std::string pics_;
  std::unique_ptr<Process> app_;
  // Zero until wait_window has found a window.
  unsigned long window_ = 0;
};

TEST_F(ImageViewer, FolderInNaturalOrderKeepsTheOpenedName) {
  // b2 and b10 tell number order from plain text order, where b10 would come first. The hidden
  // file must not be listed.
  for (const char *name : {"a.PNG", "b2.png", "b10.png", ".h.png"})
    magick({"-size", "10x10", "xc:green", name});
  // The "png:" prefix makes convert write PNG data under a name whose extension says nothing. The
  // file has to stay in the list because it is the one opened.
  magick({"-size", "10x10", "xc:blue", "png:z.unknownext"});
  mkdir(pic("sub").c_str(), 0755);
  start({pic("z.unknownext")});
  ASSERT_NE(wait_window("z.unknownext"), 0u);
  ASSERT_TRUE(wait_err("z.unknownext 10x10\n")) << app_->err();
  // The list has four entries and starts at its last, so four steps go through a.PNG, b2.png and
  // b10.png and wrap round to the opened file.
  for (int i = 0; i < 4; i++) key("space");
  ASSERT_TRUE(wait_err("z.unknownext 10x10\n", 2)) << app_->err();
  std::string err = app_->err(), order;
  // The size in the pattern keeps it to load lines. Their order is the order in which the files
  // were visited.
  std::regex loaded("ombel-image: " + pics_ + "/([^ ]+) 10x10\n");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), loaded); it != std::sregex_iterator(); ++it)
    order += (*it)[1].str() + " ";
  EXPECT_EQ(order, "z.unknownext a.PNG b2.png b10.png z.unknownext ");
  EXPECT_EQ(err.find(".h.png"), std::string::npos);
}

TEST_F(ImageViewer, LargeOrientedAnimatedAndBrokenFiles) {
  // Beyond ImageMagick's default limits: made here.
  GdkPixbuf *wide = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 20000, 100);
  gdk_pixbuf_fill(wide, 0x808080ff);
  ASSERT_TRUE(gdk_pixbuf_save(wide, pic("big.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(wide);
  magick({"-size", "60x20", "xc:orange", "plain.jpg"});
  // Orientation 6 asks for a quarter turn, so the stored 60x20 must be reported as 20x60.
  std::ofstream(pic("o6.jpg"), std::ios::binary) << with_orientation(file_text(pic("plain.jpg")), 6);
  magick({"-delay", "10", "-size", "40x40", "xc:red", "xc:blue", "anim.gif"});
  std::ofstream(pic("bad.png")) << "not an image\n";
  start({pic("big.png"), pic("o6.jpg"), pic("anim.gif"), pic("bad.png")});
  ASSERT_NE(wait_window("big.png"), 0u);
  ASSERT_TRUE(wait_err("big.png 16384x")) << app_->err();
  for (int i = 0; i < 3; i++) {
    key("space");
    // Each load is awaited before the next key, so that no file is skipped over before its line is
    // printed.
    ASSERT_TRUE(wait_err(i == 2 ? "bad.png 0x0 FAILED\n" : i == 1 ? "anim.gif" : "o6.jpg")) << app_->err();
  }
  std::string err = app_->err();
  // 20000 pixels are brought down to 16384, a factor of 0.8192. The height of 100 becomes 81.92,
  // and either rounding is accepted.
  EXPECT_TRUE(std::regex_search(err, std::regex("/big.png 16384x8[12] scaled\n"))) << err;
  EXPECT_NE(err.find("/o6.jpg 20x60\n"), std::string::npos) << err;
  EXPECT_NE(err.find("/anim.gif 40x40 animated\n"), std::string::npos) << err;
  EXPECT_NE(err.find("/bad.png 0x0 FAILED\n"), std::string::npos) << err;
  ASSERT_NE(wait_for_window(x_, "bad.png"), 0u);
  // The loader's text is drawn in the view: dark pixels on the light background.
  Image img;
  ASSERT_TRUE(wait_until([&] {
    img = screenshot(x_, window_);
    if (img.empty()) return false;
    // Searches the middle third of the window, away from the bars at its edges. The low byte is
    // blue, and a value under 0x60 stands out from a light background.
    for (int y = img.height / 3; y < img.height * 2 / 3; y++)
      for (int x = 0; x < img.width; x++)
        if ((img.pixel(x, y) & 0xff) < 0x60) return true;
    return false;
  }));
  save_shot(img, "load-error");
}

TEST_F(ImageViewer, SlideshowDelayAndFullscreen) {
  magick({"-size", "30x30", "xc:red", "a.png"});
  magick({"-size", "30x30", "xc:blue", "b.png"});
  start({pic("a.png")});
  ASSERT_NE(wait_window("a.png"), 0u);
  ASSERT_FALSE(bus_name().empty()) << app_->err();
  RunResult r = activate("delay", "[<'30'>]");
  ASSERT_TRUE(r.exited(0)) << r.err;
  // The file is polled because the return of the action does not show that the setting has been
  // written.
  ASSERT_TRUE(wait_until([&] { return conf().find("[image]\nslideshow=30\n") != std::string::npos; }))
      << conf();

  // One key starts both the slideshow and fullscreen, and Escape below has to end both.
  key("s");
  ASSERT_TRUE(wait_err("ombel-image: slideshow 1 (30 s)\n")) << app_->err();
  ASSERT_TRUE(wait_err("ombel-image: fullscreen 1\n")) << app_->err();
  Image full;
  ASSERT_TRUE(wait_until([&] {
    full = screenshot(x_);
    // On the 1024x768 screen, (512, 384) falls inside the centred 30x30 image and (5, 5) far
    // outside it. Red shows that a.png is still up, which the delay of 30 seconds allows for.
    return !full.empty() && full.pixel(5, 5) == 0x000000u && full.pixel(512, 384) == 0xff0000u;
  })) << "no black fullscreen with the image in the middle";
  save_shot(full, "fullscreen");
  key("Escape");
  ASSERT_TRUE(wait_err("ombel-image: fullscreen 0\n")) << app_->err();
  ASSERT_TRUE(wait_err("ombel-image: slideshow 0 (30 s)\n")) << app_->err();
}

TEST_F(ImageViewer, SlideshowNeedsTwoImages) {
  // A folder of its own, so that the list has a single entry.
  mkdir(pic("one").c_str(), 0755);
  magick({"-size", "30x30", "xc:red", "one/a.png"});
  start({pic("one/a.png")});
  ASSERT_NE(wait_window("a.png"), 0u);
  key("s");
  key("plus");  // a line that comes after whatever s printed
  ASSERT_TRUE(wait_err("ombel-image: zoom ")) << app_->err();
  // That a line is absent means something only now: the zoom line shows that the earlier key has
  // been handled.
  EXPECT_EQ(app_->err().find("slideshow"), std::string::npos) << app_->err();
  EXPECT_EQ(app_->err().find("fullscreen"), std::string::npos) << app_->err();
}

TEST_F(ImageViewer, ZoomStepsAndClamps) {
  magick({"-size", "4000x3000", "gradient:white-navy", "big.png"});
  start({pic("big.png")});
  ASSERT_NE(wait_window("big.png"), 0u);
  int w = 0, h = 0;
  double fitted = 0;
  ASSERT_TRUE(wait_until([&] { return last_view(&w, &h, &fitted); })) << app_->err();
  // The fitted scale is the smaller of the two ratios, so the whole image shows: a view of 800x600
  // would give 0.2. The margin allows for the rounding of the printed scale.
  EXPECT_NEAR(fitted, std::min(w / 4000.0, h / 3000.0), 0.0001);
  save_shot(screenshot(x_, window_), "fitted");

  // Wheel steps up over the image: each multiplies by 1.25.
  xdotool(x_, {"mousemove", "--window", std::to_string(window_), "450", "350"});
  double z = fitted;
  for (int i = 1; i <= 2; i++) {
    xdotool(x_, {"click", "4"});
    z *= 1.25;
    char want[32];
    snprintf(want, sizeof want, "zoom %.3f\n", z);
    // Each step is awaited before the next click. The expected text is rounded to three decimals
    // as the program prints it, while z keeps its full precision.
    ASSERT_TRUE(wait_err(want)) << app_->err();
  }
  key("1");
  ASSERT_TRUE(wait_err("zoom 1.000\n")) << app_->err();
  ASSERT_TRUE(wait_err("scale 1.0000\n")) << app_->err();
  Image zoomed = screenshot(x_, window_);
  save_shot(zoomed, "zoomed");
  // At 1.25 a step, twelve steps from 1 give about 14.55. The thirteenth would pass 16 and is held
  // there, and so is the fourteenth, hence two lines with 16.000.
  for (int i = 0; i < 14; i++) key("plus");
  ASSERT_TRUE(wait_err("zoom 16.000\n", 2)) << app_->err();
  EXPECT_EQ(last_zoom(), "16.000");
  // Thirty steps down from 16 would give about 0.0198, so from the thirtieth on the zoom is held
  // at 0.020. The spare steps show that it stays there.
  for (int i = 0; i < 32; i++) key("minus");
  ASSERT_TRUE(wait_err("zoom 0.020\n", 2)) << app_->err();
  EXPECT_EQ(last_zoom(), "0.020");
  key("0");
  ASSERT_TRUE(wait_until([&] {
    // Both scales were read from printed text, so the fitted one must come back as the same
    // number. The loop goes on until the newest view line has it.
    double s = 0;
    return last_view(&w, &h, &s) && std::fabs(s - fitted) < 1e-9;
  })) << app_->err();
}

TEST_F(ImageViewer, DeleteMovesToTheTrash) {
  for (const char *n : {"a.png", "b.png", "c.png"}) magick({"-size", "20x20", "xc:gray", n});
  start({pic("b.png")});
  ASSERT_NE(wait_window("b.png"), 0u);
  key("Delete");
  // The title shows that the next file took the place of the deleted one.
  ASSERT_NE(wait_for_window(x_, "c.png"), 0u) << app_->err();
  EXPECT_FALSE(exists(pic("b.png")));
  // The freedesktop.org trash keeps the file under files and a record of the same name under info.
  // The temporary home has a trash of its own.
  EXPECT_TRUE(exists(home_.data() + "/Trash/files/b.png"));
  EXPECT_TRUE(exists(home_.data() + "/Trash/info/b.png.trashinfo"));
  // Two entries left: next wraps from c to a and back.
  key("space");
  ASSERT_TRUE(wait_err("/a.png 20x20\n")) << app_->err();
  key("space");
  // c.png was already loaded once after the deletion, so coming back to it makes the second line.
  ASSERT_TRUE(wait_err("/c.png 20x20\n", 2)) << app_->err();
}

TEST_F(ImageViewer, SmallImageIsCentred) {
  magick({"-size", "100x80", "xc:red", "red.png"});
  start({pic("red.png")});
  ASSERT_NE(wait_window("red.png"), 0u);
  Image img;
  int left = -1, right = -1, top = -1, bottom = -1;
  ASSERT_TRUE(wait_until([&] {
    img = screenshot(x_, window_);
    // The box is measured afresh in each round, as an earlier screenshot may have caught the
    // window half drawn.
    left = right = top = bottom = -1;
    for (int y = 0; y < img.height; y++)
      for (int x = 0; x < img.width; x++)
        if (img.pixel(x, y) == 0xff0000u) {
          if (left < 0 || x < left) left = x;
          if (x > right) right = x;
          // Rows are scanned from the top, so the first hit gives the top and the last one the
          // bottom. Columns need comparisons because each row starts again at the left.
          if (top < 0) top = y;
          bottom = y;
        }
    // Both ends are inclusive, so 100 pixels span a difference of 99 and 80 pixels one of 79.
    return right - left == 99 && bottom - top == 79;
  })) << left
      << " " << right;
  save_shot(img, "centred");
  // The free space on the left and on the right may differ by one pixel when it is odd.
  EXPECT_LE(std::abs(left - (img.width - 1 - right)), 1) << left << " " << img.width - 1 - right;
}

TEST_F(ImageViewer, TitlesKeysAndClosing) {
  magick({"-size", "20x20", "xc:gray", "a.png"});
  magick({"-size", "20x20", "xc:gray", "b.png"});
  start({pic("a.png")});
  ASSERT_NE(wait_window("a.png"), 0u);
  std::string name = run_program({"xprop", "-id", std::to_string(window_), "WM_NAME"}, options()).out;
  EXPECT_NE(name.find("\"a.png\""), std::string::npos) << name;
  // This combination must do nothing. The zoom line from the next key shows that it has been
  // handled, and the checks below then find a.png loaded once and b.png not at all.
  key("ctrl+p");
  key("plus");
  ASSERT_TRUE(wait_err("ombel-image: zoom ")) << app_->err();
  EXPECT_EQ(count_of(app_->err(), "/a.png 20x20"), 1u) << app_->err();
  EXPECT_EQ(app_->err().find("b.png"), std::string::npos) << app_->err();
  key("q");
  RunResult done = app_->wait();
  EXPECT_TRUE(done.exited(0)) << done.err;
  // A session in which no setting was changed leaves no settings file behind.
  EXPECT_FALSE(exists(home_.config() + "/ombel/image.conf"));

  // The first process has ended, so the fixture can start another to try the second way to quit.
  start({pic("b.png")});
  ASSERT_NE(wait_window("b.png"), 0u);
  key("ctrl+q");
  EXPECT_TRUE(app_->wait().exited(0));
}

TEST_F(ImageViewer, ShortcutsDialog) {
  start({});
  // Without a file the window carries the program's name.
  ASSERT_NE(wait_window("Ombel Image"), 0u);
  key("F1");
  unsigned long dialog = wait_for_window(x_, "Keyboard Shortcuts");
  ASSERT_NE(dialog, 0u) << app_->err();
  ASSERT_TRUE(wait_until([&] { return window_viewable(x_, dialog); }));
  // Drawn once two pictures in a row agree.
  Image img, before;
  // Looks every 200 ms for up to 10 seconds. The first round cannot pass, as img is still empty
  // when it is copied to before.
  ASSERT_TRUE(wait_until(
      [&] {
        before = img;
        img = screenshot(x_, dialog);
        return !img.empty() && img.width > 400 && img.pixels == before.pixels;
      },
      10000ms, 200ms));
  save_shot(img, "shortcuts");
  save_shot(screenshot(x_, window_), "empty");
}

// Editing -----------------------------------------------------------------

// A pixbuf of one colour saved as PNG.
void save_solid(const std::string &path, int w, int h, uint32_t rgba, bool alpha) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  // The colour is 0xRRGGBBAA. The alpha byte has no effect on a pixbuf without an alpha channel.
  gdk_pixbuf_fill(pb, rgba);
  ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
}

// Adds what the editing tests need: pointer drags, a count of the program's windows to notice
// dialogs, and ImageMagick as an independent judge of the saved files.
class ImageEditor : public ImageViewer {
 protected:
  // compare prints its metric on standard error, hence err. AE counts differing pixels, so "0"
  // means that the images are equal.
  std::string compare(const std::string &a, const std::string &b) {
    return run_program({"compare", "-metric", "AE", a, b, "null:"}, options()).err;
  }
  std::string identify(const std::string &path) {
    return run_program({"identify", "-format", "%wx%h", path}, options()).out;
  }
  // Lists visible windows by process id. The tests read one entry as the main window alone and two
  // as the main window with a dialog.
  std::vector<std::string> windows_of_app() {
    std::string out = xdotool(x_, {"search", "--onlyvisible", "--pid", std::to_string(app_->pid())});
    std::vector<std::string> ws;
    std::istringstream in(out);
    for (std::string w; in >> w;) ws.push_back(w);
    return ws;
  }
  // Gives the whole xprop line with the title in quotes. Unsaved changes show as a star before the
  // file name.
  std::string wm_name() {
    return run_program({"xprop", "-id", std::to_string(window_), "WM_NAME"}, options()).out;
  }
  // A drag in window coordinates.
  void drag(int x0, int y0, int x1, int y1) {
    std::string w = std::to_string(window_);
    // The drag is split into press, a move to the midpoint and a release at the end, so the
    // program sees motion while the button is down.
    xdotool(x_, {"mousemove", "--window", w, std::to_string(x0), std::to_string(y0), "mousedown", "1"});
    xdotool(x_, {"mousemove", "--window", w, std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)});
    xdotool(x_, {"mousemove", "--window", w, std::to_string(x1), std::to_string(y1), "mouseup", "1"});
  }
  // A point 30 pixels below the middle of the window, used as a spot that lies on the image.
  std::pair<int, int> window_centre() {
    Image img = screenshot(x_, window_);
    return {img.width / 2, img.height / 2 + 30};
  }
};

TEST_F(ImageEditor, RotationsAndFlipsMatchImageMagick) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 3);
  const guint8 colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  // i / 2 is the row and i % 2 the column, at three bytes a pixel. The rowstride is used because
  // rows may be padded. Six different colours make each turn or flip distinguishable.
  for (int i = 0; i < 6; i++)
    std::copy(colours[i], colours[i] + 3,
              gdk_pixbuf_get_pixels(pb) + (i / 2) * gdk_pixbuf_get_rowstride(pb) + (i % 2) * 3);
  ASSERT_TRUE(gdk_pixbuf_save(pb, pic("six.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
  // The reference starts as a copy and gets the same steps through ImageMagick. Since steps build
  // on each other, each comparison also covers the ones before it.
  magick({pic("six.png"), pic("ref.png")});
  start({pic("six.png")});
  ASSERT_NE(wait_window("six.png"), 0u);
  struct Step {
    // magick holds either an angle for -rotate or, when it starts with a dash, an operator of its
    // own.
    const char *key, *magick, *size;
  } steps[] = {{"r", "90", "3x2"}, {"R", "270", "2x3"}, {"h", "-flop", "2x3"}, {"v", "-flip", "2x3"}};
  int n = 0;
  for (const Step &st : steps) {
    key(st.key);
    ASSERT_TRUE(wait_err(std::string("edited, now ") + st.size + "\n", 1 + (n == 2) + (n == 3)))
        << app_->err();
    key("ctrl+s");
    ASSERT_TRUE(
        wait_err("save " + pic("six.png") + " as png, " + st.size + ": ok\n", 1 + (n == 2) + (n == 3)))
        << app_->err();
    n++;
    // -flop mirrors left to right and -flip top to bottom, matching h and v. R turns left, which
    // ImageMagick expresses as 270 degrees.
    if (st.magick[0] == '-')
      magick({pic("ref.png"), st.magick, pic("ref.png")});
    else
      magick({pic("ref.png"), "-rotate", st.magick, pic("ref.png")});
    EXPECT_EQ(compare(pic("six.png"), pic("ref.png")), "0") << st.key;
  }
}

TEST_F(ImageEditor, ElevenRotationsLeaveTenUndos) {
  save_solid(pic("a.png"), 30, 20, 0x336699ff, false);
  start({pic("a.png")});
  ASSERT_NE(wait_window("a.png"), 0u);
  for (int i = 0; i < 11; i++) key("r");
  ASSERT_TRUE(wait_err("edited, now", 11)) << app_->err();
  for (int i = 0; i < 11; i++) key("ctrl+z");
  // Serves as an end mark: once its zoom line is there, the eleven undo keys have been handled and
  // can be counted.
  key("plus");
  ASSERT_TRUE(wait_err("ombel-image: zoom ")) << app_->err();
  std::string err = app_->err();
  EXPECT_EQ(count_of(err, "ombel-image: undo, now "), 10u) << err;
  // The eleventh rotation pushed out the snapshot of the original 30x20 image. The last undo
  // therefore ends after the first rotation, at 20x30. The first undo returns to the state after
  // ten rotations, which is 30x20 with nine steps left.
  EXPECT_NE(err.find("ombel-image: undo, now 20x30, 0 left\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ombel-image: undo, now 30x20, 9 left\n"), std::string::npos) << err;
}

TEST_F(ImageEditor, PickerClipboardAndPencilSettings) {
  // Red at half alpha. The picker must report the full colour #ff0000 and not the darker
  // premultiplied one.
  save_solid(pic("half.png"), 60, 60, 0xff000080, true);
  start({pic("half.png")});
  ASSERT_NE(wait_window("half.png"), 0u);
  key("i");
  auto [cx, cy] = window_centre();
  xdotool(x_, {"mousemove", "--window", std::to_string(window_), std::to_string(cx), std::to_string(cy),
               "click", "1"});
  ASSERT_TRUE(wait_err("ombel-image: picked #ff0000 at ")) << app_->err();
  // Read while the program runs, since an X11 selection is served by its owner.
  RunResult clip = run_program({"xclip", "-o", "-selection", "clipboard"}, options());
  EXPECT_EQ(clip.out, "#ff0000");
  for (int i = 0; i < 3; i++) key("bracketright");
  save_shot(screenshot(x_, window_), "edit-bar");
  key("q");
  ASSERT_TRUE(app_->wait().exited(0));
  // Read after the exit, when the program can write nothing more. The picked colour has become the
  // pencil's.
  std::string c = conf();
  EXPECT_NE(c.find("pencil-color=#ff0000\n"), std::string::npos) << c;
  EXPECT_NE(c.find("pencil-width=7\n"), std::string::npos) << c;
}

TEST_F(ImageEditor, SelectionCrop) {
  save_solid(pic("p.png"), 400, 300, 0x208040ff, false);
  start({pic("p.png")});
  ASSERT_NE(wait_window("p.png"), 0u);
  key("m");
  auto [cx, cy] = window_centre();
  // A drag that ends where it started leaves no selection.
  drag(cx, cy, cx, cy);
  // With no selection Return must not crop. This is checked further down, where exactly one edit
  // is counted.
  key("Return");
  drag(cx - 50, cy - 30, cx + 50, cy + 30);
  Image img;
  // (cx - 70, cy) lies 20 pixels left of the selection, whose edge is at cx - 50. The area outside
  // must look different while the inside keeps its colour.
  ASSERT_TRUE(wait_until([&] {
    img = screenshot(x_, window_);
    return !img.empty() && img.pixel(cx, cy) == 0x208040u && img.pixel(cx - 70, cy) != 0x208040u;
  })) << std::hex
      << img.pixel(cx, cy) << " " << img.pixel(cx - 70, cy);
  save_shot(img, "selection");
  key("Return");
  // The drag covered 100 by 60 window pixels. The same size in the image shows that it is
  // displayed at full scale.
  ASSERT_TRUE(wait_err("ombel-image: edited, now 100x60\n")) << app_->err();
  EXPECT_EQ(count_of(app_->err(), "edited, now"), 1u);
  key("ctrl+s");
  ASSERT_TRUE(wait_err("as png, 100x60: ok\n")) << app_->err();
  EXPECT_EQ(identify(pic("p.png")), "100x60");
}

TEST_F(ImageEditor, ChangesAreAskedAbout) {
  save_solid(pic("d.png"), 200, 150, 0xffffffff, false);
  start({pic("d.png")});
  ASSERT_NE(wait_window("d.png"), 0u);
  key("d");
  auto [cx, cy] = window_centre();
  drag(cx - 20, cy, cx + 20, cy + 10);
  // The stroke has to be registered before q is sent, or the program would close without asking.
  ASSERT_TRUE(wait_until([&] { return wm_name().find("\"*d.png\"") != std::string::npos; })) << wm_name();
  key("q");
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 2; })) << app_->err();
  EXPECT_TRUE(app_->running());
  Image question;
  // The window that is not the main one is the question.
  for (const std::string &w : windows_of_app())
    if (std::stoul(w) != window_) question = screenshot(x_, std::stoul(w));
  save_shot(question, "question");
  // Saving, then undoing one step, makes the image modified again.
  key("Escape");
  // The dialog must be gone before the next key, or it would receive ctrl+s in place of the main
  // window.
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 1; }));
  key("ctrl+s");
  ASSERT_TRUE(wait_err("as png, 200x150: ok\n")) << app_->err();
  ASSERT_TRUE(wait_until([&] { return wm_name().find("\"d.png\"") != std::string::npos; })) << wm_name();
  // The file now holds the drawn state, so stepping back makes the image differ from it, and q has
  // to ask once more.
  key("ctrl+z");
  ASSERT_TRUE(wait_err("undo, now 200x150, 0 left\n")) << app_->err();
  key("q");
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 2; })) << app_->err();
  // Answers the question by its mnemonic, after which the program ends normally.
  key("alt+d");
  RunResult done = app_->wait();
  EXPECT_TRUE(done.exited(0)) << done.err;
}

TEST_F(ImageEditor, SavingKeepsModeAndLinks) {
  mkdir(pic("real").c_str(), 0755);
  save_solid(pic("real/photo.png"), 40, 20, 0x112233ff, false);
  // An unusual mode, so that a file newly created with default permissions would be noticed.
  chmod(pic("real/photo.png").c_str(), 0600);
  ASSERT_EQ(symlink("real/photo.png", pic("link.png").c_str()), 0);
  start({pic("link.png")});
  ASSERT_NE(wait_window("link.png"), 0u);
  key("r");
  key("ctrl+s");
  ASSERT_TRUE(wait_err("as png, 20x40: ok\n")) << app_->err();
  struct stat st;
  // lstat looks at the link itself: saving must not put a regular file in its place. The stat
  // below follows it to the target, which must have the new size and the old mode.
  ASSERT_EQ(lstat(pic("link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(pic("real/photo.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(identify(pic("real/photo.png")), "20x40");
}

// The chooser is GTK's own dialog here (no portal): its name field has the
// focus, so typed keys land there.
TEST_F(ImageEditor, SaveAsThroughTheChooser) {
  magick({"-delay", "10", "-size", "40x40", "xc:red", "xc:blue", "anim.gif"});
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40, 20);
  gdk_pixbuf_fill(pb, 0x0000ffff);
  // The sub-pixbuf shares its pixels with pb, so filling it clears the left half of pb itself. The
  // smart pointer drops just the view at the end of the statement.
  gdk_pixbuf_fill(GdkPixbufPtr(gdk_pixbuf_new_subpixbuf(pb, 0, 0, 20, 20)).get(), 0x00000000);
  ASSERT_TRUE(gdk_pixbuf_save(pb, pic("t.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
  start({pic("anim.gif"), pic("t.png")});
  ASSERT_NE(wait_window("anim.gif"), 0u);
  // A GIF cannot be written: Save (enabled once changed) asks, suggesting a PNG.
  key("r");
  ASSERT_TRUE(wait_err("edited, now 40x40\n")) << app_->err();
  key("ctrl+s");
  unsigned long chooser = wait_for_window(x_, "Save the image as");
  ASSERT_NE(chooser, 0u) << app_->err();
  // A window can be found by name before it is shown, and keys sent too early would go to the main
  // window.
  ASSERT_TRUE(wait_until([&] { return window_viewable(x_, chooser); }));
  // Accepts the suggested name, which is the old one with its extension changed to png.
  key("Return");
  ASSERT_TRUE(wait_err("save " + pic("anim.png") + " as png, 40x40: ok\n")) << app_->err();
  // The first bytes show that the content is PNG as well as the name.
  EXPECT_EQ(read_file(pic("anim.png")).value_or("").substr(0, 4), "\x89PNG");

  key("space");
  ASSERT_TRUE(wait_err("/t.png 40x20\n")) << app_->err();
  key("ctrl+shift+s");
  chooser = wait_for_window(x_, "Save the image as");
  ASSERT_NE(chooser, 0u);
  ASSERT_TRUE(wait_until([&] { return window_viewable(x_, chooser); }));
  // Clears the suggested name before another is typed.
  xdotool(x_, {"key", "ctrl+a", "BackSpace"});
  xdotool(x_, {"type", "t.jpg"});
  key("Return");
  ASSERT_TRUE(wait_err("save " + pic("t.jpg") + " as jpeg, 40x20: ok\n")) << app_->err();
  GdkPixbufPtr jpg(gdk_pixbuf_new_from_file(pic("t.jpg").c_str(), nullptr));
  ASSERT_TRUE(jpg);
  // The pixel at (5, 5) is in the half that was transparent. JPEG has no alpha, so it must have
  // become white; the limit of 252 leaves room for lossy compression.
  const guint8 *p = gdk_pixbuf_read_pixels(jpg.get()) + 5 * gdk_pixbuf_get_rowstride(jpg.get()) + 5 * 3;
  for (int i = 0; i < 3; i++) EXPECT_GE(p[i], 252) << i;
  GdkPixbufPtr png(gdk_pixbuf_new_from_file(pic("t.png").c_str(), nullptr));
  // Saving under another name must leave the source file as it was, with its alpha channel.
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png.get()));
}

TEST_F(ImageEditor, SelectionAsANewImage) {
  magick({"-size", "300x200", "xc:orange", "photo.jpg"});
  // A second file for the list. Were the new image not put right after the current one, the space
  // key at the end would lead here.
  magick({"-size", "30x20", "xc:gray", "zz.png"});
  start({pic("photo.jpg")});
  ASSERT_NE(wait_window("photo.jpg"), 0u);
  key("m");
  auto [cx, cy] = window_centre();
  drag(cx - 40, cy - 20, cx + 40, cy + 20);
  ASSERT_TRUE(wait_until([&] { return wm_name().find("photo.jpg") != std::string::npos; }));
  key("ctrl+n");
  unsigned long chooser = wait_for_window(x_, "Save the selection as a new image");
  ASSERT_NE(chooser, 0u) << app_->err();
  ASSERT_TRUE(wait_until([&] { return window_viewable(x_, chooser); }));
  // Accepts the suggested name, that of the open file with "-part" before the extension.
  key("Return");
  ASSERT_TRUE(wait_err("save " + pic("photo-part.jpg") + " as jpeg, 80x40: ok\n")) << app_->err();
  EXPECT_EQ(identify(pic("photo-part.jpg")), "80x40");
  // Listed after the current entry; the view stays.
  key("space");
  ASSERT_TRUE(wait_err("/photo-part.jpg 80x40\n")) << app_->err();
}

// Plug-ins ----------------------------------------------------------------

class ImagePlugins : public ImageEditor {
 protected:
  // Writes an executable shell script into the folder of plug-ins and returns its path. The path
  // is also the parameter of the plugin action and appears in the debug lines. Scripts made before
  // start are there for the first scan.
  std::string plugin(const std::string &name, const std::string &body) {
    return home_.write(".config/ombel/image/plugins/" + name, "#!/bin/sh\n" + body, 0755);
  }
  std::string record() const { return home_.home() + "/record.txt"; }
  // The script writes four lines: its own path, three arguments and their count joined by bars,
  // then the working directory, the file and the selection. Each run overwrites the record, so it
  // describes the latest one. It writes no output image, which still counts as success.
  std::string recorder(const std::string &name, const std::string &header = "") {
    return plugin(name, header +
                            "{ echo \"$0|$1|$2|$3|$#\"; pwd; echo \"$OMBEL_IMAGE_FILE\"; "
                            "echo \"sel=$OMBEL_IMAGE_SELECTION\"; } > " +
                            record() + "\n");
  }
  // Gives an empty list while no plug-in has written the record.
  std::vector<std::string> record_lines() {
    std::vector<std::string> out;
    std::istringstream in(read_file(record()).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(ImagePlugins, RunProtocolRegionsAndFailures) {
  std::string rec = recorder("a-record", "# Name: Record  the call\n");
  std::string inv = plugin("invert", "# Name: Invert\nexec convert \"$1\" -channel RGB -negate \"$2\"\n");
  std::string half = plugin("half", "# Name: Half\nexec convert \"$1\" -resize 50% \"$2\"\n");
  std::string bad = plugin("broken", "# Name: Broken\necho broken >&2\nexit 3\n");
  std::string ask = recorder("ask", "# Name: Ask\n# Ask: How many?\n# Default: 3\n");
  // Without the executable bit it is not a plug-in, so five of the six files are counted below.
  home_.write(".config/ombel/image/plugins/not-executable", "#!/bin/sh\n", 0644);
  magick({"-size", "300x200", "gradient:yellow-purple", "-depth", "8", "p.png"});
  // A copy from before the edits, from which the reference is made later.
  magick({"p.png", "orig.png"});
  start({pic("p.png")});
  ASSERT_NE(wait_window("p.png"), 0u);
  ASSERT_TRUE(wait_err("ombel-image: 5 plugins\n")) << app_->err();

  ASSERT_TRUE(activated("plugin", "[<'" + rec + "'>]"));
  ASSERT_TRUE(wait_err("plugin " + rec + " on 300x200: ok\n")) << app_->err();
  std::vector<std::string> lines = record_lines();
  ASSERT_EQ(lines.size(), 4u);
  std::smatch m;
  // The groups are the script, the temporary directory and the output path. The ending "||2" means
  // an empty third argument and a count of two, as this plug-in asks for nothing.
  ASSERT_TRUE(
      std::regex_match(lines[0], m, std::regex("(.*)\\|(.*/ombel-image-[^/]{6})/in.png\\|(.*)\\|\\|2")))
      << lines[0];
  EXPECT_EQ(m[1].str(), rec);
  EXPECT_EQ(m[3].str(), m[2].str() + "/out.png");
  // The temporary directory is removed once the run is over.
  EXPECT_FALSE(exists(m[2].str()));
  EXPECT_EQ(lines[1], pics_);
  EXPECT_EQ(lines[2], pic("p.png"));
  EXPECT_EQ(lines[3], "sel=");

  // A selection of 100 x 50: the inverter changes only that region.
  key("m");
  auto [cx, cy] = window_centre();
  drag(cx - 50, cy - 25, cx + 50, cy + 25);
  ASSERT_TRUE(activated("plugin", "[<'" + rec + "'>]"));
  ASSERT_TRUE(wait_err("plugin " + rec + " on 100x50: ok\n")) << app_->err();
  std::string sel = record_lines().at(3);
  int sx, sy, sw, sh;
  // The selection is passed as x, y, width and height in image pixels. The position is read from
  // here because the test knows the drag in window coordinates only.
  ASSERT_EQ(sscanf(sel.c_str(), "sel=%d %d %d %d", &sx, &sy, &sw, &sh), 4) << sel;
  EXPECT_EQ(sw, 100);
  EXPECT_EQ(sh, 50);
  ASSERT_TRUE(activated("plugin", "[<'" + inv + "'>]"));
  ASSERT_TRUE(wait_err("plugin " + inv + " on 100x50: ok\n")) << app_->err();
  ASSERT_TRUE(wait_err("edited, now 300x200\n")) << app_->err();
  key("ctrl+s");
  ASSERT_TRUE(wait_err("as png, 300x200: ok\n")) << app_->err();
  // ImageMagick inverts the same rectangle of the untouched copy. Equal files show both that the
  // region was changed and that nothing around it was.
  magick({"orig.png", "-region", "100x50+" + std::to_string(sx) + "+" + std::to_string(sy), "-negate",
          "ref.png"});
  EXPECT_EQ(compare(pic("p.png"), pic("ref.png")), "0");
  // The selection stays: the next run gets it again.
  ASSERT_TRUE(activated("plugin", "[<'" + rec + "'>]"));
  ASSERT_TRUE(wait_err("plugin " + rec + " on 100x50: ok\n", 2)) << app_->err();

  // A failing one changes nothing; its error dialog is closed with Return.
  auto failing = activate_async("plugin", "[<'" + bad + "'>]");
  ASSERT_TRUE(wait_err("plugin " + bad + " on 100x50: FAILED\n")) << app_->err();
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 2; }));
  key("Return");
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 1; }));
  // The one edit is still that of the inverter.
  EXPECT_EQ(count_of(app_->err(), "edited, now"), 1u);

  key("Escape");  // no selection: the whole image, halved
  ASSERT_TRUE(activated("plugin", "[<'" + half + "'>]"));
  ASSERT_TRUE(wait_err("edited, now 150x100\n")) << app_->err();

  // Ask: the Default is the answer when applied at once.
  auto asking = activate_async("plugin", "[<'" + ask + "'>]");
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 2; }));
  key("Return");
  ASSERT_TRUE(wait_err("plugin " + ask + " on 150x100: ok\n")) << app_->err();
  // The answer is the third argument, and the count rises to 3.
  EXPECT_NE(record_lines().at(0).find("|3|3"), std::string::npos) << record_lines().at(0);
}

TEST_F(ImagePlugins, KeyOfTheHeaderRunsIt) {
  // In GTK's accelerator syntax <Primary> is the Ctrl key here, so the test presses ctrl+j.
  std::string rec = recorder("keyed", "# Name: Keyed\n# Key: <Primary>j\n");
  magick({"-size", "20x10", "xc:gray", "k.png"});
  start({pic("k.png")});
  ASSERT_NE(wait_window("k.png"), 0u);
  ASSERT_TRUE(wait_err("ombel-image: 1 plugins\n")) << app_->err();
  key("ctrl+j");
  ASSERT_TRUE(wait_err("plugin " + rec + " on 20x10: ok\n")) << app_->err();
  // Reloading keeps one accelerator for it.
  ASSERT_TRUE(activated("plugins-reload"));
  // The second such line shows that the folder was read again before the key is tried once more.
  ASSERT_TRUE(wait_err("ombel-image: 1 plugins\n", 2)) << app_->err();
  key("plus");  // the window has the keys again
  ASSERT_TRUE(wait_err("ombel-image: zoom ")) << app_->err();
  key("ctrl+j");
  ASSERT_TRUE(wait_err("plugin " + rec + " on 20x10: ok\n", 2)) << app_->err();
}

TEST_F(ImagePlugins, CancelEndsThePluginAndItsChild) {
  std::string pids = home_.home() + "/pids";
  // The shell starts a child, notes its own process id and the child's, and waits. Ending the
  // shell alone would leave the sleep running, so cancelling has to reach both.
  std::string slow = plugin("slow", "# Name: Slow\nsleep 300 &\necho $$ $! > " + pids + "\nwait\n");
  magick({"-size", "50x40", "xc:gray", "s.png"});
  start({pic("s.png")});
  ASSERT_NE(wait_window("s.png"), 0u);
  auto call = activate_async("plugin", "[<'" + slow + "'>]");
  // The dialog, not the input-only window that holds the grab.
  std::string dialog;
  Image img;
  ASSERT_TRUE(wait_until([&] {
    for (const std::string &w : windows_of_app()) {
      if (std::stoul(w) == window_) continue;
      // Skips the main window and takes a screenshot of the others. The width keeps the tiny
      // helper window from being taken for the dialog.
      img = screenshot(x_, std::stoul(w));
      if (!img.empty() && img.width > 100) dialog = w;
    }
    return !dialog.empty();
  })) << app_->err();
  save_shot(img, "running");
  int shell = 0, child = 0;
  // The file may not exist yet or may still be empty, so it is read again until both numbers are
  // there.
  ASSERT_TRUE(
      wait_until([&] { return sscanf(read_file(pids).value_or("").c_str(), "%d %d", &shell, &child) == 2; }));
  // Escape has to reach this dialog, so it gets the focus explicitly.
  ASSERT_TRUE(focus_window(x_, std::stoul(dialog)));
  key("Escape");
  ASSERT_TRUE(wait_err("plugin " + slow + " on 50x40: FAILED\n")) << app_->err();
  // An entry in /proc disappears when the process has ended and been reaped, so this also rules
  // out a zombie left behind.
  EXPECT_TRUE(wait_until([&] {
    return !exists("/proc/" + std::to_string(shell)) && !exists("/proc/" + std::to_string(child));
  }));
  // The failure is shown; once it is closed the window takes keys again.
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 2; }));
  key("Return");
  ASSERT_TRUE(wait_until([&] { return windows_of_app().size() == 1; }));
  ASSERT_TRUE(focus_window(x_, window_));
  key("plus");
  EXPECT_TRUE(wait_err("ombel-image: zoom ")) << app_->err();
}

TEST(ImageEntry, DesktopEntryIsValid) {
  auto problems = desktop_entry_problems(share_path("applications/ombel-image.desktop"));
  // No value means that the validator could not be run, which skips the test and does not fail it.
  if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
  // The message is built only when the check fails, so the first element is read only when there
  // is one.
  EXPECT_TRUE(problems->empty()) << (*problems)[0];
}

}  // namespace
