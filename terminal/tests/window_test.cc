// The window under Xvfb with Openbox: colours, title, command, F1 and exit.
#include <gtest/gtest.h>

#include <fstream>

#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

class JovtermWindow : public testing::Test {
 protected:
  JovtermWindow() : display_(XDisplay::Options{.openbox = true}) {}

  RunOptions run_options() const {
    RunOptions o;
    o.env.merge(home_.env()).merge(display_.env()).unset("JOVTERM_DEBUG").unset("NO_AT_BRIDGE");
    o.cwd = home_.home();
    return o;
  }

  std::unique_ptr<Process> start(const std::vector<std::string> &args, RunOptions o) {
    std::vector<std::string> argv{bin_path("jovterm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, o);
  }

  // Waits until the window's centre shows the colour; saves the picture.
  Image wait_colour(unsigned long window, uint32_t rgb, const std::string &png) {
    Image img;
    wait_until(
        [&] {
          img = screenshot(display_, window);
          return !img.empty() && img.pixel(img.width / 2, img.height / 2) == rgb;
        },
        10000ms, 100ms);
    if (!img.empty()) img.save_png(build_dir() + "/tests/" + png);
    return img;
  }

  TempHome home_;
  XDisplay display_;
};

const std::string kSleep = "sleep 60";

}  // namespace

TEST_F(JovtermWindow, NewSettingsShowTheNorvaneBackground) {
  auto p = start({"-T", "fresh", "-e", "sh", "-c", kSleep}, run_options());
  unsigned long w = wait_for_window(display_, "fresh");
  ASSERT_NE(w, 0u) << p->err();
  Image img = wait_colour(w, 0x1c1e22, "jovterm-norvane.png");
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.pixel(img.width / 2, img.height / 2), 0x1c1e22u);
  EXPECT_EQ(img.width, 900);
  EXPECT_EQ(img.height, 600);
  EXPECT_TRUE(read_file(home_.config() + "/jovterm/jovterm.conf"));
}

TEST_F(JovtermWindow, TangoTheme) {
  home_.write(".config/jovterm/jovterm.conf", "[terminal]\ntheme=tango\n");
  auto p = start({"-T", "tango", "-e", "sh", "-c", kSleep}, run_options());
  unsigned long w = wait_for_window(display_, "tango");
  ASSERT_NE(w, 0u) << p->err();
  Image img = wait_colour(w, 0x2e3436, "jovterm-tango.png");
  EXPECT_EQ(img.pixel(img.width / 2, img.height / 2), 0x2e3436u);
}

TEST_F(JovtermWindow, ForegroundOverridesTheTheme) {
  home_.write(".config/jovterm/jovterm.conf", "[terminal]\ntheme=norvane\nforeground=#ff0000\n");
  // Block characters fill their cells with the foreground colour.
  auto p = start({"-T", "red", "-e", "sh", "-c", "printf '\\342\\226\\210%.0s' 1 2 3 4 5 6 7 8; " + kSleep},
                 run_options());
  unsigned long w = wait_for_window(display_, "red");
  ASSERT_NE(w, 0u) << p->err();
  Image img;
  size_t red = 0;
  wait_until(
      [&] {
        img = screenshot(display_, w);
        red = std::count(img.pixels.begin(), img.pixels.end(), 0xff0000u);
        return red > 200;
      },
      10000ms, 100ms);
  img.save_png(build_dir() + "/tests/jovterm-red.png");
  EXPECT_GT(red, 200u);
  EXPECT_EQ(img.pixel(img.width / 2, img.height / 2), 0x1c1e22u);
}

TEST_F(JovtermWindow, XtermTitleAndCommandWords) {
  std::string f = home_.home() + "/F";
  auto p = start({"-title", "x", "-x", "sh", "-c", "printf %s \"$1\" > F; " + kSleep, "sh", "-title"},
                 run_options());
  unsigned long w = wait_for_window(display_, "x");
  ASSERT_NE(w, 0u) << p->err();
  EXPECT_EQ(xdotool(display_, {"getwindowname", std::to_string(w)}), "x\n");
  EXPECT_TRUE(wait_until([&] { return read_file(f).value_or("") == "-title"; })) << read_file(f).value_or("");
}

