// The preferences window as a program under test: Xvfb with Openbox, a
// private bus, fixture applications and autostart entries, fakes for the
// programs the pages test for and start; read back through the SIGUSR1 dump.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "prefs_world.h"

using namespace harness;

struct DumpRow {
  std::string kind, value;
  bool sensitive = false;
  int x = 0, y = 0, w = 0, h = 0;
};

inline std::string app_entry(const std::string &name, const std::string &exec, const std::string &extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

class PrefsWindow : public ::testing::Test, public PrefsWorld {
 protected:
  PrefsWindow() {
    ns.bind(autostart_.path(), "/etc/xdg/autostart");
    apps_.write("applications/prefs-a.desktop", app_entry("Alpha", "alpha"));
    apps_.write("applications/prefs-b.desktop", app_entry("Beta", "beta", "NoDisplay=true\n"));
    apps_.write("applications/prefs-c.desktop", app_entry("Gamma", "gamma"));
    // GLib lists only entries whose program is on PATH
    add_programs({"alpha", "beta", "gamma", "webby", "foo"});
  }

  void open_display(int w = 1024, int h = 768) { x_ = std::make_unique<XDisplay>(XDisplay::Options{w, h, 24, true, 1}); }

  Env window_env() const {
    Env e = env().merge(x_->env()).merge(bus_.env());
    e.set("XDG_DATA_DIRS", apps_.path() + ":/usr/share").set("GTK_THEME", "Adwaita").set("OMBEL_PREFS_DEBUG", "1");
    e.set("XDG_CURRENT_DESKTOP", "Ombel");
    return e;
  }

  void add_programs(std::vector<std::string> names) {
    for (const auto &n : names) fakes.add(n);
  }

  std::unique_ptr<Process> start(std::vector<std::string> args) {
    if (!x_) open_display();
    args.insert(args.begin(), bin_path("ombel-prefs"));
    RunOptions o;
    o.env = window_env();
    auto p = ns.spawn(args, o);
    window_ = wait_for_window(*x_, "Ombel Desktop Preferences");
    // clicks reach the window once the window manager has placed and focused it
    if (window_) {
      EXPECT_TRUE(focus_window(*x_, window_));
    }
    return p;
  }

  RunResult again(std::vector<std::string> args) const {
    args.insert(args.begin(), bin_path("ombel-prefs"));
    return run(args, window_env());
  }

  // The lines of a fresh dump of the page shown.
  std::vector<std::string> dump(Process &p) {
    auto ends = [&] {
      std::string err = p.err();
      size_t n = 0;
      for (size_t pos = 0; (pos = err.find("dump end\n", pos)) != std::string::npos; pos++) n++;
      return n;
    };
    size_t before = ends();
    kill(p.pid(), SIGUSR1);
    EXPECT_TRUE(wait_until([&] { return ends() > before; }));
    std::string err = p.err();
    size_t start = err.rfind("ombel-prefs: dump page ");
    std::vector<std::string> lines;
    std::istringstream in(err.substr(start == std::string::npos ? err.size() : start));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::optional<DumpRow> row(Process &p, const std::string &title) {
    std::regex re("^ombel-prefs: dump row \"" + title + "\" \"[^\"]*\" (\\w+) \"([^\"]*)\" (\\d) (-?\\d+) (-?\\d+) (\\d+) (\\d+)");
    for (const auto &l : dump(p)) {
      std::smatch m;
      if (!std::regex_search(l, m, re)) continue;
      return DumpRow{m[1], m[2], m[3] == "1", std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])};
    }
    return std::nullopt;
  }

  bool dump_has(Process &p, const std::string &part) {
    for (const auto &l : dump(p))
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  void click(int x, int y) {
    xdotool(*x_, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  void click(const DumpRow &r) { click(r.x + r.w / 2, r.y + r.h / 2); }
  // Clicks the dumped list button of the row with that tooltip.
  bool click_list_button(Process &p, const std::string &row_title, const std::string &tooltip) {
    std::regex re("^ombel-prefs: dump listbutton \"" + row_title + "\" \"" + tooltip + "\" 1 (\\d+) (\\d+) (\\d+) (\\d+)");
    for (const auto &l : dump(p)) {
      std::smatch m;
      if (!std::regex_search(l, m, re)) continue;
      click(std::stoi(m[1]) + std::stoi(m[3]) / 2, std::stoi(m[2]) + std::stoi(m[4]) / 2);
      return true;
    }
    return false;
  }

  // The window's bottom edge on the root window.
  int window_bottom() const {
    Display *d = x_->connect();
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    XGetWindowAttributes(d, window_, &a);
    XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    return y + a.height;
  }

  // The row, scrolled into the window with the mouse wheel when below it.
  std::optional<DumpRow> visible_row(Process &p, const std::string &title) {
    int bottom = window_bottom();
    for (int i = 0; i < 40; i++) {
      auto r = row(p, title);
      if (!r || r->y + r->h <= bottom) return r;
      xdotool(*x_, {"mousemove", "--sync", std::to_string(r->x), std::to_string(bottom - 40), "click", "5"});
      wait_until([&] {
        auto now = row(p, title);
        return !now || now->y != r->y;
      }, 2000ms);
    }
    return std::nullopt;
  }

  bool file_has(const std::string &path, const std::string &part) const {
    return read_file(path).value_or("").find(part) != std::string::npos;
  }

  std::unique_ptr<XDisplay> x_;
  SessionBus bus_;
  TempDir autostart_, apps_;
  unsigned long window_ = 0;
};

