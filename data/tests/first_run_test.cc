// What a new user meets first: settings files that do not load are kept
// aside instead of lost, and the desktop session from the build tree with its
// stand-in themes and icons, light and then dark.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"

using namespace harness;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class FirstRun : public ::testing::Test {
 protected:
  explicit FirstRun(bool openbox = true) : display_(XDisplay::Options{.openbox = openbox}) {}

  Env env() const {
    Env e = Env::inherit().merge(home_.env()).merge(display_.env()).merge(bus_.env());
    e.set("PATH", build_dir() + "/bin:" + e.get("PATH").value_or("/usr/bin:/bin"));
    for (const char *var : {"GTK_THEME", "OMBEL_SESSION_PID", "_OMBEL_SESSION_ENV", "OMBEL_CTRL_TEST_THEME"})
      e.unset(var);
    return e;
  }
  RunOptions options() const {
    RunOptions o;
    o.env = env();
    o.cwd = home_.home();
    return o;
  }
  std::string conf(const std::string &name) const { return home_.config() + "/ombel/" + name; }

  TempHome home_;
  XDisplay display_;
  SessionBus bus_;
};

// One row per program that rewrites its own settings file; a window's
// program saves when the window manager closes its window.
struct Writer {
  const char *conf;
  const char *text;  // real keys with a junk line among them
  std::vector<std::string> argv;
  const char *window;                          // closed through the window manager, or
  std::vector<std::vector<std::string>> then;  // commands that make it save and quit
  const char *written;
};

TEST_F(FirstRun, SettingsFileThatDoesNotLoadIsKeptAsBadBeforeTheProgramSaves) {
  std::string folder = home_.home() + "/work";
  fs::create_directories(folder);
  std::string note = home_.write("work/note.txt", "hello\n");
  const Writer writers[] = {
      {"files.conf",
       "# mine\n[files]\nicon-size=64\nthis line is junk\nview=list\n",
       {bin_path("ombel-files"), folder},
       "work",
       {},
       "icon-size="},
      {"edit.conf",
       "[edit]\ntab-width=3\njunk without an equals sign\n",
       {bin_path("ombel-edit"), note},
       "note.txt - Ombel Edit",
       {},
       "tab-width="},
      {"ctrl.conf",
       "[theme]\naccent=#3465a4\n%%% junk\n",
       {bin_path("ombel-ctrl"), "--daemon"},
       nullptr,
       {{bin_path("ombel-ctrl"), "--accent", "#ff0000"}, {bin_path("ombel-ctrl"), "--quit"}},
       "accent=#ff0000"},
  };
  for (const Writer &w : writers) {
    SCOPED_TRACE(w.conf);
    std::string path = home_.write(".config/ombel/" + std::string(w.conf), w.text);
    home_.write(".config/ombel/" + std::string(w.conf) + ".bad", "an older copy");
    RunOptions o = options();
    o.env.set("OMBEL_CTRL_TEST_THEME", "1");  // no reload of a session
    Process p(w.argv, o);
    if (w.window) {
      unsigned long win = wait_for_window(display_, w.window);
      ASSERT_NE(win, 0u) << p.err();
      ASSERT_TRUE(wm_close(display_, win));
    } else {
      ASSERT_TRUE(wait_until([&] { return bus_name_owned(o.env, "org.norvane.ombel.ctrl"); }, 20000ms))
          << p.err();
      for (const auto &argv : w.then) EXPECT_TRUE(run_program(argv, o).exited(0)) << argv[1];
    }
    RunResult end = p.wait(15000ms);
    EXPECT_TRUE(end.exited(0)) << end.err;
    EXPECT_EQ(read_file(path + ".bad").value_or(""), w.text);
    std::string now = read_file(path).value_or("");
    EXPECT_NE(now.find(w.written), std::string::npos) << now;
    EXPECT_EQ(now.find("junk"), std::string::npos) << now;
    EXPECT_EQ(count_of(end.err, ".bad"), 1u) << end.err;
  }
}

// The panel's colour at a point of its background, and whether a launcher
// icon is drawn: pixels far from that colour in the button's square.
bool is_light(uint32_t c) {
  return ((c >> 16) & 0xff) > 200 && ((c >> 8) & 0xff) > 200 && (c & 0xff) > 200;
}
bool is_dark(uint32_t c) {
  return ((c >> 16) & 0xff) < 90 && ((c >> 8) & 0xff) < 90 && (c & 0xff) < 90;
}
int icon_pixels(const Image &img) {
  uint32_t bg = img.pixel(300, 3);
  int n = 0;
  for (int y = 4; y < 26; y++)
    for (int x = 8; x < 40; x++) {
      uint32_t c = img.pixel(x, y);
      int d = 0;
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(int((c >> shift) & 0xff) - int((bg >> shift) & 0xff)));
      n += d > 80;
    }
  return n;
}

class Demo : public FirstRun {
 protected:
  Demo() : FirstRun(false) {}  // the session starts the window manager
};

TEST_F(Demo, SessionStartsLightWithIconsAndTheSwitchTurnsThePanelDark) {
  // The demo home of scripts/run: the stand-ins where the programs look.
  for (const char *theme : {"Norvane-Light", "Norvane-Dark"}) {
    fs::create_directories(home_.home() + "/.themes");
    fs::create_directories(home_.data() + "/icons");
    fs::create_directory_symlink(share_path(std::string("themes/") + theme),
                                 home_.home() + "/.themes/" + theme);
    fs::create_directory_symlink(share_path(std::string("icons/") + theme + "-Icons"),
                                 home_.data() + "/icons/" + theme + "-Icons");
  }
  std::string settings =
      home_.write(".config/gtk-3.0/settings.ini",
                  "[Settings]\ngtk-theme-name=Norvane-Light\ngtk-icon-theme-name=Norvane-Light-Icons\n");
  RunOptions o = options();
  o.env.set("XDG_DATA_DIRS", share_path("") + ":/usr/local/share:/usr/share");
  o.env.set("XDG_CONFIG_DIRS", share_path(""));  // the build's autostart entries only
  auto session = std::make_unique<Process>(std::vector<std::string>{bin_path("ombel-session")}, o);
  ASSERT_NE(wait_for_window(display_, "Ombel Panel", 30000ms), 0u) << session->err();
  // The desktop window of ombel-files comes from its autostart entry.
  EXPECT_NE(wait_for_window(display_, "Desktop", 30000ms), 0u) << session->err();

  Image img;
  EXPECT_TRUE(wait_until(
      [&] {
        img = screenshot(display_);
        return is_light(img.pixel(300, 3)) && icon_pixels(img) > 20;
      },
      20000ms))
      << std::hex << img.pixel(300, 3) << std::dec << " " << icon_pixels(img) << session->err();
  img.save_png(build_dir() + "/tests/first-run-light.png");

  o.env.set("OMBEL_SESSION_PID", std::to_string(session->pid()));
  RunResult r = run_program({bin_path("ombel-ctrl"), "--theme", "dark"}, o);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(read_file(settings).value_or("").find("gtk-theme-name=Norvane-Dark"), std::string::npos);
  EXPECT_TRUE(wait_until(
      [&] {
        img = screenshot(display_);
        return is_dark(img.pixel(300, 3)) && icon_pixels(img) > 20;
      },
      20000ms))
      << std::hex << img.pixel(300, 3) << std::dec << " " << icon_pixels(img) << session->err();
  img.save_png(build_dir() + "/tests/first-run-dark.png");

  session->signal(SIGTERM);
  EXPECT_TRUE(session->wait(15000ms).exited(0)) << session->err();
}

}  // namespace
