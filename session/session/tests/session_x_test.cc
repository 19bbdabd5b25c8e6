// Whole sessions under Xvfb: XSETTINGS seen by GTK, autostart, window
// manager supervision, ending the session.
#include <gtest/gtest.h>

#include "harness.h"
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "session_core.h"

namespace {

using namespace std::chrono_literals;
using harness::Env;
using harness::Process;
using harness::RunOptions;

bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

// Gone, or a zombie nobody reaped yet.
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::string stat = harness::file_text("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

class SessionX : public testing::Test {
 protected:
  harness::TempHome home;
  harness::TempDir system_dirs{"ombel-session-sys"};
  harness::TempDir work{"ombel-session-work"};
  std::unique_ptr<harness::XDisplay> x = std::make_unique<harness::XDisplay>();

  // The test's own Xlib calls use the display's cookie.
  void SetUp() override { setenv("XAUTHORITY", x->authority().c_str(), 1); }

  std::string marks() const { return work.path(); }

  Env session_env() const {
    Env env = Env::inherit()
                  .merge(home.env())
                  .merge(x->env())
                  .set("XDG_CONFIG_DIRS", system_dirs.path())
                  .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    for (const char *var :
         {"OMBEL_SESSION_PID", "XCURSOR_THEME", "XCURSOR_SIZE", "GTK_THEME", "_OMBEL_SESSION_ENV"}) {
      env.unset(var);
    }
    return env;
  }

  void set_wm(const std::string &wm) const {
    home.write(".config/ombel/session.conf", "# test\nwm=" + wm + "\n");
  }

  void user_entry(const std::string &name, const std::string &body) const {
    home.write(".config/autostart/" + name, "[Desktop Entry]\nType=Application\n" + body);
  }
  void system_entry(const std::string &name, const std::string &body) const {
    system_dirs.write("autostart/" + name, "[Desktop Entry]\n" + body);
  }
  // An entry that leaves a mark file named after itself.
  void marking_entry(const std::string &name, const std::string &extra = "") const {
    user_entry(name + ".desktop", "Exec=touch " + marks() + "/" + name + "\n" + extra);
  }

  void write_settings(const std::string &text) const {
    // Replaced by a rename, as editors and the preferences do.
    std::string tmp = work.write("settings.new", "[Settings]\n" + text);
    std::string target = home.config() + "/gtk-3.0/settings.ini";
    mkdir((home.config() + "/gtk-3.0").c_str(), 0755);
    ASSERT_EQ(rename(tmp.c_str(), target.c_str()), 0);
  }

  std::unique_ptr<Process> start(Env env) const {
    RunOptions opts;
    opts.env = env;
    return std::make_unique<Process>(std::vector<std::string>{harness::bin_path("ombel-session")}, opts);
  }
  std::unique_ptr<Process> start() const { return start(session_env()); }

  static bool log_has(const Process &p, const std::string &line) {
    return p.err().find("ombel-session: " + line + "\n") != std::string::npos;
  }
  bool wait_log(const Process &p, const std::string &line, harness::Millis limit = 10000ms) const {
    return harness::wait_until([&] { return log_has(p, line); }, limit);
  }
  bool wait_mark(const std::string &name, harness::Millis limit = 10000ms) const {
    return harness::wait_until([&] { return exists(marks() + "/" + name); }, limit);
  }

  // What a GTK 3 client with no configuration of its own reads.
  std::string probe() const {
    harness::TempDir empty{"ombel-probe"};
    RunOptions opts;
    opts.env = Env::inherit()
                   .merge(x->env())
                   .set("HOME", empty.path())
                   .set("XDG_CONFIG_HOME", empty.path())
                   .set("XDG_CONFIG_DIRS", empty.path())
                   .set("GDK_BACKEND", "x11")
                   .set("NO_AT_BRIDGE", "1")
                   .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus")
                   .unset("GTK_THEME");
    auto r = harness::run_program({SESSION_PROBE}, opts);
    return r.out;
  }

  harness::RunResult client(const std::string &arg, pid_t session) const {
    RunOptions opts;
    opts.env = Env::inherit().set("OMBEL_SESSION_PID", std::to_string(session));
    return harness::run_program({harness::bin_path("ombel-session"), arg}, opts);
  }
};

// The published _XSETTINGS_SETTINGS bytes of the current owner, "" when none.
std::string published(const harness::XDisplay &display) {
  Display *dpy = XOpenDisplay(display.name().c_str());
  if (!dpy) return "";
  Atom sel = XInternAtom(dpy, "_XSETTINGS_S0", False);
  Atom prop = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  Window owner = XGetSelectionOwner(dpy, sel);
  std::string out;
  if (owner != None) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, owner, prop, 0, 65536, False, prop, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      out.assign(reinterpret_cast<char *>(data), n);
    }
    if (data) XFree(data);
  }
  XCloseDisplay(dpy);
  return out;
}

