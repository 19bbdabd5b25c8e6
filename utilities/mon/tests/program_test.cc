// ombel-mon itself under Xvfb with Openbox and a private bus: the tick's
// figures against the real /proc, the process groups of spawned children,
// End Process and the single instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "contrast.h"
#include "fixture_apps.h"
#include "harness.h"

using namespace harness;

namespace {

// Put in front of a command's argv by spawn() and start_bus(). setpriv drops to uid and gid 65534
// and then execs the command, so the pid of the spawned Process is the program's own. The closing
// "--" keeps the program's flags from being read by setpriv.
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

// Keeps the order of the text, so front() of the result is the oldest match and back() the newest.
// An empty prefix matches all lines.
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

struct Cards {
  double cpu = 0, rx = 0, tx = 0, read = 0, write = 0;
  unsigned long long used = 0;
};
Cards parse_cards(const std::string &line) {
  Cards c;
  // sscanf stops at the first mismatch, so the names here must keep the order of the printed line;
  // fields after a mismatch stay 0.
  sscanf(line.c_str(), "ombel-mon: cards cpu=%lf used=%llu rx=%lf tx=%lf read=%lf write=%lf", &c.cpu, &c.used, &c.rx,
         &c.tx, &c.read, &c.write);
  return c;
}

// Busy and total ticks of the first line of /proc/stat.
std::pair<double, double> cpu_sample() {
  unsigned long v[8] = {};
  std::string text = file_text("/proc/stat");
  sscanf(text.c_str(), "cpu %lu %lu %lu %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  double total = 0;
  for (unsigned long x : v) total += x;
  // Busy is the total less idle (v[3]) and iowait (v[4]). For "cpu 10 20 30 40 50 60 70 80" the
  // total is 360 and busy is 270.
  return {total - v[3] - v[4], total};
}

unsigned long long meminfo_used() {
  std::istringstream in(file_text("/proc/meminfo"));
  std::map<std::string, unsigned long long> kb;
  for (std::string line; std::getline(in, line);) {
    char key[64];
    unsigned long long v;
    // Key and number must both convert, so a line of another shape is skipped. The width 63 leaves
    // room in key for the terminating NUL.
    if (sscanf(line.c_str(), "%63[^:]: %llu", key, &v) == 2) kb[key] = v;
  }
  // operator[] gives 0 for a key the kernel does not list. With 16000000 total, 2000000 free and
  // 500000 + 4000000 + 300000 of buffers and caches, 9200000 kB are used, returned in bytes.
  return (kb["MemTotal"] - kb["MemFree"] - (kb["Buffers"] + kb["Cached"] + kb["SReclaimable"])) * 1024;
}

class Monitor : public ::testing::Test {
 protected:
  Monitor() : x_(XDisplay::Options{1024, 768, 24, true, 1}) {}

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running. Root is needed as well for setpriv,
    // chown and the network namespaces.
    if (!is_root()) GTEST_SKIP() << "the groups of another user's processes need root";
    // Uid 65534 has to pass through this directory to run the copies that tool() puts there.
    chmod(tools_.path().c_str(), 0755);
    env_ = Env::inherit().merge(home_.env()).merge(x_.env());
    // xdotool sees X11 windows alone, hence the fixed GDK backend. NO_AT_BRIDGE would keep GTK's
    // accessibility bridge from loading. All of this must be in env_ before the first spawn.
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").set("OMBEL_MON_DEBUG", "1").unset("NO_AT_BRIDGE");
  }

  // A copy of a system program under a name of the test's own.
  std::string tool(const std::string &system, const std::string &name) {
    std::string path = tools_.path() + "/" + name;
    // The kernel takes a process's short name from the file it executes, so the copy shows up in
    // ps and in the group keys under the new name, apart from the system's own sleeps and shells.
    // The kernel cuts that name to 15 characters, so test names have to be shorter than that or
    // equal.
    run_program({"cp", system, path});
    chmod(path.c_str(), 0755);
    return path;
  }

  // Has to run before the monitor is spawned, since the bus address reaches it through env_. With
  // nobody set, the bus runs as uid 65534 too, because a session bus turns away clients of another
  // ordinary user.
  void start_bus(bool nobody) {
    if (!nobody) {
      bus_ = std::make_unique<SessionBus>();
      env_.merge(bus_->env());
      return;
    }
    // A copy is handed to 65534, so that the monitor can read the X cookie while the display's own
    // file keeps its owner.
    std::string cookie = tools_.path() + "/Xauthority";
    run_program({"cp", x_.authority(), cookie});
    run_program({"chown", "-R", "65534:65534", home_.home(), cookie});
    env_.set("XAUTHORITY", cookie);
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), {"dbus-daemon", "--nofork", "--print-address=1", "--session"});
    user_bus_ = std::make_unique<Process>(argv, options());
    // dbus-daemon prints its address as one line on descriptor 1; the newline tells that the
    // address is complete.
    ASSERT_TRUE(wait_until([&] { return user_bus_->out().find('\n') != std::string::npos; }));
    env_.set("DBUS_SESSION_BUS_ADDRESS", user_bus_->out().substr(0, user_bus_->out().find('\n')));
  }

  // Takes env_ as it is at the call, so later changes to env_ reach just the processes spawned
  // after them.
  RunOptions options() const {
    RunOptions o;
    o.env = env_;
    o.cwd = home_.home();
    return o;
  }

  // argv is a copy, so the setpriv prefix goes in without touching the caller's vector.
  std::unique_ptr<Process> spawn(std::vector<std::string> argv, bool nobody = false) {
    if (nobody) argv.insert(argv.begin(), as_nobody.begin(), as_nobody.end());
    return std::make_unique<Process>(argv, options());
  }

  // The order matters: the bus address must be in env_ before the spawn, and the window must have
  // the focus before key() and type() can reach it.
  void start(bool nobody = false) {
    start_bus(nobody);
    mon_ = spawn({bin_path("ombel-mon")}, nobody);
    window_ = wait_for_window(x_, "System Monitor");
    ASSERT_NE(window_, 0u) << mon_->err();
    ASSERT_TRUE(focus_window(x_, window_));
  }

  // Parses the whole stderr of the current process again on each call, so the list grows and the
  // line of tick n stays at index n - 1. The count starts anew when mon_ is replaced.
  std::vector<std::string> debug(const std::string &what) { return lines_with(mon_->err(), "ombel-mon: " + what); }
  size_t ticks() { return debug("cards ").size(); }
  // Waits for the next tick line and returns the number seen.
  size_t next_tick() {
    // Polls every 5 ms so that the caller goes on right after the tick and can compare its own
    // reading of /proc with it. A timeout after 5 s records a failure but lets the test go on.
    size_t n = ticks();
    EXPECT_TRUE(wait_until([&] { return ticks() > n; }, 5000ms, 5ms)) << mon_->err();
    return ticks();
  }
  void key(const std::string &keys) { xdotool(x_, {"key", keys}); }
  void type(const std::string &text) { xdotool(x_, {"type", "--delay", "30", text}); }

  // The visible windows of ombel-mon (the main window and dialogs).
  std::set<std::string> windows_shown() {
    std::istringstream in(xdotool(x_, {"search", "--onlyvisible", "--classname", "ombel-mon"}));
    std::set<std::string> ids;
    for (std::string id; std::getline(in, id);) ids.insert(id);
    return ids;
  }
  // Waits for a window that was not among those shown before.
  bool wait_dialog(const std::set<std::string> &before) {
    // Compares ids rather than counts, since one window may close while another opens. The caller
    // must take the set before it sends the key that opens the dialog.
    return wait_until(
        [&] {
          for (const std::string &id : windows_shown())
            if (!before.count(id)) return true;
          return false;
        },
        10000ms, 50ms);
  }
  void select_first_row() {
    // The first row of the tree, below the tool row and the column headers.
    xdotool(x_, {"mousemove", "--window", std::to_string(window_), "200", "96", "click", "1"});
  }
  // The picture is for people to look at; the test itself checks just that there is one.
  void look(const std::string &name) {
    Image shot = screenshot(x_);
    ASSERT_FALSE(shot.empty());
    shot.save_png(build_dir() + "/tests/" + name + ".png");
  }

  // Members are destroyed in reverse order: the monitor first, then the buses, and the directories
  // and the display after them, so the processes do not lose what they run on.
  XDisplay x_;
  TempHome home_;
  TempDir tools_{"ombel-mon-tools"};
  Env env_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<Process> user_bus_, mon_;
  unsigned long window_ = 0;
};

