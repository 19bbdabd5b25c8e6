// The Appearance, Memory and Login pages as the user drives them.
#include <sys/stat.h>

#include "window_fixture.h"

namespace {

using namespace std::string_literals;

struct DumpItem {
  std::string value;
  int x = 0, y = 0, w = 0, h = 0;
};

// "dump toggle|swatch "NAME" VALUE X Y W H"
std::optional<DumpItem> item(const std::vector<std::string> &lines, const std::string &what, const std::string &name) {
  // The name goes into the pattern as it is, so it must not hold characters special to regular
  // expressions; names such as Dark and #3584e4 are fine. The start is anchored, the end is not,
  // so a dump line may carry more after the height.
  std::regex re("^ombel-prefs: dump " + what + " \"" + name + "\" (\\w+) (\\d+) (\\d+) (\\d+) (\\d+)");
  for (const auto &l : lines) {
    std::smatch m;
    if (std::regex_search(l, m, re))
      return DumpItem{m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
  }
  return std::nullopt;
}

// Returns the first line that holds the part, or "" if none does. The tests compare with "" to
// check that a line is present or absent.
std::string line_of(const std::vector<std::string> &lines, const std::string &part) {
  for (const auto &l : lines)
    if (l.find(part) != std::string::npos) return l;
  return "";
}

class Pages : public PrefsWindow {
 protected:
  // The extra lines land in the [Settings] group, because it is the last one opened.
  void theme(const std::string &name, const std::string &more = "") {
    home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=" + name + "\n" + more);
  }
  // Keeps just the arguments, in call order, so a test can compare the whole history and notice a
  // call too many.
  std::vector<std::vector<std::string>> ctrl_calls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto &c : fakes.calls("ombel-ctrl")) out.push_back(c.argv);
    return out;
  }
  // Aims at the middle of the item: x 10 and width 40 give 30. This overload would hide the
  // inherited ones that take rows or coordinates, hence the using line after it.
  void click(const DumpItem &i) { PrefsWindow::click(i.x + i.w / 2, i.y + i.h / 2); }
  using PrefsWindow::click;
};

TEST_F(Pages, ModeAndAccentGoToTheControlDaemon) {
  theme("Norvane-Dark-3584e4");
  add_programs({"ombel-ctrl"});
  auto p = start({"appearance"});
  ASSERT_NE(window_, 0u);
  auto lines = dump(*p);
  EXPECT_EQ(item(lines, "toggle", "Dark")->value, "on");
  EXPECT_EQ(item(lines, "toggle", "Light")->value, "off");
  EXPECT_EQ(item(lines, "swatch", "#3584e4")->value, "ring");
  EXPECT_EQ(item(lines, "swatch", "#fcaf3e")->value, "plain");
  // The first two clicks choose what is already chosen and must send nothing. The list compared
  // below then holds a single call, the one from the third click.
  click(*item(lines, "swatch", "#3584e4"));
  click(*item(lines, "toggle", "Dark"));
  click(*item(lines, "swatch", "#fcaf3e"));
  ASSERT_TRUE(wait_until([&] { return !ctrl_calls().empty(); }));
  EXPECT_EQ(ctrl_calls(), (std::vector<std::vector<std::string>>{{"ombel-ctrl", "--accent", "default"}}));
  // The fake daemon changes no theme, so the mode shown has to stay as it was.
  EXPECT_EQ(item(dump(*p), "toggle", "Dark")->value, "on");
  click(*item(lines, "toggle", "Light"));
  ASSERT_TRUE(wait_until([&] { return ctrl_calls().size() == 2; }));
  EXPECT_EQ(ctrl_calls()[1], (std::vector<std::string>{"ombel-ctrl", "--theme", "light"}));
}

TEST_F(Pages, ThePageFollowsThePublishedTheme) {
  if (run_program({"sh", "-c", "command -v xsettingsd"}).out.empty()) GTEST_SKIP() << "xsettingsd missing";
  add_programs({"ombel-ctrl", "ombel-files"});
  open_display();
  TempDir conf;
  std::string file = conf.write("xsettingsd.conf", "Net/ThemeName \"Norvane-Dark\"\n");
  RunOptions o;
  // xsettingsd must reach the test's own X display, so that display's variables are combined with
  // the inherited ones.
  o.env = x_->env().merge(Env::inherit());
  auto xs = std::make_unique<Process>(std::vector<std::string>{"xsettingsd", "-c", file}, o);
  auto p = start({"appearance"});
  ASSERT_NE(window_, 0u);
  EXPECT_TRUE(wait_until([&] { return item(dump(*p), "toggle", "Dark")->value == "on"; }));
  // The file has to be replaced before the signal, because xsettingsd rereads its configuration on
  // SIGHUP.
  save_file_atomic(file, "Net/ThemeName \"Norvane-Light\"\n");
  xs->signal(SIGHUP);
  EXPECT_TRUE(wait_until([&] { return item(dump(*p), "toggle", "Light")->value == "on"; }));
  auto lines = dump(*p);
  // The new theme name carries no colour, so the ring belongs on the default swatch.
  EXPECT_EQ(item(lines, "swatch", "#fcaf3e")->value, "ring");
  EXPECT_NE(line_of(lines, "dump section \"Dark mode\""), "");
  EXPECT_NE(line_of(lines, "dump section \"Light mode (in use)\""), "");
}