// Whether sig waits for delivery to pid: two of the same kind sent before
// the first is delivered count as one.
bool signal_pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  uint64_t bit = uint64_t(1) << (sig - 1);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  return false;
}

// How many times the XSETTINGS owner's settings property changed since the
// watch began.
struct PropertyWatch {
  Display *dpy;
  Atom prop;
  explicit PropertyWatch(const harness::XDisplay &display) : dpy(display.connect()) {
    prop = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    XSelectInput(dpy, XGetSelectionOwner(dpy, XInternAtom(dpy, "_XSETTINGS_S0", False)), PropertyChangeMask);
    XSync(dpy, False);
  }
  ~PropertyWatch() { XCloseDisplay(dpy); }
  int changes() {
    XSync(dpy, False);
    int n = 0;
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      n += e.type == PropertyNotify && e.xproperty.atom == prop;
    }
    return n;
  }
};

uint32_t serial_of(const std::string &bytes) {
  if (bytes.size() < 12) return 0;
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  return b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
}

bool wm_check_set(const harness::XDisplay &display) {
  Display *dpy = XOpenDisplay(display.name().c_str());
  if (!dpy) return false;
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  bool set = false;
  if (check != None) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    set = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                             &after, &data) == Success &&
          n == 1;
    if (data) XFree(data);
  }
  XCloseDisplay(dpy);
  return set;
}

int ignore_x_errors(Display *, XErrorEvent *) {
  return 0;
}

bool window_exists(const harness::XDisplay &display, unsigned long window) {
  Display *dpy = XOpenDisplay(display.name().c_str());
  if (!dpy) return false;
  auto old = XSetErrorHandler(ignore_x_errors);
  XWindowAttributes attrs;
  bool found = XGetWindowAttributes(dpy, window, &attrs) != 0;
  XSetErrorHandler(old);
  XCloseDisplay(dpy);
  return found;
}

