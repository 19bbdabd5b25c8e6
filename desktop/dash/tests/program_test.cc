// ombel-dash as a program: Xvfb with Openbox, a private bus, fixture desktop
// entries in a temporary XDG_DATA_DIRS and fakes for what it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <X11/Xlib.h>

#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Solid icon colours that tell the tiles apart in a screenshot.
constexpr uint32_t kCalcColor = 0xe01010, kPlayerColor = 0x10c020, kAdminColor = 0x2030e0;

struct Fixture {
  const char *file, *text;
};
const Fixture kEntries[] = {
    {"fixture-calc.desktop",
     "[Desktop Entry]\nType=Application\nName=Calculator\nComment=Do sums\nExec=fixture-calc\n"
     "Icon=@ICONS@/calc.png\nCategories=Utility;Office;\nKeywords=math;arithmetic;\n"},
    {"fixture-player.desktop",
     "[Desktop Entry]\nType=Application\nName=Video Player\nGenericName=Media player\nExec=fixture-player "
     "%U\n"
     "Icon=@ICONS@/player.png\nCategories=AudioVideo;Video;\n"},
    {"fixture-fox.desktop",
     "[Desktop Entry]\nType=Application\nName=Firefox Fixture\nComment=Browse the web\nExec=fixture-fox %u\n"
     "Categories=Network;WebBrowser;\n"},
    {"fixture-admin.desktop",
     "[Desktop Entry]\nType=Application\nName=Admin Tool\nExec=jovbox su fixture-admin %U\n"
     "Icon=@ICONS@/admin.png\nCategories=System;\n"},
    {"fixture-plain.desktop", "[Desktop Entry]\nType=Application\nName=plain tool\nExec=fixture-plain\n"},
    {"fixture-hidden.desktop",
     "[Desktop Entry]\nType=Application\nName=Hidden Calc\nExec=fixture-plain\nNoDisplay=true\n"},
    {"fixture-chess.desktop",
     "[Desktop Entry]\nType=Application\nName=Chess\nExec=fixture-chess\nCategories=Game;\n"},
    {"zem-gui.desktop",
     "[Desktop Entry]\nType=Application\nName=Packages\nExec=zem-gui\nCategories=System;Settings;\n"},
};

const char *const kRecorded[] = {"fixture-calc",  "fixture-player", "fixture-fox", "fixture-admin",
                                 "fixture-plain", "fixture-chess",  "jovbox",      "ombel-su"};

size_t count_color(const Image &img, uint32_t color) {
  size_t n = 0;
  for (uint32_t p : img.pixels) n += p == color;
  return n;
}

