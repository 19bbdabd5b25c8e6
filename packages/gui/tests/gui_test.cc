// zem-gui as a program: as root with fakes of the back end at its fixed
// paths (in a mount namespace), read through the accessibility bus and
// driven through its actions on the session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support.h"

using namespace harness;

namespace {

const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "--"};

std::string joined(const std::vector<std::string> &argv) {
  std::string out;
  for (size_t i = 1; i < argv.size(); i++) out += (i > 1 ? " " : "") + argv[i];
  return out;
}

void chown_nobody(const std::string &path) {
  RunResult r = run_program({"chown", "-R", "65534:65534", path});
  ASSERT_TRUE(r.exited(0)) << r.err;
}

const char mirror_rows[] =
    "m\tfoo\t2.0\tnet\tfalse\tFoo\n"
    "m\tbar\t1.0\tnet\tfalse\tBar\n"
    "m\tbaz\t1.0\tnet\tfalse\tBaz\n";
const char installed_rows[] = "i\tfoo\t1.0\tnet\ttrue\tFoo\n";
const char check_rows[] =
    "upgradable\tfoo\t1.0\t2.0\tnew-version\t4M\n"
    "upgradable\tbar\t1.0\t1.1\tnew-version\t4M\n"
    "upgradable\tbaz\t1.0\t1.0\tnew-build\t4M\n"
    "upgradable\tqux\t1.0\t3.0\tblocked\t1M\n"
    "total_size\t-\t12M\n"
    "space_needed\t-\t40M\n";

// The back end's fakes at the fixed paths, a display, a bus and a home.
class ZemGui : public ::testing::Test {
 protected:
  explicit ZemGui(bool nobody = false) : nobody_(nobody), x_(XDisplay::Options{1280, 900, 24, true, 1}) {}

