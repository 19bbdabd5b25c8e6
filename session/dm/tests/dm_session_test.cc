#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "dm_world.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> env_map(const std::string &text) {
  std::map<std::string, std::string> env;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

struct Owner {
  unsigned mode = 0;
  uid_t uid = 99999;
  gid_t gid = 99999;
};
Owner owner_of(const std::string &path) {
  struct stat st;
  Owner o;
  if (stat(path.c_str(), &st) == 0) o = {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
  return o;
}

using harness::contains;

// The fixture session: records what it runs with, then waits for the test
// (end-N in its home) or SIGTERM. N counts the sessions.
constexpr const char *SESSION_SCRIPT =
    "n=$(( $(cat $HOME/session-count 2>/dev/null || echo 0) + 1 )); echo $n > $HOME/session-count\n"
    "id > $HOME/session-id-$n\n"
    "pwd > $HOME/session-pwd-$n\n"
    "echo \"session output $n\"\n"
    "trap 'echo term > $HOME/session-term-$n; exit 0' TERM\n"
    "env > $HOME/.env-tmp; mv $HOME/.env-tmp $HOME/session-env-$n\n"
    "while [ ! -e $HOME/end-$n ]; do sleep 0.1; done\n";

class DmSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
    if (std::string why = dm_missing_tool({"xauth", "openssl", "unshare"}); !why.empty()) GTEST_SKIP() << why;
  }
  std::string home_file(const std::string &name) const { return w.home + "/" + name; }
  bool wait_file(const std::string &path, harness::Millis deadline = 20s) const {
    return harness::wait_until([&] { return w.exists(path); }, deadline, 50ms);
  }
  DmWorld w;
};

