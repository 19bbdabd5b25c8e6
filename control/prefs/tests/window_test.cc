// The preferences window as a program: Xvfb with Openbox, a private bus,
// fixture applications and autostart entries, fakes for the programs the
// pages test for and start; read back through the SIGUSR1 dump.
#include "window_fixture.h"

namespace {

// Drives the preferences window with real mouse and key events and checks the files it writes, the
// commands it starts and the rows it reports. A test seeds files and fake programs, calls start(),
// makes sure window_ is set, then takes a row's position from a dump and clicks there. The window
// is another process, so results are polled for; a check made without waiting relies on the step
// before it having happened last. With a window open, again() is a second launch that switches the
// page of the first and exits.
const char kUsage[] =
    "Usage: ombel-prefs [PAGE]\n       ombel-prefs --apply   set mouse, keyboard and touchpad (login)\n"
    "Pages: appearance panel dock apps input lock windows startup memory login shortcuts\n";

TEST_F(PrefsWindow, HelpPrintsTheUsageAndOpensOnlyWithAPage) {
  // again() needs an open display for its environment, and only start() would open one by itself.
  open_display();
  RunResult r = again({"--help"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(find_window(*x_, "Ombel Desktop Preferences"), 0u);
  // The panel page is offered only when its program is found, so the fake has to be in place
  // before the window starts.
  add_programs({"ombel-panel"});
  auto p = start({"--help", "panel"});
  ASSERT_NE(window_, 0u);
  EXPECT_EQ(p->out(), kUsage);
  // dump() drops everything before the last page header, so the first line names the page now
  // shown.
  EXPECT_EQ(dump(*p).front(), "ombel-prefs: dump page panel");
}

TEST_F(PrefsWindow, AMissingPageIsReportedAndALaterLaunchSwitches) {
  // Without an ombel-dock on PATH there is no dock page, and the window falls back to appearance.
  add_programs({"ombel-panel"});
  auto p = start({"dock"});
  ASSERT_NE(window_, 0u);
  EXPECT_EQ(dump(*p).front(), "ombel-prefs: dump page appearance");
  EXPECT_NE(p->err().find("ombel-prefs: no page 'dock'\n"), std::string::npos);
  RunResult r = again({"panel"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(wait_until([&] { return dump(*p).front() == "ombel-prefs: dump page panel"; }));
}

TEST_F(PrefsWindow, TheDefaultSizeFollowsTheWorkArea) {
  struct Case {
    // The expected sizes agree with 60 off the width and 90 off the height: 1000 gives 940, 700
    // gives 610 and 720 gives 630. At 1280 the width would be 1220, but 960 is expected.
    int w, h, want_w, want_h;
  } cases[] = {{1280, 720, 960, 630}, {1000, 700, 940, 610}};
  for (const auto &c : cases) {
    open_display(c.w, c.h);
    auto p = start({});
    ASSERT_NE(window_, 0u);
    Display *d = x_->connect();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, window_, &a));
    EXPECT_EQ(a.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(a.height, c.want_h) << c.w << "x" << c.h;
    XCloseDisplay(d);
    // The process is let go before the display it draws on, and x_ is emptied last, ready for the
    // next size.
    p.reset();
    x_.reset();
  }
}

TEST_F(PrefsWindow, PanelAndDockPagesReadAndWriteTheirFiles) {
  sys.write("panel.conf", "[panel]\nheight=40\n");
  home.write(".config/ombel/dock.conf", "[dock]\nsize=100\n");
  add_programs({"ombel-panel", "ombel-dock"});
  auto p = start({"panel"});
  ASSERT_NE(window_, 0u);
  // No user panel.conf exists yet, so this 40 is the system value.
  EXPECT_EQ(row(*p, "Height")->value, "40");
  auto seconds = row(*p, "Seconds");
  ASSERT_TRUE(seconds);
  click(*seconds);
  std::string panel = user("ombel/panel.conf");
  EXPECT_TRUE(wait_until([&] { return file_has(panel, "seconds=true"); }));
  EXPECT_TRUE(file_has(panel, "height=40"));
  EXPECT_NE(p->err().find("ombel-prefs: wrote " + panel + "\n"), std::string::npos);

  ASSERT_TRUE(again({"dock"}).exited(0));
  ASSERT_TRUE(wait_until([&] { return dump(*p).front() == "ombel-prefs: dump page dock"; }));
  // The control shows 96 for a stored 100. Filling in a control must not count as a change, so the
  // file still has to say 100 afterwards.
  EXPECT_EQ(row(*p, "Icon size")->value, "96");
  EXPECT_TRUE(file_has(user("ombel/dock.conf"), "size=100"));
  auto show = row(*p, "Show the dock");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->value, "on");
  click(*show);
  EXPECT_TRUE(wait_until([&] { return !fakes.calls("ombel-dock").empty(); }));
  // Checked without waiting: the setting has to be on disk before the dock command is started.
  EXPECT_TRUE(file_has(user("ombel/dock.conf"), "enabled=false"));
  EXPECT_EQ(fakes.calls("ombel-dock")[0].argv, (std::vector<std::string>{"ombel-dock", "--quit"}));
}

TEST_F(PrefsWindow, AFailedWriteIsShownAndTheControlGoesBack) {
  add_programs({"ombel-panel"});
  // A plain file stands where the folder belongs, so nothing can be created below it. This holds
  // for root too, whom file permissions would not stop.
  home.write(".config/ombel", "a file where the folder should be");
  auto p = start({"panel"});
  ASSERT_NE(window_, 0u);
  auto seconds = row(*p, "Seconds");
  ASSERT_TRUE(seconds);
  click(*seconds);
  EXPECT_TRUE(wait_until([&] { return dump_has(*p, "dump message \"Could not save the setting: "); })) << p->err();
  // The switch is put back only after its handler has returned, so the old state may show up later
  // than the message.
  EXPECT_TRUE(wait_until([&] { return row(*p, "Seconds")->value == "off"; }));
}

TEST_F(PrefsWindow, InputSlidersWriteAndApplyAtOnce) {
  home.write(".config/lxsession/LXDE/desktop.conf", "[Keyboard]\nInterval=25\n");
  auto p = start({"input"});
  ASSERT_NE(window_, 0u);
  auto speed = row(*p, "Repeat speed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->kind, "scale");
  // The file holds milliseconds between repeats and the slider shows repeats per second: 1000 / 25
  // = 40.
  EXPECT_EQ(speed->value, "40");
  // The click gives the slider the keyboard focus. It may also move the value, which does not
  // matter, as End and Home go to the limits.
  click(*speed);
  xdotool(*x_, {"key", "End"});
  std::string lxde = user("lxsession/LXDE/desktop.conf");
  EXPECT_TRUE(wait_until([&] { return file_has(lxde, "Interval=16\n"); }));
  RunOptions o;
  o.env = x_->env().merge(Env::inherit());
  // An interval of 16 ms is 62.5 repeats per second, which xset shows as 62. The Home key below
  // goes to 200 ms, or 5 per second.
  EXPECT_TRUE(wait_until([&] { return run_program({"xset", "q"}, o).out.find("repeat rate:  62") != std::string::npos; }));
  xdotool(*x_, {"key", "Home"});
  EXPECT_TRUE(wait_until([&] { return file_has(lxde, "Interval=200\n"); }));
  auto left = row(*p, "Left-handed");
  ASSERT_TRUE(left);
  click(*left);
  // xmodmap -pp lists each physical button with the code it sends. With the buttons swapped,
  // button 1 sends 3.
  std::regex one_to_three("\\n\\s+1\\s+3\\n");
  EXPECT_TRUE(wait_until([&] { return std::regex_search(run_program({"xmodmap", "-pp"}, o).out, one_to_three); }));
  EXPECT_TRUE(file_has(lxde, "LeftHanded=1"));
}

TEST_F(PrefsWindow, ShortcutsFollowRcXmlAndThePrograms) {
  add_programs({"ombel-ctrl"});
  fakes.add_script("ombel-welcome", read_file(source_dir() + "/tests/fakes/ombel-welcome").value_or("exit 1\n"));
  auto p = start({"shortcuts"});
  ASSERT_NE(window_, 0u);
  auto quick = row(*p, "Quick settings");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->kind, "keys");
  EXPECT_EQ(quick->value, "Ctrl Super");
  EXPECT_TRUE(row(*p, "Switch between windows"));
  EXPECT_FALSE(row(*p, "Lock the screen"));
  // row() puts the title into a regular expression, so the parentheses need escaping.
  EXPECT_FALSE(row(*p, "Applications \\(Dash\\)"));
  // The row can lie below the window's edge, where a click would miss it, so it is scrolled into
  // view first.
  auto open = visible_row(*p, "Welcome to Norvane");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->value, "Open");
  click(*open);
  EXPECT_TRUE(wait_until([&] { return fakes.calls("ombel-welcome").size() == 1; }));
  EXPECT_EQ(fakes.calls("ombel-welcome")[0].argv, (std::vector<std::string>{"ombel-welcome"}));
}

TEST_F(PrefsWindow, StartupSwitchesAddsAndRemovesEntries) {
  autostart_.write("foo.desktop", app_entry("Foo", "foo-start"));
  // Four entries that must stay off the page, each for its own reason: OnlyShowIn names another
  // desktop, NotShowIn names this one, TryExec names a program that is not there, and the last is
  // the panel's own entry.
  autostart_.write("lxde.desktop", app_entry("Only LXDE", "lxde-start", "OnlyShowIn=LXDE;\n"));
  autostart_.write("not.desktop", app_entry("Not here", "not-start", "NotShowIn=Ombel;\n"));
  autostart_.write("tryexec.desktop", app_entry("Missing", "missing-start", "TryExec=no-such-program-here\n"));
  autostart_.write("ombel-panel.desktop", app_entry("Panel", "panel-start"));
  apps_.write("applications/prefs-d.desktop", app_entry("Delta", "foo --x %U", "Comment=Fourth\n"));
  auto p = start({"startup"});
  ASSERT_NE(window_, 0u);
  for (const char *hidden : {"Only LXDE", "Not here", "Missing", "Panel"}) EXPECT_FALSE(row(*p, hidden)) << hidden;
  Env e = window_env();
  e.set("XDG_CONFIG_DIRS", "/etc/xdg");
  // dex serves as an independent reader of the autostart folders: a dry run prints what it would
  // start. It goes through run() so that it sees the fixture's folder at /etc/xdg/autostart.
  auto dex_out = [&] { return run({"dex", "--autostart", "--environment", "Ombel", "--dry-run"}, e).out; };
  EXPECT_NE(dex_out().find("foo-start"), std::string::npos);
  auto sw = row(*p, "Foo");
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->kind, "switch");
  click(*sw);
  // A user entry hides the system entry of the same file name, so Hidden=true in this copy turns
  // Foo off without touching the system file. Removing the copy turns it on again.
  std::string copy = user("autostart/foo.desktop");
  EXPECT_TRUE(wait_until([&] { return file_has(copy, "Hidden=true"); }));
  EXPECT_EQ(dex_out().find("foo-start"), std::string::npos);
  click(sw->x - 300, sw->y + sw->h / 2);  // elsewhere first: two clicks on the spot are a double click
  click(*sw);
  EXPECT_TRUE(wait_until([&] { return !read_file(copy); }));
  // The line is written after the removal.
  EXPECT_TRUE(wait_until([&] { return p->err().find("ombel-prefs: removed " + copy + "\n") != std::string::npos; }))
      << p->err();

  ASSERT_TRUE(click_list_button(*p, "Delta", "Start with the session"));
  std::string added = user("autostart/prefs-d.desktop");
  EXPECT_TRUE(wait_until([&] { return read_file(added).has_value(); }));
  // The %U of the application's Exec line is dropped, as a program started at login gets no files
  // or URLs.
  EXPECT_EQ(read_file(added), "[Desktop Entry]\nType=Application\nName=Delta\nComment=Fourth\nExec=foo --x\n"
                              "OnlyShowIn=Ombel;\nX-Ombel-Prefs=true\n");
  if (auto problems = desktop_entry_problems(added))
    for (const auto &l : *problems) ADD_FAILURE() << l;
  // The call returns false without clicking until the button carries its new tooltip, then clicks
  // once and ends the wait.
  ASSERT_TRUE(wait_until([&] { return click_list_button(*p, "Delta", "Remove from startup"); }));
  EXPECT_TRUE(wait_until([&] { return !read_file(added); }));
}

TEST_F(PrefsWindow, FavoritesMoveOverHiddenIdsAndFollowTheFile) {
  add_programs({"ombel-dock"});
  std::string fav = home.write(".config/ombel/favorites", "prefs-a.desktop\nprefs-b.desktop\nprefs-c.desktop\n");
  auto p = start({"dock"});
  ASSERT_NE(window_, 0u);
  // Beta is marked NoDisplay and is not in the list, so one step up takes Gamma past Alpha, its
  // visible neighbor. The two trade places and Beta keeps the middle line.
  ASSERT_TRUE(click_list_button(*p, "Gamma", "Move up"));
  EXPECT_TRUE(wait_until([&] {
    return read_file(fav) == std::optional<std::string>("prefs-c.desktop\nprefs-b.desktop\nprefs-a.desktop\n");
  }));
  // The file is replaced from outside while the window is open, and the list has to follow without
  // a click.
  ASSERT_TRUE(save_file_atomic(fav, "prefs-a.desktop\n"));
  EXPECT_TRUE(wait_until([&] { return dump_has(*p, "listbutton \"Gamma\" \"Add to the dock\""); }));
  EXPECT_TRUE(dump_has(*p, "listbutton \"Alpha\" \"Remove from the dock\""));
}

TEST_F(PrefsWindow, DefaultApplicationsPreferTheCommandWithoutOptions) {
  // Both entries run webby and so stand for one choice. The entry with the bare command has to
  // give it its name, though the other comes first by file name.
  apps_.write("applications/prefs-web1.desktop", app_entry("Web One", "webby --incognito", "Categories=Network;WebBrowser;\n"));
  apps_.write("applications/prefs-web2.desktop", app_entry("Web Two", "webby", "Categories=Network;WebBrowser;\n"));
  // A program that is not installed still has to be offered under its own name, or the combo could
  // not show the current setting.
  home.write(".config/norvane/applications.conf", "EDITOR=\"notinstalled\"\n");
  auto p = start({"apps"});
  ASSERT_NE(window_, 0u);
  std::string browsers, editors;
  // row() does not return the list of choices, so the raw dump lines are kept and searched.
  for (const auto &l : dump(*p)) {
    if (l.find("dump row \"Web browser\"") != std::string::npos) browsers = l;
    if (l.find("dump row \"Text editor\"") != std::string::npos) editors = l;
  }
  EXPECT_NE(browsers.find("webby:Web Two"), std::string::npos) << browsers;
  EXPECT_EQ(browsers.find("webby:Web One"), std::string::npos) << browsers;
  EXPECT_NE(editors.find(" combo \"notinstalled\" "), std::string::npos) << editors;
  EXPECT_NE(editors.find("notinstalled:notinstalled\""), std::string::npos) << editors;
}

}  // namespace