  void SetUp() override {
    if (!is_root()) GTEST_SKIP() << "the fixed paths need a mount namespace (root)";
    for (const char *tool : {"zem-ls", "zem-up", "zem-doctor"})
      fakes_.add_script(tool, slurp_file(fake_path(tool)));
    fakes_.add_script("zem-add",
                      "[ \"$1\" = --dorsa ] && printf '%s\\n' "
                      "'{\"package\":\"bar\",\"action\":\"install\",\"deps_to_install\":[\"bar\"]}'\n");
    // The fakes record into their own folder: reach them through a wrapper.
    const struct {
      const char *tool, *target;
    } fixed[] = {{"zem-ls", "/usr/bin/zem-ls"},
                 {"zem-up", "/usr/sbin/zem-up"},
                 {"zem-doctor", "/usr/sbin/zem-doctor"},
                 {"zem-add", "/usr/sbin/zem-add"}};
    for (const auto &f : fixed)
      ns_.bind(
          wrappers_.write(f.tool, "#!/bin/sh\nexec '" + fakes_.dir() + "/" + f.tool + "' \"$@\"\n", 0755),
          f.target);
    answer("installed", installed_rows);
    answer("check", check_rows);
    env_ = Env::inherit().merge(home_.env()).merge(x_.env());
    env_.set("GTK_THEME", "Adwaita").set("GDK_BACKEND", "x11").unset("NO_AT_BRIDGE").unset("ZEM_GUI_DEBUG");
    if (nobody_) {
      start_nobody_bus();
      return;
    }
    env_.merge(bus_.env());
    // The accessibility bus that the bus starts keeps its socket in the
    // runtime folder: this test's own, not one that parallel tests share.
    RunResult r =
        run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                     "{'XDG_RUNTIME_DIR': '" + home_.runtime() + "', 'HOME': '" + home_.home() + "'}"},
                    options());
    ASSERT_TRUE(r.exited(0)) << r.err;
  }

  // The user's own bus and a display cookie it can read.
  void start_nobody_bus() {
    std::string cookie = aux_.path() + "/Xauthority";
    run_program({"cp", x_.authority(), cookie});
    for (const std::string &dir : {aux_.path(), home_.home(), fakes_.dir()}) chown_nobody(dir);
    env_.set("XAUTHORITY", cookie);
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), {"dbus-daemon", "--nofork", "--print-address=1", "--session"});
    RunOptions o;
    o.env = env_;
    user_bus_ = std::make_unique<Process>(argv, o);
    ASSERT_TRUE(wait_until([&] { return contains(user_bus_->out(), "\n"); }));
    env_.set("DBUS_SESSION_BUS_ADDRESS", user_bus_->out().substr(0, user_bus_->out().find('\n')));
  }

  void answer(const std::string &form, const std::string &rows) {
    const char *ext = form == "check" || form == "help" || form == "list" ? ".out" : ".rows";
    write_file(fakes_.dir() + "/" + form + ext, rows);
  }
  void touch(const std::string &name) { write_file(fakes_.dir() + "/" + name, ""); }
  bool exists(const std::string &name) const {
    return g_file_test((fakes_.dir() + "/" + name).c_str(), G_FILE_TEST_EXISTS);
  }

  RunOptions options() const {
    RunOptions o;
    o.env = env_;
    o.cwd = home_.home();
    return o;
  }
  std::vector<std::string> user_argv(std::vector<std::string> argv) const {
    if (!nobody_) return argv;
    std::vector<std::string> full = as_nobody;
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  // Starts zem-gui in the namespace and waits for its window.
  void start(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {bin_path("zem-gui")};
    argv.insert(argv.end(), args.begin(), args.end());
    gui_ = ns_.spawn(user_argv(argv), options());
    // A sanitized build on a loaded machine can take long to show it.
    window_ = wait_for_window(x_, "Norvane Packages", 60000ms);
    ASSERT_NE(window_, 0u) << gui_->err();
  }

  // What the window shows, through the accessibility bus.
  std::string labels() const {
    RunResult r =
        run_program(user_argv({source_dir() + "/packages/gui/tests/atspi-labels", "zem-gui"}), options());
    return r.out;
  }
  bool shows(const std::string &role, const std::string &text, Millis limit = 30000ms) const {
    return wait_until([&] { return contains(labels(), "1\t" + role + "\t" + text + "\n"); }, limit, 200ms);
  }

  // "role<TAB>name" of the widget with the keyboard focus, or "".
  std::string focused() const {
    return run_program(user_argv({source_dir() + "/packages/gui/tests/atspi-labels", "zem-gui", "--focused"}),
                       options())
        .out;
  }
  // Clicks the widget on screen that has the name.
  bool click(const std::string &name) const {
    RunResult r = run_program(user_argv({source_dir() + "/packages/gui/tests/atspi-labels", "zem-gui", name}),
                              options());
    std::istringstream in(r.out);
    int x = 0, y = 0;
    if (!r.exited(0) || !(in >> x >> y)) return false;
    xdotool(x_, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    return true;
  }

  RunResult actions(const std::string &method, std::vector<std::string> args) const {
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     "org.norvane.zem",
                                     "--object-path",
                                     "/org/norvane/zem/window/1",
                                     "--method",
                                     "org.gtk.Actions." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(user_argv(argv), options());
  }
  // Waits until the action is enabled (the window is not busy), then activates it.
  void activate(const std::string &action) {
    ASSERT_TRUE(
        wait_until([&] { return contains(actions("Describe", {action}).out, "((true,"); }, 20000ms, 100ms))
        << action << ": " << actions("Describe", {action}).out << actions("Describe", {action}).err;
    RunResult r = actions("Activate", {action, "[]", "{}"});
    ASSERT_TRUE(r.exited(0)) << r.err;
  }

  std::vector<std::string> calls_of(const std::string &tool) const {
    std::vector<std::string> out;
    for (const FakeCall &c : fakes_.calls(tool)) out.push_back(joined(c.argv));
    return out;
  }
  size_t count_calls(const std::string &tool, const std::string &args) const {
    std::vector<std::string> calls = calls_of(tool);
    return std::count(calls.begin(), calls.end(), args);
  }

  void shot(const std::string &name) const {
    Image img = screenshot(x_, window_);
    ASSERT_FALSE(img.empty());
    std::string dir = build_dir() + "/test-output";
    mkdir(dir.c_str(), 0755);
    img.save_png(dir + "/zem-gui-" + name + ".png");
  }

  bool nobody_;
  XDisplay x_;
  SessionBus bus_;
  TempHome home_;
  TempDir aux_{"zem-gui-aux"};
  TempDir wrappers_{"zem-gui-fixed"};
  FakeCommands fakes_;
  MountNamespace ns_;
  Env env_ = Env::inherit();
  std::unique_ptr<Process> user_bus_;
  std::unique_ptr<Process> gui_;
  unsigned long window_ = 0;
};

class ZemGuiAsNobody : public ZemGui {
 protected:
  ZemGuiAsNobody() : ZemGui(true) {}
};

}  // namespace

