// The battery indicator in the bar through the test hook.
#include "panel_session.h"

namespace {

using namespace panel_test;
using harness::wait_until;

constexpr uint32_t LOW = 0xe01b24;

int right_pixels(const PanelSession &s, uint32_t color) {
  return find_color(s.shot(), color, {800, 0, 224, 30}).count;
}

// Columns from the first to the last of the colour's pixels on the right.
int right_span(const PanelSession &s, uint32_t color) {
  Image img = s.shot();
  int first = -1, last = -1;
  for (int x = 800; x < img.width; x++)
    for (int y = 0; y < 30; y++)
      if (img.pixel(x, y) == color) {
        if (first < 0) first = x;
        last = x;
      }
  return first < 0 ? 0 : last - first + 1;
}

TEST(StatusBattery, LowIsRedAndChargingHasTheBolt) {
  {
    PanelSession s;
    s.env().set("OMBEL_PANEL_TEST_BAT", "12");
    s.start();
    ASSERT_NE(s.wait_bar(), 0u) << s.err();
    // The red outline and terminal, the red "12%".
    EXPECT_TRUE(wait_until([&] { return right_pixels(s, LOW) > 40; })) << right_pixels(s, LOW);
    // The label beside the outline is red too, not only the outline.
    EXPECT_GT(right_span(s, LOW), 40);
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
