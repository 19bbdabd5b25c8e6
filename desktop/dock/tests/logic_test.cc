// The dock's pure rules.
#include <gtest/gtest.h>

#include "dock_logic.h"
#include "harness.h"

namespace {

// Checks that a set variable beats the file and that both are clamped. "abc" reads as 0 and
// becomes 32 although the file says 70, while an empty variable leaves the 70 in force.
TEST(DockSize, VariableFileAndClamp) {
  struct Case {
    const char *env;
    std::optional<int> conf;
    int size;
  } cases[] = {
      {"20", std::nullopt, 32},
      {"200", std::nullopt, 96},
      {"abc", 70, 32},
      {"64", 40, 64},
      {"", 70, 70},
      {nullptr, 70, 70},
      {nullptr, std::nullopt, 48},
      {nullptr, 10, 32},
      {nullptr, 1000, 96},
  };
  // A null env cannot be streamed as a string, so the failure message names it "(unset)".
  for (const Case &c : cases) EXPECT_EQ(dock_size_from(c.env, c.conf), c.size) << (c.env ? c.env : "(unset)");

  harness::TempDir d("dock-conf");
  EXPECT_EQ(dock_conf_size(d.write("a.conf", "[dock]\nsize=70\n")), 70);
  EXPECT_EQ(dock_conf_size(d.write("b.conf", "[dock]\nsize=big\n")), std::nullopt);
  // A missing file and a value that is not a number both give nullopt, which lets the default
  // apply.
  EXPECT_EQ(dock_conf_size(d.path() + "/missing.conf"), std::nullopt);
  EXPECT_FALSE(dock_conf_enabled(d.write("c.conf", "[dock]\nenabled=false\n")));
  EXPECT_TRUE(dock_conf_enabled(d.write("d.conf", "[dock]\nsize=40\n")));
  // Without a file the dock counts as enabled, so a new user's daemon starts.
  EXPECT_TRUE(dock_conf_enabled(d.path() + "/missing.conf"));

  char prog[] = "ombel-dock", size[] = "--size", n[] = "200", daemon[] = "--daemon";
  char *argv[] = {prog, daemon, size, n};
  // The value 200 is read and clamped to 96; the --daemon before it is skipped.
  EXPECT_EQ(dock_args_size(4, argv), 96);
  EXPECT_EQ(dock_args_size(3, argv), std::nullopt);  // --size without a value
}

// Each case runs through the parser and then the decision, so the order of words on the line must
// not matter: --hide beats --show, and --quit clears the rest even when it comes second. An
// unknown option is ignored and leaves plain activation.
TEST(DockCommandLine, Decisions) {
  struct Case {
    std::vector<std::string> args;
    bool quit;
    DockAction action;
    bool prefs;
  } cases[] = {
      {{}, false, DockAction::activate, false},
      {{"--bogus"}, false, DockAction::activate, false},
      {{"--hide", "--show"}, false, DockAction::hide, false},
      {{"--show", "--toggle"}, false, DockAction::show, false},
      {{"--toggle"}, false, DockAction::toggle, false},
      {{"--prefs"}, false, DockAction::none, true},
      {{"--toggle", "--prefs"}, false, DockAction::toggle, true},
      {{"--prefs", "--quit", "--show"}, true, DockAction::none, false},
      {{"-q"}, true, DockAction::none, false},
  };
  for (const Case &c : cases) {
    DockDecision d = dock_decide(dock_parse_args(c.args));
    EXPECT_EQ(d.quit, c.quit) << c.args.size();
    EXPECT_EQ(d.action, c.action) << c.args.size();
    EXPECT_EQ(d.prefs, c.prefs) << c.args.size();
  }
  // The last --size has no value and is ignored, so the earlier 20 stands, clamped to 32. --daemon
  // between them is still seen.
  DockOptions o = dock_parse_args({"--size", "20", "--daemon", "--size"});
  EXPECT_EQ(o.size, 32);
  EXPECT_TRUE(o.flags.daemon);
  // The only case that does not toggle: a daemon whose dock is hidden.
  EXPECT_FALSE(dock_activate_toggles(true, false));
  EXPECT_TRUE(dock_activate_toggles(true, true));
  EXPECT_TRUE(dock_activate_toggles(false, false));
}

TEST(DockPosition, CentredAboveTheBottom) {
  // Eight favourites at 48: 8 x 60 + 7 x 6 + 2 x 12 wide, 84 high.
  DockPoint p = dock_position_for({0, 0, 1920, 1080}, 546, 84, 8, 48);
  // Works out as x = 687 and y = 986.
  EXPECT_EQ(p.x, (1920 - 546) / 2);
  EXPECT_EQ(p.y, 1080 - 84 - 10);
  // Not sized yet: n x (size + 18) + 24 by size + 28.
  p = dock_position_for({100, 50, 1024, 768}, 1, 1, 6, 48);
  // The 1 x 1 box counts as not sized, so the estimate of 420 x 76 is used: x = 100 + 302 = 402
  // and y = 732. The monitor's own offset of 100, 50 must be carried into both.
  EXPECT_EQ(p.x, 100 + (1024 - (6 * 66 + 24)) / 2);
  EXPECT_EQ(p.y, 50 + 768 - 76 - 10);
}

TEST(DockShape, RowsWithRoundCorners) {
  // One row or one column too few gives no shape at all, and so does a height beyond 256.
  EXPECT_TRUE(dock_shape_insets(400, 31).empty());
  EXPECT_TRUE(dock_shape_insets(400, 300).empty());
  EXPECT_TRUE(dock_shape_insets(31, 84).empty());
  // The two limits and a usual height. At 32 the two corners meet with no straight rows between
  // them.
  for (int h : {32, 84, 256}) {
    std::vector<int> insets = dock_shape_insets(414, h);
    // ASSERT stops the test here, because the lines below would index past the end of a shorter
    // vector.
    ASSERT_EQ(insets.size(), static_cast<size_t>(h)) << h;
    // ceil(16 - sqrt(256 - c^2)) with c = 15.5 at the edge rows, 0.5 at the 16th.
    EXPECT_EQ(insets[0], 13) << h;
    EXPECT_EQ(insets[h - 1], 13) << h;
    // Row 1 has c = 14.5: 16 - sqrt(45.75) = 9.24, so 10. Row 7 has c = 8.5: 16 - sqrt(183.75) =
    // 2.44, so 3.
    EXPECT_EQ(insets[1], 10) << h;
    EXPECT_EQ(insets[7], 3) << h;
    EXPECT_EQ(insets[15], 1) << h;
    EXPECT_EQ(insets[h - 16], 1) << h;
    // At a height of 32, row 16 already belongs to the bottom corner and has an inset of 1.
    if (h > 32) {
      EXPECT_EQ(insets[16], 0) << h;
    }
    // The bottom corner must mirror the top one row for row.
    for (int y = 0; y < h; ++y) EXPECT_EQ(insets[y], insets[h - 1 - y]) << h << " " << y;
  }
}

TEST(DockBusy, WindowCases) {
  // A window that passes every rule on desktop 1. Each case starts from a fresh copy and spoils
  // one trait, so a failure points to a single rule.
  auto normal = [] {
    WindowRecord w;
    w.viewable = true;
    w.desktop = 1;
    w.type_known = true;
    w.type_normal_or_dialog = true;
    return w;
  };
  struct Case {
    const char *name;
    WindowRecord w;
    // The answers expected without and with the fullscreen demand; fullscreen here is a result,
    // not the window's own field.
    bool busy, fullscreen;
  };
  std::vector<Case> cases;
  cases.push_back({"normal on this desktop", normal(), true, false});
  WindowRecord w = normal();
  w.desktop = 2;
  cases.push_back({"another desktop", w, false, false});
  w = normal();
  // Matches no real desktop number, yet must count on desktop 1.
  w.desktop = 0xFFFFFFFFul;
  cases.push_back({"sticky", w, true, false});
  w = normal();
  w.desktop.reset();
  cases.push_back({"no desktop property", w, true, false});
  w = normal();
  w.hidden = true;
  cases.push_back({"minimized", w, false, false});
  w = normal();
  w.skip_taskbar = true;
  cases.push_back({"skip-taskbar", w, false, false});
  w = normal();
  w.type_normal_or_dialog = false;
  cases.push_back({"a dock or desktop type", w, false, false});
  w = normal();
  // type_normal_or_dialog is false here as in the case before; only type_known makes the
  // difference between busy and not.
  w.type_known = false;
  w.type_normal_or_dialog = false;
  cases.push_back({"no type", w, true, false});
  w = normal();
  w.viewable = false;
  cases.push_back({"unmapped", w, false, false});
  w = normal();
  w.own = true;
  cases.push_back({"the dock itself", w, false, false});
  w = normal();
  w.fullscreen = true;
  cases.push_back({"fullscreen", w, true, true});
  for (const Case &c : cases) {
    EXPECT_EQ(dock_window_busy(c.w, 1, false), c.busy) << c.name;
    EXPECT_EQ(dock_window_busy(c.w, 1, true), c.fullscreen) << c.name;
  }
  EXPECT_FALSE(dock_any_busy({}, 0, false));
  // The window on another desktop comes first, so the search must go on past it to the normal one.
  // This relies on the order of the first two cases.
  EXPECT_TRUE(dock_any_busy({cases[1].w, cases[0].w}, 1, false));
}

TEST(DockTick, Steps) {
  const int64_t s = 1000000;
  // A shown dock on a busy desktop at 100 s, with no grace and the pointer unknown. The bottom of
  // 768 puts the edge at 764 and the zone at 628.
  auto base = [&] {
    TickInput in;
    in.busy = true;
    in.shown = true;
    in.viewable = true;
    in.bottom = 768;
    in.now = 100 * s;
    return in;
  };
  TickInput in = base();
  in.busy = false;
  // A deadline left from earlier must be dropped once the desktop is free, or it would count when
  // the desktop gets busy again.
  in.grace_deadline = 99 * s;
  TickResult r = dock_tick_step(in);
  EXPECT_EQ(r.action, TickAction::reposition);  // an empty desktop keeps it
  EXPECT_EQ(r.grace_deadline, 0);
  in.shown = false;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::show);

