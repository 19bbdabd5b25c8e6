// The panel under Xvfb with Openbox and a private bus, for the panel's
// window tests, and the small X helpers they share.
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11/ewmh.h"

namespace panel_test {

using namespace std::chrono_literals;
using harness::Image;

// The fixture theme's colours, so button states can be read from pixels.
inline constexpr uint32_t BG = 0x203040, FG = 0xf0e0d0, SEL = 0xc03020;
inline constexpr const char *THEME_CSS =
    "@define-color theme_bg_color #203040;\n"
    "@define-color theme_fg_color #f0e0d0;\n"
    "@define-color theme_selected_bg_color #c03020;\n";

inline int channel(uint32_t c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

// fg at alpha a over bg.
inline uint32_t blend(uint32_t fg, uint32_t bg, double a) {
  uint32_t out = 0;
  for (int s : {16, 8, 0}) {
    int v = static_cast<int>(channel(fg, s) * a + channel(bg, s) * (1 - a) + 0.5);
    out |= static_cast<uint32_t>(v) << s;
  }
  return out;
}

inline bool near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int s : {16, 8, 0})
    if (std::abs(channel(a, s) - channel(b, s)) > tolerance) return false;
  return true;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

inline Rect window_rect(Display *dpy, Window w) {
  Window root, child;
  int x, y, rx, ry;
  unsigned width, height, border, depth;
  Rect r;
  XErrorTrap trap(dpy);
  if (!XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth)) return r;
  XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child);
  if (trap.end()) return r;
  return {rx, ry, static_cast<int>(width), static_cast<int>(height)};
}

inline std::vector<long> cardinals(Display *dpy, Window w, const char *name) {
  XProperty p = x_get_property(dpy, w, XInternAtom(dpy, name, False), XA_CARDINAL);
  std::vector<long> v;
  for (unsigned long i = 0; p && i < p.count(); i++) v.push_back(p.longs()[i]);
  return v;
}

inline bool has_state(Display *dpy, Window w, const char *state) {
  XProperty p = x_get_property(dpy, w, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM);
  Atom a = XInternAtom(dpy, state, False);
  for (unsigned long i = 0; p && i < p.count(); i++)
    if (p.item(i) == a) return true;
  return false;
}

inline std::string net_wm_name(Display *dpy, Window w) {
  XProperty p =
      x_get_property(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False));
  return p ? std::string(reinterpret_cast<const char *>(p.bytes()), p.count()) : "";
}

inline size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Pixels of exactly colour inside a region, and their centre.
struct ColorSpot {
  int count = 0, x = 0, y = 0;
};
inline ColorSpot find_color(const Image &img, uint32_t color, Rect area) {
  ColorSpot s;
  long sx = 0, sy = 0;
  for (int y = area.y; y < std::min(img.height, area.y + area.h); y++)
    for (int x = area.x; x < std::min(img.width, area.x + area.w); x++)
      if (img.pixel(x, y) == color) {
        s.count++;
        sx += x;
        sy += y;
      }
  if (s.count) {
    s.x = static_cast<int>(sx / s.count);
    s.y = static_cast<int>(sy / s.count);
  }
  return s;
}

// A viewable tooltip window on the root.
inline bool tooltip_shown(Display *dpy) {
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return false;
  Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom tip = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  bool found = false;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    XErrorTrap trap(dpy);
    bool viewable = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable;
    trap.end();
    XProperty p = viewable ? x_get_property(dpy, children[i], type, XA_ATOM) : XProperty();
    found = p && p.item(0) == tip;
  }
  if (children) XFree(children);
  return found;
}

// An icon theme of solid squares named after status icons, so the shown one
// can be read off a screenshot (GTK draws a plain "-symbolic.png" as it is).
struct FixtureIcon {
  const char *name;
  uint32_t color;
};
inline void fixture_icon_theme(const harness::TempHome &home, std::initializer_list<FixtureIcon> icons) {
  home.write(".local/share/icons/StatusFixture/index.theme",
             "[Icon Theme]\nName=StatusFixture\nInherits=hicolor\nDirectories=status\n\n"
             "[status]\nSize=16\nMinSize=8\nMaxSize=64\nType=Scalable\nContext=Status\n");
  home.write(".local/share/icons/StatusFixture/status/.keep", "");
  for (const FixtureIcon &i : icons)
    harness::solid_image(16, 16, i.color)
        .save_png(home.data() + "/icons/StatusFixture/status/" + i.name + ".png");
  home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=StatusFixture\n");
}