TEST_F(SessionX, GtkClientsTakeThePublishedSettings) {
  set_wm("none");
  write_settings("gtk-theme-name=\"Norvane-Dark\"\ngtk-cursor-blink=false\ngtk-double-click-time=321\n");
  marking_entry("ready");
  auto session = start();
  ASSERT_TRUE(wait_mark("ready")) << session->err();

  std::string seen = probe();
  EXPECT_NE(seen.find("theme=Norvane-Dark\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("blink=0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("double-click=321\n"), std::string::npos) << seen;

  write_settings("gtk-theme-name=Norvane-Light\ngtk-cursor-blink=false\ngtk-double-click-time=321\n");
  ASSERT_TRUE(harness::wait_until([&] { return probe().find("theme=Norvane-Light\n") != std::string::npos; },
                                  5000ms, 200ms));
  EXPECT_TRUE(session->running());
  session->signal(SIGTERM);
  auto r = session->wait();
  EXPECT_TRUE(r.exited(0));
  EXPECT_TRUE(log_has(*session, "ending the session"));
  EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err;
}

TEST_F(SessionX, ReloadWithoutChangeOnlyAdvancesTheSerial) {
  set_wm("none");
  write_settings("gtk-theme-name=Norvane-Dark\n");
  marking_entry("ready");
  auto session = start();
  ASSERT_TRUE(wait_mark("ready")) << session->err();
  std::string first = published(*x);
  ASSERT_EQ(serial_of(first), 1u);

  // Two reloads with nothing changed publish nothing; the second is sent
  // once the first is delivered.
  PropertyWatch watch(*x);
  for (int i = 0; i < 2; i++) {
    auto r = client("--reload", session->pid());
    EXPECT_TRUE(r.exited(0)) << r.err;
    ASSERT_TRUE(harness::wait_until([&] { return !signal_pending(session->pid(), SIGHUP); }));
  }
  EXPECT_TRUE(session->running());

  write_settings("gtk-theme-name=Norvane-Light\n");
  ASSERT_TRUE(harness::wait_until([&] { return published(*x) != first; }, 5000ms));
  std::string next = published(*x);
  EXPECT_EQ(serial_of(next), 4u);
  EXPECT_NE(next.find("Norvane-Light"), std::string::npos);
  EXPECT_EQ(watch.changes(), 1) << "the reloads published nothing";
}

TEST_F(SessionX, AutostartRulesRespawnAndEnvironment) {
  set_wm("none");
  write_settings("gtk-cursor-theme-name=Norvane-Cursors\ngtk-cursor-theme-size=48\n");
  const std::string w = marks();
  user_entry("crasher.desktop",
             "Exec=sh -c \"echo run >> " + w + "/crash.log; exit 3\"\nX-Ombel-Respawn=true\n");
  user_entry("masked.desktop", "Exec=true\nHidden=true\n");
  system_entry("masked.desktop", "Exec=touch " + w + "/masked\n");
  system_entry("both.desktop", "Exec=touch " + w + "/both\nOnlyShowIn=Foo;Ombel;\n");
  system_entry("lower.desktop", "Exec=touch " + w + "/lower\nOnlyShowIn=ombel\n");
  user_entry("percent.desktop", "Exec=sh -c \"echo 100%% > " + w + "/percent\" %U \n");
  user_entry("env.desktop", "Exec=sh -c \"env > " + w + "/env.tmp && mv " + w + "/env.tmp " + w + "/env\"\n");
  harness::FakeCommands fakes;
  fakes.add("ombel-setup");
  auto session = start(fakes.env(session_env().set("XCURSOR_SIZE", "16")));

  ASSERT_TRUE(wait_log(*session, "crasher.desktop crashed 4 times in 60 s, not restarted")) << session->err();
  ASSERT_TRUE(wait_mark("env"));
  ASSERT_TRUE(wait_mark("both"));
  ASSERT_TRUE(wait_mark("percent"));
  EXPECT_EQ(harness::file_text(w + "/crash.log"), "run\nrun\nrun\nrun\n");
  EXPECT_EQ(harness::file_text(w + "/percent"), "100%\n");
  EXPECT_FALSE(exists(w + "/masked"));
  EXPECT_FALSE(exists(w + "/lower"));
  std::string log = session->err();
  EXPECT_NE(log.find("ombel-session: autostart both.desktop\n"), std::string::npos);
  EXPECT_NE(log.find("ombel-session: crasher.desktop crashed, restarting it\n"), std::string::npos);
  EXPECT_EQ(log.find("autostart masked.desktop"), std::string::npos);

  std::string env = "\n" + harness::file_text(w + "/env");
  for (const std::string &line :
       {"OMBEL_SESSION_PID=" + std::to_string(session->pid()), std::string("XDG_CURRENT_DESKTOP=Ombel"),
        std::string("XDG_SESSION_DESKTOP=ombel"), std::string("DESKTOP_SESSION=Ombel"),
        std::string("XDG_MENU_PREFIX=lxde-"), "XDG_CONFIG_HOME=" + home.config(),
        std::string("XCURSOR_THEME=Norvane-Cursors"), std::string("XCURSOR_SIZE=16")}) {
    EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << line << env;
  }
  EXPECT_EQ(env.find("_OMBEL_SESSION_ENV"), std::string::npos);

  auto calls = fakes.calls("ombel-setup");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"ombel-setup", "--migrate"}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"ombel-setup", "--fix-openbox"}));

  auto r = client("--logout", session->pid());
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(session->wait().exited(0));
}