// Returns the last number on the first line whose key matches. A missing group gives -1, which
// differs from any real count.
int group_count(const std::vector<std::string> &groups, const std::string &key) {
  for (const std::string &line : groups) {
    // The lines must come from debug("group "), as substr throws for a text shorter than the
    // prefix.
    std::istringstream in(line.substr(strlen("ombel-mon: group ")));
    std::string k;
    in >> k;
    if (k != key) continue;
    // Trailing spaces are passed over first; the number then starts after the last space before
    // that point.
    size_t end = line.find_last_not_of(' ');
    size_t start = line.find_last_of(' ', end);
    return atoi(line.c_str() + start + 1);
  }
  return -1;
}

// Matches by prefix, so "kworker/" counts all of the kernel's workers and "" counts all lines.
// With "" the caller must suppress the ps header, as "-o pid=" does.
int ps_count(const std::string &args, const std::string &prefix) {
  RunResult r = run_program({"sh", "-c", "ps " + args});
  int n = 0;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) n++;
  return n;
}

// The user is part of the group key: four copies of one program make a group of 3 for root and a
// group of 1 for uid 65534.
TEST_F(Monitor, GroupsOfRealProcesses) {
  std::string sleepy = tool("/bin/sleep", "monsleepy"), shell = tool("/bin/dash", "monshell");
  std::vector<std::unique_ptr<Process>> kids;
  for (int i = 0; i < 3; i++) kids.push_back(spawn({sleepy, "600"}));
  kids.push_back(spawn({sleepy, "600"}, true));
  // The closing ":" gives the shell something to do after the command before it, so it cannot exec
  // that command in its own place. Both shells stay alive and make the group of 2.
  kids.push_back(spawn({shell, "-c", shell + " -c 'sleep 600; :'; :"}));
  // The inner shell starts a little later; both must exist before the monitor scans.
  ASSERT_TRUE(wait_until([&] { return ps_count("-e -o comm", "monshell") == 2; }));
  start();
  key("ctrl+f");
  ASSERT_TRUE(wait_until([&] { return !debug("group ").empty(); }, 15000ms)) << mon_->err();
  int kworkers = ps_count("-e -o comm", "kworker/");
  std::vector<std::string> groups = debug("group ");
  EXPECT_EQ(group_count(groups, "0:monsleepy"), 3);
  EXPECT_EQ(group_count(groups, "65534:monsleepy"), 1);
  EXPECT_EQ(group_count(groups, "0:monshell"), 2);
  // Inside a container ps may show no kernel threads. Where it does, workers come and go between
  // the two counts, hence the margin of 3.
  if (kworkers > 0) {
    EXPECT_NEAR(group_count(groups, "0:kworker"), kworkers, 3);
  }

  // Each tick's process count against ps at that moment (the page is shown).
  for (int i = 0; i < 3; i++) {
    size_t n = next_tick();
    int ps = ps_count("-e -o pid=", "");
    std::string line = debug("tick ").back();
    unsigned tick, procs;
    ASSERT_EQ(sscanf(line.c_str(), "ombel-mon: tick %u, %u processes", &tick, &procs), 2) << line;
    // The margin is the larger of 15 and a tenth: 15 for 100 processes, 30 for 300. Processes
    // start and end between the tick and ps, and ps and its shell count themselves.
    EXPECT_NEAR(procs, ps, std::max(15.0, ps * 0.1)) << "tick " << n;
  }
}

