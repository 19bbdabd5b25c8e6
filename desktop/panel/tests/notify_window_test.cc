// The notification server on a private bus with real clients, its popups,
// and the calendar popup under the clock.
#include "panel_session.h"

#include <csignal>
#include <sstream>

namespace {

using namespace panel_test;
using harness::Process;
using harness::RunOptions;
using harness::RunResult;
using harness::wait_until;
using Closed = std::vector<std::pair<unsigned, unsigned>>;

constexpr const char *NAME = "org.freedesktop.Notifications";

// The notification windows on screen: viewable override-redirect windows of
// the notification type, as xwininfo lists them.
std::vector<Rect> popups(Display *dpy) {
  std::vector<Rect> out;
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return out;
  Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom notification = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes a;
    XErrorTrap trap(dpy);
    bool ok = XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.override_redirect;
    trap.end();
    if (!ok) continue;
    XProperty p = x_get_property(dpy, children[i], type, XA_ATOM);
    if (p && p.item(0) == notification) out.push_back(window_rect(dpy, children[i]));
  }
  if (children) XFree(children);
  std::sort(out.begin(), out.end(), [](const Rect &a, const Rect &b) { return a.y < b.y; });
  return out;
}

// The signals of the interface in a dbus-monitor transcript, in order.
struct Signal {
  std::string member;
  unsigned id = 0;
  std::string arg;  // the reason or the action key
};
std::vector<Signal> signals_in(const std::string &out) {
  std::vector<Signal> list;
  std::istringstream in(out);
  std::string line;
  Signal *cur = nullptr;
  int args = 0;
  while (std::getline(in, line)) {
    if (line.rfind("signal ", 0) == 0) {
      cur = nullptr;
      for (const char *m : {"NotificationClosed", "ActionInvoked"})
        if (line.find(std::string("member=") + m) != std::string::npos) {
          list.push_back({m, 0, ""});
          cur = &list.back();
          args = 0;
        }
      continue;
    }
    // A line still being written is skipped.
    size_t at = line.find_first_not_of(' ');
    if (!cur || at == std::string::npos || in.eof()) continue;
    std::string v = line.substr(at);
    if (args == 0 && v.rfind("uint32 ", 0) == 0)
      cur->id = static_cast<unsigned>(strtoul(v.c_str() + 7, nullptr, 10));
    if (args == 1)
      cur->arg = v.rfind("uint32 ", 0) == 0 ? v.substr(7) : v.substr(8, v.size() > 9 ? v.size() - 9 : 0);
    args++;
  }
  return list;
}

Closed closed_in(const std::string &out) {
  Closed c;
  for (const Signal &s : signals_in(out))
    if (s.member == "NotificationClosed")
      c.emplace_back(s.id, static_cast<unsigned>(strtoul(s.arg.c_str(), nullptr, 10)));
  return c;
}

bool has_closed(const std::string &out, unsigned id, unsigned reason) {
  Closed c = closed_in(out);
  return std::find(c.begin(), c.end(), std::make_pair(id, reason)) != c.end();
}

class NotifyServer : public ::testing::Test {
 protected:
  void start_panel(const std::string &conf = "", bool server = true) {
    if (!conf.empty()) s_.home().write(".config/ombel/panel.conf", conf);
    s_.start();
    ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
    if (server) {
      ASSERT_TRUE(s_.wait_log(std::string("ombel-panel: ") + NAME + ": owned\n")) << s_.err();
    }
    RunOptions ro;
    ro.env = s_.env();
    monitor_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-monitor", "--session",
                                 "type='signal',interface='org.freedesktop.Notifications'"},
        ro);
    ASSERT_TRUE(wait_until([&] { return monitor_->out().find("NameAcquired") != std::string::npos; }));
  }
  RunResult call(const std::string &method, std::vector<std::string> args = {}) const {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  NAME,
                                  "--object-path",
                                  "/org/freedesktop/Notifications",
                                  "--method",
                                  std::string(NAME) + "." + method};
    // After "--" a negative number is an argument, not an option.
    argv.push_back("--");
    argv.insert(argv.end(), args.begin(), args.end());
    return s_.tool(argv);
  }
  RunResult notify(std::vector<std::string> args) const {
    args.insert(args.begin(), {"notify-send", "-p"});
    return s_.tool(args);
  }
  unsigned notify_id(std::vector<std::string> args) const {
    RunResult r = notify(std::move(args));
    EXPECT_TRUE(r.exited(0)) << r.err;
    return r.exited(0) ? static_cast<unsigned>(std::stoul(r.out)) : 0;
  }
  bool wait_closed(unsigned id, unsigned reason) const {
    return wait_until([&] { return has_closed(monitor_->out(), id, reason); });
  }
  bool wait_popups(size_t n) const {
    return wait_until([&] { return popups(s_.dpy()).size() == n; });
  }
  std::string bus_out() const { return monitor_->out(); }

  PanelSession s_;
  std::unique_ptr<Process> monitor_;
};