TEST_F(SessionX, OpenboxIsWaitedForAndItsExitEndsTheSession) {
  set_wm("openbox");
  marking_entry("ready");
  auto session = start();
  ASSERT_TRUE(wait_mark("ready")) << session->err();
  EXPECT_TRUE(wm_check_set(*x));  // the autostart came after the announcement
  std::string log = session->err();
  EXPECT_NE(log.find("ombel-session: window manager: openbox\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("not up after"), std::string::npos) << log;

  RunOptions opts;
  opts.env = Env::inherit().merge(x->env()).merge(home.env());
  auto exit_wm = harness::run_program({"openbox", "--exit"}, opts);
  EXPECT_TRUE(exit_wm.exited(0));
  auto r = session->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.err.find("ombel-session: window manager exited\nombel-session: ending the session\n"),
            std::string::npos)
      << r.err;
}

TEST_F(SessionX, RunningWindowManagerIsNotStartedAgain) {
  ASSERT_TRUE(x->start_openbox());
  set_wm("openbox");
  marking_entry("ready");
  auto session = start();
  ASSERT_TRUE(wait_mark("ready", 3000ms)) << session->err();
  EXPECT_EQ(session->err().find("window manager: "), std::string::npos) << session->err();
}

TEST_F(SessionX, SilentWindowManagerThenLogoutKillsStubbornChildren) {
  set_wm("sleep 30");
  const std::string w = marks();
  marking_entry("ready");
  user_entry("stubborn.desktop", "Exec=sh -c \"trap '' TERM; echo \\$\\$ > " + w + "/stubborn.tmp; mv " + w +
                                     "/stubborn.tmp " + w + "/stubborn; while :; do sleep 0.2; done\"\n");
  int64_t started = monotonic_ms();
  auto session = start();
  ASSERT_TRUE(wait_mark("ready")) << session->err();
  int64_t waited = monotonic_ms() - started;
  EXPECT_GE(waited, 2900);
  EXPECT_LT(waited, 6000);
  EXPECT_TRUE(log_has(*session, "window manager: sleep 30"));
  EXPECT_TRUE(log_has(*session, "window manager not up after 3000 ms, starting the autostart"));

  ASSERT_TRUE(wait_mark("stubborn"));
  pid_t stubborn = static_cast<pid_t>(std::stol(harness::file_text(w + "/stubborn")));
  int64_t logout = monotonic_ms();
  auto r = client("--logout", session->pid());
  EXPECT_TRUE(r.exited(0)) << r.err;
  auto end = session->wait();
  int64_t took = monotonic_ms() - logout;
  EXPECT_TRUE(end.exited(0));
  EXPECT_GE(took, 1800);
  EXPECT_LT(took, 4000);
  EXPECT_TRUE(harness::wait_until([&] { return process_gone(stubborn); }, 2000ms));
  EXPECT_TRUE(log_has(*session, "ending the session"));
}

TEST_F(SessionX, CrashingWindowManagerIsRestartedThenLeftOut) {
  set_wm("false");
  marking_entry("ready");
  auto session = start();
  ASSERT_TRUE(wait_log(*session, "false crashed 4 times in 60 s, not restarted")) << session->err();
  EXPECT_TRUE(wait_mark("ready"));  // the deadline still starts the autostart
  EXPECT_TRUE(log_has(*session, "false crashed, restarting it"));
  EXPECT_FALSE(log_has(*session, "window manager exited"));
  EXPECT_TRUE(session->running());
}

TEST_F(SessionX, LosingTheServerEndsTheSessionAtOnce) {
  set_wm("none");
  const std::string w = marks();
  user_entry("sleeper.desktop", "Exec=sh -c \"echo \\$\\$ > " + w + "/sleeper.tmp; mv " + w +
                                    "/sleeper.tmp " + w + "/sleeper; exec sleep 30\"\n");
  auto session = start();
  ASSERT_TRUE(wait_mark("sleeper")) << session->err();
  pid_t sleeper = static_cast<pid_t>(std::stol(harness::file_text(w + "/sleeper")));
  x.reset();
  int64_t lost = monotonic_ms();
  auto r = session->wait(5000ms);
  EXPECT_LT(monotonic_ms() - lost, 1500);
  EXPECT_TRUE(r.exited(0));
  EXPECT_TRUE(log_has(*session, "X connection lost, ending the session"));
  EXPECT_FALSE(log_has(*session, "ending the session"));
  EXPECT_TRUE(harness::wait_until([&] { return process_gone(sleeper); }, 2000ms));
}

TEST_F(SessionX, SecondManagerAndLostSelection) {
  set_wm("none");
  write_settings("gtk-theme-name=Norvane-Dark\n");
  marking_entry("ready");
  auto first = start();
  ASSERT_TRUE(wait_mark("ready")) << first->err();

  harness::TempHome other_home;
  Env other_env = session_env().merge(other_home.env());
  auto second = start(other_env);
  ASSERT_TRUE(wait_log(*second, "an XSETTINGS manager is already running, not starting ours"))
      << second->err();
  second->signal(SIGTERM);
  EXPECT_TRUE(second->wait().exited(0));
  EXPECT_EQ(serial_of(published(*x)), 1u);  // the first one's property is untouched

  RunOptions thief_opts;
  thief_opts.env = Env::inherit().merge(x->env());
  Process thief({SESSION_THIEF}, thief_opts);
  ASSERT_TRUE(harness::wait_until([&] { return thief.out().find('\n') != std::string::npos; }));
  std::string said = thief.out();
  ASSERT_EQ(said.rfind("taken ", 0), 0u) << said;
  unsigned long old_window = std::stoul(said.substr(6));
  ASSERT_NE(old_window, 0u);
  ASSERT_TRUE(wait_log(*first, "XSETTINGS selection taken by another manager")) << first->err();
  EXPECT_TRUE(harness::wait_until([&] { return !window_exists(*x, old_window); }, 2000ms));

  // Later changes are loaded but published nowhere.
  write_settings("gtk-theme-name=Norvane-Light\n");
  usleep(600 * 1000);
  EXPECT_EQ(published(*x), "");
  EXPECT_TRUE(first->running());
  EXPECT_EQ(first->err().find("X error"), std::string::npos) << first->err();
}

TEST_F(SessionX, SetupIsWaitedForAtMostTenSeconds) {
  set_wm("none");
  marking_entry("ready");
  harness::FakeCommands fakes;
  fakes.add_script("ombel-setup", "echo $$ > " + marks() + "/setup.pid\nexec sleep 30\n");
  int64_t started = monotonic_ms();
  auto session = start(fakes.env(session_env()));
  ASSERT_TRUE(wait_mark("ready", 20000ms)) << session->err();
  int64_t waited = monotonic_ms() - started;
  EXPECT_GE(waited, 9500);
  EXPECT_LT(waited, 15000);
  std::string pid_text = harness::file_text(marks() + "/setup.pid");
  ASSERT_FALSE(pid_text.empty());
  pid_t setup = static_cast<pid_t>(std::stol(pid_text));
  EXPECT_FALSE(process_gone(setup));  // left running, unsupervised
  kill(-getpgid(setup), SIGKILL);
}

TEST_F(SessionX, StartsABusWhenThereIsNone) {
  set_wm("none");
  const std::string w = marks();
  user_entry("env.desktop", "Exec=sh -c \"env > " + w + "/env.tmp && mv " + w + "/env.tmp " + w + "/env\"\n");
  auto session = start(session_env().unset("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(wait_mark("env")) << session->err();
  std::string env = "\n" + harness::file_text(w + "/env");
  EXPECT_NE(env.find("\nDBUS_SESSION_BUS_ADDRESS=unix:"), std::string::npos) << env;
  session->signal(SIGINT);
  EXPECT_TRUE(session->wait().exited(0));
}

}  // namespace
