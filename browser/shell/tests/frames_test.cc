// Child frames of a shell: set-up, limits, sandboxing, teardown and their
// pictures in the page.
#include <vector>

#include "script_helpers.h"

namespace shell_test {
namespace {

constexpr uint32_t white = 0xffffff;

std::string frame_page(const std::string &colour, const std::string &frame) {
  return "<body style='margin:0;padding:20px;background:" + colour + "'>" + frame;
}

std::string iframe(const std::string &attrs, int w, int h) {
  return "<iframe " + attrs + " style='border:0;display:block;margin:0;width:" + std::to_string(w) +
         "px;height:" + std::to_string(h) + "px'></iframe>";
}

// A page painted into a buffer of the shell's viewport, read as 0xRRGGBB.
struct Picture {
  int w, h;
  std::vector<uint8_t> px;
  explicit Picture(Shell *s) : w(s->view_w), h(s->view_h), px(static_cast<size_t>(w) * h * 4) {
    shell_paint(s, px.data(), w * 4);
  }
  uint32_t at(int x, int y) const {
    const uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
};

struct FramesTest : ScriptShellTest {
  void SetUp() override {
    ScriptShellTest::SetUp();
    shell_resize(shell, 800, 600);
  }
  void paint() { Picture p(shell); }
  // Ticks the shell, painting what changed, until no frame is loading.
  bool settled() {
    return pump(shell, [&] {
      int32_t changed = 0;
      shell_tick(shell, &changed);
      if (changed) paint();
      return !shell_frames_loading(shell) && changed == 0;
    });
  }
  bool html_settled(const std::string &html) {
    shell_load_html(shell, html.c_str(), "http://a.test/");
    if (!loaded(shell)) return false;
    paint();
    return settled();
  }
  ShellFrame *frame(int i) { return i < shell->frame_count ? &shell->frames[i] : nullptr; }
};

// Frames of pages that nginx serves.
struct SiteFramesTest : FramesTest {
  Nginx n;
  TempDir out{"frames-png"};
  std::string url(const std::string &path) const { return n.url(path); }
  void page(const std::string &path, const std::string &html) const { n.dir.write("www" + path, html); }
  harness::Image render(const std::string &path) {
    std::string png = out.path() + "/page.png";
    EXPECT_EQ(shell_render_png(shell, url(path).c_str(), png.c_str()), 0);
    return harness::load_png(png);
  }
};

#define NEED_SITE() \
  NEED_NGINX();     \
  ASSERT_TRUE(n.ok)

TEST_F(SiteFramesTest, AFramesPageIsShownInItsBox) {
  NEED_SITE();
  page("/green.html", "<body style='margin:0;background:#00c000'>");
  page("/top.html", "<body style='margin:0'>" + iframe("src=green.html", 200, 100));
  harness::Image png = render("/top.html");
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png.pixel(100, 50), 0x00c000u);
  EXPECT_EQ(png.pixel(250, 50), white);
  EXPECT_TRUE(has(trail(), "iframe " + url("/green.html"))) << trail();