TEST_F(NotifyServer, AnswersTheFreedesktopInterface) {
  ASSERT_NO_FATAL_FAILURE(start_panel());
  RunResult info = call("GetServerInformation");
  EXPECT_EQ(info.out, "('ombel-panel', 'Norvane', '1.0', '1.2')\n") << info.err;
  EXPECT_EQ(call("GetCapabilities").out,
            "(['body', 'body-markup', 'actions', 'icon-static', 'persistence'],)\n");

  auto send = [&](const char *replaces, const char *summary) {
    return call("Notify", {"app", replaces, "", summary, "body", "[]", "{}", "-1"}).out;
  };
  EXPECT_EQ(send("0", "first"), "(uint32 1,)\n");
  EXPECT_EQ(send("0", "second"), "(uint32 2,)\n");
  EXPECT_EQ(send("1", "first again"), "(uint32 1,)\n");
  EXPECT_TRUE(s_.wait_log("ombel-panel: notify 1: first again\n")) << s_.err();

  EXPECT_EQ(call("CloseNotification", {"1"}).out, "()\n");
  EXPECT_TRUE(wait_closed(1, 3)) << bus_out();
  // The replacement sent none: the close is the only signal.
  EXPECT_EQ(closed_in(bus_out()), (Closed{{1, 3}}));
  EXPECT_EQ(call("CloseNotification", {"99"}).out, "()\n");

  RunResult bogus = call("Bogus");
  EXPECT_FALSE(bogus.exited(0));
  EXPECT_NE(bogus.err.find("org.freedesktop.DBus.Error.UnknownMethod"), std::string::npos) << bogus.err;
  EXPECT_NE(bogus.err.find("Unknown method Bogus"), std::string::npos) << bogus.err;
}

TEST_F(NotifyServer, PopupsExpireStackAndStayInTheCentre) {
  ASSERT_NO_FATAL_FAILURE(start_panel("[notify]\ntimeout=1\n"));
  unsigned crit = notify_id({"-u", "critical", "Critical", "never expires"});
  ASSERT_TRUE(wait_popups(1));
  unsigned hi = notify_id({"hi"});
  ASSERT_TRUE(wait_popups(2));
  // The newest at the top right, 360 wide, 8 px under the bar; the older below.
  std::vector<Rect> p = popups(s_.dpy());
  EXPECT_EQ(p[0].x, 656);
  EXPECT_EQ(p[0].y, 38);
  EXPECT_EQ(p[0].w, 360);
  EXPECT_EQ(p[1].x, 656);
  EXPECT_EQ(p[1].y, 38 + p[0].h + 8);
  harness::screenshot(s_.display()).save_png(harness::build_dir() + "/tests/panel-notifications.png");

  // One second later: expired, the critical one stays.
  EXPECT_TRUE(wait_closed(hi, 1)) << bus_out();
  ASSERT_TRUE(wait_popups(1));
  EXPECT_EQ(popups(s_.dpy())[0].y, 38);
  EXPECT_EQ(closed_in(bus_out()), (Closed{{hi, 1}}));
  // Still in the history: replacing it keeps its id.
  EXPECT_EQ(notify_id({"-r", std::to_string(hi), "hi again", "-t", "60000"}), hi);

  // A fourth popup pushes the oldest (the critical one) out.
  unsigned a = notify_id({"-t", "60000", "a"});
  unsigned b = notify_id({"-t", "60000", "b"});
  EXPECT_TRUE(wait_closed(crit, 1)) << bus_out();
  EXPECT_TRUE(wait_popups(3));
  EXPECT_FALSE(has_closed(bus_out(), a, 1));
  EXPECT_FALSE(has_closed(bus_out(), b, 1));
}