TEST_F(JovtermWindow, F1OpensTheShortcutsDialog) {
  RunOptions o = run_options();
  o.env.set("JOVTERM_DEBUG", "");
  auto p = start({"-T", "keys", "-e", "sh", "-c", "while [ ! -e stop ]; do sleep 0.1; done"}, o);
  unsigned long w = wait_for_window(display_, "keys");
  ASSERT_NE(w, 0u) << p->err();
  wait_colour(w, 0x1c1e22, "jovterm-before-f1.png");
  ASSERT_TRUE(focus_window(display_, w));
  xdotool(display_, {"key", "F1"});
  unsigned long dialog = wait_for_window(display_, "Keyboard Shortcuts");
  ASSERT_NE(dialog, 0u) << p->err();
  EXPECT_TRUE(wait_until([&] { return p->err().find("jovterm: help shown (40 rows)\n") != std::string::npos; }))
      << p->err();
  Image img;
  wait_until([&] { return !(img = screenshot(display_, dialog)).empty() && img.height >= 460; }, 5000ms, 100ms);
  img.save_png(build_dir() + "/tests/jovterm-shortcuts.png");
  EXPECT_GE(img.height, 460);
  // The command ending closes the window and its dialog; the program ends cleanly.
  home_.write("stop", "");
  RunResult r = p->wait(15000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

TEST_F(JovtermWindow, ChildExitEndsWithStatusZero) {
  auto p = start({"-e", "sh", "-c", "exit 3"}, run_options());
  RunResult r = p->wait(15000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

TEST_F(JovtermWindow, NoAtBridgeIsSetOnlyWhenUnset) {
  std::string f = home_.home() + "/A";
  RunResult unset = start({"-e", "sh", "-c", "printf %s \"$NO_AT_BRIDGE\" > A"}, run_options())->wait(15000ms);
  EXPECT_TRUE(unset.exited(0)) << unset.err;
  EXPECT_EQ(read_file(f).value_or(""), "1");
  RunOptions o = run_options();
  // With the bridge on, a bus of the test's own: else GLib starts one that outlives it.
  // The bridge is sent to that bus too: an accessibility bus launched for it can
  // go away under load before it answers, and the bridge leaks on that path.
  SessionBus bus;
  o.env.merge(bus.env()).set("AT_SPI_BUS_ADDRESS", bus.address()).set("NO_AT_BRIDGE", "0");
  RunResult kept = start({"-e", "sh", "-c", "printf %s \"$NO_AT_BRIDGE\" > A"}, o)->wait(15000ms);
  EXPECT_TRUE(kept.exited(0)) << kept.err;
  EXPECT_EQ(read_file(f).value_or(""), "0");
}

TEST_F(JovtermWindow, StartDirectoryFromOptionSettingsOrCurrentFolder) {
  TempDir dirs;
  std::string opt = dirs.write("opt/.keep", ""), conf = dirs.write("conf/.keep", ""), cwd = dirs.write("cwd/.keep", "");
  opt.resize(opt.rfind('/'));
  conf.resize(conf.rfind('/'));
  cwd.resize(cwd.rfind('/'));
  std::string out = home_.home() + "/P";
  const std::string pwd_cmd = "pwd > " + out;
  struct Case {
    std::string settings;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"[terminal]\nworking_directory=" + conf + "\n", {"-d", opt}, opt},
      {"[terminal]\nworking_directory=" + conf + "\n", {}, conf},
      {"[terminal]\n", {}, cwd},
      {"[terminal]\nworking_directory=" + dirs.path() + "/gone\n", {}, home_.home()},
  };
  for (const Case &c : cases) {
    home_.write(".config/jovterm/jovterm.conf", c.settings);
    RunOptions o = run_options();
    o.cwd = cwd;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-e", "sh", "-c", pwd_cmd});
    RunResult r = start(args, o)->wait(15000ms);
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(read_file(out).value_or(""), c.expected + "\n") << c.settings;
    if (c.expected == home_.home()) {
      EXPECT_NE(r.err.find("jovterm: directory '" + dirs.path() + "/gone' missing, falling back to $HOME\n"),
                std::string::npos)
          << r.err;
    }
  }
}
