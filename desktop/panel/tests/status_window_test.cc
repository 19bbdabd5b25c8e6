// The battery indicator in the bar through the test hook.
#include "panel_session.h"

namespace {

using namespace panel_test;
using harness::wait_until;

constexpr uint32_t LOW = 0xe01b24;

int right_pixels(const PanelSession &s, uint32_t color) {
  return find_color(s.shot(), color, {800, 0, 224, 30}).count;
}

TEST(StatusBattery, LowIsRedAndChargingHasTheBolt) {
  {
    PanelSession s;
    s.env().set("OMBEL_PANEL_TEST_BAT", "12");
    s.start();
    ASSERT_NE(s.wait_bar(), 0u) << s.err();
    // The red outline and terminal, the red "12%".
    EXPECT_TRUE(wait_until([&] { return right_pixels(s, LOW) > 40; })) << right_pixels(s, LOW);
    s.shot().save_png(harness::build_dir() + "/tests/panel-battery-low.png");
  }
  PanelSession s;
  s.env().set("OMBEL_PANEL_TEST_BAT", "12c");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  // The level in the selection colour, nothing red.
  EXPECT_TRUE(wait_until([&] { return right_pixels(s, SEL) > 3; })) << right_pixels(s, SEL);
  EXPECT_EQ(right_pixels(s, LOW), 0);
  s.shot().save_png(harness::build_dir() + "/tests/panel-battery-charging.png");
}

// A viewable tooltip window on the root.
bool tooltip_shown(Display *dpy) {
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return false;
  Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom tip = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  bool found = false;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    XErrorTrap trap(dpy);
    bool viewable = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable;
    trap.end();
    XProperty p = viewable ? x_get_property(dpy, children[i], type, XA_ATOM) : XProperty();
    found = p && p.item(0) == tip;
  }
  if (children) XFree(children);
  return found;
}

TEST(StatusTooltip, ShownOnHover) {
  PanelSession s;
  s.env().set("OMBEL_PANEL_TEST_BAT", "80c");
  s.start();
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  ASSERT_TRUE(s.wait_log("desktop 1/4\n"));
  s.xdotool({"mousemove", "940", "15", "sleep", "0.2", "mousemove", "945", "16"});
  EXPECT_TRUE(wait_until([&] { return tooltip_shown(s.dpy()); }));
  // Drawn in full once two looks agree.
  harness::Image img, before;
  wait_until([&] {
    before = img;
    img = s.shot();
    return img.pixels == before.pixels;
  });
  img.save_png(harness::build_dir() + "/tests/panel-status-tooltip.png");
}

}  // namespace