  page("/self.html", "<body style='margin:0'>" + iframe("src='" + url("/self.html") + "#x'", 200, 100));
  png = render("/self.html");
  EXPECT_EQ(png.pixel(100, 50), white);
  EXPECT_TRUE(has(trail(), "iframe not loaded: " + url("/self.html") + "#x")) << trail();
  EXPECT_TRUE(n.requested("/self.html", 1));
}

TEST_F(SiteFramesTest, FramesNestThreeLevelsDeep) {
  NEED_SITE();
  const char *colours[] = {"#c00000", "#00c000", "#0000c0", "#c0c000", "#00c0c0"};
  for (int i = 0; i < 5; ++i) {
    int w = 600 - 150 * i, h = 400 - 90 * i;
    page("/n" + std::to_string(i) + ".html",
         frame_page(colours[i], i < 4 ? iframe("src=n" + std::to_string(i + 1) + ".html", w, h) : ""));
  }
  harness::Image png = render("/n0.html");
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png.pixel(10, 10), 0xc00000u);
  EXPECT_EQ(png.pixel(30, 30), 0x00c000u);
  EXPECT_EQ(png.pixel(50, 50), 0x0000c0u);
  EXPECT_EQ(png.pixel(70, 70), 0xc0c000u);
  EXPECT_EQ(png.pixel(90, 90), 0xc0c000u) << "the fourth level is not loaded";
  EXPECT_TRUE(n.requested("/n3.html", 1));
  EXPECT_EQ(n.requests("/n4.html"), 0u);
}

TEST_F(SiteFramesTest, SrcdocFramesLiveAtTheParentsAddress) {
  NEED_SITE();
  page("/sub/sd.css", "body { background: #0000c0 }");
  page("/sub/sd.html",
       "<body style='margin:0'>" +
           iframe("srcdoc=\"<link rel=stylesheet href=sd.css><body style='margin:0'>\"", 200, 100));
  harness::Image png = render("/sub/sd.html");
  EXPECT_EQ(png.pixel(100, 50), 0x0000c0u);
  EXPECT_TRUE(n.requested("/sub/sd.css", 1));
  ASSERT_NE(frame(0), nullptr);
  ASSERT_NE(frame(0)->shell, nullptr);
  EXPECT_STREQ(shell_url(frame(0)->shell), url("/sub/sd.html").c_str());
  EXPECT_TRUE(has(trail(), "iframe srcdoc, ")) << trail();
}

TEST_F(SiteFramesTest, AChangedSourceTearsTheFrameDown) {
  NEED_SITE();
  page("/a.html", "<body style='margin:0;background:#00c000'>");
  page("/b.html", "<body style='margin:0;background:#0000c0'>");
  page("/t.html", "<body style='margin:0'>" + iframe("id=f src=a.html", 200, 100));
  ASSERT_TRUE(load(shell, url("/t.html")));
  paint();
  ASSERT_TRUE(settled());
  EXPECT_EQ(Picture(shell).at(100, 50), 0x00c000u);
  ShellFrame *f = frame(0);
  ASSERT_NE(f, nullptr);
  shell->focus_frame = f;
  Node *el = first(shell, "#f");
  const struct {
    const char *src;
    uint32_t colour;
  } steps[] = {{"b.html", 0x0000c0}, {nullptr, white}, {"a.html", 0x00c000}};
  for (const auto &step : steps) {
    if (step.src)
      velt_element_set_attr(el, "src", step.src);
    else
      velt_element_remove_attr(el, "src");
    shell->frame_damaged = 0;
    ASSERT_TRUE(settled()) << (step.src ? step.src : "no src");
    EXPECT_EQ(Picture(shell).at(100, 50), step.colour) << (step.src ? step.src : "no src");
    EXPECT_EQ(shell->focus_frame, nullptr);
    EXPECT_EQ(shell->frame_count, 1);
  }
}

TEST_F(FramesTest, SixteenFramesAPage) {
  std::string html = "<body style='margin:0'>";
  for (int i = 0; i < 18; ++i) html += iframe("srcdoc='<p>" + std::to_string(i) + "'", 40, 20);
  ASSERT_TRUE(html_settled(html));
  EXPECT_EQ(shell->frame_count, 16);
  for (int i = 0; i < 16; ++i) EXPECT_NE(shell->frames[i].pixels, nullptr) << i;
}

void record_window(void *user, const char *url) {
  static_cast<Recorder *>(user)->statuses.push_back(std::string("window ") + url);
}

TEST_F(FramesTest, SandboxTokensAndInheritedPermissions) {
  ShellHost host = recording_host;
  host.open_window = record_window;
  shell_free(shell);
  shell = shell_new(&host, &rec, 1);
  shell_private(shell);
  const struct {
    const char *attr;
    int32_t bits;
  } rows[] = {
      {"", 7},
      {"sandbox", 0},
      {"sandbox=''", 0},
      {"sandbox='allow-forms Allow-Popups'", 6},
      {"sandbox='ALLOW-TOP-NAVIGATION-BY-USER-ACTIVATION\tallow-popupsx\fallow-forms'", 5},
      {"sandbox=' \r\nallow-top-navigation  allow-popups\n'", 3},
  };
  std::string html = "<body style='margin:0'>";
  for (const auto &r : rows)
    html += iframe(std::string(r.attr) + " srcdoc=\"<body style='margin:0'>" +
                       iframe("sandbox='allow-popups allow-forms' srcdoc='<p>inner'", 40, 20) + "\"",
                   80, 40);
  ASSERT_TRUE(html_settled(html));
  ASSERT_EQ(shell->frame_count, 6);
  for (int i = 0; i < 6; ++i) {
    Shell *child = shell->frames[i].shell;
    ASSERT_NE(child, nullptr) << rows[i].attr;
    EXPECT_EQ(child->sandbox, rows[i].bits) << rows[i].attr;
    EXPECT_EQ(child->private_bits, 2) << "a private shell's frames are private";
    EXPECT_EQ(child->frame_flags & 2, 0);
    EXPECT_EQ(child->host.open_window != nullptr, (rows[i].bits & 2) != 0) << rows[i].attr;
    ASSERT_EQ(child->frame_count, 1) << rows[i].attr;
    Shell *inner = child->frames[0].shell;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->sandbox, 6 & rows[i].bits) << "never more than its parent: " << rows[i].attr;
    EXPECT_EQ(inner->depth, 2);
  }
  Shell *popups = shell->frames[0].shell->frames[0].shell;
  popups->host.open_window(popups->host_user, "http://a.test/new");
  EXPECT_EQ(rec.statuses, (std::vector<std::string>{"window http://a.test/new"}))
      << "a frame's window goes to the top-most shell's host";
}

