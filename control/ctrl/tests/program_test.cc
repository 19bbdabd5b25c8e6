// ombel-ctrl as a program: a daemon on Xvfb with a private bus, the base
// theme bound over /usr/share/themes, and fakes for the commands it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "files.h"
#include "harness.h"
#include "window_info.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace harness;

namespace {

// Small base theme for the recolouring. The three accent colours, selected_fg_color and the label
// rule must change with the accent. The warning colour has the same value as accent_color but must
// stay, which shows up a plain search and replace of the hex value.
const char kThemeCss[] =
    "@define-color accent_color #fcaf3e;\n"
    "@define-color accent_dark #e89a2d;\n"
    "@define-color accent_light #ffc56a;\n"
    "@define-color selected_fg_color #1a1c20;\n"
    "@define-color warning_color #fcaf3e;\n"
    "label.accent { text.color: #fcaf3e; }\n";

// Debian's Openbox configuration with the theme renamed to plain Norvane.
std::string norvane_rc_xml() {
  std::string rc = read_file("/etc/xdg/openbox/rc.xml").value_or("");
  // The pattern wants the name element directly after the opening theme tag, with nothing but
  // white space between. Other name elements, such as those of fonts, are left alone.
  static const std::regex theme_name("(<theme>\\s*<name>)[^<]*(</name>)");
  return std::regex_replace(rc, theme_name, "$1Norvane$2", std::regex_constants::format_first_only);
}

class CtrlProgram : public ::testing::Test {
 protected:
  // The names passed to fakes_ are the environment variables recorded with a call, which tests
  // read back through FakeCall::env.
  CtrlProgram()
      : display_(XDisplay::Options{1920, 1080, 24, false, 1}),
        fakes_({"OMBEL_CTRL_TEST_BAT", "NO_AT_BRIDGE", "GDK_GL", "BT_TIMEOUT"}) {
    themes_.write("Norvane-Dark/gtk-3.0/gtk.css", kThemeCss);
    themes_.write("Norvane-Dark/index.theme", "[X-GNOME-Metatheme]\nGtkTheme=Norvane-Dark\n");
    themes_.write("Norvane-Light/gtk-3.0/gtk.css", kThemeCss);
    // The bind hides the system's own themes, so the daemon finds just the two written above and
    // the result doesn't depend on the machine.
    ns_.bind(themes_.path(), "/usr/share/themes");
    // Fakes stand in for the commands of a theme reload and a halt, so that calls are recorded and
    // the real session is not touched.
    for (const char *f : {"ombel-session", "lxsession", "openbox", "lxpanelctl", "ombel-logout"})
      fakes_.add(f);
  }

  Env env() const {
    Env e = fakes_.env(Env::inherit());
    e.merge(home_.env()).merge(display_.env()).merge(bus_.env());
    // The folder starts out empty. A test that needs a system-wide file, such as openbox/rc.xml,
    // writes it there before the daemon starts.
    e.set("XDG_CONFIG_DIRS", sysconf_.path());
    e.set("GTK_THEME", "Adwaita");  // the fixture theme has no widgets' styles
    e.unset("OMBEL_CTRL_TEST_THEME").unset("OMBEL_CTRL_TEST_BAT").unset("OMBEL_CTRL_DEBUG");
    e.set("NO_AT_BRIDGE", "0").set("GDK_GL", "always").unset("BT_TIMEOUT");  // overwritten at start
    return e;
  }

  void start_daemon(Env e) {
    RunOptions o;
    o.env = std::move(e);
    daemon_ = ns_.spawn({bin_path("ombel-ctrl"), "--daemon"}, o);
    // The other helpers send requests over the bus, so they need the name to be owned. A failed
    // ASSERT leaves just this function, not the test that called it.
    ASSERT_TRUE(wait_until([&] { return name_owned(); }, 20000ms, 100ms)) << daemon_->err();
  }
  void start_daemon() { start_daemon(env()); }

  // Whether the running instance owns its application id on the bus.
  bool name_owned() const { return bus_name_owned(env(), "org.norvane.ombel.ctrl"); }