TEST_F(NotifyServer, ActionButtonsAndTheDefaultAction) {
  ASSERT_NO_FATAL_FAILURE(start_panel());
  unsigned plain = notify_id({"-t", "60000", "plain"});
  ASSERT_TRUE(wait_popups(1));
  int plain_h = popups(s_.dpy())[0].h;
  RunOptions ro;
  ro.env = s_.env();
  Process client({"notify-send", "-p", "-A", "default=Open", "-A", "later=Later", "x"}, ro);
  ASSERT_TRUE(wait_popups(2));
  // The button row ("Later" only) makes it taller than the plain one.
  Rect top = popups(s_.dpy())[0];
  EXPECT_GT(top.h, plain_h + 20);
  harness::screenshot(s_.display()).save_png(harness::build_dir() + "/tests/panel-notification-actions.png");
  // notify-send's own output comes only when it ends.
  unsigned id = plain + 1;
  ASSERT_TRUE(s_.wait_log("ombel-panel: notify " + std::to_string(id) + ": x\n")) << s_.err();

  // A press on the popup's icon runs "default".
  s_.xdotool({"mousemove", std::to_string(top.x + 30), std::to_string(top.y + 30), "click", "1"});
  EXPECT_TRUE(wait_until([&] { return client.out() == std::to_string(id) + "\ndefault\n"; })) << client.out();
  EXPECT_TRUE(wait_closed(id, 2)) << bus_out();
  std::vector<Signal> sig = signals_in(bus_out());
  ASSERT_EQ(sig.size(), 2u) << bus_out();
  EXPECT_EQ(sig[0].member, "ActionInvoked");
  EXPECT_EQ(sig[0].id, id);
  EXPECT_EQ(sig[0].arg, "default");
  EXPECT_EQ(sig[1].member, "NotificationClosed");
  ASSERT_TRUE(wait_popups(1));

  // Without "default" a press dismisses it; it stays in the centre.
  Rect rest = popups(s_.dpy())[0];
  s_.xdotool({"mousemove", std::to_string(rest.x + 30), std::to_string(rest.y + 30), "click", "1"});
  EXPECT_TRUE(wait_closed(plain, 2)) << bus_out();
  EXPECT_TRUE(wait_popups(0));
  EXPECT_EQ(notify_id({"-r", std::to_string(plain), "plain again"}), plain);
}

TEST_F(NotifyServer, QueuedBehindAnotherServer) {
  RunOptions ro;
  ro.env = s_.env();
  auto dunst = std::make_unique<Process>(std::vector<std::string>{"dunst"}, ro);
  ASSERT_TRUE(wait_until([&] { return harness::bus_name_owned(s_.env(), NAME); }, 15000ms)) << dunst->err();
  s_.start();
  ASSERT_NE(s_.wait_bar(), 0u) << s_.err();
  EXPECT_TRUE(s_.wait_log(std::string("ombel-panel: ") + NAME + ": lost or queued\n")) << s_.err();
  EXPECT_EQ(s_.err().find(std::string(NAME) + ": owned"), std::string::npos);
  dunst.reset();
  EXPECT_TRUE(s_.wait_log(std::string("ombel-panel: ") + NAME + ": owned\n")) << s_.err();
  RunResult info = call("GetServerInformation");
  EXPECT_EQ(info.out, "('ombel-panel', 'Norvane', '1.0', '1.2')\n") << info.err;
}

TEST_F(NotifyServer, BatteryAlertOfTheControlDaemonIsCritical) {
  ASSERT_NO_FATAL_FAILURE(start_panel("[notify]\ntimeout=1\n"));
  s_.fakes().add("ombel-logout");
  harness::Env e = s_.fakes().env(s_.env());
  e.set("OMBEL_CTRL_TEST_BAT", "2");
  RunOptions ro;
  ro.env = e;
  Process ctrl({harness::bin_path("ombel-ctrl"), "--daemon"}, ro);
  EXPECT_TRUE(s_.wait_log("ombel-panel: notify 1: Battery critically low\n")) << s_.err() << ctrl.err();
  ASSERT_TRUE(wait_popups(1));
  harness::screenshot(s_.display()).save_png(harness::build_dir() + "/tests/panel-battery-alert.png");
  // Critical: it outlives a normal one's one-second expiry.
  unsigned normal = notify_id({"normal"});
  EXPECT_TRUE(wait_closed(normal, 1)) << bus_out();
  EXPECT_TRUE(wait_popups(1));
  EXPECT_FALSE(has_closed(bus_out(), 1, 1));
}