// Pixels of an icon as drawn, or lightened by the hover effect: a tile can
// stay lit after its menu's pointer grab, wherever the pointer is.
size_t count_icon_color(const Image &img, uint32_t color) {
  size_t n = 0;
  for (uint32_t p : img.pixels) {
    bool near = true;
    for (int shift : {16, 8, 0}) {
      int got = (p >> shift) & 0xff, want = (color >> shift) & 0xff;
      near = near && got >= want && got <= want + 48;
    }
    n += near;
  }
  return n;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

class DashProgram : public ::testing::Test {
 protected:
  explicit DashProgram(XDisplay::Options o = {1024, 768, 24, true, 1})
      : display_(o), fakes_({"NO_AT_BRIDGE", "GDK_GL"}) {
    std::string icons = data_.path() + "/icons-fixture";
    solid_image(48, 48, kCalcColor).save_png(data_.write("icons-fixture/calc.png", ""));
    solid_image(96, 48, kPlayerColor)
        .save_png(data_.write("icons-fixture/player.png", ""));  // wide: fitted to 48 x 24
    solid_image(16, 16, kAdminColor).save_png(data_.write("icons-fixture/admin.png", ""));  // small: scaled up
    for (const Fixture &f : kEntries)
      data_.write("applications/" + std::string(f.file), replace_all(f.text, "@ICONS@", icons));
    // MIME data and icon themes without the system's own entries.
    symlink("/usr/share/mime", (sys_.path() + "/mime").c_str());
    symlink("/usr/share/icons", (sys_.path() + "/icons").c_str());
    for (const char *f : kRecorded) fakes_.add(f);
    fakes_.add_script("zem-gui", read_file(source_dir() + "/tests/fakes/zem-gui").value_or("exit 1\n"));
  }
  ~DashProgram() override {
    if (dash_ && dash_->running()) ctl({"--quit"});
    if (dash_) dash_->wait(5000ms);
  }

  Env env() const {
    Env e = fakes_.env(Env::inherit());
    e.merge(home_.env()).merge(display_.env()).merge(bus_.env());
    e.set("XDG_DATA_DIRS", data_.path() + ":" + sys_.path());
    e.set("XDG_CONFIG_DIRS", data_.path() + "/xdg");
    e.set("GTK_THEME", "Adwaita");
    e.set("NO_AT_BRIDGE", "0").set("GDK_GL", "always").unset("OMBEL_DASH_DEBUG");
    return e;
  }

  void start(const std::vector<std::string> &args, Env e) {
    std::vector<std::string> argv = {bin_path("ombel-dash")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = std::move(e);
    dash_ = std::make_unique<Process>(argv, o);
    ASSERT_TRUE(wait_until([&] { return name_owned(); }, 20000ms, 100ms)) << dash_->err();
  }
  void start_daemon() { start({"--daemon"}, env()); }

  bool name_owned() const { return bus_name_owned(env(), "org.norvane.ombel.dash"); }

  RunResult ctl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {bin_path("ombel-dash")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = env();
    return run_program(argv, o);
  }

  void xdotool(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = Env::inherit().merge(display_.env());
    ASSERT_TRUE(run_program(argv, o).exited(0));
  }

  // The launcher's window when it is mapped, else 0.
  unsigned long visible_window() const {
    unsigned long w = find_window(display_, "Ombel Dash");
    return window_viewable(display_, w) ? w : 0;
  }
  bool shown() const { return visible_window() != 0; }
  bool wait_shown(bool want) {
    return wait_until([&] { return shown() == want; }, 5000ms, 50ms);
  }
  // Keys only reach the window after Openbox focused it.
  void show_and_focus() {
    ASSERT_TRUE(ctl({"--show"}).exited(0));
    ASSERT_TRUE(wait_shown(true)) << dash_->err();
    ASSERT_TRUE(focus_window(display_, visible_window()));
    usleep(400 * 1000);  // the column check after showing
  }

  Image shot(const std::string &name) {
    Image img = screenshot(display_);
    img.save_png(build_dir() + "/tests/" + name);
    return img;
  }
  bool tile_shown(uint32_t color) { return count_icon_color(screenshot(display_), color) > 300; }

  std::vector<FakeCall> wait_calls(const std::string &name, size_t n = 1) {
    wait_until([&] { return fakes_.calls(name).size() >= n; }, 5000ms, 50ms);
    return fakes_.calls(name);
  }

  XDisplay display_;
  SessionBus bus_;
  TempHome home_;
  TempDir data_{"dash-data"}, sys_{"dash-sys"};
  FakeCommands fakes_;
  std::unique_ptr<Process> dash_;
};

TEST_F(DashProgram, DebugSelfCheckMatchesGolden) {
  Env e = env();
  e.set("OMBEL_DASH_DEBUG", "1");
  start({"--daemon"}, e);
  ASSERT_TRUE(wait_until([&] { return dash_->err().find("zzz_no_match_zzz") != std::string::npos; }))
      << dash_->err();
  std::string golden = read_file(source_dir() + "/desktop/dash/tests/self_check.golden").value_or("?");
  std::string err = dash_->err(), lines;
  for (size_t p = 0; p < err.size();) {
    size_t nl = err.find('\n', p);
    std::string line = err.substr(p, nl - p + 1);
    if (line.rfind("ombel-dash-debug: ", 0) == 0 && line.find(" cols ") == std::string::npos) lines += line;
    p = nl == std::string::npos ? err.size() : nl + 1;
  }
  EXPECT_EQ(lines, golden);
  EXPECT_FALSE(shown());  // a daemon starts hidden
  // Without options a hidden daemon stays hidden.
  ASSERT_TRUE(ctl({}).exited(0));
  usleep(300 * 1000);
  EXPECT_FALSE(shown());
}

TEST_F(DashProgram, ToggleSearchLaunchAndHide) {
  start_daemon();
  ASSERT_TRUE(ctl({"--toggle"}).exited(0));
  ASSERT_TRUE(wait_shown(true)) << dash_->err();
  show_and_focus();
  // Full screen over the whole display.
  ::Display *x = display_.connect();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, visible_window(), &a));
  XCloseDisplay(x);
  EXPECT_EQ(a.width, 1024);
  EXPECT_EQ(a.height, 768);

  Image all = shot("dash-all.png");
  EXPECT_EQ(count_color(all, kCalcColor), 48u * 48u);
  EXPECT_EQ(count_color(all, kPlayerColor), 48u * 24u);  // 96 x 48 fitted, centred
  EXPECT_EQ(count_color(all, kAdminColor), 48u * 48u);   // 16 x 16 scaled up

  xdotool({"type", "--delay", "20", "calc"});
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kPlayerColor); })) << dash_->err();
  Image calc = shot("dash-calc.png");
  EXPECT_GT(count_color(calc, kCalcColor), 0u);
  EXPECT_EQ(count_color(calc, kAdminColor), 0u);

  xdotool({"key", "Return"});
  auto calls = wait_calls("fixture-calc");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"fixture-calc"}));
  EXPECT_EQ(calls[0].env.count("NO_AT_BRIDGE"), 0u);
  EXPECT_EQ(calls[0].env.count("GDK_GL"), 0u);
  EXPECT_TRUE(wait_shown(false));

  // Escape hides; the shown window starts from an empty search.
  show_and_focus();
  EXPECT_TRUE(tile_shown(kPlayerColor));
  xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_shown(false));

  // A click on a category is not outside; one on the empty grid or the count line is.
  show_and_focus();
  xdotool({"mousemove", "108", "216", "click", "1"});  // Multimedia
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kCalcColor); }));
  EXPECT_TRUE(shown());
  EXPECT_TRUE(tile_shown(kPlayerColor));
  shot("dash-multimedia.png");
  xdotool({"mousemove", "700", "500", "click", "1"});
  EXPECT_TRUE(wait_shown(false));
  show_and_focus();
  xdotool({"mousemove", "40", "737", "click", "1"});
  EXPECT_TRUE(wait_shown(false));

  // --show --hide hides; --quit ends the process.
  ASSERT_TRUE(ctl({"--show", "--hide"}).exited(0));
  usleep(300 * 1000);
  EXPECT_FALSE(shown());
  ASSERT_TRUE(ctl({"--quit"}).exited(0));
  EXPECT_TRUE(dash_->wait(5000ms).exited(0));
}