TEST_F(Monitor, CardsFollowProc) {
  std::string busy = tool("/bin/dash", "monbusy");
  std::vector<std::unique_ptr<Process>> loops;
  // Two loops of shell builtins keep the processor busy without starting children, so the CPU
  // figure is well above 0.
  for (int i = 0; i < 2; i++) loops.push_back(spawn({busy, "-c", "while :; do :; done"}));
  start();
  next_tick();
  // front() is the very first tick, which has no earlier sample to take a difference from, so its
  // rates must be 0.
  Cards first = parse_cards(debug("cards ").front());
  EXPECT_EQ(first.cpu, 0);
  EXPECT_EQ(first.rx, 0);
  EXPECT_EQ(first.tx, 0);

  size_t n = next_tick();
  // Sampled right after a tick, so that the span up to the second sample covers the same four
  // ticks as the sum below.
  auto [busy0, total0] = cpu_sample();
  unsigned long long mem = meminfo_used();
  Cards now = parse_cards(debug("cards ").back());
  // The 64 MiB floor counts on small figures: 5% of 1 GiB is 51 MiB, while 5% of 4 GiB is 205 MiB.
  EXPECT_NEAR(static_cast<double>(now.used), static_cast<double>(mem), std::max(mem * 0.05, 64.0 * 1024 * 1024));
  double sum = 0;
  for (int i = 0; i < 4; i++) {
    n = next_tick();
    sum += parse_cards(debug("cards ")[n - 1]).cpu;
  }
  auto [busy1, total1] = cpu_sample();
  // Ticks of about equal length average to the share over the whole span, so the mean of four may
  // differ from the direct reading by 8 points at most.
  EXPECT_NEAR(sum / 4, (busy1 - busy0) * 100 / (total1 - total0), 8);
}

