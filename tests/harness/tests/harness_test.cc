// Each fixture of the harness against the real program it wraps.
#include <gtest/gtest.h>
// After gtest: Xlib's None macro clashes with a gtest type.
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "harness.h"

using namespace harness;

// cat reads stdin to its end before the first echo runs, so the order of out is fixed: the piped
// text, then "out". Status 3 is neither success nor one of the shell's own codes, so it can only
// come from the script.
TEST(RunProgram, CapturesOutputStatusAndStdin) {
  RunOptions o;
  o.stdin_data = "from stdin\n";
  RunResult r = run_program({"sh", "-c", "cat; echo out; echo err >&2; exit 3"}, o);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited(3));
  EXPECT_EQ(r.out, "from stdin\nout\n");
  EXPECT_EQ(r.err, "err\n");
}

// The whole output is compared, so a single variable inherited from the test's own environment
// would fail it.
TEST(RunProgram, ChosenEnvironmentOnly) {
  RunOptions o;
  o.env = Env::empty().set("ONLY", "this").set("PATH", "/usr/bin:/bin");
  RunResult r = run_program({"env"}, o);
  EXPECT_EQ(r.out, "ONLY=this\nPATH=/usr/bin:/bin\n");
}

// The background sleep inherits the output pipes. If only the shell were killed, that sleep would
// hold them open for 30 s, and a reader waiting for their end would wait as long. The 5 s bound
// lies well between the 300 ms limit and those 30 s.
TEST(RunProgram, KillsTheGroupAtTheTimeLimit) {
  RunOptions o;
  o.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  RunResult r = run_program({"sh", "-c", "sleep 30 & sleep 30"}, o);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGKILL);
}