  in = base();
  in.pointer_y = 400;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::hide);  // busy, pointer away, no grace
  in.grace_deadline = 101 * s;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::stay);  // within the grace
  // 628 is the first row of the zone and is included. The new deadline is 102.5 s, replacing the
  // 101 s set above.
  in.pointer_y = 768 - 140;
  r = dock_tick_step(in);
  EXPECT_EQ(r.action, TickAction::stay);  // in the zone: the grace restarts
  EXPECT_EQ(r.grace_deadline, 100 * s + DOCK_GRACE_US);

  in = base();
  in.shown = false;
  // Inside the zone but 64 rows above the edge.
  in.pointer_y = 700;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::hide);  // hidden: the zone is not enough
  in.pointer_y = 764;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::show);  // the edge brings it back

  in = base();
  in.launch_flag = true;
  in.pointer_y = 500;
  // This deadline would still hold the dock for a second; the launch must override it.
  in.grace_deadline = 101 * s;
  r = dock_tick_step(in);
  EXPECT_EQ(r.action, TickAction::hide);  // after a launch: no grace
  EXPECT_FALSE(r.launch_flag);
  // Back in the zone, the dock stays and the flag survives for a later tick. The input still has
  // the flag set, since the step returns its result and does not change the input.
  in.pointer_y = 700;
  r = dock_tick_step(in);
  EXPECT_EQ(r.action, TickAction::stay);
  EXPECT_TRUE(r.launch_flag);

  in = base();
  in.fullscreen = true;
  // The last row of the monitor, where an ordinary busy window would let the dock stay.
  in.pointer_y = 767;
  EXPECT_EQ(dock_tick_step(in).action, TickAction::hide);  // fullscreen even at the edge

  in = base();
  in.pointer_y = -1;  // failed query: neither edge nor zone
  in.launch_flag = true;
  // An unknown pointer counts as away from the dock, so the launch hides it.
  EXPECT_EQ(dock_tick_step(in).action, TickAction::hide);
}

TEST(DockDrop, Names) {
  // The http address has no local path and adds no name, while the file beside it still counts.
  EXPECT_EQ(dock_drop_names({"file:///usr/share/applications/jovterm.desktop", "http://x/y.desktop"}, ""),
            (std::vector<std::string>{"jovterm.desktop"}));
  EXPECT_EQ(dock_drop_names({}, "  jovterm.desktop\r\n"), (std::vector<std::string>{"jovterm.desktop"}));
  EXPECT_EQ(dock_drop_names({}, "/opt/apps/x.desktop"), (std::vector<std::string>{"x.desktop"}));
  // Text of nothing but white space gives an empty list, not one empty name.
  EXPECT_TRUE(dock_drop_names({}, " \n").empty());
  // GIO decodes the %20 when it turns the URI into a path. The rule does not look at the
  // extension, so a .txt name is returned too.
  EXPECT_EQ(dock_drop_names({"file:///tmp/a%20b.txt"}, ""), (std::vector<std::string>{"a b.txt"}));
}

}  // namespace