TEST(ZemGuiCli, VersionAndHelpNeedNoDisplay) {
  RunOptions o;
  o.env = Env::inherit().unset("DISPLAY").unset("WAYLAND_DISPLAY");
  for (const char *arg : {"--version", "-v"}) {
    RunResult r = run_program({bin_path("zem-gui"), arg, "ignored"}, o);
    EXPECT_TRUE(r.exited(0)) << arg;
    EXPECT_EQ(r.out, "zem-gui 4.8\n") << arg;
  }
  for (const char *arg : {"--help", "-h"}) {
    RunResult r = run_program({bin_path("zem-gui"), arg}, o);
    EXPECT_TRUE(r.exited(0)) << arg;
    EXPECT_EQ(r.out, "Usage: zem-gui [search]\n") << arg;
  }
}

TEST_F(ZemGui, FirstStartFetchesTheListsOnce) {
  // No mirror list yet; the download waits until the test lets it finish.
  answer("list",
         "step\trecharge\t-\tdownloading\n"
         "done\tsummary\t-\tpackage lists refreshed\n");
  write_file(fakes_.dir() + "/list.mirror", mirror_rows);
  touch("list.hold");
  start({"bar"});
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--list --raw --apps") == 1; }, 20000ms))
      << gui_->err();
  EXPECT_TRUE(shows("label", "Downloading the package lists from the mirror…")) << labels();
  EXPECT_TRUE(shows("label", "The first start fetches them once. Follow the progress in the bar below."));
  EXPECT_TRUE(shows("label", "Refreshing the package lists")) << labels();
  shot("first-fetch");

  // A second start presents the running window and keeps its search.
  RunResult second = run_program({bin_path("zem-gui"), "foo"}, options());
  EXPECT_TRUE(second.exited(0)) << second.err;
  EXPECT_TRUE(shows("text", "bar")) << labels();
  EXPECT_FALSE(contains(labels(), "\ttext\tfoo\n"));

  touch("list.go");
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 1; }, 20000ms))
      << gui_->err();
  // First load, the one download, the second load, then the update check.
  std::vector<std::string> order;
  for (const FakeCall &c : fakes_.all_calls())
    if (joined(c.argv) != "--help" && joined(c.argv) != "--blocked --raw")  // the Settings page's query
      order.push_back(c.argv[0] + " " + joined(c.argv));
  std::vector<std::string> load = {"zem-ls --mirror --raw", "zem-ls --raw", "zem-ls --apps --raw",
                                   "zem-ls --featured --raw"};
  auto sorted_load = [&](size_t from) {
    std::vector<std::string> part(order.begin() + from, order.begin() + from + 4);
    std::sort(part.begin(), part.end());
    std::vector<std::string> want = load;
    std::sort(want.begin(), want.end());
    return part == want;
  };
  ASSERT_EQ(order.size(), 10u) << ::testing::PrintToString(order);
  EXPECT_TRUE(sorted_load(0)) << ::testing::PrintToString(order);
  EXPECT_EQ(order[4], "zem-up --list --raw --apps");
  EXPECT_TRUE(sorted_load(5)) << ::testing::PrintToString(order);
  EXPECT_EQ(order[9], "zem-up --check --raw");
  EXPECT_EQ(count_calls("zem-up", "--help"), 1u) << "the upgrade option is probed as administrator";
  EXPECT_TRUE(shows("label", "Refreshing the package lists: package lists refreshed")) << labels();
}

TEST_F(ZemGui, SystemCheckThroughTheBusAndTheUpdatesSummary) {
  answer("mirror", mirror_rows);
  start();
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 1; }, 20000ms))
      << gui_->err();
  activate("doctor");
  ASSERT_TRUE(shows("label", "System check: 5 ok, 1 warning, 0 failures")) << labels() << gui_->err();
  EXPECT_EQ(calls_of("zem-doctor"), std::vector<std::string>{"--raw"});
  std::string l = labels();
  EXPECT_TRUE(contains(l, "1\tpush button\tHide log\n")) << "the check shows its log";
  EXPECT_TRUE(contains(l, "1\tlabel\t3\n")) << "the sidebar's count of updates";
  shot("system-check");
  ASSERT_TRUE(click("Updates"));
  EXPECT_TRUE(shows("label", "3 updates · 12M to download · up to 40M disk (1 held back)")) << labels();
  EXPECT_TRUE(shows("push button", "Upgrade all"));
  EXPECT_FALSE(contains(l, "1\tlabel\tThe package lists of the mirror are not downloaded")) << l;
  shot("updates");
}