TEST_F(Pages, WallpaperRowsShowAndWriteTheModeKeys) {
  theme("Norvane-Dark");
  add_programs({"ombel-files"});
  std::string image = home.write("pictures/dark.png", "not really a picture");
  std::string conf = home.write(".config/ombel/files.conf",
                                "[desktop]\nwallpaper=" + image + "\nwallpaper-mode=tile\nbackground=#112233\n");
  auto p = start({"appearance"});
  ASSERT_NE(window_, 0u);
  auto lines = dump(*p);
  std::string dark_image = line_of(lines, "dump row \"Image\"");
  EXPECT_NE(dark_image.find("file \"" + image + "\""), std::string::npos) << dark_image;
  EXPECT_NE(line_of(lines, "combo \"tile\""), "");
  EXPECT_NE(line_of(lines, "color \"#112233\""), "");
  // The fixture has no such colour; it is what a colour row shows when its key is not set.
  EXPECT_NE(line_of(lines, "color \"#000000\""), "");
  // Rewriting the file behind the page's back checks that the page follows it. The keys below also
  // rely on this, as they start from "center".
  ASSERT_TRUE(save_file_atomic(conf, "[desktop]\nwallpaper-mode=center\n"));
  EXPECT_TRUE(wait_until([&] { return line_of(dump(*p), "combo \"center\"") != ""; }));
  auto placement = row(*p, "Placement");
  ASSERT_TRUE(placement);
  click(*placement);
  // Two steps up from "center" lead to "fill".
  xdotool(*x_, {"key", "Up", "Up", "Return"});
  // With the dark theme in use, one choice is written to both the dark key and the plain one.
  EXPECT_TRUE(wait_until([&] { return file_has(conf, "wallpaper-mode-dark=fill\n"); }));
  EXPECT_TRUE(file_has(conf, "\nwallpaper-mode=fill\n"));
}

TEST_F(Pages, FontsAndCursorRows) {
  // Hinting switched off outranks the style beside it, so the row must show hintnone and not
  // hintslight.
  theme("Adwaita", "gtk-xft-hinting=false\ngtk-xft-hintstyle=hintslight\ngtk-cursor-theme-size=30\n"
                   "gtk-cursor-theme-name=Snow\n");
  home.write(".icons/Snow/cursors/left_ptr", "");
  home.write(".icons/Snow/index.theme", "[Icon Theme]\nName=Snow from home\n");
  // The same theme id in two places: the copy in ~/.icons has to win, and the other label must not
  // show up.
  home.write(".local/share/icons/Snow/cursors/left_ptr", "");
  home.write(".local/share/icons/Snow/index.theme", "[Icon Theme]\nName=Snow from data\n");
  auto p = start({"appearance"});
  ASSERT_NE(window_, 0u);
  auto lines = dump(*p);
  EXPECT_NE(line_of(lines, "dump row \"Hinting\"").find("combo \"hintnone\""), std::string::npos);
  std::string cursor = line_of(lines, "dump row \"Theme\"");
  EXPECT_NE(cursor.find("combo \"Snow\""), std::string::npos) << cursor;
  EXPECT_NE(cursor.find("Snow:Snow from home"), std::string::npos) << cursor;
  EXPECT_EQ(cursor.find("Snow from data"), std::string::npos) << cursor;
  std::string size = line_of(lines, "dump row \"Size\"");
  EXPECT_NE(size.find("combo \"30\""), std::string::npos) << size;
  // The configured size is offered as a choice of its own at the end of the list, so the row can
  // display it.
  EXPECT_NE(size.find("|30:30\""), std::string::npos) << size;
  // Nothing in the fixture sets antialiasing, and the row then counts as on: one click writes 0.
  auto smooth = visible_row(*p, "Smooth edges");
  ASSERT_TRUE(smooth);
  click(*smooth);
  EXPECT_TRUE(wait_until([&] { return file_has(user("gtk-3.0/settings.ini"), "gtk-xft-antialias=0"); }));
}

// A process of the family: bash's exec -a names it.
std::unique_ptr<Process> helper(const std::string &name, const std::string &display) {
  RunOptions o;
  o.env = Env::inherit().set("DISPLAY", display);
  // exec replaces bash within the same process, so the pid held here is the one whose name and
  // memory are read later.
  return std::make_unique<Process>(std::vector<std::string>{"bash", "-c", "exec -a " + name + " sleep 300"}, o);
}