TEST_F(DashProgram, SuperTapsToggleTheDaemon) {
  start_daemon();
  // The watcher thread enables its context at a time nobody outside can see:
  // tap until the first tap arrives.
  bool first = false;
  for (int i = 0; i < 10 && !first; ++i) {
    if (dash_->err().find("no Super hotkey") != std::string::npos) GTEST_SKIP() << dash_->err();
    xdotool({"key", "Super_L"});
    first = wait_until([&] { return shown(); }, 1500ms, 50ms);
  }
  ASSERT_TRUE(first) << dash_->err();
  xdotool({"key", "Super_L"});
  EXPECT_TRUE(wait_shown(false));
  xdotool({"key", "Super_R"});
  EXPECT_TRUE(wait_shown(true));
  xdotool({"key", "Super_R"});
  EXPECT_TRUE(wait_shown(false));
  // Shift held, or another key before the release: no tap.
  xdotool({"keydown", "Shift_L", "keydown", "Super_L", "keyup", "Super_L", "keyup", "Shift_L"});
  xdotool({"keydown", "Super_L", "key", "a", "keyup", "Super_L"});
  usleep(700 * 1000);
  EXPECT_FALSE(shown());
  // A click while Super is held does not cancel the tap.
  xdotool({"keydown", "Super_L", "click", "1", "keyup", "Super_L"});
  EXPECT_TRUE(wait_shown(true));
  EXPECT_EQ(dash_->err().find("Super hotkey"), std::string::npos);
}