// The shell signals itself through $$, so it ends by a signal and not by an exit status. A program
// that cannot be found is reported the way a shell does it, as status 127 with a message in err.
TEST(RunProgram, ReportsSignalAndMissingProgram) {
  RunResult r = run_program({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.term_signal, SIGTERM);
  RunResult missing = run_program({"no-such-program-here"});
  EXPECT_TRUE(missing.exited(127));
  EXPECT_NE(missing.err.find("cannot run no-such-program-here"), std::string::npos);
}

// The inner block ends the life of the TempHome, so home is copied out first and the last stat can
// check that the folder is gone.
TEST(TempHomeTest, FoldersExistAndGoAway) {
  std::string home;
  {
    TempHome h;
    home = h.home();
    struct stat st;
    ASSERT_EQ(stat(h.runtime().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. The XDG rules want the runtime folder open to
    // its owner alone, hence exactly 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat(h.config().c_str(), &st), 0);
    h.write(".config/ombel/x.conf", "[a]\nb=1\n");
    RunOptions o;
    // The child's shell expands the variables itself, so the output shows that they reached the
    // child and that XDG_CONFIG_HOME names the same folder as .config in the write above.
    o.env.merge(h.env());
    RunResult r = run_program({"sh", "-c", "cat \"$XDG_CONFIG_HOME/ombel/x.conf\"; echo $HOME"}, o);
    EXPECT_EQ(r.out, "[a]\nb=1\n" + home + "\n");
  }
  struct stat st;
  EXPECT_NE(stat(home.c_str(), &st), 0);
}

// The condition holds on the fifth call only: a helper that asked once more after success would
// see 6 and return false. The second half checks that a failing wait uses its full 100 ms and does
// not give up early.
TEST(WaitUntil, HoldsOrTimesOut) {
  int n = 0;
  EXPECT_TRUE(wait_until([&] { return ++n == 5; }, 2000ms, 1ms));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_until([] { return false; }, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

// The window covers x 40 to 139 and y 30 to 109, so the point (60, 50) is red and (5, 5) is the
// bare root.
TEST(XDisplayTest, WindowColourInScreenshot) {
  XDisplay::Options opts;
  opts.width = 320;
  opts.height = 240;
  XDisplay x(opts);
  Display *dpy = x.connect();
  ASSERT_NE(dpy, nullptr);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 30, 100, 80, 0, 0, 0xff0000);
  XStoreName(dpy, w, "harness red");
  // Exposure events must be selected before the window is mapped, or the one Expose could be
  // missed and XWindowEvent would block for good.
  XSelectInput(dpy, w, ExposureMask);
  XMapWindow(dpy, w);
  XEvent ev;
  XWindowEvent(dpy, w, ExposureMask, &ev);
  // screenshot() uses a connection of its own, so the server must be done with the requests of
  // this one first.
  XSync(dpy, False);

  Image root = screenshot(x);
  ASSERT_EQ(root.width, 320);
  EXPECT_EQ(root.pixel(60, 50), 0xff0000u);
  EXPECT_EQ(root.pixel(5, 5), 0x000000u);

  unsigned long found = find_window(x, "harness red");
  EXPECT_EQ(found, w);
  Image win = screenshot(x, found);
  EXPECT_EQ(win.width, 100);
  // With a border width of 0 the window's own corner, (40, 30) on the screen, is already red.
  EXPECT_EQ(win.pixel(0, 0), 0xff0000u);

  TempDir d;
  ASSERT_TRUE(root.save_png(d.path() + "/root.png"));
  // The round trip through the file would show swapped channels, as red would come back as
  // 0x0000ff.
  Image back = load_png(d.path() + "/root.png");
  ASSERT_EQ(back.height, 240);
  EXPECT_EQ(back.pixel(60, 50), 0xff0000u);
  XCloseDisplay(dpy);
}

TEST(XDisplayTest, OpenboxOwnsTheWindowManagerSelection) {
  XDisplay::Options opts;
  opts.openbox = true;
  XDisplay x(opts);
  EXPECT_TRUE(x.wm_running());
  // A second client is refused the selection's job: it sees an owner.
  RunOptions o;
  o.env.merge(x.env());
  // xprop prints "window id" only if the root window has this property, which a running manager
  // sets to name its check window.
  RunResult r = run_program({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, o);
  EXPECT_NE(r.out.find("window id"), std::string::npos) << r.out << r.err;
}

// Started means managing: the client list holds no probe, and a window mapped
// at once is listed.
TEST(XDisplayTest, OpenboxManagesWindowsOnceStarted) {
  XDisplay::Options opts;
  opts.openbox = true;
  XDisplay x(opts);
  RunOptions o;
  o.env.merge(x.env());
  EXPECT_EQ(run_program({"xprop", "-root", "_NET_CLIENT_LIST"}, o).out.find("0x"), std::string::npos);
  Display *dpy = x.connect();
  ASSERT_NE(dpy, nullptr);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(dpy, w);
  // The wait below never touches dpy, so without the flush the map request could stay in Xlib's
  // buffer.
  XFlush(dpy);
  char id[32];
  // The id is written as xprop prints it, in lower case hex with 0x, so that a plain text search
  // finds it.
  snprintf(id, sizeof id, "0x%lx", w);
  EXPECT_TRUE(wait_until([&] { return run_program({"xprop", "-root", "_NET_CLIENT_LIST"}, o).out.find(id) != std::string::npos; }));
  XCloseDisplay(dpy);
}

// The bus drops a name when its owner disconnects, so conn stays open until dbus-send, which knows
// the bus only from its environment, has asked. The message bus flag makes GLib send the Hello
// call that a bus expects before others.
TEST(SessionBusTest, NameOwnedHereIsSeenByAnotherProcess) {
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  GError *err = nullptr;
  GDBusConnection *conn = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  ASSERT_NE(conn, nullptr) << (err ? err->message : "");
  GVariant *reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.ombel.HarnessTest", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &err);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);

  RunOptions o;
  o.env.merge(bus.env());
  RunResult r = run_program({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.ombel.HarnessTest"},
                            o);
  EXPECT_NE(r.out.find("boolean true"), std::string::npos) << r.out << r.err;
  g_object_unref(conn);
}

TEST(FakeCommandsTest, RecordsCallsAndAnswers) {
  FakeCommands fakes({"FAKE_VAR"});
  fakes.add("zem-ls", {"line one\n", "warn\n", 4});
  RunOptions o;
  o.env = fakes.env().set("FAKE_VAR", "seen");
  o.stdin_data = "input bytes";
  // The quotes must survive as one argument in the record. The outer shell ends with 0 itself, so
  // it prints the fake's status 4 to make it visible.
  RunResult r = run_program({"sh", "-c", "zem-ls --raw 'two words'; echo status=$?"}, o);
  EXPECT_EQ(r.out, "line one\nstatus=4\n");
  EXPECT_EQ(r.err, "warn\n");
  auto calls = fakes.calls("zem-ls");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-ls", "--raw", "two words"}));
  EXPECT_EQ(calls[0].stdin_data, "input bytes");
  EXPECT_EQ(calls[0].env.at("FAKE_VAR"), "seen");

  fakes.add_script("doas", "echo \"ran $*\"; exit 7\n");
  RunOptions fo;
  fo.env = fakes.env();
  RunResult s = run_program({"doas", "-n", "true"}, fo);
  EXPECT_TRUE(s.exited(7));
  EXPECT_EQ(s.out, "ran -n true\n");
  // One call each of zem-ls and doas: scripted fakes are recorded like those with a fixed answer.
  EXPECT_EQ(fakes.all_calls().size(), 2u);
}

// The scripts in tests/fakes that stand in for the neighbouring programs.
TEST(FakeCommandsTest, NeighbourProgramScripts) {
  FakeCommands fakes;
  for (const char *f : {"dorsa-gui", "ombel-mon", "ombel-shot", "zem-gui"}) {
    std::ifstream in(source_dir() + "/tests/fakes/" + f);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty string, which the next line catches.
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty()) << f;
    fakes.add_script(f, script);
  }
  RunOptions o;
  o.env = fakes.env();
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out;
  } cases[] = {
      {{"dorsa-gui", "--version"}, 0, "dorsa-gui 1.2.22\n"},
      {{"dorsa-gui", "-v"}, 0, "dorsa-gui 1.2.22\n"},
      {{"dorsa-gui", "-h"}, 0, "Usage: dorsa-gui [PAGE]\n"},
      {{"dorsa-gui", "wifi"}, 0, ""},
      {{"ombel-mon"}, 0, ""},
      {{"ombel-shot"}, 0, ""},
      {{"zem-gui", "--version"}, 0, "zem-gui 4.8\n"},
  };
  for (const Case &c : cases) {
    RunResult r = run_program(c.argv, o);
    EXPECT_TRUE(r.exited(c.status)) << c.argv[0] << " " << r.exit_code;
    EXPECT_EQ(r.out, c.out) << c.argv[0];
  }
  // The cases run in order, so the last recorded dorsa-gui call is the one with "wifi".
  EXPECT_EQ(fakes.calls("dorsa-gui").back().argv, (std::vector<std::string>{"dorsa-gui", "wifi"}));
  // A cancelled capture: the status the fixture gives.
  std::ofstream(fakes.dir() + "/ombel-shot.status") << "1\n";
  // The stream above is a temporary, closed at the end of its statement, so the status file is
  // complete before the script starts.
  EXPECT_TRUE(run_program({"ombel-shot"}, o).exited(1));
}

// A call whose fakes folder is gone, or cannot hold the record, fails at once.
TEST(FakeCommandsTest, FailsWhenTheCallCannotBeRecorded) {
  // Two ways to fail: gone is removed with its FakeCommands at the end of the block, and in
  // blocked a plain file takes the name of the records folder.
  std::string gone;
  {
    FakeCommands fakes;
    fakes.add("zem-ls");
    gone = fakes.dir();
  }
  FakeCommands blocked;
  blocked.add("zem-ls");
  std::ofstream(blocked.dir() + "/.calls") << "not a folder\n";
  for (const std::string &dir : {gone, blocked.dir()}) {
    SCOPED_TRACE(dir);
    RunOptions o;
    o.timeout = 10000ms;
    // The fake as a call started through a link in dir would run it.
    RunResult r = run_program({"sh", "-c", ". \"$1\"", dir + "/zem-ls", source_dir() + "/tests/fakes/fake-command"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited(125)) << r.exit_code;
    // sh -c takes the word after its script as $0, so the sourced fake sees dir/zem-ls, and the
    // message names both the command and the folder.
    EXPECT_EQ(r.err, "fake-command: zem-ls: cannot record the call in " + dir + "/.calls\n");
  }
  struct stat st;
  EXPECT_NE(stat(gone.c_str(), &st), 0);  // not made anew
}

// The group is checked too, since a change of the user alone would leave root's group in place.
TEST(RunAsNobody, RunsWithUid65534) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  RunResult r = run_as_nobody({"id", "-u"});
  EXPECT_EQ(r.out, "65534\n");
  RunResult g = run_as_nobody({"id", "-g"});
  EXPECT_EQ(g.out, "65534\n");
}

TEST(MountNamespaceTest, BindVisibleOnlyInside) {
  if (!is_root()) GTEST_SKIP() << "needs root";
  TempDir d;
  std::string conf = d.write("dm.conf", "[daemon]\nautologin=demo\n");
  std::string hostname = d.write("hostname", "fixture-host\n");
  MountNamespace ns;
  // The first target does not exist outside, as the stat below confirms, while the second covers
  // an existing file. "kept" shows that the rest of /etc stays visible.
  ns.bind(conf, "/etc/ombel/dm.conf").bind(hostname, "/etc/hostname");
  RunResult r = ns.run({"sh", "-c", "cat /etc/ombel/dm.conf /etc/hostname; test -f /etc/passwd && echo kept"});
  EXPECT_EQ(r.out, "[daemon]\nautologin=demo\nfixture-host\nkept\n") << r.err;
  struct stat st;
  EXPECT_NE(stat("/etc/ombel/dm.conf", &st), 0);
  RunResult outside = run_program({"cat", "/etc/hostname"});
  EXPECT_NE(outside.out, "fixture-host\n");
}