  // This process runs outside ns_ and so doesn't see the bound themes. The theme work is done by
  // the daemon, which receives the request over the shared bus.
  RunResult ctl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {bin_path("ombel-ctrl")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = env();
    o.timeout = 15000ms;
    return run_program(argv, o);
  }

  void quit_daemon() {
    // Does nothing without a daemon, for instance after a test has waited for the exit itself and
    // reset the pointer.
    if (!daemon_) return;
    EXPECT_TRUE(ctl({"-q"}).exited(0));
    RunResult r = daemon_->wait(10000ms);
    EXPECT_TRUE(r.exited(0)) << r.err;
    daemon_.reset();
  }

  std::string home_file(const std::string &rel) const {
    // A missing file reads as empty text, so a check on its content fails instead of crashing.
    return read_file(home_.home() + "/" + rel).value_or("");
  }

  TempHome home_;
  TempDir themes_{"ctrl-themes"}, sysconf_{"ctrl-xdg"};
  XDisplay display_;
  SessionBus bus_;
  FakeCommands fakes_;
  MountNamespace ns_;
  // Last member, so it is destroyed first, while the bus, display, home and mounts that the
  // process uses still exist.
  std::unique_ptr<Process> daemon_;
};

// Compares whole lines, which matters for theme names: "gtk-theme-name=Norvane-Dark" is not found
// in "gtk-theme-name=Norvane-Dark-3465a4". The line must end in a newline.
bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::vector<std::string> recolored_entries(const std::string &dir) {
  std::vector<std::string> out;
  // regex_match has to cover the whole name, so Norvane-Dark and Norvane-Dark-Icons are not
  // counted as copies. Hex digits of either case are accepted, and links are listed under their
  // own names. A missing directory gives an empty list.
  static const std::regex re("Norvane-(Dark|Light)-[0-9a-fA-F]{6}");
  std::string text = run_program({"ls", "-A", dir}).out;
  std::istringstream in(text);
  for (std::string n; std::getline(in, n);)
    if (std::regex_match(n, re)) out.push_back(n);
  return out;
}

TEST_F(CtrlProgram, AccentRecoloursAndDefaultRemovesCopies) {
  // The file is placed in the system folder and not in the home, so the daemon has to make the
  // user's copy itself.
  sysconf_.write("openbox/rc.xml", norvane_rc_xml());
  start_daemon();
  RunResult r = ctl({"--accent", "#3465A4", "--theme", "dark"});
  ASSERT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(has_line(home_file(".config/ombel/ctrl.conf"), "[theme]"));
  // The setting keeps the capitals as typed, while the copy's folder and its CSS use lower case.
  EXPECT_TRUE(has_line(home_file(".config/ombel/ctrl.conf"), "accent=#3465A4"));

  std::string css = home_file(".themes/Norvane-Dark-3465a4/gtk-3.0/gtk.css");
  EXPECT_TRUE(has_line(css, "@define-color accent_color #3465a4;")) << css;
  // The dark shade is nine tenths of each channel, cut to a whole number: 52, 101, 164 becomes 46,
  // 90, 147, or #2e5a93.
  EXPECT_TRUE(has_line(css, "@define-color accent_dark #2e5a93;"));
  // The light shade goes a quarter of the way to white: 52 + 203/4 = 102, 101 + 154/4 = 139 and
  // 164 + 91/4 = 186, or #668bba.
  EXPECT_TRUE(has_line(css, "@define-color accent_light #668bba;"));
  // The label's text goes half of the way to white: 153, 178, 209, or #99b2d1.
  EXPECT_TRUE(has_line(css, "label.accent { text.color: #99b2d1; }"));
  EXPECT_TRUE(has_line(css, "@define-color selected_fg_color #ffffff;"));
  EXPECT_TRUE(has_line(css, "@define-color warning_color #fcaf3e;"));
  // The index is copied unchanged, so it still names the base theme and not the copy.
  EXPECT_EQ(home_file(".themes/Norvane-Dark-3465a4/index.theme"),
            "[X-GNOME-Metatheme]\nGtkTheme=Norvane-Dark\n");

  std::string ini = home_file(".config/gtk-3.0/settings.ini");
  EXPECT_TRUE(has_line(ini, "[Settings]"));
  EXPECT_TRUE(has_line(ini, "gtk-theme-name=Norvane-Dark-3465a4"));
  EXPECT_TRUE(has_line(ini, "gtk-icon-theme-name=Norvane-Dark-Icons"));
  EXPECT_TRUE(has_line(ini, "gtk-application-prefer-dark-theme=1"));
  EXPECT_EQ(home_file(".gtkrc-2.0"),
            "gtk-theme-name=\"Norvane-Dark-3465a4\"\ngtk-icon-theme-name=\"Norvane-Dark-Icons\"\n");

  // Openbox: Debian's file copied from the system folder and renamed; still valid XML.
  std::string rc_path = home_.home() + "/.config/openbox/rc.xml";
  EXPECT_NE(home_file(".config/openbox/rc.xml").find("<name>Norvane-Dark-3465a4</name>"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((home_.home() + "/.config/openbox").c_str(), &st), 0);
  // The daemon had to create this folder, and it must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RunResult lint = run_program({"xmllint", "--noout", rc_path});
  EXPECT_TRUE(lint.exited(0)) << lint.err;

  // default: stored as #fcaf3e, stays dark, every copy goes (a link only as itself).
  TempDir outside("ctrl-outside");
  outside.write("keep", "x");
  // The link's name looks like a recoloured copy, so it has to be removed with the others.
  // Following it would delete the folder outside, which the check on "keep" would show.
  ASSERT_EQ(symlink(outside.path().c_str(), (home_.home() + "/.themes/Norvane-Light-ABCDEF").c_str()), 0);
  ASSERT_TRUE(ctl({"--accent", "default"}).exited(0));
  EXPECT_TRUE(has_line(home_file(".config/ombel/ctrl.conf"), "accent=#fcaf3e"));
  EXPECT_TRUE(has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Dark"));
  EXPECT_TRUE(recolored_entries(home_.home() + "/.themes").empty());
  EXPECT_EQ(read_file(outside.path() + "/keep").value_or(""), "x");

  // Only the exact word "dark" means dark.
  ASSERT_TRUE(ctl({"--theme", "Dark"}).exited(0));
  EXPECT_TRUE(has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Light"));
  EXPECT_TRUE(has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-application-prefer-dark-theme=0"));
  EXPECT_NE(home_file(".config/openbox/rc.xml").find("<name>Norvane-Light</name>"), std::string::npos);

  // A capital accent without --theme keeps the current (light) mode, copy named in lower case.
  ASSERT_TRUE(ctl({"--accent", "#FFFF00"}).exited(0));
  EXPECT_TRUE(has_line(home_file(".config/ombel/ctrl.conf"), "accent=#FFFF00"));
  EXPECT_EQ(recolored_entries(home_.home() + "/.themes"), std::vector<std::string>{"Norvane-Light-ffff00"});
  EXPECT_TRUE(has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Light-ffff00"));

  // -q with an accent quits without storing it.
  ASSERT_TRUE(ctl({"--accent", "#123456", "-q"}).exited(0));
  // The quit request has already been sent, so the test waits here itself instead of calling
  // quit_daemon().
  EXPECT_TRUE(daemon_->wait(10000ms).exited(0));
  daemon_.reset();
  EXPECT_TRUE(has_line(home_file(".config/ombel/ctrl.conf"), "accent=#FFFF00"));
}

TEST_F(CtrlProgram, EditsEveryProgramsFilesAndReloads) {
  fakes_.add("ombel-files");
  home_.write(".config/lxsession/LXDE/desktop.conf",
              "[GTK]\nsNet/ThemeName=Old\niNet/DndDragThreshold=8\n\n[Mouse]\nAccFactor=20\n");
  home_.write(".config/lxpanel/norvane/panels/panel",
              "Global {\n  tintcolor=#f2f3f5\n  fontcolor=#2b2f36\n  background=1\n}\n");
  home_.write(".config/jovterm/jovterm.conf", "# mine\n[terminal]\ntheme=other\n");
  home_.write(".config/sakura/sakura.conf", "[sakura]\nforecolor=rgb(0,0,0)\nbackcolor=rgb(255,255,255)\n");
  home_.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Norvane-Light\n\n[Other]\na=1\n");
  // The picture lies in the dark theme's own folder in the home. Its path is what files.conf must
  // name after the switch.
  std::string dark_wp = home_.write(".themes/Norvane-Dark/wallpaper/norvane-dark.jpg", "jpeg");
  home_.write(".config/ombel/files.conf", "[desktop]\nwallpaper=/light.jpg\nwallpaper-mode=center\n");
  // A linked dotfile stays a link; its target gets the new text.
  TempDir dots("ctrl-dots");
  std::string gtkrc_target = dots.write("gtkrc-2.0", "gtk-font-name=\"Sans 10\"\n");
  ASSERT_EQ(symlink(gtkrc_target.c_str(), (home_.home() + "/.gtkrc-2.0").c_str()), 0);

  start_daemon();
  ASSERT_TRUE(ctl({"--theme", "dark"}).exited(0));

  // The existing theme key is replaced where it stands. The missing icon key goes to the end of
  // the section, after its blank line and directly before [Mouse]. Keys of other programs keep
  // their values.
  EXPECT_EQ(
      home_file(".config/lxsession/LXDE/desktop.conf"),
      "[GTK]\nsNet/ThemeName=Norvane-Dark\niNet/DndDragThreshold=8\n\nsNet/IconThemeName=Norvane-Dark-Icons\n"
      "[Mouse]\nAccFactor=20\n");
  EXPECT_EQ(home_file(".config/lxpanel/norvane/panels/panel"),
            "Global {\n  tintcolor=#1c1e22\n  fontcolor=#e6e8ed\n  background=0\n}\n");
  EXPECT_TRUE(has_line(home_file(".config/jovterm/jovterm.conf"), "theme=norvane"));
  EXPECT_NE(home_file(".config/jovterm/jovterm.conf").find("# mine"), std::string::npos);
  EXPECT_EQ(home_file(".config/sakura/sakura.conf"), "[sakura]\nforecolor=#e6e8ed\nbackcolor=#15171b\n");
  // Here the new keys go before the blank line that ends the section, unlike in desktop.conf
  // above. The text is compared whole, so a change of this placement fails the test.
  EXPECT_EQ(home_file(".config/gtk-3.0/settings.ini"),
            "[Settings]\ngtk-theme-name=Norvane-Dark\ngtk-icon-theme-name=Norvane-Dark-Icons\n"
            "gtk-application-prefer-dark-theme=1\n\n[Other]\na=1\n");
  struct stat st;
  // lstat looks at the link itself. stat would follow it and report a regular file even when the
  // link is intact.
  ASSERT_EQ(lstat((home_.home() + "/.gtkrc-2.0").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(gtkrc_target).value_or(""),
            "gtk-font-name=\"Sans "
            "10\"\ngtk-theme-name=\"Norvane-Dark\"\ngtk-icon-theme-name=\"Norvane-Dark-Icons\"\n");

  // The light set is kept; the dark defaults come from the theme's own wallpaper.
  std::string files = home_file(".config/ombel/files.conf");
  EXPECT_TRUE(has_line(files, "wallpaper-light=/light.jpg")) << files;
  EXPECT_TRUE(has_line(files, "wallpaper-mode-light=center"));
  EXPECT_TRUE(has_line(files, "wallpaper=" + dark_wp));
  EXPECT_TRUE(has_line(files, "wallpaper-mode=fill"));
  EXPECT_TRUE(has_line(files, "background=#0b0d10"));

  // A second dark switch leaves files.conf alone.
  struct stat before, after;
  ASSERT_EQ(stat((home_.home() + "/.config/ombel/files.conf").c_str(), &before), 0);
  ASSERT_TRUE(ctl({"--theme", "dark"}).exited(0));
  ASSERT_EQ(stat((home_.home() + "/.config/ombel/files.conf").c_str(), &after), 0);
  // A file that is replaced by renaming a new one over it gets another inode, so equal numbers
  // show that it was not swapped out.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Each switch ran the reload line: the session, Openbox and lxpanel.
  auto called = [&](const char *name, const char *arg) {
    // Two entries mean the program name and one argument, so a call with extra arguments is not
    // accepted.
    for (const FakeCall &c : fakes_.calls(name))
      if (c.argv.size() == 2 && c.argv[1] == arg) return true;
    return false;
  };
  // Two switches were made, so two restarts are due. They are waited for, as the commands may
  // still be running after ctl has returned.
  EXPECT_TRUE(wait_until([&] { return fakes_.calls("lxpanelctl").size() >= 2; }, 10000ms));
  EXPECT_TRUE(called("ombel-session", "--reload"));
  EXPECT_TRUE(called("openbox", "--reconfigure"));
  EXPECT_TRUE(called("lxpanelctl", "restart"));
  EXPECT_TRUE(fakes_.calls("lxsession").empty());
  // The programs it runs get its environment: GDK_GL only during start-up.
  auto reload = fakes_.calls("ombel-session");
  ASSERT_FALSE(reload.empty());
  // env() preset NO_AT_BRIDGE to 0, GDK_GL to always and removed BT_TIMEOUT. The comparison
  // therefore shows that the daemon set two of them itself and that GDK_GL is not passed on.
  EXPECT_EQ(reload[0].env, (std::map<std::string, std::string>{{"BT_TIMEOUT", "2"}, {"NO_AT_BRIDGE", "1"}}));
  quit_daemon();
}

TEST_F(CtrlProgram, TestThemeAppliesOnceWithoutReload) {
  Env e = env();
  e.set("OMBEL_CTRL_TEST_THEME", "dark").set("OMBEL_CTRL_DEBUG", "1");
  start_daemon(e);
  EXPECT_TRUE(wait_until(
      [&] { return has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Dark"); }));
  // A reload that must not happen can't be waited for, so the test gives it 1.5 seconds to turn
  // up.
  usleep(1500 * 1000);
  EXPECT_TRUE(fakes_.all_calls().empty());
  // The debug dump's battery and theme lines, before the test theme applies.
  EXPECT_NE(daemon_->err().find("ombel-ctrl-debug: bat present="), std::string::npos) << daemon_->err();
  // The line says dark=0 although the test theme is dark, because the dump is written before that
  // theme is applied.
  EXPECT_NE(daemon_->err().find("ombel-ctrl-debug: theme dark=0 available=1\n"), std::string::npos);
  quit_daemon();
}

}  // namespace

namespace {

TEST_F(CtrlProgram, ShowHideToggleAndActivate) {
  start_daemon();
  usleep(300 * 1000);
  EXPECT_EQ(find_window(display_, "Ombel Ctrl"), 0u);  // built hidden, never mapped

  ASSERT_TRUE(ctl({"--show"}).exited(0));
  unsigned long win = 0;
  ASSERT_TRUE(wait_until([&] { return (win = find_window(display_, "Ombel Ctrl")) != 0; }));
  ASSERT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));
  WindowInfo info;
  // The popup sits 8 pixels from the right edge of the 1920 pixel screen, 34 below the top. At a
  // width of 384 its x is 1920 - 384 - 8 = 1528. The position may still be moving after mapping,
  // so it is polled.
  EXPECT_TRUE(wait_until([&] {
    info = window_info(display_, win);
    return info.width >= 384 && info.x == 1920 - info.width - 8 && info.y == 34;
  })) << info.x
      << "," << info.y << " " << info.width;
  EXPECT_TRUE(info.above);
  usleep(300 * 1000);
  Image shot = screenshot(display_, win);
  ASSERT_FALSE(shot.empty());
  shot.save_png(build_dir() + "/tests/ctrl-popup.png");

  // Flipping the dark-mode switch applies the dark theme and updates the row.
  RunOptions xo;
  xo.env = Env::inherit().merge(display_.env());
  // The popup's right edge is at 1912 and its top at 34, so this click lands 40 pixels in from the
  // right and 34 down, on the switch. A layout change there has to be followed here.
  ASSERT_TRUE(run_program({"xdotool", "mousemove", "1872", "68", "click", "1"}, xo).exited(0));
  EXPECT_TRUE(wait_until(
      [&] { return has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Dark"); }));
  usleep(300 * 1000);
  Image dark_shot = screenshot(display_, win);
  ASSERT_FALSE(dark_shot.empty());
  dark_shot.save_png(build_dir() + "/tests/ctrl-popup-dark.png");

  ASSERT_TRUE(ctl({"--hide"}).exited(0));
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  // A plain launch does not open a running daemon's popup.
  ASSERT_TRUE(ctl({}).exited(0));
  // The popup is hidden already, so the check needs a pause in which a wrong show could take
  // effect.
  usleep(500 * 1000);
  EXPECT_FALSE(window_info(display_, win).mapped);
  // A theme request ignores the toggle on the same line.
  ASSERT_TRUE(ctl({"--theme", "dark", "--toggle"}).exited(0));
  EXPECT_TRUE(has_line(home_file(".config/gtk-3.0/settings.ini"), "gtk-theme-name=Norvane-Dark"));
  usleep(500 * 1000);
  EXPECT_FALSE(window_info(display_, win).mapped);
  ASSERT_TRUE(ctl({"--toggle"}).exited(0));
  EXPECT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));
  ASSERT_TRUE(ctl({"--toggle"}).exited(0));
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  quit_daemon();
}

TEST_F(CtrlProgram, PlainInstanceShowsPopupAndEndsOnQuit) {
  RunOptions o;
  o.env = env();
  // Started without --daemon and kept out of daemon_, since this test checks the process itself.
  // The window's appearance serves as the sign that it is ready.
  Process plain({bin_path("ombel-ctrl")}, o);
  unsigned long win = 0;
  ASSERT_TRUE(wait_until([&] { return (win = find_window(display_, "Ombel Ctrl")) != 0; }));
  EXPECT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));
  ASSERT_TRUE(ctl({"--hide"}).exited(0));
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  usleep(300 * 1000);
  EXPECT_TRUE(plain.running());  // lives while its hidden window exists
  ASSERT_TRUE(ctl({"-q"}).exited(0));
  EXPECT_TRUE(plain.wait(10000ms).exited(0));
}

// xdotool that must succeed.
void xdotool_checked(const XDisplay &display, const std::vector<std::string> &keys) {
  // The key events go into a single xdotool run, which keeps the presses and releases in the given
  // order.
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  RunOptions o;
  o.env = Env::inherit().merge(display.env());
  ASSERT_TRUE(run_program(argv, o).exited(0));
}

TEST_F(CtrlProgram, CtrlSuperHotKey) {
  Env e = env();
  e.set("OMBEL_CTRL_DEBUG", "1");
  start_daemon(e);
  unsigned long win = 0;
  // Counts the toggle lines in the error output gathered so far. The number only grows, so the
  // checks below compare running totals.
  auto toggles = [&] {
    std::string err = daemon_->err();
    size_t n = 0;
    for (size_t p = err.find("ombel-ctrl-hk: toggle"); p != std::string::npos;
         p = err.find("ombel-ctrl-hk: toggle", p + 1))
      ++n;
    return n;
  };
  // The watcher thread enables its context at a time nobody outside can see:
  // tap until the first tap arrives.
  for (int i = 0; i < 10 && toggles() == 0; ++i) {
    if (daemon_->err().find("no Ctrl+Super hotkey") != std::string::npos) GTEST_SKIP() << daemon_->err();
    xdotool_checked(display_,
                    {"keydown", "Control_L", "keydown", "Super_L", "keyup", "Super_L", "keyup", "Control_L"});
    wait_until([&] { return toggles() > 0; }, 1500ms);
  }
  ASSERT_EQ(toggles(), 1u) << daemon_->err();
  EXPECT_NE(daemon_->err().find("ombel-ctrl-hk: armed\n"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return (win = find_window(display_, "Ombel Ctrl")) != 0; }));
  EXPECT_TRUE(wait_until([&] { return window_info(display_, win).mapped; }));

  // Another key before Super's release spoils the tap.
  xdotool_checked(display_, {"keydown", "Control_L", "keydown", "Super_L", "key", "a", "keyup", "Super_L", "keyup",
                     "Control_L"});
  // The pause gives a wrong toggle time to show up. The total must stay at 1 and the popup open.
  usleep(700 * 1000);
  EXPECT_EQ(toggles(), 1u);
  EXPECT_TRUE(window_info(display_, win).mapped);

  // Control let go first still toggles; Super alone does not.
  xdotool_checked(display_, {"keydown", "Control_L", "keydown", "Super_L", "keyup", "Control_L", "keyup", "Super_L"});
  // The second toggle closes the popup that the first one opened.
  EXPECT_TRUE(wait_until([&] { return toggles() == 2; })) << daemon_->err();
  EXPECT_TRUE(wait_until([&] { return !window_info(display_, win).mapped; }));
  xdotool_checked(display_, {"key", "Super_L"});
  usleep(700 * 1000);
  EXPECT_EQ(toggles(), 2u);
  quit_daemon();
}

TEST_F(CtrlProgram, CriticalBatteryNotifiesAndHaltsDryRun) {
  RunOptions mo;
  mo.env = env();
  Process monitor({"dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"}, mo);
  // The monitor must be on the bus before the daemon sends anything. NameAcquired in its output is
  // the sign of that.
  ASSERT_TRUE(wait_until([&] { return monitor.out().find("NameAcquired") != std::string::npos; }));
  Process server({build_dir() + "/tests/ctrl-notify-log"}, mo);
  // The notification server must be up before the daemon starts, or the alert would have nobody to
  // answer it.
  ASSERT_TRUE(wait_until([&] { return server.out() == "ready\n"; })) << server.err();
  Env e = env();
  e.set("OMBEL_CTRL_TEST_BAT", "2").set("OMBEL_CTRL_DEBUG", "1");
  start_daemon(e);
  ASSERT_TRUE(wait_until([&] { return monitor.out().find("member=Notify") != std::string::npos; }));
  ASSERT_TRUE(wait_until([&] { return server.out().find("Notify|") != std::string::npos; }));
  // The whole log is compared, so a second notification by this time would fail the test as well.
  EXPECT_EQ(server.out(),
            "ready\nNotify|Ombel Ctrl|0|ombel-battery-caution|Battery critically low|"
            "2% left, the system shuts down now.|0|2|0\n");
  // The server's id is kept for the next notification.
  EXPECT_TRUE(wait_until([&] {
    return daemon_->err().find("ombel-ctrl-debug: battery alert 2% (level 3, id 42)\n") != std::string::npos;
  })) << daemon_->err();
  // The monitor prints a call piece by piece. The timeout, int32 0, is the last argument of
  // Notify, so once it is there the earlier ones can be searched.
  ASSERT_TRUE(wait_until([&] { return monitor.out().find("int32 0") != std::string::npos; }));
  std::string out = monitor.out();
  std::string call = out.substr(out.find("member=Notify"));
  for (const char *s :
       {"string \"Ombel Ctrl\"", "string \"ombel-battery-caution\"", "string \"Battery critically low\"",
        "string \"2% left, the system shuts down now.\"", "string \"urgency\"", "byte 2"})
    EXPECT_NE(call.find(s), std::string::npos) << s << "\n" << call;
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("ombel-logout").empty(); }));
  auto calls = fakes_.calls("ombel-logout");
  ASSERT_EQ(calls.size(), 1u);
  // The dry-run argument keeps a test battery from asking for a real shutdown, and the count above
  // demands a single request.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-logout", "halt", "--dry-run"}));
  quit_daemon();
}

// OMBEL_CTRL_TEST_BAT set but empty: the battery's own files are read, and
// the halt is still a dry run.
TEST_F(CtrlProgram, EmptyTestBatteryReadsFilesAndStaysDryRun) {
  TempDir supplies("ctrl-bat");
  supplies.write("BAT0/capacity", "3\n");
  supplies.write("BAT0/status", "Discharging\n");
  // The bind has to be added before start_daemon(), which starts the daemon in ns_. The probe
  // below confirms that the fixture is what a program reads there.
  ns_.bind(supplies.path(), "/sys/class/power_supply");
  RunResult probe = ns_.run({"cat", "/sys/class/power_supply/BAT0/capacity"});
  if (!probe.exited(0) || probe.out != "3\n") GTEST_SKIP() << "cannot bind a battery fixture: " << probe.err;
  Env e = env();
  // env() removes the variable, so setting it here makes the difference between unset and empty
  // that this test is about.
  e.set("OMBEL_CTRL_TEST_BAT", "");
  start_daemon(e);
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("ombel-logout").empty(); }));
  auto calls = fakes_.calls("ombel-logout");
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-logout", "halt", "--dry-run"}));
  // The halt command must inherit the variable too, even with an empty value, so presence is
  // checked and not content.
  EXPECT_EQ(calls[0].env.count("OMBEL_CTRL_TEST_BAT"), 1u);
  quit_daemon();
}