// Automatic login on a real Xvfb, then the greeter's login through .xinitrc,
// the X server killed under a session, and SIGTERM to the daemon.
TEST_F(DmSession, AutologinX11AndItsEndings) {
  if (std::string why = dm_missing_tool({"Xvfb"}); !why.empty()) GTEST_SKIP() << why;
  std::string session = w.script("session", SESSION_SCRIPT);
  w.session(false, "fixture", session);
  w.conf(
      "xserver=/usr/bin/Xvfb\nxserver-args=-nolisten tcp -screen 0 640x480x24\n"
      "autologin-user=alice\nautologin-session=fixture\n");
  std::string R = w.rec;
  std::string greeter = w.script("greeter", "n=$(( $(cat " + R +
                                                "/greeter-count 2>/dev/null || echo 0) + 1 ))\n"
                                                "echo $n > " +
                                                R +
                                                "/greeter-count\n"
                                                "cp \"$XAUTHORITY\" " +
                                                R +
                                                "/greeter-auth-$n\n"
                                                "printf 'login\\nalice\\nx11/fixture\\nalice pw\\n' >&$3\n"
                                                "read -r ans <&$3; echo $ans >> " +
                                                R + "/answers\n");
  harness::RunOptions opts;
  opts.env = harness::Env::inherit().set("OMBEL_LEAK_CHECK", "leaked");
  auto daemon = w.ns().spawn(w.daemon(greeter), opts);

  // The automatic login.
  ASSERT_TRUE(wait_file(home_file("session-env-1"))) << daemon->err();
  std::string cookie1 = dm_cookie_in(w.run + "/ombel-dm.auth");
  EXPECT_EQ(cookie1.size(), 32u);
  EXPECT_EQ(dm_cookie_in(home_file(".Xauthority")), cookie1);
  EXPECT_EQ(owner_of(w.run + "/ombel-dm.auth").mode, 0600u);
  auto env = env_map(w.read(home_file("session-env-1")));
  const std::map<std::string, std::string> expected = {
      {"USER", "alice"},
      {"LOGNAME", "alice"},
      {"HOME", w.home},
      {"SHELL", "/bin/sh"},
      {"XDG_RUNTIME_DIR", "/run/user/1001"},
      {"XDG_SESSION_TYPE", "x11"},
      {"XDG_SESSION_DESKTOP", "fixture"},
      {"XDG_SESSION_CLASS", "user"},
      {"XDG_SEAT", "seat0"},
      {"XDG_VTNR", "0"},
      {"DISPLAY", w.display},
      {"XAUTHORITY", w.home + "/.Xauthority"},
  };
  for (const auto &[key, value] : expected) EXPECT_EQ(env[key], value) << key;
  EXPECT_EQ(env.count("OMBEL_LEAK_CHECK"), 0u) << "the daemon's environment reached the session";
  EXPECT_EQ(w.read(home_file("session-id-1")),
            "uid=1001(alice) gid=1001(alice) groups=1001(alice),1500(media)\n");
  EXPECT_EQ(w.read(home_file("session-pwd-1")), w.home + "\n");
  Owner runtime = owner_of(w.run + "/user/1001");
  EXPECT_EQ(runtime.mode, 0700u);
  EXPECT_EQ(runtime.uid, 1001u);
  EXPECT_EQ(runtime.gid, 1001u);
  std::string log_path = home_file(".cache/ombel-dm-session.log");
  EXPECT_EQ(owner_of(log_path).mode, 0600u);
  EXPECT_EQ(owner_of(home_file(".cache")).mode, 0700u);
  ASSERT_TRUE(harness::wait_until([&] { return contains(w.read(log_path), "session output 1"); }));
  EXPECT_FALSE(contains(w.read(log_path), "ombel-dm"));
  std::string state = w.read(w.varlib + "/ombel-dm/state");
  EXPECT_TRUE(contains(state, "[last]\n") && contains(state, "user=alice\n") &&
              contains(state, "session=x11/fixture\n"))
      << state;
  EXPECT_TRUE(contains(daemon->err(), "ombel-dm: x11 session x11/fixture for alice, pid ")) << daemon->err();

  // Logging out: a new server with a new cookie, the greeter instead of a
  // second automatic login, and the session through .xinitrc.
  w.root.write("home/alice/.xinitrc", "echo \"$1\" > $HOME/xinitrc-arg\nexec $1\n");
  w.root.write("home/alice/end-1", "");
  ASSERT_TRUE(wait_file(home_file("session-env-2"))) << daemon->err();
  EXPECT_EQ(w.read(R + "/greeter-count"), "1\n");
  EXPECT_EQ(w.read(R + "/answers"), "ok\n");
  std::string cookie2 = dm_cookie_in(R + "/greeter-auth-1");
  EXPECT_EQ(cookie2.size(), 32u);
  EXPECT_NE(cookie2, cookie1);
  EXPECT_EQ(w.read(home_file("xinitrc-arg")), session + "\n");
  ASSERT_TRUE(harness::wait_until([&] { return contains(w.read(log_path), "session output 2"); }));
  EXPECT_FALSE(contains(w.read(log_path), "session output 1")) << "the log is truncated at each login";

  // The X server dies under the session.
  pid_t xserver = dm_find_xserver(w.display);
  ASSERT_GT(xserver, 0);
  kill(xserver, SIGKILL);
  EXPECT_TRUE(wait_file(home_file("session-term-2"), 10s)) << daemon->err();
  EXPECT_TRUE(harness::wait_until([&] {
    return contains(daemon->err(), "X server died, ending the session");
  })) << daemon->err();

  // SIGTERM to the daemon ends the session and the server.
  ASSERT_TRUE(wait_file(home_file("session-env-3"))) << daemon->err();
  EXPECT_TRUE(w.exists(w.run + "/ombel-dm.pid"));
  kill(daemon->pid(), SIGTERM);
  harness::RunResult r = daemon->wait(10s);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(wait_file(home_file("session-term-3"), 5s));
  EXPECT_FALSE(w.exists(w.run + "/ombel-dm.pid"));
  EXPECT_TRUE(harness::wait_until([&] { return dm_find_xserver(w.display) == 0; }, 10s));
}

// Wayland: X stopped, seatd started for the user (unless its socket is
// there), the terminal lent to the user and given back, dbus-run-session.
class DmWaylandSession : public DmSession, public ::testing::WithParamInterface<bool> {};