// Every text of the window reads at 4.5:1 or more against its background,
// in the light and the dark theme.
TEST_F(Monitor, TextsAreReadableInBothThemes) {
  start_bus(false);
  std::string file = home_.home() + "/texts";
  env_.merge(texts_module_env(file));
  for (const char *theme : {"Adwaita", "Adwaita:dark"}) {
    env_.set("GTK_THEME", theme);
    // The texts of the first theme would otherwise end the wait below at once.
    unlink(file.c_str());
    mon_ = spawn({bin_path("ombel-mon")});
    window_ = wait_for_window(x_, "System Monitor");
    ASSERT_NE(window_, 0u) << mon_->err();
    next_tick();
    std::vector<ShownText> texts;
    ASSERT_TRUE(wait_until([&] {
      texts = shown_texts(file);
      for (const ShownText &t : texts)
        if (t.text.find("Down ") != std::string::npos) return true;
      return false;
    })) << file_text(file)
        << mon_->err();
    // After these two, at least three ticks are past, so the figures on screen are not those of
    // the first tick, which has no rates.
    next_tick();
    next_tick();
    Image shot;
    for (const std::string &line : low_contrast_texts_settled(x_, file, 4.5, &shot))
      ADD_FAILURE() << theme << ": " << line;
    // "Adwaita" has seven letters, so theme[7] is the closing NUL for the light theme and ':' for
    // "Adwaita:dark".
    shot.save_png(build_dir() + "/tests/ombel-mon-contrast-" + (theme[7] ? "dark" : "light") + ".png");
    // The old process must be gone before the next round: a second launch would hand over to it
    // and exit, and the window search by title could find the old window.
    mon_->signal(SIGTERM);
    mon_->wait();
    mon_.reset();
  }
}

// One entry of each rule's kind, as in the library's own table test.
TEST_F(Monitor, AppKeysOfTheInstalledEntries) {
  // Only the fixture entries: GTK's own data is out of reach, so the line
  // before the window is all this run is for.
  env_.set("XDG_DATA_DIRS", fixture_apps_data());
  start_bus(false);
  mon_ = spawn({bin_path("ombel-mon")});
  ASSERT_TRUE(wait_until([&] { return !debug("").empty(); })) << mon_->err();
  // The count belongs to the fixture entries and changes with them.
  EXPECT_EQ(debug("").front(), "ombel-mon: 17 app keys") << mon_->err();
}