TEST_F(DashProgram, PrivilegePrefixRunsThroughOmbelSu) {
  start_daemon();
  show_and_focus();
  xdotool({"type", "--delay", "20", "admin"});
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kCalcColor); }));
  xdotool({"key", "Return"});
  auto calls = wait_calls("ombel-su");
  ASSERT_EQ(calls.size(), 1u) << dash_->err();
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-su", "fixture-admin"}));
  EXPECT_EQ(calls[0].env["NO_AT_BRIDGE"], "1");
  EXPECT_EQ(calls[0].env.count("GDK_GL"), 0u);
  EXPECT_TRUE(wait_shown(false));
  EXPECT_TRUE(fakes_.calls("jovbox").empty());
}

TEST_F(DashProgram, WithoutOmbelSuThePrefixedEntryRunsAsWritten) {
  unlink((fakes_.dir() + "/ombel-su").c_str());
  start_daemon();
  show_and_focus();
  xdotool({"type", "--delay", "20", "admin"});
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kCalcColor); }));
  xdotool({"key", "Return"});
  auto calls = wait_calls("jovbox");
  ASSERT_EQ(calls.size(), 1u) << dash_->err();
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"jovbox", "su", "fixture-admin"}));
  EXPECT_EQ(calls[0].env.count("NO_AT_BRIDGE"), 0u);
}

TEST_F(DashProgram, PackageSearchStartsZemGui) {
  start_daemon();
  show_and_focus();
  xdotool({"type", "--delay", "20", "--", "--foo"});
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kCalcColor) && !tile_shown(kPlayerColor); }));
  shot("dash-package-search.png");
  xdotool({"key", "Return"});
  auto calls = wait_calls("zem-gui");
  ASSERT_EQ(calls.size(), 1u) << dash_->err();
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-gui", "foo"}));
  EXPECT_EQ(calls[0].env.count("NO_AT_BRIDGE"), 0u);
  EXPECT_TRUE(wait_shown(false));
}

// Outside daemon mode the first start shows the window, and Super in it hides it.
TEST_F(DashProgram, PlainStartShowsAndSuperHides) {
  start({}, env());
  ASSERT_TRUE(wait_shown(true)) << dash_->err();
  unsigned long win = visible_window();
  RunOptions o;
  o.env = Env::inherit().merge(display_.env());
  ASSERT_TRUE(wait_until(
      [&] {
        RunResult r = run_program({"xdotool", "getwindowfocus"}, o);
        return r.exited(0) && std::stoul(r.out) == win;
      },
      5000ms, 50ms));
  xdotool({"key", "Super_L"});
  EXPECT_TRUE(wait_shown(false));
  EXPECT_TRUE(dash_->running());   // the hidden window keeps the process
  ASSERT_TRUE(ctl({}).exited(0));  // activation toggles
  EXPECT_TRUE(wait_shown(true));
}

