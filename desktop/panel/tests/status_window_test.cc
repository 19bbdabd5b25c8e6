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

}  // namespace