// The icon's square in the bar's right part, or a count of 0.
inline ColorSpot status_icon_spot(const Image &bar_shot, uint32_t color) {
  ColorSpot spot = find_color(bar_shot, color, {600, 0, 424, 30});
  return spot.count >= 200 ? spot : ColorSpot{};
}

class PanelSession {
 public:
  explicit PanelSession(harness::XDisplay::Options opts = {.openbox = true}) : x_(opts) {
    home_.write(".local/share/themes/PanelFixture/gtk-3.0/gtk.css", THEME_CSS);
    // The folder is there, so the file monitor sees the first save at once.
    mkdir((home_.config() + "/ombel").c_str(), 0755);
    for (const char *fake : {"ombel-prefs", "ombel-ctrl", "lxpanelctl"}) fakes_.add(fake);
    env_ = fakes_.env().merge(home_.env()).merge(x_.env()).merge(bus_.env());
    env_.set("GTK_THEME", "PanelFixture").set("OMBEL_PANEL_DEBUG", "1").set("GDK_SCALE", "1");
    env_.unset("XDG_CURRENT_DESKTOP").unset("WAYLAND_DISPLAY").unset("GDK_BACKEND");
    dpy_ = x_.connect();
  }
  ~PanelSession() {
    panel_.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }

  // prefix: a wrapper command the panel runs under (faketime, say).
  void start(std::vector<std::string> prefix = {}) {
    harness::RunOptions ro;
    ro.env = env_;
    prefix.push_back(harness::bin_path("ombel-panel"));
    panel_ = std::make_unique<harness::Process>(prefix, ro);
  }
  // The same inside a mount namespace; prefix may enter a network one.
  void start_in(const harness::MountNamespace &ns, std::vector<std::string> prefix = {}) {
    harness::RunOptions ro;
    ro.env = env_;
    prefix.push_back(harness::bin_path("ombel-panel"));
    panel_ = ns.spawn(prefix, ro);
  }
  harness::RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), harness::bin_path("ombel-panel"));
    harness::RunOptions ro;
    ro.env = env_;
    ro.timeout = 10000ms;
    return harness::run_program(args, ro);
  }
  harness::RunResult tool(const std::vector<std::string> &argv) const {
    harness::RunOptions ro;
    ro.env = env_;
    return harness::run_program(argv, ro);
  }
  void xdotool(const std::vector<std::string> &args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    tool(argv);
  }

  // The bars, in the window manager's client list order.
  std::vector<Window> bars() const {
    std::vector<Window> out;
    XProperty list = x_get_property(dpy_, DefaultRootWindow(dpy_),
                                    XInternAtom(dpy_, "_NET_CLIENT_LIST", False), XA_WINDOW);
    for (unsigned long i = 0; list && i < list.count(); i++)
      if (net_wm_name(dpy_, list.item(i)) == "Ombel Panel") out.push_back(list.item(i));
    return out;
  }
  Window wait_bar(int height = 30) const {
    Window bar = 0;
    harness::wait_until(
        [&] {
          std::vector<Window> b = bars();
          bar = b.size() == 1 && window_rect(dpy_, b[0]).h == height ? b[0] : 0;
          return bar != 0;
        },
        15000ms);
    return bar;
  }
  bool wait_log(const std::string &needle, size_t count = 1) const {
    return harness::wait_until([&] { return count_of(err(), needle) >= count; }, 10000ms);
  }
  std::string err() const { return panel_ ? panel_->err() : ""; }
  Image shot() const { return harness::screenshot(x_); }

  Display *dpy() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }
  harness::Process *panel() const { return panel_.get(); }
  const harness::TempHome &home() const { return home_; }
  const harness::FakeCommands &fakes() const { return fakes_; }
  harness::FakeCommands &fakes() { return fakes_; }
  harness::Env &env() { return env_; }
  const harness::Env &env() const { return env_; }
  const harness::XDisplay &display() const { return x_; }

 private:
  harness::XDisplay x_;
  harness::SessionBus bus_;
  harness::TempHome home_;
  harness::FakeCommands fakes_;
  harness::Env env_;
  Display *dpy_ = nullptr;
  std::unique_ptr<harness::Process> panel_;
};

}  // namespace panel_test