// A new entry sets the changed flag; the next showing reloads the list.
TEST_F(DashProgram, InstalledEntryAppearsAtTheNextShowing) {
  Env e = env();
  e.set("OMBEL_DASH_DEBUG", "1");
  start({"--daemon"}, e);
  ASSERT_TRUE(wait_until([&] { return dash_->err().find("zzz_no_match_zzz") != std::string::npos; }));
  fakes_.add("fixture-new");
  std::string icons = data_.path() + "/icons-fixture";
  solid_image(48, 48, 0xc0c000).save_png(data_.write("icons-fixture/new.png", ""));
  data_.write(
      "applications/fixture-new.desktop",
      "[Desktop Entry]\nType=Application\nName=Newcomer\nExec=fixture-new\nIcon=" + icons + "/new.png\n");
  usleep(1500 * 1000);  // the platform's monitor reports the change
  EXPECT_EQ(dash_->err().find("apps changed"), std::string::npos);  // nothing before the showing
  show_and_focus();
  EXPECT_TRUE(wait_until([&] {
    return dash_->err().find("ombel-dash-debug: apps changed, 8 apps reloaded\n") != std::string::npos;
  })) << dash_->err();
  EXPECT_TRUE(wait_until([&] { return tile_shown(0xc0c000); }));
}

// The fake's own answers, as the package manager gives them.
TEST_F(DashProgram, FakeZemGuiAnswersVersionAndHelp) {
  RunOptions o;
  o.env = fakes_.env();
  EXPECT_EQ(run_program({"zem-gui", "--version"}, o).out, "zem-gui 4.8\n");
  EXPECT_EQ(run_program({"zem-gui", "-h"}, o).out, "Usage: zem-gui [search]\n");
  EXPECT_TRUE(run_program({"zem-gui", "foo"}, o).exited(0));
  EXPECT_EQ(fakes_.calls("zem-gui").size(), 3u);
}

// A prompt that cannot be executed (its interpreter is gone): the start fails
// and the dialog stays until Close.
TEST_F(DashProgram, FailedStartShowsTheDialog) {
  fakes_.add_script("ombel-su", "");
  std::string su = fakes_.dir() + "/ombel-su";
  unlink(su.c_str());
  TempDir broken("dash-broken");
  std::string target = broken.write("ombel-su", "#!/nonexistent/interpreter\n", 0755);
  ASSERT_EQ(symlink(target.c_str(), su.c_str()), 0);
  start_daemon();
  show_and_focus();
  xdotool({"type", "--delay", "20", "admin"});
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kCalcColor); }));
  xdotool({"key", "Return"});
  ASSERT_TRUE(wait_until([&] {
    return dash_->err().find("ombel-dash: failed to launch 'Admin Tool': Failed to execute child process") !=
           std::string::npos;
  })) << dash_->err();
  RunOptions o;
  o.env = Env::inherit().merge(display_.env());
  auto dialog_shown = [&] {
    RunResult r = run_program({"xdotool", "search", "--onlyvisible", "--classname", "ombel-dash"}, o);
    return std::count(r.out.begin(), r.out.end(), '\n') >= 2;
  };
  ASSERT_TRUE(wait_until(dialog_shown)) << dash_->err();
  usleep(300 * 1000);
  shot("dash-launch-failed.png");
  EXPECT_TRUE(shown());        // the launcher stays
  xdotool({"key", "Return"});  // Close
  EXPECT_TRUE(wait_until([&] { return !dialog_shown(); }));
  EXPECT_TRUE(shown());
}