TEST_P(DmWaylandSession, RunsOnTheTerminal) {
  bool seatd_running = GetParam();
  if (std::string why = dm_missing_tool({"dbus-run-session", "stat"}); !why.empty()) GTEST_SKIP() << why;
  std::string R = w.rec;
  std::string xserver = w.script("x-ready", "trap 'echo term >> " + R +
                                                "/xserver-term; exit 0' TERM\n"
                                                "kill -USR1 $PPID\nwhile :; do sleep 0.1; done\n");
  std::string seatd = w.script("seatd", "echo \"$* $(id -u)\" >> " + R +
                                            "/seatd-args\n"
                                            "trap 'echo term >> " +
                                            R +
                                            "/seatd-term; rm -f /run/seatd.sock; exit 0' TERM\n"
                                            "touch /run/seatd.sock\nwhile :; do sleep 0.1; done\n");
  std::string tty = w.root.write("tty0", "");
  if (seatd_running) w.root.write("run/seatd.sock", "");
  w.bind_first(seatd, "/usr/bin/seatd");
  w.bind_first(tty, "/dev/tty0");
  // Never touch a real console: the terminal must be the fixture inside.
  harness::RunResult probe = w.ns().run({"stat", "-c", "%F", "/dev/tty0"});
  ASSERT_TRUE(probe.exited(0) && contains(probe.out, "regular")) << probe.out << probe.err;

  std::string session = w.script("wl-session",
                                 "stat -c %u:%g /dev/tty0 > $HOME/tty-owner\n"
                                 "cat " +
                                     R +
                                     "/xserver-term > $HOME/x-stopped 2>&1\n"
                                     "echo wayland output\n"
                                     "env > $HOME/.env-tmp; mv $HOME/.env-tmp $HOME/session-env\n");
  w.session(true, "fixture-wl", session);
  w.session(false, "other", "true");
  w.conf("xserver=" + xserver + "\nautologin-user=alice\nautologin-session=wayland/fixture-wl\n");
  std::string greeter = w.script("greeter", "printf 'poweroff\\n' >&$3\n");
  harness::RunOptions opts;
  opts.timeout = 40s;
  harness::RunResult r = w.ns().run(w.daemon(greeter), opts);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(w.exists(R + "/poweroff-ran"));

  auto env = env_map(w.read(home_file("session-env")));
  EXPECT_EQ(env["XDG_SESSION_TYPE"], "wayland");
  EXPECT_EQ(env["XDG_SESSION_DESKTOP"], "fixture-wl");
  EXPECT_EQ(env["XDG_VTNR"], "0");
  EXPECT_EQ(env["USER"], "alice");
  EXPECT_EQ(env["XDG_RUNTIME_DIR"], "/run/user/1001");
  EXPECT_EQ(env.count("DISPLAY"), 0u);
  EXPECT_EQ(env.count("XAUTHORITY"), 0u);
  EXPECT_EQ(env.count("DBUS_SESSION_BUS_ADDRESS"), 1u) << "not under dbus-run-session";
  EXPECT_EQ(w.read(home_file("x-stopped")), "term\n") << "the X server runs beside the Wayland session";
  EXPECT_EQ(w.read(home_file("tty-owner")), "1001:1001\n");
  Owner back = owner_of(tty);
  EXPECT_EQ(back.uid, 0u);
  EXPECT_EQ(back.gid, 5u) << "group tty of the fixture group file";
  EXPECT_TRUE(contains(w.read(home_file(".cache/ombel-dm-session.log")), "wayland output"));
  EXPECT_TRUE(contains(r.err, "ombel-dm: wayland session wayland/fixture-wl for alice, pid ")) << r.err;
  // The fixture terminal is a plain file: the VT calls fail, are logged, and the session still runs.
  EXPECT_TRUE(contains(r.err, "cannot activate vt0")) << r.err;
  if (seatd_running) {
    EXPECT_FALSE(w.exists(R + "/seatd-args"));
    EXPECT_TRUE(w.exists(w.run + "/seatd.sock")) << "a seatd that was running is left alone";
  } else {
    EXPECT_EQ(w.read(R + "/seatd-args"), "-u alice 0\n");
    EXPECT_EQ(w.read(R + "/seatd-term"), "term\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Seatd, DmWaylandSession, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "SeatdRunning" : "SeatdStarted"; });

}  // namespace