// The calendar popup: the panel's bar is 30 px high on a 1024 x 768 screen.
class Calendar : public NotifyServer {
 protected:
  Window calendar() const { return harness::find_window(s_.display(), "Ombel Calendar"); }
  bool shown() const {
    Window w = calendar();
    return w && harness::window_viewable(s_.display(), w);
  }
  bool wait_shown(bool on) const {
    return wait_until([&] { return shown() == on; });
  }
  // Openbox has finished starting (its desktops are set) before the first click.
  void wait_window_manager() const { ASSERT_TRUE(s_.wait_log("desktop 1/4\n")) << s_.err(); }
  void click(int x, int y) const {
    s_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Pixels of the selection colour (the unread dot) around the clock.
  int dot_pixels() const {
    return find_color(harness::screenshot(s_.display()), SEL, {380, 0, 264, 30}).count;
  }
  // Where the clock's drawing begins: the bell, opaque or not, comes first.
  // Read with the pointer away, so that the button has no hover tint.
  int clock_left_edge() const {
    s_.xdotool({"mousemove", "300", "500"});
    int edge = 0, last = -1;
    for (int i = 0; i < 50 && edge != last; i++) {
      last = edge;
      harness::Image img = harness::screenshot(s_.display());
      edge = 512;
      for (int x = 380; x < 512 && edge == 512; x++)
        for (int y = 5; y < 25; y++)
          if (img.pixel(x, y) != BG) edge = std::min(edge, x);
    }
    return edge;
  }
  // Clear of the guard after the last hide.
  static void past_reopen_guard() { usleep(400000); }
};

TEST_F(Calendar, OpensUnderTheClockAndClosesNormalPopups) {
  ASSERT_NO_FATAL_FAILURE(start_panel());
  s_.xdotool({"mousemove", "300", "500"});
  unsigned normal = notify_id({"-t", "60000", "normal", "a body"});
  unsigned crit = notify_id({"-u", "critical", "critical"});
  ASSERT_TRUE(wait_popups(2));
  EXPECT_TRUE(wait_until([&] { return dot_pixels() > 10; })) << dot_pixels();
  wait_window_manager();

  click(512, 15);
  ASSERT_TRUE(wait_shown(true)) << s_.err();
  Rect r;
  ASSERT_TRUE(wait_until([&] {
    r = window_rect(s_.dpy(), calendar());
    return r.y == 34;
  })) << r.y;
  EXPECT_LE(std::abs(r.x + r.w / 2 - 512), 2) << r.x << " " << r.w;
  EXPECT_GT(r.w, 600);  // the centre column beside the grid
  EXPECT_TRUE(wait_closed(normal, 1)) << bus_out();
  EXPECT_FALSE(has_closed(bus_out(), crit, 1));
  EXPECT_TRUE(wait_popups(1));
  EXPECT_TRUE(wait_until([&] { return dot_pixels() == 0; })) << dot_pixels();
  harness::Image img;
  wait_until([&] {
    img = harness::screenshot(s_.display());
    return img.pixel(r.x + r.w / 2, r.y + 10) != 0;
  });
  img.save_png(harness::build_dir() + "/tests/panel-calendar.png");

  // A click while open closes it; another right after does nothing.
  s_.xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(wait_shown(false));
  usleep(500000);
  EXPECT_FALSE(shown());
  click(512, 15);
  ASSERT_TRUE(wait_shown(true));
  s_.xdotool({"key", "Escape"});
  EXPECT_TRUE(wait_shown(false));

  // Do Not Disturb: the switch at the foot of the centre column. The bell
  // beside the clock turns opaque.
  int text_edge = clock_left_edge();
  past_reopen_guard();
  click(512, 15);
  ASSERT_TRUE(wait_shown(true));
  // Placed and given the focus before the click.
  ASSERT_TRUE(wait_until([&] {
    Rect now = window_rect(s_.dpy(), calendar());
    return now.x == r.x && now.y == r.y && now.h == r.h &&
           active_window_read(s_.dpy(), s_.root()) == calendar();
  }));
  click(r.x + 16 + 340 - 20, r.y + r.h - 16 - 12);
  // The switch takes its state at the end of its animation, so only then the key.
  EXPECT_TRUE(wait_until([&] { return clock_left_edge() < text_edge - 10; })) << text_edge;
  s_.xdotool({"key", "Escape"});
  ASSERT_TRUE(wait_shown(false));
  size_t before = popups(s_.dpy()).size();
  unsigned quiet = notify_id({"-t", "60000", "quiet"});
  unsigned loud = notify_id({"-u", "critical", "loud"});
  EXPECT_TRUE(s_.wait_log("notify " + std::to_string(loud) + ": loud"));
  EXPECT_TRUE(wait_popups(before + 1));
  EXPECT_FALSE(has_closed(bus_out(), quiet, 1));
  harness::screenshot(s_.display()).save_png(harness::build_dir() + "/tests/panel-dnd-bar.png");
}

TEST_F(Calendar, StaysInsideTheMonitorForAClockAtTheRight) {
  ASSERT_NO_FATAL_FAILURE(start_panel("[clock]\nright=true\nweeks=true\n[notify]\nenabled=false\n", false));
  EXPECT_FALSE(harness::bus_name_owned(s_.env(), NAME));
  wait_window_manager();
  click(1000, 15);
  ASSERT_TRUE(wait_shown(true)) << s_.err();
  Rect r;
  EXPECT_TRUE(wait_until([&] {
    r = window_rect(s_.dpy(), calendar());
    return r.y == 34 && r.x + r.w == 1024 - 8;
  })) << r.x
      << "+" << r.w;
  // No centre column without notifications.
  EXPECT_LT(r.w, 400);
  harness::screenshot(s_.display()).save_png(harness::build_dir() + "/tests/panel-calendar-right.png");
}

// The bar's middle, where the clock is.
harness::Image clock_area(const PanelSession &s) {
  harness::Image all = s.shot(), out;
  out.width = 424;
  out.height = 30;
  for (int y = 0; y < 30; y++)
    for (int x = 300; x < 724; x++) out.pixels.push_back(all.pixel(x, y));
  return out;
}

int text_pixels(const harness::Image &img) {
  return static_cast<int>(
      std::count_if(img.pixels.begin(), img.pixels.end(), [](uint32_t p) { return p != BG; }));
}

// The bar drawn with its clock, once two looks in a row agree.
harness::Image stable_clock_area(const PanelSession &s) {
  harness::Image img, before;
  wait_until([&] {
    before = img;
    img = clock_area(s);
    return img.pixel(0, 0) == BG && text_pixels(img) > 100 && img.pixels == before.pixels;
  });
  return img;
}

// Under faketime in an American locale the default label is the 12-hour
// time with the date: the same pixels as that format written out.
TEST(ClockLabel, TwelveHourDefaultUnderFaketime) {
  if (!harness::run_program({"sh", "-c", "command -v faketime"}).exited(0))
    GTEST_SKIP() << "faketime is not installed";
  PanelSession s;
  const char *asan = getenv("ASAN_OPTIONS");
  s.env().set("LC_ALL", "en_US.UTF-8").set("TZ", "UTC").set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  s.env().set("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
  s.start({"faketime", "-f", "@2025-03-04 15:07:09"});
  ASSERT_NE(s.wait_bar(), 0u) << s.err();
  harness::Image by_default = stable_clock_area(s);
  ASSERT_GT(text_pixels(by_default), 100);
  s.shot().save_png(harness::build_dir() + "/tests/panel-clock-faketime.png");

  auto with_format = [&](const std::string &format, size_t builds) {
    s.home().write(".config/ombel/panel.conf", "[clock]\nformat=" + format + "\n");
    EXPECT_TRUE(s.run({"--reload"}).exited(0));
    EXPECT_TRUE(s.wait_log("panel(s)", builds));
    return stable_clock_area(s);
  };
  EXPECT_EQ(with_format("%a %-d %b   %-l:%M %p", 2).pixels, by_default.pixels);
  EXPECT_NE(with_format("%a %-d %b   %H:%M", 3).pixels, by_default.pixels);
}

}  // namespace