TEST_F(ZemGui, SearchHidesTechnicalPackagesUnlessNamed) {
  answer("mirror",
         "m\tfoo\t1\tutils\tfalse\tthe foo tool\n"
         "m\tfoobar\t1\tutils\tfalse\tmore\n"
         "m\tbar\t1\tutils\tfalse\tworks with foo\n"
         "m\tlibfoo1\t1\tlibs\tfalse\tthe library\n"
         "m\tfoo-dev\t1\tdevel\tfalse\theaders\n");
  env_.set("ZEM_GUI_DEBUG", "1");
  start({"x"});
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 1; }, 20000ms))
      << gui_->err();
  ASSERT_TRUE(focus_window(x_, window_));
  auto search_for = [&](const std::string &text, const std::string &line) {
    size_t before = gui_->err().size();
    xdotool(x_, {"key", "ctrl+f"});  // the search entry, its text selected
    xdotool(x_, {"type", "--delay", "20", text});
    return wait_until([&] { return contains(gui_->err().substr(before), line + "\n"); });
  };
  xdotool(x_, {"type", "--delay", "20", "q"});
  EXPECT_TRUE(wait_until([&] { return contains(gui_->err(), "search 'xq' -> 0 rows\n"); })) << gui_->err();
  EXPECT_TRUE(search_for("foo", "search 'foo' -> 3 rows")) << gui_->err();
  EXPECT_TRUE(search_for("libfoo1", "search 'libfoo1' -> 1 rows")) << gui_->err();
  EXPECT_TRUE(search_for("libfoo", "search 'libfoo' -> 0 rows")) << gui_->err();
  ASSERT_TRUE(click("role=toggle button")) << labels();
  ASSERT_TRUE(focus_window(x_, window_));
  EXPECT_TRUE(search_for("foo", "search 'foo' -> 5 rows")) << gui_->err();
  shot("browse-search");
}

TEST_F(ZemGui, ApplyOpensTheReview) {
  answer("mirror", mirror_rows);
  env_.set("ZEM_GUI_DEBUG", "1");
  start();
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 1; }, 20000ms))
      << gui_->err();
  ASSERT_TRUE(click("Browse")) << labels();
  ASSERT_TRUE(shows("label", "3 packages shown")) << labels();
  EXPECT_TRUE(shows("table", "5 columns")) << "the tick column first: " << labels();
  ASSERT_TRUE(focus_window(x_, window_));
  xdotool(x_, {"key", "space"});
  ASSERT_TRUE(shows("label", "1 to install")) << labels();
  EXPECT_TRUE(shows("push button", "Apply…")) << labels();
  xdotool(x_, {"key", "alt+a"});
  unsigned long review = wait_for_window(x_, "Apply these changes?");
  ASSERT_NE(review, 0u) << labels();
  ASSERT_TRUE(wait_until([&] { return contains(gui_->err(), "review: dry-run answered in "); }))
      << gui_->err();
  auto calls = fakes_.calls("zem-add");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"zem-add", "--dorsa", "bar"}));
  EXPECT_EQ(calls[0].stdin_data, "") << "the tool reads end of file";
  EXPECT_TRUE(
      wait_until([&] { return !contains(labels(), "1\tlabel\tChecking dependencies…\n"); }, 10000ms, 100ms));
  Image img = screenshot(x_, review);
  if (!img.empty()) img.save_png(build_dir() + "/test-output/zem-gui-review.png");
  ASSERT_TRUE(focus_window(x_, review));
  xdotool(x_, {"key", "Escape"});
  ASSERT_TRUE(wait_until([&] { return find_window(x_, "Apply these changes?") == 0; }));
  EXPECT_TRUE(shows("label", "1 to install")) << "Cancel keeps the marks";
  size_t before = fakes_.all_calls().size();
  EXPECT_EQ(fakes_.calls("zem-add").size(), 1u) << "Cancel runs no other tool";
  EXPECT_EQ(fakes_.all_calls().size(), before);
}

// A package of this machine's mirror that is not installed and brings others along.
std::string uninstalled_with_dependencies() {
  for (const char *name : {"cowsay", "sl", "figlet", "fortune-mod", "toilet", "cmatrix"}) {
    RunResult status = run_program({"dpkg-query", "-W", "-f=${Status}", name});
    if (status.exited(0) && contains(status.out, " installed")) continue;
    RunResult sim = run_program({"apt-get", "-s", "-o", "Debug::NoLocking=1", "install", name});
    size_t inst = 0;
    for (size_t at = sim.out.find("\nInst "); at != std::string::npos; at = sim.out.find("\nInst ", at + 1))
      inst++;
    if (sim.exited(0) && inst >= 2) return name;
  }
  return "";
}