TEST_F(DashProgram, AddToFavoritesWritesTheSortedFile) {
  std::string fav = home_.write(".config/ombel/favorites", "zz.desktop\nfixture-calc.desktop\n");
  struct stat before;
  ASSERT_EQ(stat(fav.c_str(), &before), 0);
  start_daemon();
  show_and_focus();
  xdotool({"mousemove", "108", "172", "click", "1"});  // Favorites
  ASSERT_TRUE(wait_until([&] { return !tile_shown(kPlayerColor); }));
  EXPECT_TRUE(tile_shown(kCalcColor));
  xdotool({"mousemove", "108", "128", "click", "1"});  // All
  ASSERT_TRUE(wait_until([&] { return tile_shown(kPlayerColor); }));
  // The player's tile is the third in name order (Admin Tool, Calculator, ...).
  Image img = screenshot(display_);
  int px = -1, py = -1;
  for (int y = 0; y < img.height && px < 0; y++)
    for (int x = 0; x < img.width; x++)
      if (img.pixel(x, y) == kPlayerColor) {
        px = x, py = y;
        break;
      }
  ASSERT_GE(px, 0);
  xdotool({"mousemove", std::to_string(px + 10), std::to_string(py + 5), "click", "3"});
  // Keys sent before the menu is up would reach the grid and launch the tile.
  ASSERT_TRUE(wait_until([&] { return popup_menu_shown(display_); })) << dash_->err();
  // The picture once the menu is drawn at the pointer.
  EXPECT_TRUE(wait_until([&] {
    Image now = shot("dash-favorite-menu.png");
    int changed = 0;
    for (int y = py + 10; y < py + 30 && y < now.height; y++)
      for (int x = px + 15; x < px + 115 && x < now.width; x++) changed += now.pixel(x, y) != img.pixel(x, y);
    return changed > 500;
  }));
  xdotool({"key", "Down", "Return"});
  ASSERT_TRUE(wait_until([&] {
    return read_file(fav).value_or("") == "fixture-calc.desktop\nfixture-player.desktop\nzz.desktop\n";
  })) << read_file(fav).value_or("");
  struct stat after;
  ASSERT_EQ(stat(fav.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by a rename
  // A click while the menu still holds the pointer grab would only close it.
  ASSERT_TRUE(wait_until([&] { return !popup_menu_shown(display_); }));
  xdotool({"mousemove", "108", "172", "click", "1"});  // Favorites
  ASSERT_TRUE(wait_until(
      [&] { return tile_shown(kPlayerColor) && tile_shown(kCalcColor) && !tile_shown(kAdminColor); }));
  EXPECT_TRUE(shown());
}

class DashWithoutRecord : public DashProgram {
 protected:
  DashWithoutRecord() : DashProgram({640, 480, 24, false, 1}) {}
};

TEST_F(DashWithoutRecord, LogsAndStillToggles) {
  Process xvfb(
      {"Xvfb", "-displayfd", "1", "-extension", "RECORD", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(wait_until([&] { return xvfb.out().find('\n') != std::string::npos; }, 10000ms)) << xvfb.err();
  std::string name = ":" + xvfb.out().substr(0, xvfb.out().find('\n'));
  Env e = env();
  e.set("DISPLAY", name).unset("XAUTHORITY");
  start({"--daemon"}, e);
  EXPECT_TRUE(wait_until([&] {
    return dash_->err().find("ombel-dash: XRecord extension unavailable, no Super hotkey\n") !=
           std::string::npos;
  })) << dash_->err();
  RunOptions o;
  o.env = e;
  ASSERT_TRUE(run_program({bin_path("ombel-dash"), "--toggle"}, o).exited(0));
  EXPECT_TRUE(wait_until([&] {
    RunResult r = run_program({"xdotool", "search", "--onlyvisible", "--name", "^Ombel Dash$"}, o);
    return r.exited(0);
  }));
  ASSERT_TRUE(run_program({bin_path("ombel-dash"), "--quit"}, o).exited(0));
  EXPECT_TRUE(dash_->wait(5000ms).exited(0));
}

TEST(DashAutostart, EntryRunsTheDaemon) {
  std::string path = share_path("autostart/ombel-dash-daemon.desktop");
  std::string text = read_file(path).value_or("");
  EXPECT_NE(text.find("\nExec=ombel-dash --daemon\n"), std::string::npos);
  auto problems = desktop_entry_problems(path);
  if (!problems) GTEST_SKIP() << "desktop-file-validate missing";
  for (const std::string &line : *problems) ADD_FAILURE() << line;
}

}  // namespace