TEST_F(Monitor, SingleInstanceAndQuit) {
  start();
  next_tick();
  look("mon-overview");
  // Started with the same environment, so it meets the first instance on the same bus and has to
  // exit with 0 and leave that one running.
  RunResult second = run_program({bin_path("ombel-mon")}, options());
  EXPECT_TRUE(second.exited(0)) << second.err;
  EXPECT_TRUE(mon_->running());
  // The second launch may have moved the focus, and ctrl+q has to reach the main window.
  ASSERT_TRUE(focus_window(x_, window_));
  key("ctrl+q");
  RunResult r = mon_->wait(10000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

// Two network namespaces of the test's own joined by a veth pair; ombel-mon
// runs in the first, so that only the test's stream moves its counters.
class NetworkPair {
 public:
  // The pid in the names keeps runs at the same time apart. The interface names can be fixed, as
  // they exist just inside the two namespaces.
  NetworkPair() : a_("ombel-mon-a" + std::to_string(getpid())), b_("ombel-mon-b" + std::to_string(getpid())) {
    // "set -e" ends the script at the first failing command, so ok() is true just when the whole
    // setup worked.
    std::string script = "set -e\nip netns add " + a_ + "\nip netns add " + b_ +
                         "\nip link add mva netns " + a_ + " type veth peer name mvb netns " + b_ +
                         "\nip -n " + a_ + " addr add 10.201.7.1/24 dev mva\nip -n " + b_ +
                         " addr add 10.201.7.2/24 dev mvb\nip -n " + a_ + " link set mva up\nip -n " + b_ +
                         " link set mvb up\n";
    ok_ = run_program({"sh", "-c", script}).exited(0);
  }
  // Deleting by name works after a setup that stopped halfway too: a namespace that was not made
  // just makes the command fail, and the result is ignored.
  ~NetworkPair() {
    run_program({"ip", "netns", "del", a_});
    run_program({"ip", "netns", "del", b_});
  }
  bool ok() const { return ok_; }
  std::vector<std::string> in_a(std::vector<std::string> argv) const { return in(a_, std::move(argv)); }
  std::vector<std::string> in_b(std::vector<std::string> argv) const { return in(b_, std::move(argv)); }
  // Received plus sent bytes of every interface but lo in the first namespace.
  double bytes_a() const {
    // /proc/net/dev shows the namespace of the process that reads it, so cat has to run inside the
    // first one.
    std::istringstream text(run_program(in_a({"cat", "/proc/net/dev"})).out);
    double sum = 0;
    for (std::string line; std::getline(text, line);) {
      size_t colon = line.find(':');
      // The two header lines have no colon and drop out here.
      if (colon == std::string::npos || line.find("lo:") != std::string::npos) continue;
      double v[9];
      if (sscanf(line.c_str() + colon + 1, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                 &v[5], &v[6], &v[7], &v[8]) == 9)
        sum += v[0] + v[8];
    }
    return sum;
  }

 private:
  static std::vector<std::string> in(const std::string &ns, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
    return argv;
  }
  std::string a_, b_;
  bool ok_ = false;
};

TEST_F(Monitor, NetworkCardFollowsTheCounters) {
  NetworkPair net;
  if (!net.ok()) GTEST_SKIP() << "no network namespaces here";
  // A bus on a socket path: abstract sockets stay in the namespace they were made in.
  TempDir bus_dir("ombel-mon-bus");
  // Started here rather than by start_bus(), as the monitor must reach this bus from inside a
  // namespace.
  auto bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                    "--address=unix:path=" + bus_dir.path() + "/bus"});
  ASSERT_TRUE(wait_until([&] { return bus->out().find('\n') != std::string::npos; }));
  env_.set("DBUS_SESSION_BUS_ADDRESS", bus->out().substr(0, bus->out().find('\n')));
  auto sink = spawn(net.in_b({"socat", "-u", "TCP-LISTEN:7755,reuseaddr", "OPEN:/dev/null"}));
  mon_ = spawn(net.in_a({bin_path("ombel-mon")}));
  window_ = wait_for_window(x_, "System Monitor");
  ASSERT_NE(window_, 0u) << mon_->err();
  // A bounded stream of about 400 kB/s for a few seconds.
  auto source = spawn(net.in_a({"sh", "-c",
                                "for i in $(seq 16); do head -c 100000 /dev/zero; sleep 0.25; done | "
                                "socat -u - TCP:10.201.7.2:7755,retry=20,interval=0.1"}));
  // Measuring starts once bytes flow, so that the delay of the connection does not count.
  ASSERT_TRUE(wait_until([&] { return net.bytes_a() > 100000; })) << source->err();
  size_t first = next_tick();
  double start = net.bytes_a();
  double shown = 0;
  for (int i = 0; i < 3; i++) {
    size_t n = next_tick();
    Cards c = parse_cards(debug("cards ")[n - 1]);
    // Adding up rates per second gives bytes when the ticks are a second apart; the comparison
    // with the counters rests on that.
    shown += c.rx + c.tx;
  }
  double counted = net.bytes_a() - start;
  // Without this, a stream that ended early would pass with two figures near 0. Its 16 blocks at
  // 0.25 s last about 4 s, enough for three ticks.
  ASSERT_GT(counted, 100000) << "the stream ran during the ticks";
  EXPECT_NEAR(shown, counted, counted * 0.15) << "ticks " << first << "..";
}