TEST(CtrlAutostart, EntryRunsTheDaemon) {
  std::string path = share_path("autostart/ombel-ctrl-daemon.desktop");
  std::string text = read_file(path).value_or("");
  EXPECT_TRUE(has_line(text, "Exec=ombel-ctrl --daemon"));
  EXPECT_TRUE(has_line(text, "OnlyShowIn=Ombel;"));
  auto problems = desktop_entry_problems(path);
  // No result means that the validator is not installed. The two line checks above have run by
  // then and still count.
  if (!problems) GTEST_SKIP() << "desktop-file-validate missing";
  for (const std::string &line : *problems) ADD_FAILURE() << line;
}

}  // namespace

namespace {

// A display without the RECORD extension: the daemon runs on without the hot key.
TEST_F(CtrlProgram, WithoutRecordTheHotKeyIsAbsent) {
  // With -displayfd the server picks a free display number itself and prints it to the given
  // descriptor, here standard output.
  Process xvfb(
      {"Xvfb", "-displayfd", "1", "-extension", "RECORD", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  // The newline marks the number as complete. Without waiting for it, display 12 could be read as
  // 1.
  ASSERT_TRUE(wait_until([&] { return xvfb.out().find('\n') != std::string::npos; }, 10000ms)) << xvfb.err();
  std::string display = ":" + xvfb.out().substr(0, xvfb.out().find('\n'));
  Env e = env();
  // XAUTHORITY belongs to the fixture's display, and this server was started without an authority
  // file.
  e.set("DISPLAY", display).unset("XAUTHORITY");
  start_daemon(e);
  EXPECT_TRUE(wait_until([&] {
    return daemon_->err().find("ombel-ctrl: XRecord extension unavailable, no Ctrl+Super hotkey\n") !=
           std::string::npos;
  })) << daemon_->err();
  RunOptions o;
  o.env = e;
  // ctl() would use the fixture's display, so the request is run with this test's environment.
  // Both share one bus, which is why quit_daemon() still works at the end.
  ASSERT_TRUE(run_program({bin_path("ombel-ctrl"), "--show"}, o).exited(0));
  RunResult r = run_program({"xwininfo", "-display", display, "-name", "Ombel Ctrl"}, o);
  // Until the window exists xwininfo reports an error, so the query is repeated until the window
  // is viewable.
  EXPECT_TRUE(wait_until([&] {
    r = run_program({"xwininfo", "-display", display, "-name", "Ombel Ctrl"}, o);
    return r.out.find("Map State: IsViewable") != std::string::npos;
  })) << r.out
      << r.err;
  quit_daemon();
}

}  // namespace
