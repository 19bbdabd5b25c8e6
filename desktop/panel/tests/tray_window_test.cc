// The XEmbed tray with real clients: yad's notification icon docks, trayer
// as another tray holds the selection first.
#include "panel_session.h"

#include <cstdio>

namespace {

using namespace panel_test;
using harness::Process;
using harness::RunOptions;
using harness::wait_until;

Window selection_owner(Display *dpy) {
  return XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False));
}

// The window of the n-th (from 1) dock line of the panel's log, or 0.
Window docked(const std::string &log, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n; i++) {
    at = log.find("ombel-panel: tray: dock 0x", at);
    if (at == std::string::npos) return 0;
    at += 26;
  }
  return static_cast<Window>(strtoul(log.c_str() + at, nullptr, 16));
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::run_program({"sh", "-c", "command -v yad && command -v trayer"}).exited(0))
      GTEST_SKIP() << "yad or trayer is not installed (scripts/setup adds them)";
  }
  std::unique_ptr<Process> start(const std::vector<std::string> &argv) const {
    RunOptions ro;
    ro.env = s_.env();
    return std::make_unique<Process>(argv, ro);
  }
  std::unique_ptr<Process> yad() const {
    return start({"yad", "--notification", "--image=dialog-information", "--text=Tray test"});
  }

  PanelSession s_;
};

TEST_F(Tray, YadDocksAndDocksAgainAfterARebuild) {
  s_.start();
  ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
  ASSERT_TRUE(s_.wait_log("ombel-panel: tray: _NET_SYSTEM_TRAY_S0 owned\n")) << s_.err();
  Window owner = selection_owner(s_.dpy());
  EXPECT_NE(owner, 0u);
  // The manager window's properties.
  std::vector<long> colors = cardinals(s_.dpy(), owner, "_NET_SYSTEM_TRAY_COLORS");
  ASSERT_EQ(colors.size(), 12u);
  // The fixture theme's foreground #f0e0d0 at 16 bits.
  EXPECT_EQ(std::vector<long>(colors.begin(), colors.begin() + 3),
            (std::vector<long>{0xf0f0, 0xe0e0, 0xd0d0}));
  EXPECT_EQ(colors[3], 57568);
  EXPECT_EQ(colors[11], 31354);
  EXPECT_EQ(cardinals(s_.dpy(), owner, "_NET_SYSTEM_TRAY_ORIENTATION"), std::vector<long>{0});

  auto client = yad();
  ASSERT_TRUE(s_.wait_log("ombel-panel: tray: dock 0x")) << s_.err();
  Window icon = docked(s_.err(), 1);
  Rect r;
  EXPECT_TRUE(wait_until([&] {
    r = window_rect(s_.dpy(), icon);
    return r.w == 20 && r.h == 20 && r.y == 5 && r.x > 800;
  })) << r.x
      << "," << r.y << " " << r.w << "x" << r.h;
  // yad paints its icon into the socket.
  auto painted = [&] {
    harness::Image img = s_.shot();
    int n = 0;
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) n += img.pixel(x, y) != BG;
    return n > 20;
  };
  EXPECT_TRUE(wait_until(painted));
  s_.shot().save_png(harness::build_dir() + "/tests/panel-tray.png");

  // A rebuild gives the selection up and takes it again: yad docks anew.
  s_.home().write(".config/ombel/panel.conf", "[panel]\nheight=36\n");
  ASSERT_NE(s_.wait_bar(36), 0u) << s_.err();
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: _NET_SYSTEM_TRAY_S0 owned\n", 2)) << s_.err();
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: dock 0x", 2)) << s_.err();
  Window again = docked(s_.err(), 2);
  EXPECT_TRUE(wait_until([&] {
    r = window_rect(s_.dpy(), again);
    return r.w == 20 && r.h == 20 && r.y == 8;
  })) << r.y;
}

TEST_F(Tray, AnotherTrayFirstThenTheSelectionTakenAway) {
  auto other = start({"trayer", "--edge", "bottom", "--widthtype", "pixel", "--width", "100"});
  ASSERT_TRUE(wait_until([&] { return selection_owner(s_.dpy()) != 0; })) << other->err();
  s_.start();
  ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
  ASSERT_TRUE(s_.wait_log("ombel-panel: tray: _NET_SYSTEM_TRAY_S0 owned by another tray\n")) << s_.err();
  auto client = yad();
  // yad docks in trayer, not here; when trayer goes, the panel takes over
  // and yad docks there.
  usleep(800000);
  EXPECT_EQ(s_.err().find("tray: dock"), std::string::npos) << s_.err();
  other.reset();
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: the other tray left\n")) << s_.err();
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: _NET_SYSTEM_TRAY_S0 owned\n")) << s_.err();
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: dock 0x")) << s_.err();

  // This test takes the selection: the panel drops its window.
  Display *dpy = s_.display().connect();
  Window mine = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False), mine, CurrentTime);
  XFlush(dpy);
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: selection taken by another tray\n")) << s_.err();
  // Gone again, the selection stays free until the next build.
  XDestroyWindow(dpy, mine);
  XCloseDisplay(dpy);
  ASSERT_TRUE(wait_until([&] { return selection_owner(s_.dpy()) == 0; }));
  usleep(500000);
  EXPECT_EQ(selection_owner(s_.dpy()), 0u);
  size_t builds = count_of(s_.err(), "panel(s)");
  ASSERT_TRUE(s_.run({"--reload"}).exited(0));
  ASSERT_TRUE(s_.wait_log("panel(s)", builds + 1));
  EXPECT_TRUE(s_.wait_log("ombel-panel: tray: _NET_SYSTEM_TRAY_S0 owned\n", 2)) << s_.err();
  EXPECT_NE(selection_owner(s_.dpy()), 0u);
}

}  // namespace