TEST_F(ZemGui, InstallsThroughTheReviewWithRealData) {
  std::string name = uninstalled_with_dependencies();
  if (name.empty()) GTEST_SKIP() << "apt knows no uninstalled package with dependencies here";
  std::string body = slurp_file(fake_path("zem-apt"));
  for (const char *tool : {"zem-ls", "zem-up", "zem-doctor", "zem-add", "zem-rm"})
    fakes_.add_script(tool, body);
  ns_.bind(wrappers_.write("zem-rm", "#!/bin/sh\nexec '" + fakes_.dir() + "/zem-rm' \"$@\"\n", 0755),
           "/usr/sbin/zem-rm");
  // Download sizes of what the install brings, from apt's own records.
  // One apt-cache call for all of them: apt is slow on a busy machine.
  RunOptions slow;
  slow.timeout = 60000ms;
  RunResult sizes =
      run_program({"sh", "-c",
                   "apt-cache show $(apt-get -s -o Debug::NoLocking=1 install \"$1\" | "
                   "awk '$1 == \"Inst\" { print $2 }') | awk '/^Package: / { n = $2 } "
                   "/^Size: / && !(n in seen) { seen[n]; printf \"%s\\t-\\t-\\t-\\t-\\t-\\t%s\\n\", n, $2 }'",
                   "sizes", name},
                  slow);
  ASSERT_TRUE(sizes.exited(0)) << sizes.timed_out << " " << sizes.err;
  TempDir jovpkg;
  jovpkg.write("packages.info", sizes.out);
  ns_.bind(jovpkg.path(), "/var/lib/jovpkg");
  env_.set("ZEM_GUI_DEBUG", "1");
  start({name});
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 1; }, 60000ms))
      << gui_->err();
  ASSERT_TRUE(focus_window(x_, window_));
  xdotool(x_, {"key", "ctrl+f"});  // from the details back to Browse, the search focused
  xdotool(x_, {"key", "Down"});    // into the list
  xdotool(x_, {"key", "space"});
  ASSERT_TRUE(shows("label", "1 to install")) << labels();
  xdotool(x_, {"key", "alt+a"});
  unsigned long review = wait_for_window(x_, "Apply these changes?");
  ASSERT_NE(review, 0u);
  ASSERT_TRUE(wait_until([&] { return contains(gui_->err(), "review: dry-run answered in "); }, 30000ms));
  ASSERT_TRUE(shows("label", "Download: ", 10000ms) || contains(labels(), "\tlabel\tDownload: ")) << labels();
  std::string l = labels();
  EXPECT_TRUE(contains(l, "\ttable cell\t+ ")) << "what the install brings in";
  Image img = screenshot(x_, review);
  if (!img.empty()) img.save_png(build_dir() + "/test-output/zem-gui-review-real.png");
  ASSERT_TRUE(focus_window(x_, review));
  xdotool(x_, {"key", "alt+a"});
  ASSERT_TRUE(shows("label", "Applying changes: 1 installed", 60000ms)) << labels() << gui_->err();
  ASSERT_TRUE(wait_until([&] { return count_calls("zem-up", "--check --raw") == 2; }, 60000ms))
      << gui_->err();
  std::vector<std::string> adds = calls_of("zem-add");
  EXPECT_EQ(adds, (std::vector<std::string>{"--dorsa " + name, "--raw " + name}));
  EXPECT_FALSE(contains(labels(), "1\tlabel\t1 to install\n")) << "the cart is empty";
  shot("applied-real");
}

TEST_F(ZemGui, RelaunchGoesThroughJovbox) {
  answer("mirror", mirror_rows);
  fakes_.add("jovbox");
  ns_.bind(wrappers_.write("jovbox", "#!/bin/sh\nexec '" + fakes_.dir() + "/jovbox' \"$@\"\n", 0755),
           "/usr/bin/jovbox");
  start();
  activate("relaunch");
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("jovbox").size() == 1; })) << gui_->err();
  char *real = realpath(bin_path("zem-gui").c_str(), nullptr);
  EXPECT_EQ(fakes_.calls("jovbox")[0].argv, (std::vector<std::string>{"jovbox", "su", real}));
  free(real);
  RunResult r = gui_->wait(20000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
}