uint64_t pss_kb(pid_t pid) {
  std::string t = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup").value_or("");
  // The newline keeps "SwapPss:" from matching and the colon keeps "Pss_Anon:" out. The match is 5
  // characters long, and strtoull skips the blanks after it and stops before "kB". A process that
  // has gone gives 0.
  size_t at = t.find("\nPss:");
  return at == std::string::npos ? 0 : std::strtoull(t.c_str() + at + 5, nullptr, 10);
}

bool named(pid_t pid, const std::string &name) {
  // The closing NUL makes this a match of the whole first argument. Until exec has happened the
  // command line still begins with bash.
  return read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("").starts_with(name + '\0');
}

TEST_F(Pages, MemoryCountsTheFamilyOnThisDisplay) {
  open_display();
  TempDir scripts;
  std::string script = scripts.write("ombel-foo.sh", "sleep 300\n");
  auto files1 = helper("ombel-files", x_->name()), files2 = helper("ombel-files", x_->name());
  // Same family but another display, so it must never appear in the page.
  auto other = helper("ombel-panel", ":999");
  RunOptions o;
  o.env = Env::inherit().set("DISPLAY", x_->name());
  auto foo = std::make_unique<Process>(std::vector<std::string>{"sh", script}, o);
  // Without this wait the page could scan while the helpers are still called bash.
  ASSERT_TRUE(wait_until([&] { return named(files1->pid(), "ombel-files") && named(files2->pid(), "ombel-files"); }));
  auto p = start({"memory"});
  ASSERT_NE(window_, 0u);
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_until([&] {
    lines = dump(*p);
    return line_of(lines, "\"Files and desktop\" \"ombel-files, 2 processes\" label") != "";
  }));
  // The script has no title of its own, so its program name fills both places in the row.
  EXPECT_NE(line_of(lines, "dump row \"ombel-foo.sh\" \"ombel-foo.sh\" label"), "");
  EXPECT_EQ(line_of(lines, "\"Panel\""), "");
  std::smatch m;
  std::string total = line_of(lines, "dump row \"Total\"");
  ASSERT_TRUE(std::regex_search(total, m, std::regex("\"([0-9.]+) MiB, [0-9.]+ % of the RAM\"")));
  // Adds up the same three processes in kB and converts to MiB. The tolerance of 0.3 is needed
  // because shared pages are divided among their users, so the values shift as processes start and
  // end.
  double want = static_cast<double>(pss_kb(files1->pid()) + pss_kb(files2->pid()) + pss_kb(foo->pid())) / 1024;
  EXPECT_NEAR(std::stod(m[1]), want, 0.3);
  // Ending one of the two processes must keep the row but drop the count from its text.
  files2.reset();
  EXPECT_TRUE(wait_until([&] { return line_of(dump(*p), "\"Files and desktop\" \"ombel-files\" label") != ""; }, 3000ms));
  files1.reset();
  foo.reset();
  // The panel on :999 and the preferences window itself are still running here, and neither may
  // count.
  EXPECT_TRUE(wait_until([&] { return line_of(dump(*p), "\"No Ombel tool is running\"") != ""; }, 3000ms));
}

class LoginPage : public Pages {
 protected:
  // dm.conf is copied into a folder of its own, which becomes /etc/ombel, so saves land in ombel_
  // and the text in etc_ stays as written. The copy needs the first write done before it.
  LoginPage() {
    etc_.write("dm.conf", "[dm]\nautologin-user=olduser\nautologin-session=Openbox\n");
    etc_.write("passwd",
               "root:x:0:0::/root:/bin/bash\nolduser:x:500:500::/:/bin/sh\ntester:x:1000:1000::/:/bin/bash\n"
               "svc:x:1001:1001::/:/usr/sbin/nologin\noff:x:1002:1002::/:/bin/false\n");
    x11_.write("openbox.desktop", "[Desktop Entry]\nName=Openbox\n");
    x11_.write("secret.desktop", "[Desktop Entry]\nName=Secret\nNoDisplay=true\n");
    wayland_.write("sway.desktop", "[Desktop Entry]\nName=Sway\n");
    ombel_.write("dm.conf", read_file(etc_.path() + "/dm.conf").value());
    ns.bind(ombel_.path(), "/etc/ombel")
        .bind(etc_.path() + "/passwd", "/etc/passwd")
        .bind(x11_.path(), "/usr/share/xsessions")
        .bind(wayland_.path(), "/usr/share/wayland-sessions");
  }
  TempDir etc_, ombel_, x11_, wayland_;
};