TEST_F(FramesTest, APictureOnlyInTheByteOrderItWasPaintedIn) {
  ASSERT_TRUE(html_settled("<body style='margin:0'>" +
                           iframe("id=f srcdoc=\"<body style='margin:0;background:#00c000'>\"", 200, 100)));
  EXPECT_EQ(Picture(shell).at(100, 50), 0x00c000u);
  Node *el = first(shell, "#f");
  const float rect[4] = {0.4f, 0.6f, 199.6f, 99.5f};
  int32_t w = 0, h = 0;
  EXPECT_EQ(shell_frame_callback(shell, el, rect, 1, &w, &h), nullptr) << "painted as R, G, B, A";
  EXPECT_EQ(shell_frame_callback(shell, el, rect, 0, &w, &h), frame(0)->pixels);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(frame(0)->x, 0);
  EXPECT_EQ(frame(0)->y, 1);
  EXPECT_EQ(frame(0)->w, 200);
  EXPECT_EQ(frame(0)->h, 100);
  // A B, G, R, A paint of the page shows nothing in the frame until it is
  // painted in that order.
  std::vector<uint8_t> bgra(800 * 600 * 4);
  velt_paint_bgra(shell->doc, bgra.data(), 800, 600, 800 * 4, 0, 0);
  EXPECT_EQ(bgra[(50 * 800 + 100) * 4 + 1], 255) << "white where the frame is";
  shell_bgra(shell, 1);
  frame(0)->dirty = 1;
  int32_t changed = 0;
  shell_tick_frames(shell, &changed);
  EXPECT_EQ(changed, 1);
  EXPECT_NE(shell_frame_callback(shell, el, rect, 1, &w, &h), nullptr);
  EXPECT_EQ(shell_frame_callback(shell, el, rect, 0, &w, &h), nullptr);
}

}  // namespace
}  // namespace shell_test