TEST_F(ZemGui, RelaunchWithoutJovboxSaysSo) {
  if (g_file_test("/usr/bin/jovbox", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "this machine has a jovbox";
  answer("mirror", mirror_rows);
  start();
  activate("relaunch");
  EXPECT_TRUE(shows("label", "Cannot relaunch")) << labels();
  EXPECT_TRUE(gui_->running());
  EXPECT_NE(find_window(x_, "Norvane Packages"), 0u);
}

TEST_F(ZemGui, DetailsFromTheCommandLineAndTheWebSiteAsRoot) {
  answer("mirror", mirror_rows);
  answer("check", "");
  TempDir db("zem-gui-db");
  db.write("packages.info", "foo\tx\tx\tx\thttps://foo.example/\tnet\t12M 40M\tlibc zlib\tx\tfoo-bin\n");
  fakes_.add_script("zem", slurp_file(fake_path("zem")));
  write_file(fakes_.dir() + "/history-foo.out",
             "2026-12-20\t09:30\tFrobbed\tfoo\n2026-12-21\t10:00\tInstalled\tfoo\n");
  ns_.bind(db.path(), "/var/lib/jovpkg")
      .bind(wrappers_.write("zem", "#!/bin/sh\nexec '" + fakes_.dir() + "/zem' \"$@\"\n", 0755),
            "/usr/bin/zem");
  // Run by root itself: nobody to start the browser as.
  for (const char *v : {"PKEXEC_UID", "SUDO_UID", "DOAS_USER"}) env_.unset(v);
  env_.set("USER", "root");
  start({"foo"});
  ASSERT_TRUE(shows("label", "12M to download, 40M on disk")) << labels() << gui_->err();
  std::string l = labels();
  for (const char *text : {"1\tlabel\tfoo\n", "1\tlabel\tInstalled\n", "1\tlabel\tlibc zlib\n",
                           "1\tlabel\tfoo-bin\n", "1\tpush button\tRemove\n"})
    EXPECT_TRUE(contains(l, text)) << text << l;
  EXPECT_TRUE(shows("label", "Frobbed")) << labels();
  EXPECT_TRUE(shows("label", "2026-12-21  10:00"));
  // Each show of the page (again after the update check) asks once.
  for (const std::string &call : calls_of("zem"))
    EXPECT_TRUE(call == "info --raw" || call == "history foo --raw --lines=10") << call;
  shot("details");

  ASSERT_TRUE(click("https://foo.example/")) << labels();
  EXPECT_TRUE(shows("label", "Web site not opened")) << labels();
  RunOptions o;
  o.env = Env::inherit().merge(x_.env());
  EXPECT_TRUE(wait_until([&] {
    return run_program({"xclip", "-o", "-selection", "clipboard"}, o).out == "https://foo.example/";
  }));
  shot("web-site-not-opened");
}

// Application rows of the system's own desktop entries (their names and
// categories), none of them a game, and five games of known names.
struct AppRows {
  std::string mirror, apps;
  int count = 0;
};

AppRows system_app_rows() {
  AppRows rows;
  GDir *dir = g_dir_open("/usr/share/applications", 0, nullptr);
  while (const char *file = dir ? g_dir_read_name(dir) : nullptr) {
    if (!g_str_has_suffix(file, ".desktop")) continue;
    GKeyFile *kf = g_key_file_new();
    std::string path = std::string("/usr/share/applications/") + file;
    char *name = nullptr, *categories = nullptr;
    if (g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
      name = g_key_file_get_string(kf, "Desktop Entry", "Name", nullptr);
      categories = g_key_file_get_string(kf, "Desktop Entry", "Categories", nullptr);
    }
    std::string package = std::string(file, strlen(file) - 8);
    for (char &c : package) c = g_ascii_isalnum(c) ? g_ascii_tolower(c) : '-';
    if (name && categories && !strstr(categories, "Game")) {
      rows.apps += package + "\t" + name + "\t" + categories + "\n";
      rows.mirror += "m\t" + package + "\t1.0\tutils\tfalse\t" + name + "\n";
      rows.count++;
    }
    g_free(name);
    g_free(categories);
    g_key_file_free(kf);
  }
  if (dir) g_dir_close(dir);
  for (const char *game : {"zeta", "Ärger", "alpha", "Beta", "éclair"}) {
    std::string package = std::string("game-") + std::to_string(rows.count++);
    rows.apps += package + "\t" + game + "\tGame;\n";
    rows.mirror += "m\t" + package + "\t1.0\tgames\tfalse\ta game\n";
  }
  return rows;
}

TEST_F(ZemGui, DiscoverOverTheSystemsApplications) {
  AppRows rows = system_app_rows();
  answer("mirror", rows.mirror);
  answer("apps", rows.apps);
  answer("installed", "");
  answer("check", "");
  env_.set("ZEM_GUI_DEBUG", "1").set("LC_ALL", "en_US.UTF-8");
  start();
  ASSERT_TRUE(shows("label", "Categories")) << labels() << gui_->err();
  EXPECT_TRUE(shows("label", "5 applications")) << labels();
  EXPECT_TRUE(contains(labels(), "1\tlabel\tBrowse all\n"));
  shot("discover");
  ASSERT_TRUE(click("Games")) << labels();
  ASSERT_TRUE(wait_until([&] { return contains(gui_->err(), "discover: cards shown after "); }))
      << gui_->err();
  EXPECT_TRUE(contains(gui_->err(), "discover: 5 cards built in ")) << gui_->err();
  // The cards in the order sort(1) gives in the program's locale.
  TempDir tmp;
  RunOptions o;
  o.env = Env::inherit().set("LC_ALL", "en_US.UTF-8");
  std::string sorted = run_program({"sort", tmp.write("n", "zeta\nÄrger\nalpha\nBeta\néclair\n")}, o).out;
  std::string shown, l = labels();
  for (const char *game : {"zeta", "Ärger", "alpha", "Beta", "éclair"})
    ASSERT_TRUE(contains(l, "\tlabel\t" + std::string(game) + "\n")) << l;
  std::vector<std::pair<size_t, std::string>> at;
  for (const char *game : {"zeta", "Ärger", "alpha", "Beta", "éclair"})
    at.push_back({l.find("\tlabel\t" + std::string(game) + "\n"), game});
  std::sort(at.begin(), at.end());
  for (const auto &a : at) shown += a.second + "\n";
  EXPECT_EQ(shown, sorted);
  EXPECT_TRUE(shows("label", "Games"));
  shot("discover-group");
  activate("back");
  ASSERT_TRUE(shows("label", "Categories")) << labels();
  ASSERT_TRUE(click("Browse all")) << labels();
  size_t packages = std::count(rows.mirror.begin(), rows.mirror.end(), '\n');
  EXPECT_TRUE(shows("label", std::to_string(packages) + " packages shown")) << labels();
}

// Without an application list the update check after the first load keeps
// the refresh button insensitive when Discover asks for the focus: the
// button takes it once the check has ended.
TEST_F(ZemGui, EmptyDiscoverFocusesRefreshAfterTheFirstCheck) {
  answer("mirror", mirror_rows);
  answer("installed", installed_rows);
  answer("check", check_rows);
  start();
  ASSERT_TRUE(shows("label", "The application list is not available yet: refresh the package lists."))
      << labels() << gui_->err();
  EXPECT_TRUE(wait_until([&] { return focused() == "push button\tRefresh package lists\n"; }, 20000ms, 200ms))
      << focused() << labels();
  shot("discover-empty-focused");
}

TEST_F(ZemGui, SettingsAndABlockedPackage) {
  answer("mirror", mirror_rows);
  answer("check", "");
  write_file(fakes_.dir() + "/files---blocked.rows",
             "blocked\tfoo\t1.0\tnet\ttrue\nblocked\tbaz\t1.0\tnet\tfalse\n");
  fakes_.add("zem-mirror",
             {"main\thttp://deb.example/\nofficial\thttp://deb.example/\nofficial\thttp://other.example/\n"
              "extra\tLocal\thttp://m.example/packages/\t12\n",
              "", 0});
  fakes_.add("zem",
             {"cache_dir\t/var/cache/zem\ncache_size\t2048\nrollback\tyes\nrollback_active\tyes\n", "", 0});
  fakes_.add("zem-rm", {"", "", 1});
  for (const char *tool : {"zem-mirror", "zem", "zem-rm"}) {
    std::string target = std::string(tool) == "zem" ? "/usr/bin/zem" : std::string("/usr/sbin/") + tool;
    ns_.bind(wrappers_.write(tool, "#!/bin/sh\nexec '" + fakes_.dir() + "/" + tool + "' \"$@\"\n", 0755),
             target);
  }
  start({"foo"});
  // The details take the blocked state from the Settings page's list.
  ASSERT_TRUE(shows("push button", "Unblock upgrades")) << labels() << gui_->err();
  EXPECT_TRUE(shows("label", "Blocked"));
  shot("details-blocked");
  ASSERT_TRUE(click("Settings")) << labels();
  ASSERT_TRUE(shows("label", "http://deb.example/")) << labels();
  std::string l = labels();
  for (const char *text :
       {"1\tlabel\t12 packages\n", "1\tpush button\tUnblock\n", "1\tlabel\tnot installed\n",
        "1\tlabel\tKept at the next upgrade\n", "1\tlabel\tNot available (needs a newer zem).\n"})
    EXPECT_TRUE(contains(l, text)) << text << l;
  char *size = g_format_size(2097152);
  EXPECT_TRUE(contains(l, std::string("1\tlabel\t") + size + "\n")) << l;
  g_free(size);
  shot("settings");
  ASSERT_TRUE(click("Unblock")) << labels();
  EXPECT_TRUE(wait_until([&] { return count_calls("zem", "foo --unblock") == 1; }, 20000ms))
      << ::testing::PrintToString(calls_of("zem"));
}

TEST_F(ZemGui, QuitLetsARunningCheckWriteItsLastLine) {
  answer("mirror", mirror_rows);
  touch("doctor.hold");
  start();
  activate("doctor");
  ASSERT_TRUE(wait_until([&] { return calls_of("zem-doctor").size() == 1; })) << gui_->err();
  ASSERT_TRUE(shows("label", "System check · 1 check done")) << labels();
  activate("quit");
  ASSERT_TRUE(wait_until([&] { return find_window(x_, "Norvane Packages") == 0; }))
      << "the window goes at once";
  EXPECT_TRUE(gui_->running()) << "the process waits for the tool";
  touch("doctor.go");
  RunResult r = gui_->wait(20000ms);
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(exists("doctor.finished")) << "the tool wrote all its lines";
}

TEST_F(ZemGuiAsNobody, BrowsesOnly) {
  answer("mirror", mirror_rows);
  start();
  ASSERT_TRUE(shows("label", "Browsing only: administrator rights are needed to install or remove packages."))
      << labels() << gui_->err();
  EXPECT_TRUE(contains(labels(), "\tpush button\tRelaunch as administrator\n"));
  activate("check-updates");
  EXPECT_TRUE(shows("label", "Administrator rights are needed")) << labels();
  EXPECT_TRUE(shows("label", "Relaunch as administrator to check for updates."));

  size_t loads = calls_of("zem-ls").size();
  activate("refresh");
  EXPECT_TRUE(wait_until([&] { return calls_of("zem-ls").size() == loads + 4; })) << "a refresh only reloads";
  activate("doctor");
  EXPECT_TRUE(shows("label", "System check: 5 ok, 1 warning, 0 failures")) << labels();
  EXPECT_TRUE(calls_of("zem-up").empty()) << ::testing::PrintToString(calls_of("zem-up"));
  shot("browsing-only");
}

// Another user sees the lists without the tick column, and Space marks
// nothing: no cart bar comes up.
TEST_F(ZemGuiAsNobody, NoTickColumnNorCartBar) {
  answer("mirror", mirror_rows);
  env_.set("ZEM_GUI_DEBUG", "1");
  start();
  ASSERT_TRUE(shows("label", "Browse")) << labels();
  ASSERT_TRUE(click("Browse")) << labels();
  ASSERT_TRUE(shows("label", "3 packages shown")) << labels();
  EXPECT_TRUE(shows("table", "4 columns")) << "icon, Package, Version, Description: " << labels();
  ASSERT_TRUE(click("Installed")) << labels();
  ASSERT_TRUE(shows("label", "1 package installed")) << labels();
  EXPECT_TRUE(shows("table", "4 columns")) << labels();
  ASSERT_TRUE(click("Browse")) << labels();
  ASSERT_TRUE(shows("label", "3 packages shown")) << labels();
  ASSERT_TRUE(focus_window(x_, window_));
  xdotool(x_, {"key", "space"});
  xdotool(x_, {"type", "--delay", "20", "z"});  // baz; handled after Space
  ASSERT_TRUE(wait_until([&] { return contains(gui_->err(), "search 'z' -> 1 rows\n"); })) << gui_->err();
  std::string shown = labels();
  for (const char *line : {"1\tlabel\t1 to install\n", "1\tpush button\tApply…\n", "1\tpush button\tClear\n"})
    EXPECT_FALSE(contains(shown, line)) << line << shown;
  shot("nobody-browse");
}