// The scan counter of the last tick line: it moves only while the
// processes page is shown.
unsigned last_scan(const std::vector<std::string> &ticks) {
  // The list must not be empty, as back() is read from it.
  unsigned scan = 0;
  sscanf(ticks.back().c_str(), "ombel-mon: tick %u", &scan);
  return scan;
}

TEST_F(Monitor, EscapeClearsThenGoesBack) {
  start();
  key("ctrl+f");
  type("zzz");
  next_tick();
  key("Escape");  // clears the search; the page stays
  // A full tick passes after each key before the counter is read, so a scan already under way
  // cannot blur the comparison.
  next_tick();
  unsigned scan = last_scan(debug("tick "));
  next_tick();
  EXPECT_GT(last_scan(debug("tick ")), scan);
  key("Escape");  // back to the overview: no more scans
  next_tick();
  scan = last_scan(debug("tick "));
  next_tick();
  EXPECT_EQ(last_scan(debug("tick ")), scan);
  key("ctrl+f");
  next_tick();
  key("alt+Left");
  next_tick();
  scan = last_scan(debug("tick "));
  next_tick();
  EXPECT_EQ(last_scan(debug("tick ")), scan);
}

// Adds nothing to the fixture; it gives the tests that run the monitor as uid 65534 a suite name
// of their own.
class NobodyMonitor : public Monitor {};

TEST_F(NobodyMonitor, EndProcessStopsTheGroup) {
  std::string endme = tool("/bin/dash", "endme");
  std::vector<std::unique_ptr<Process>> kids;
  // The closing ":" keeps each shell waiting as the parent of its sleep, so the group to end has
  // children of another executable.
  for (int i = 0; i < 3; i++) kids.push_back(spawn({endme, "-c", "sleep 600; :"}, true));
  std::string sleeps;
  ASSERT_TRUE(wait_until([&] {
    RunResult r = run_program({"pgrep", "-P", std::to_string(kids[0]->pid()), "sleep"});
    sleeps = r.out;
    return !sleeps.empty();
  }));
  int sleep_pid = atoi(sleeps.c_str());
  start(true);
  key("ctrl+f");
  next_tick();
  type("endme");
  ASSERT_TRUE(wait_until([&] { return mon_->running(); }));
  next_tick();
  look("mon-procs-search");
  select_first_row();
  std::set<std::string> before = windows_shown();
  key("Delete");
  ASSERT_TRUE(wait_dialog(before));
  look("mon-end-question");
  xdotool(x_, {"key", "alt+e"});
  // One selected row stands for the whole group, so a single confirmation must end all three
  // shells.
  for (auto &k : kids) EXPECT_TRUE(wait_until([&] { return !k->running(); })) << "SIGTERM reaches each of the three";
  // Signal 0 sends nothing and just tests that the pid exists.
  EXPECT_EQ(kill(sleep_pid, 0), 0) << "a child of another executable lives on";
  EXPECT_EQ(kids[0]->wait().term_signal, SIGTERM);
  EXPECT_TRUE(mon_->running());
  kill(sleep_pid, SIGKILL);
}

TEST_F(NobodyMonitor, AnotherUsersProcessStays) {
  std::string rooted = tool("/bin/sleep", "rootsleepy");
  auto victim = spawn({rooted, "600"});
  start(true);
  key("ctrl+f");
  next_tick();
  key("alt+a");
  type("rootsleepy");
  next_tick();
  select_first_row();
  std::set<std::string> before = windows_shown();
  key("Delete");
  ASSERT_TRUE(wait_dialog(before));
  // Taken anew while the question is open, so that the wait below takes the error window, not the
  // question, as the new one.
  std::set<std::string> asked = windows_shown();
  xdotool(x_, {"key", "alt+e"});
  ASSERT_TRUE(wait_dialog(asked)) << "the error comes in a window of its own";
  look("mon-end-refused");
  // The victim belongs to root, so the kernel refuses a signal from the monitor running as 65534.
  EXPECT_TRUE(victim->running());
}

}  // namespace

namespace {

TEST(MonEntry, DesktopEntryIsValid) {
  auto problems = harness::desktop_entry_problems(harness::share_path("applications/ombel-mon.desktop"));
  // No value means that the validator could not run, which differs from an empty list of problems.
  if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
  // The message is built just when the check fails, so the list has an entry by the time [0] is
  // read.
  EXPECT_TRUE(problems->empty()) << (*problems)[0];
}

}  // namespace
