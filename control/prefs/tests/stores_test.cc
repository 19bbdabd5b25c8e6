// The stores through ombel-prefs-probe: key files with their system
// fallbacks, rc.xml edits, wallpaper keys and applications.conf.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "prefs_world.h"

using namespace harness;

namespace {

// Runs the probe as a separate process and checks its output, its exit status and the files it
// leaves. A test seeds user or system files, runs one or more commands and reads the result back;
// as each command is a new process, a value set by one reaches the next through the disk. RcXml
// builds on the installed Openbox rc.xml and counts the reconfigure calls made to the fake
// openbox. Commands that change rc.xml print the state they found, not the one they set.
class Stores : public ::testing::Test, public PrefsWorld {};

TEST_F(Stores, SystemFileIsTheFallbackAndAFirstChangeCopiesIt) {
  sys.write("panel.conf", "[panel]\nheight=40\n");
  RunResult r = probe({"get", "panel.conf", "panel", "height", "int"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, "40\n");
  // The key set here has nothing to do with height, so height=40 in the new user file can only
  // have come from the system copy.
  ASSERT_TRUE(probe({"set", "panel.conf", "clock", "seconds", "bool", "true"}).exited(0));
  std::string panel = read_user("ombel/panel.conf");
  EXPECT_TRUE(contains(panel, "height=40")) << panel;
  EXPECT_TRUE(contains(panel, "seconds=true")) << panel;
  EXPECT_EQ(probe({"get", "panel.conf", "clock", "seconds", "bool"}).out, "1\n");
}

TEST_F(Stores, ValuesDefaultsAndInvalidKeys) {
  // Neither maybe nor abc parses as its type, so the expected 1 and 10 are defaults, as is 30 for
  // a panel.conf that exists nowhere. The size is handed out as stored; the dock page shows the
  // same 100 as 96.
  home.write(".config/ombel/dock.conf", "[dock]\nsize=100\nenabled=maybe\n");
  sys.write("lock.conf", "[lock]\nidle=abc\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"get", "dock.conf", "dock", "size", "int"}, "100\n"},
      {{"get", "dock.conf", "dock", "enabled", "bool"}, "1\n"},
      {{"get", "lock.conf", "lock", "idle", "int"}, "10\n"},
      {{"get", "panel.conf", "panel", "height", "int"}, "30\n"},
      {{"get", "desktop.conf", "touchpad", "tap", "touchpad"}, "2\n"},
      {{"lxde-get", "Mouse", "AccFactor"}, "20\n"},
      {{"gtk-get", "gtk-font-name", "DejaVu Sans 11"}, "DejaVu Sans 11\n"},
  };
  // The failure text uses the second and third words, so a case needs at least three.
  for (const auto &c : cases) EXPECT_EQ(probe(c.args).out, c.out) << c.args[1] << " " << c.args[2];
}

TEST_F(Stores, AnUnreadableUserFileIsKeptAside) {
  // The group header has no closing bracket, so the text does not parse as a key file. The change
  // must still go through, with the old bytes, 0xff included, kept in the .bad file.
  home.write(".config/ombel/lock.conf", "[lock\nidle=\xff\n");
  ASSERT_TRUE(probe({"set", "lock.conf", "lock", "idle", "int", "20"}).exited(0));
  EXPECT_EQ(read_user("ombel/lock.conf.bad"), "[lock\nidle=\xff\n");
  EXPECT_TRUE(contains(read_user("ombel/lock.conf"), "idle=20"));
}

TEST_F(Stores, LxdeAndGtkKeysKeepTheOtherLines) {
  // A comment ahead of the first group and a group the command does not touch: both must survive
  // the rewrite, with [Keyboard] added beside them.
  home.write(".config/lxsession/LXDE/desktop.conf", "# mine\n[GTK]\nsNet/ThemeName=Norvane-Dark\n");
  ASSERT_TRUE(probe({"lxde-set", "Keyboard", "Delay", "250"}).exited(0));
  std::string lxde = read_user("lxsession/LXDE/desktop.conf");
  EXPECT_TRUE(lxde.starts_with("# mine\n")) << lxde;
  EXPECT_TRUE(contains(lxde, "[GTK]\nsNet/ThemeName=Norvane-Dark\n")) << lxde;
  EXPECT_TRUE(contains(lxde, "[Keyboard]\nDelay=250\n")) << lxde;
  EXPECT_EQ(probe({"lxde-get", "Keyboard", "Delay"}).out, "250\n");
  ASSERT_TRUE(probe({"gtk-set", "gtk-xft-rgba", "rgb"}).exited(0));
  EXPECT_EQ(probe({"gtk-get", "gtk-xft-rgba", "none"}).out, "rgb\n");
}

TEST_F(Stores, AFailedWriteLeavesTheOldFileWhole) {
  if (!is_root()) GTEST_SKIP() << "needs root to run as nobody";
  std::string file = home.write(".config/ombel/dock.conf", "[dock]\nsize=64\n");
  // 0755 lets nobody enter the folders and read the file but not create anything there, so the
  // failure comes from the write and not from reaching the path.
  chmod(home.home().c_str(), 0755);
  chmod(home.config().c_str(), 0755);
  chmod((home.config() + "/ombel").c_str(), 0755);
  RunOptions o;
  o.env = env();
  // ns plays no part in this run, so sys is not bound over /etc/xdg/ombel and the outcome has to
  // rest on the user file.
  RunResult r = run_as_nobody({bin_path("ombel-prefs-probe"), "set", "dock.conf", "dock", "size", "int", "80"}, o);
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-prefs: cannot write " + file + "\n");
  EXPECT_EQ(read_file(file), "[dock]\nsize=64\n");
}

class RcXml : public Stores {
 protected:
  // A skip raised here keeps the test body from running, so the tests can rely on debian_ being
  // filled.
  void SetUp() override {
    debian_ = read_file("/etc/xdg/openbox/rc.xml").value_or("");
    if (debian_.empty()) GTEST_SKIP() << "Debian's /etc/xdg/openbox/rc.xml missing (package openbox)";
  }
  std::string rc() const { return read_user("openbox/rc.xml"); }
  void expect_well_formed() const {
    RunResult r = run_program({"xmllint", "--noout", user("openbox/rc.xml")});
    EXPECT_TRUE(r.exited(0)) << r.err;
  }
  // A call counts only when --reconfigure is its one argument. The fake may be recorded after the
  // probe has ended, so a test expecting a call polls this.
  size_t reconfigures() const {
    size_t n = 0;
    for (const auto &c : fakes.calls("openbox")) n += c.argv.size() == 2 && c.argv[1] == "--reconfigure";
    return n;
  }
  std::string debian_;
};

TEST_F(RcXml, CornersOnInsertsTheRadiusBeforeTheThemeEnd) {
  // There is no user rc.xml in this test, so the text rc() returns later was made from the file
  // bound here.
  ns.bind(home.write("sys-rc.xml", debian_), "/etc/xdg/openbox/rc.xml");
  RunResult r = probe({"corners", "on"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, "off\n");
  std::string text = rc();
  size_t end = text.find("</theme>");
  ASSERT_NE(end, std::string::npos);
  std::string line = "    <cornerRadius>4</cornerRadius>\n";
  // This is the start of the line holding the closing tag. The line.size() characters before it
  // are therefore the whole preceding line, with its indentation and newline.
  size_t line_start = text.rfind('\n', end) + 1;
  EXPECT_EQ(text.substr(line_start - line.size(), line.size()), line);
  expect_well_formed();
  EXPECT_TRUE(wait_until([&] { return reconfigures() == 1; }));
}

TEST_F(RcXml, TheRememberedRadiusComesBack) {
  std::string six = debian_;
  size_t end = six.find("</theme>");
  ASSERT_NE(end, std::string::npos);
  // Turning corners on in a file without a radius writes 4, so a 6 read back later shows that the
  // old value was remembered.
  six.insert(end, "<cornerRadius>6</cornerRadius>\n");
  home.write(".config/openbox/rc.xml", six);
  EXPECT_EQ(probe({"corners", "off"}).out, "on\n");
  EXPECT_EQ(probe({"rcxml-get", "theme", "cornerRadius"}).out, "0\n");
  // The first off left the radius at 0, so the file is put back. Both words then go to one
  // process, which has to carry the 6 from off to on.
  home.write(".config/openbox/rc.xml", six);
  ASSERT_TRUE(probe({"corners", "off", "on"}).exited(0));
  EXPECT_EQ(probe({"rcxml-get", "theme", "cornerRadius"}).out, "6\n");
  expect_well_formed();
}

TEST_F(RcXml, FollowMouseReadsAnyCase) {
  std::string text = debian_;
  size_t pos = text.find("<followMouse>no</followMouse>");
  ASSERT_NE(pos, std::string::npos);
  // 29 is the length of the text replaced: 13 for the opening tag, 2 for no and 14 for the closing
  // tag.
  text.replace(pos, 29, "<followMouse>Yes</followMouse>");
  size_t body = text.find('\n') + 1;  // after the XML declaration
  // The commented-out element comes before the real one and says the opposite. A plain text search
  // would stop at it and print off instead of on.
  text.insert(body, "<!-- <focus><followMouse>no</followMouse></focus> -->\n");
  home.write(".config/openbox/rc.xml", text);
  EXPECT_EQ(probe({"follow-mouse", "off"}).out, "on\n");
  EXPECT_EQ(probe({"follow-mouse"}).out, "off\n");
  expect_well_formed();
}

TEST_F(RcXml, WithoutTheOuterElementNothingIsWritten) {
  std::string text = debian_;
  size_t a = text.find("<desktops>"), b = text.find("</desktops>");
  ASSERT_NE(b, std::string::npos);
  // The closing tag is 11 characters long, so the erased range runs from the start of the opening
  // tag through the end of the closing one.
  text.erase(a, b + 11 - a);
  std::string path = home.write(".config/openbox/rc.xml", text);
  RunResult r = probe({"desktops", "3"});
  // The element is gone and env() carries no display, so the 2 comes from neither the file nor a
  // window manager.
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "ombel-prefs: rc.xml has no <desktops>\n");
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(reconfigures(), 0u);
}

TEST_F(RcXml, DesktopsFollowTheWindowManager) {
  home.write(".config/openbox/rc.xml", debian_);
  XDisplay x(XDisplay::Options{800, 600, 24, true, 1});
  Env e = env().merge(x.env());
  RunOptions o;
  o.env = x.env().merge(Env::inherit());
  ASSERT_TRUE(run_program({"wmctrl", "-n", "4"}, o).exited(0));
  auto desktops = [&] {
    std::string out = run_program({"wmctrl", "-d"}, o).out;
    // wmctrl -d prints one line per desktop, so the newlines give the count.
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  };
  // wmctrl only sends a request. Without the wait the probe could still see the earlier number.
  ASSERT_TRUE(wait_until([&] { return desktops() == 4; }));
  RunResult r = probe_in(e, {"desktops", "3"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, "4\n");
  EXPECT_TRUE(contains(rc(), "<number>3</number>"));
  EXPECT_TRUE(wait_until([&] { return desktops() == 3; }));
}

class Wallpaper : public Stores {};

TEST_F(Wallpaper, PlainKeysOnlyForTheModeInUse) {
  sys.write("files.conf", "[desktop]\nwallpaper=/sys.png\n");
  // The theme in use is light, so saving for dark may write only the -dark keys and the plain
  // wallpaper stays /sys.png. For the color, 127.5 of 255 is 0.5, which scales back to 127.5 and
  // rounds to 128, hex 80.
  ASSERT_TRUE(probe({"--theme", "Norvane-Light", "wallpaper-save", "dark", "/d.png", "center", "rgb(127.5,0,255)"})
                  .exited(0));
  std::string light = read_user("ombel/files.conf");
  EXPECT_EQ(light,
            "[desktop]\nwallpaper=/sys.png\nwallpaper-dark=/d.png\nwallpaper-mode-dark=center\n"
            "background-dark=#8000ff\n");
  EXPECT_EQ(probe({"--theme", "Norvane-Light", "wallpaper-get", "dark", "wallpaper"}).out, "/d.png\n");
  EXPECT_EQ(probe({"--theme", "Norvane-Light", "wallpaper-get", "light", "wallpaper"}).out, "/sys.png\n");
  // A theme name with a suffix still has to count as dark, which makes dark the mode in use and
  // brings in the plain keys. The dash stands for no placement.
  ASSERT_TRUE(probe({"--theme", "Norvane-Dark-1a2b3c", "wallpaper-save", "dark", "/e.png", "-", "#000"}).exited(0));
  std::string dark = read_user("ombel/files.conf");
  // The newline in front and the equals sign behind pin the whole key name, so wallpaper-dark
  // cannot pass for wallpaper.
  EXPECT_TRUE(contains(dark, "\nwallpaper=/e.png\n")) << dark;
  EXPECT_TRUE(contains(dark, "\nwallpaper-dark=/e.png\n")) << dark;
  EXPECT_TRUE(contains(dark, "\nbackground=#000000\n")) << dark;
  EXPECT_FALSE(contains(dark, "\nwallpaper-mode=")) << dark;
}

class Applications : public Stores {};

TEST_F(Applications, ReplacesItsLineAndReadsTheFallbacks) {
  TempDir skel, etc, no_skel;
  skel.write("applications.conf", "TERMINAL=\"skel-term\"\n");
  etc.write("applications.conf", "TERMINAL=\"etc-term\"\nEDITOR=\"ombel-edit\"\n");
  // the folder nearer the root first: its overlay would hide a deeper one
  ns.bind(etc.path(), "/etc/norvane").bind(skel.path(), "/etc/skel/.config/norvane");
  EXPECT_EQ(probe({"app-get", "TERMINAL"}).out, "skel-term\n");
  // An empty folder on top takes the skel file out of the search, which leaves the one in
  // /etc/norvane.
  ns.bind(no_skel.path(), "/etc/skel/.config/norvane");
  EXPECT_EQ(probe({"app-get", "EDITOR"}).out, "ombel-edit\n");
  // TERMINAL starts without quotes; the change must quote it in place and leave the comment and
  // BROWSER as they are.
  std::string path = home.write(".config/norvane/applications.conf", "# shell\nBROWSER=\"xvelt\"\nTERMINAL=xterm\n");
  ASSERT_TRUE(probe({"app-set", "TERMINAL", "jovterm"}).exited(0));
  EXPECT_EQ(read_file(path), "# shell\nBROWSER=\"xvelt\"\nTERMINAL=\"jovterm\"\n");
  EXPECT_EQ(probe({"app-get", "TERMINAL"}).out, "jovterm\n");
  // The file holds shell-style assignments, where $( ) inside double quotes would run a command.
  // The value must be refused and the file left unchanged.
  RunResult r = probe({"app-set", "EDITOR", "x$(touch /tmp/owned)"});
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-prefs: refused default application x$(touch /tmp/owned)\n");
  EXPECT_EQ(read_file(path), "# shell\nBROWSER=\"xvelt\"\nTERMINAL=\"jovterm\"\n");
}

}  // namespace