TEST_F(LoginPage, ListsAccountsAndSessionsAndSavesAsRoot) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  auto p = start({"login"});
  ASSERT_NE(window_, 0u);
  auto lines = dump(*p);
  std::string user = line_of(lines, "dump row \"User\"");
  EXPECT_NE(user.find("combo \"olduser\""), std::string::npos) << user;
  // olduser has uid 500 and would not be listed as an ordinary account. As the configured user it
  // is still added at the end, so opening the page does not lose the setting. "Nobody" has an
  // empty id.
  EXPECT_NE(user.find("\":Nobody|tester:tester|olduser:olduser\""), std::string::npos) << user;
  std::string session = line_of(lines, "dump row \"Session\"");
  // The file names the session by its label, "Openbox", and the page finds the matching id.
  EXPECT_NE(session.find("combo \"x11/openbox\""), std::string::npos) << session;
  EXPECT_NE(session.find("wayland/sway:Sway (Wayland)"), std::string::npos) << session;
  EXPECT_EQ(session.find("Secret"), std::string::npos) << session;
  auto chooser = row(*p, "User");
  ASSERT_TRUE(chooser);
  click(*chooser);
  // From olduser, the third choice, two steps up reach "Nobody".
  xdotool(*x_, {"key", "Up", "Up", "Return"});
  ASSERT_TRUE(wait_until([&] { return row(*p, "User")->value.empty(); }));
  // Without an automatic user the session has no use, so its row is greyed out.
  EXPECT_FALSE(row(*p, "Session")->sensitive);
  auto save = row(*p, "Save");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->sensitive);
  click(*save);
  EXPECT_TRUE(wait_until([&] { return dump_has(*p, "dump status \"Saved\""); }));
  std::string conf = read_file(ombel_.path() + "/dm.conf").value_or("");
  EXPECT_NE(conf.find("autologin-user=\n"), std::string::npos) << conf;
  // The session keeps its old spelling and is not rewritten as x11/openbox, because just the
  // changed key is passed on.
  EXPECT_NE(conf.find("autologin-session=Openbox\n"), std::string::npos) << conf;
  // Already root, so the command runs directly, without ombel-su.
  EXPECT_NE(p->err().find("ombel-prefs: run " + bin_path("ombel-prefs") + " --dm-set autologin-user=\n"),
            std::string::npos)
      << p->err();
}

}  // namespace

namespace {

// The page as an ordinary user: Save goes through ombel-su, whose refusal
// leaves "Not saved".
TEST_F(LoginPage, AnOrdinaryUserSavesThroughThePrivilegePrompt) {
  if (!is_root()) GTEST_SKIP() << "needs root to run as nobody";
  open_display();
  fakes.add_script("ombel-su", "exit 1\n");
  // The window will run as uid 65534, which needs write access to its home, its settings and the
  // fakes' folder.
  for (const std::string &d : {home.home(), home.config(), fakes.dir()}) chmod(d.c_str(), 0777);
  // Here the user may enter and read but not write. etc_ needs no such change, as just its passwd
  // file is bound and that is reached through /etc.
  for (const TempDir *d : {&ombel_, &x11_, &wayland_}) chmod(d->path().c_str(), 0755);
  std::string auth = x_->authority();
  // The X authority file and its folder must be readable too, or the window cannot connect to the
  // display.
  chmod(auth.substr(0, auth.rfind('/')).c_str(), 0755);
  chmod(auth.c_str(), 0644);
  Env e = window_env();
  e.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");  // not unique without a bus
  RunOptions o;
  o.env = e;
  // Started by hand because the user has to change first, so the window must also be found and
  // focused here.
  auto p = ns.spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", bin_path("ombel-prefs"), "login"}, o);
  window_ = wait_for_window(*x_, "Ombel Desktop Preferences");
  ASSERT_NE(window_, 0u) << p->err();
  ASSERT_TRUE(focus_window(*x_, window_));
  auto chooser = row(*p, "User");
  ASSERT_TRUE(chooser);
  click(*chooser);
  // One step up from olduser is tester.
  xdotool(*x_, {"key", "Up", "Return"});
  ASSERT_TRUE(wait_until([&] { return row(*p, "User")->value == "tester"; }));
  auto save = row(*p, "Save");
  ASSERT_TRUE(save);
  click(*save);
  EXPECT_TRUE(wait_until([&] { return dump_has(*p, "dump status \"Not saved\""); }));
  auto calls = fakes.calls("ombel-su");
  // Exactly one call, so a refusal is not followed by a second try.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{"ombel-su", bin_path("ombel-prefs"), "--dm-set", "autologin-user=tester"}));
  // After the refusal the change is still pending: Save stays available and dm.conf is as it was.
  EXPECT_TRUE(row(*p, "Save")->sensitive);
  EXPECT_EQ(read_file(ombel_.path() + "/dm.conf").value_or(""), "[dm]\nautologin-user=olduser\nautologin-session=Openbox\n");
}

}  // namespace
