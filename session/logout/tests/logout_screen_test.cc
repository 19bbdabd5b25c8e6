// ombel-logout under Xvfb and Openbox, with fakes for every command that
// could end the session or reach the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "contrast.h"
#include "files.h"
#include "harness.h"
#include "shellword.h"

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

namespace {

// Has to be the path that the privileged helper's vector names, since the fake is mounted over it
// and the expected vectors contain it.
const char *const kHelper = "/usr/libexec/ombel-ctrl-helper";
// Compared as a prefix of stderr, so the lines after it can change without touching these tests.
const char *const kUsageHead = "Usage: ombel-logout [lock|suspend|exit|reboot|halt] [--force] [--dry-run]\n";

// Each test gets its own home, fake commands and helper folder. The display and the mount
// namespace are created only by the tests that need them, and env, run and spawn adapt to
// whichever exist.
class LogoutTest : public ::testing::Test {
 protected:
  LogoutTest() {
    for (const char *name : {"openbox", "jwm", "killall", "reboot", "poweroff", "doas"}) fakes.add(name);
    // Exit status 0 from the locker means unlocked, so a run with this fake ends after one call.
    fakes.add_script("ombel-lock", "exit 0\n");
    // The fake helper's answer to can-suspend: 0 offers suspending, and the chooser test writes 1
    // to take it away.
    helper_dir.write("status", "0\n");
  }

  // The fakes come first, so they hide commands of the same name in the system folders.
  std::string path() const { return fakes.dir() + ":/usr/bin:/bin"; }

  harness::Env env() const {
    harness::Env e = harness::Env::inherit().merge(home.env());
    // Left in place, these would let the session that runs the tests decide which branch is taken,
    // or even receive the signal.
    for (const char *v : {"OMBEL_SESSION_PID", "XDG_CURRENT_DESKTOP", "_LXSESSION_PID", "DESKTOP_SESSION"})
      e.unset(v);
    e.set("PATH", path()).set("OMBEL_FAKE_HELPER_DIR", helper_dir.path()).set("GDK_BACKEND", "x11");
    if (display) e.merge(display->env());
    // Merged last so that a test's own settings win. The result is built anew on each call, so
    // with_display must come before the run that needs the display.
    return e.merge(extra);
  }

  // Every run that is not a dry run must find reboot and poweroff among the fakes.
  void guard(const Argv &args) const {
    bool dry = std::find(args.begin(), args.end(), "--dry-run") != args.end();
    if (dry) return;
    // The lookup uses the same path as the child and must end inside the fakes' folder. The
    // exception stops the test before anything is started.
    for (const char *cmd : {"reboot", "poweroff"})
      if (find_in_path(cmd, path()).rfind(fakes.dir() + "/", 0) != 0)
        throw std::runtime_error(std::string(cmd) + " would not be the fake");
  }

  // Both run and spawn build their command line here, so neither can skip the guard.
  Argv argv(const Argv &args) const {
    guard(args);
    Argv a = {harness::bin_path("ombel-logout")};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }

  // Once with_helper has been called the program runs inside the mount namespace, where the fake
  // helper is visible; otherwise it runs directly.
  harness::RunResult run(const Argv &args, harness::Env e) const {
    harness::RunOptions o;
    o.env = std::move(e);
    return ns ? ns->run(argv(args), o) : harness::run_program(argv(args), o);
  }
  harness::RunResult run(const Argv &args) const { return run(args, env()); }

  // Like run, but returns while the program is still going, so that a test can look at its window
  // and send it keys or clicks.
  std::unique_ptr<harness::Process> spawn(const Argv &args) const {
    harness::RunOptions o;
    o.env = env();
    return ns ? ns->spawn(argv(args), o) : std::make_unique<harness::Process>(argv(args), o);
  }

  void with_display() {
    harness::XDisplay::Options o;
    // Focus, and with it the Escape key, depends on a window manager being there.
    o.openbox = true;
    display = std::make_unique<harness::XDisplay>(o);
  }
  void with_helper() {
    // The bind mount exists only inside this namespace, so the machine's own helper path is left
    // alone. It needs root, which is why the tests that use it skip without it.
    ns = std::make_unique<harness::MountNamespace>();
    ns->bind(harness::source_dir() + "/tests/fakes/fake-ctrl-helper", kHelper);
  }
  // The fakes' folder and the home, for runs as nobody.
  void open_to_nobody() const {
    ASSERT_EQ(chmod(fakes.dir().c_str(), 0777), 0);
    chmod((fakes.dir() + "/.calls").c_str(), 0777);
    // 65534 is the user and group id that the tests below also pass to setpriv.
    ASSERT_EQ(chown(home.home().c_str(), 65534, 65534), 0);
  }
  // No calls file reads as an empty string, the same as a helper that was not called.
  std::string helper_calls() const { return read_file(helper_dir.path() + "/calls").value_or(""); }

  int display_width() const {
    harness::Image img = harness::screenshot(*display);
    return img.width;
  }
  // The dialog once mapped: before that it takes no focus and no keys.
  unsigned long wait_window() const {
    unsigned long w = 0;
    // The lambda looks the window up again on each try and leaves the latest id in w. The check
    // after the wait turns a timeout into 0, which callers assert on.
    harness::wait_until([&] { return harness::window_viewable(*display, w = find_dialog()); }, 15000ms);
    return harness::window_viewable(*display, w) ? w : 0;
  }
  unsigned long find_dialog() const { return harness::find_window(*display, "Norvane Logout"); }
  // The server drops the window of a dialog that ended in its own time; the
  // next dialog is only found once it did.
  void wait_dialog_gone() const {
    EXPECT_TRUE(harness::wait_until([&] { return find_dialog() == 0; })) << "the last dialog's window stays";
  }
  harness::Image shot(const std::string &name) const {
    harness::Image img = harness::screenshot(*display);
    img.save_png(harness::build_dir() + "/tests/" + name + ".png");
    return img;
  }

  // Members are destroyed in reverse order, so the namespace and the display go before the folders
  // their programs use.
  harness::TempHome home;
  harness::FakeCommands fakes;
  harness::TempDir helper_dir{"ombel-logout-helper"};
  std::unique_ptr<harness::XDisplay> display;
  std::unique_ptr<harness::MountNamespace> ns;
  harness::Env extra = harness::Env::empty();  // a test's own settings over env()'s
};

// Rows of light button faces down the column x: the top of each button.
std::vector<int> button_tops(const harness::Image &img, int x) {
  std::vector<int> tops;
  int run = 0;
  for (int y = 0; y < img.height; y++) {
    uint32_t p = img.pixel(x, y);
    // All three channels must be above 0xc0, which tells a light button face from the dark cover.
    bool light = ((p >> 16) & 0xff) > 0xc0 && ((p >> 8) & 0xff) > 0xc0 && (p & 0xff) > 0xc0;
    run = light ? run + 1 : 0;
    // Counted once, when the run reaches 30 rows: light from y = 100 gets there at y = 129, and
    // 129 - 29 gives back 100. Lower light shapes, such as a line of text, do not reach 30, and a
    // taller button is not counted twice.
    if (run == 30) tops.push_back(y - 29);
  }
  return tops;
}

}  // namespace

// No display is created here: help, usage errors and a forced dry run all end before GTK is
// needed.
TEST_F(LogoutTest, Usage) {
  harness::RunResult r = run({"-h"});
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(kUsageHead, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("  --dry-run runs the dialogs but never executes the action (tests).\n"),
            std::string::npos);
  for (const char *bad : {"foo", "--bogus"}) {
    r = run({bad});
    EXPECT_TRUE(r.exited(1)) << bad;
    EXPECT_EQ(r.err.rfind(kUsageHead, 0), 0u) << bad;
  }
  // The short -f and the digit are used on purpose together: the line must print "halt", the word
  // of the action, and not what was typed.
  r = run({"2", "-f", "--dry-run"});
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.err, "ombel-logout: DRY-RUN halt (not executed)\n");
  EXPECT_TRUE(fakes.all_calls().empty());
}

// The first half lets the countdown run out, the second cancels with Escape. Only the first may
// print the DRY-RUN line.
TEST_F(LogoutTest, ConfirmationCountsDownThenDryRun) {
  with_display();
  auto start = std::chrono::steady_clock::now();
  auto p = spawn({"exit", "--dry-run"});
  ASSERT_NE(wait_window(), 0u) << p->err();
  // Drawn once the OK button shows.
  EXPECT_TRUE(harness::wait_until(
      [&] { return button_tops(harness::screenshot(*display), display_width() / 2 + 130).size() == 1; }));
  shot("logout-confirm");
  // Nothing may be printed while the question is still open.
  EXPECT_EQ(p->err(), "");
  harness::RunResult r = p->wait(20000ms);
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.err, "ombel-logout: DRY-RUN exit (not executed)\n");
  // The count takes about 5 s; the limit of 4 s leaves room for timer inaccuracy but still fails
  // if the dialog answers at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(fakes.all_calls().empty());
  // Both dialogs have the same title, so without this wait the next lookup could find the old
  // window.
  wait_dialog_gone();

  auto cancelled = spawn({"reboot", "--dry-run"});
  unsigned long win = wait_window();
  ASSERT_NE(win, 0u);
  // Key events go to the focused window, so the focus has to be there before Escape is sent.
  ASSERT_TRUE(harness::focus_window(*display, win));
  harness::xdotool(*display, {"key", "Escape"});
  r = cancelled->wait(20000ms);
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.err, "");
}

// The chooser's and the confirmation's texts read at 4.5:1 or more on the
// dark cover, in the light and the dark theme.
TEST_F(LogoutTest, TextsAreReadableInBothThemes) {
  with_display();
  std::string file = home.home() + "/texts";
  for (const char *theme : {"Adwaita", "Adwaita:dark"}) {
    for (const Argv &args : {Argv{"--dry-run"}, Argv{"halt", "--dry-run"}}) {
      // Picked up by env() when spawn is called, so it has to be set before that.
      extra = harness::texts_module_env(file).set("GTK_THEME", theme);
      // Texts left from the previous dialog would otherwise satisfy the wait below at once.
      unlink(file.c_str());
      auto p = spawn(args);
      unsigned long win = wait_window();
      ASSERT_NE(win, 0u) << p->err();
      std::vector<harness::ShownText> texts;
      ASSERT_TRUE(harness::wait_until([&] {
        texts = harness::shown_texts(file);
        // With one argument it is the chooser: its title and at least five buttons. The
        // confirmation has three texts: the message, Cancel and OK.
        return texts.size() >= (args.size() == 1 ? 6u : 3u);
      })) << harness::file_text(file);
      harness::Image img;
      for (const std::string &line : harness::low_contrast_texts_settled(*display, file, 4.5, &img))
        ADD_FAILURE() << theme << " " << args[0] << ": " << line;
      // "Adwaita" has seven letters, so theme[7] is the terminating zero for the light theme and
      // the colon for "Adwaita:dark".
      img.save_png(harness::build_dir() + "/tests/logout-contrast-" + (theme[7] ? "dark-" : "light-") +
                   (args.size() == 1 ? "chooser" : "confirm") + ".png");
      ASSERT_TRUE(harness::focus_window(*display, win));
      harness::xdotool(*display, {"key", "Escape"});
      EXPECT_TRUE(p->wait(20000ms).exited(0));
      wait_dialog_gone();
    }
  }
}

// Uses a real ombel-session. Its autostart entry writes the OMBEL_SESSION_PID it was given to a
// file, and the test hands that pid to the log-out program.
TEST_F(LogoutTest, EndsTheRunningSession) {
  with_display();
  harness::TempDir marks;
  home.write(".config/ombel/session.conf", "wm=openbox\n");
  home.write(
      ".config/autostart/mark.desktop",
      "[Desktop Entry]\nType=Application\nExec=sh -c 'echo $OMBEL_SESSION_PID > " + marks.path() + "/pid'\n");
  harness::RunOptions o;
  o.env = harness::Env::inherit().merge(home.env()).merge(display->env());
  // The bus address leads nowhere, so the session cannot reach the bus of the user running the
  // tests. An inherited session pid is removed so that the file can only show the new one.
  o.env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus").unset("OMBEL_SESSION_PID");
  harness::Process session({harness::bin_path("ombel-session")}, o);
  std::string pid;
  ASSERT_TRUE(harness::wait_until(
      [&] {
        pid = read_file(marks.path() + "/pid").value_or("");
        // The shell creates the file before echo fills it, so an empty or partial read is
        // possible; the closing newline shows that the pid is complete.
        return pid.size() > 1 && pid.back() == '\n';
      },
      20000ms))
      << session.err();
  // The newline has to go: logout_pid_value refuses a number with anything after it.
  pid.pop_back();
  harness::RunResult r =
      run({"exit", "--force"}, env().set("OMBEL_SESSION_PID", pid).set("XDG_CURRENT_DESKTOP", "openbox"));
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_TRUE(session.wait(15000ms).exited(0));
  // The desktop was set to openbox, so a failed signal would have led to "openbox --exit". No such
  // call means that the session pid was used.
  EXPECT_TRUE(fakes.calls("openbox").empty());
}

TEST_F(LogoutTest, EndsTheWindowManagerWithoutASession) {
  // A pid that is not ombel-session's: the window manager rules apply.
  harness::Process other({"sleep", "60"});
  harness::RunResult r =
      run({"exit", "-f"},
          env().set("OMBEL_SESSION_PID", std::to_string(other.pid())).set("XDG_CURRENT_DESKTOP", "openbox"));
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_EQ(fakes.calls("openbox").size(), 1u);
  EXPECT_EQ(fakes.calls("openbox")[0].argv, (Argv{"openbox", "--exit"}));
  // The process named in the variable is "sleep", so its name does not match and it must survive.
  EXPECT_TRUE(other.running());

  harness::Process lxsession({"sleep", "60"});
  r = run({"exit", "-f"},
          env().set("XDG_CURRENT_DESKTOP", "LXDE").set("_LXSESSION_PID", std::to_string(lxsession.pid())));
  EXPECT_TRUE(r.exited(0)) << r.err;
  // In the LXDE branch the pid is signalled without a look at its name, so a plain sleep can play
  // the part.
  EXPECT_TRUE(lxsession.wait(5000ms).term_signal == SIGTERM);
  EXPECT_EQ(fakes.calls("openbox").size(), 2u);

  // With no desktop set, jwm is tried first. Its fake succeeds, so the openbox count stays at 2.
  r = run({"exit", "-f"}, env());
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_EQ(fakes.calls("jwm").size(), 1u);
  EXPECT_EQ(fakes.calls("jwm")[0].argv, (Argv{"jwm", "-exit"}));
  EXPECT_EQ(fakes.calls("openbox").size(), 2u);
}

// -1 would reach every process of the user: as nobody, a canary of nobody's
// stays alive.
TEST_F(LogoutTest, MinusOneSignalsNothing) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root to run as nobody";
  open_to_nobody();
  harness::RunOptions o;
  o.env = env();
  // Runs under the same user as the program under test, so a kill(-1) from there would reach it.
  harness::Process canary(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "sleep", "60"});
  // LXDE is chosen because that branch hands _LXSESSION_PID to the signalling code.
  o.env.set("XDG_CURRENT_DESKTOP", "LXDE").set("_LXSESSION_PID", "-1");
  harness::RunResult r = harness::run_as_nobody(argv({"exit", "-f"}), o);
  EXPECT_TRUE(r.exited(0)) << r.err;
  // openbox is asked after the signalling step, so this call proves that the run got past it and
  // did not end early.
  EXPECT_EQ(fakes.calls("openbox").size(), 1u);
  EXPECT_TRUE(canary.running());
}

// A locker ended by a signal, or failing, is started again (without the
// suspend command) until it ends with an unlock.
TEST_F(LogoutTest, LockerEndedBySignalIsStartedAgain) {
  std::string count = helper_dir.path() + "/locks";
  // The script counts its own starts in a file: the first kills itself, the second exits 1 and the
  // third exits 0. That makes three calls in all, each with the bare locker name.
  fakes.add_script("ombel-lock", "echo x >> '" + count +
                                     "'\nn=$(wc -l < '" + count + "')\n"
                                     "[ \"$n\" -eq 1 ] && kill -KILL $$\n[ \"$n\" -eq 2 ] && exit 1\nexit 0\n");
  harness::RunResult r = run({"lock"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_EQ(fakes.calls("ombel-lock").size(), 3u);
  for (const harness::FakeCall &c : fakes.calls("ombel-lock")) EXPECT_EQ(c.argv, Argv{"ombel-lock"});
}

TEST_F(LogoutTest, SuspendThroughTheHelper) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
  // Has to come before the runs: logout_suspend_argv names the helper by its full path, which PATH
  // cannot redirect.
  with_helper();
  home.write(".config/ombel/lock.conf", "[lock]\nsuspend=false\n");
  harness::RunResult r = run({"suspend"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  // Running as root, the helper is called directly, without doas.
  EXPECT_EQ(helper_calls(), "suspend\n");
  EXPECT_TRUE(fakes.calls("ombel-lock").empty());

  // With the key missing the locker runs the suspend once the screen is locked.
  home.write(".config/ombel/lock.conf", "[lock]\nidle=5\n");
  r = run({"suspend"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_EQ(fakes.calls("ombel-lock").size(), 1u);
  // The fake locker only records its arguments and exits, so the helper is not called a second
  // time here.
  EXPECT_EQ(fakes.calls("ombel-lock")[0].argv, (Argv{"ombel-lock", kHelper, "suspend"}));

  // A user goes through doas -n.
  home.write(".config/ombel/lock.conf", "[lock]\nsuspend=false\n");
  open_to_nobody();
  // setpriv has to stand in front of the program, so the command is put together here and passed
  // to the namespace directly. argv() still applies its guard.
  Argv full = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  Argv logout = argv({"suspend"});
  full.insert(full.end(), logout.begin(), logout.end());
  harness::RunOptions o;
  o.env = env();
  r = ns->run(full, o);
  EXPECT_TRUE(r.exited(0)) << r.err;
  ASSERT_EQ(fakes.calls("doas").size(), 1u);
  EXPECT_EQ(fakes.calls("doas")[0].argv, (Argv{"doas", "-n", kHelper, "suspend"}));
  EXPECT_EQ(helper_calls(), "suspend\n");  // doas is a fake: the helper is not reached
}

TEST_F(LogoutTest, RebootRetriedWithForceThenReported) {
  // This fake now exits with 1, so the plain call and the retry both fail.
  fakes.add("reboot", {"", "", 1});
  harness::RunResult r = run({"reboot", "-f"});
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "ombel-logout: reboot failed\n");
  std::vector<harness::FakeCall> calls = fakes.calls("reboot");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (Argv{"reboot"}));
  // This -f is the one power adds for its retry; the one on the command line above only skips the
  // confirmation.
  EXPECT_EQ(calls[1].argv, (Argv{"reboot", "-f"}));
  fakes.add("poweroff", {"", "", 0});
  r = run({"halt", "-f"});
  EXPECT_TRUE(r.exited(0));
  // The first call succeeds, so there is no retry.
  EXPECT_EQ(fakes.calls("poweroff").size(), 1u);
}

// The chooser's buttons follow what the machine offers; the first one runs.
TEST_F(LogoutTest, ChooserOffersWhatWorks) {
  if (!harness::is_root()) GTEST_SKIP() << "needs root for the mount namespace";
  with_display();
  with_helper();
  home.write(".config/ombel/lock.conf", "[lock]\nsuspend=false\n");
  struct Case {
    const char *name;
    int can_suspend;
    bool lock_on_path;
    size_t buttons;
  };
  // Six buttons are the five actions and Cancel; losing either suspend or lock leaves five. The
  // row without the locker must stay last, because the fake is deleted and not put back.
  const Case cases[] = {
      {"logout-chooser", 0, true, 6},
      {"logout-chooser-no-suspend", 1, true, 5},
      {"logout-chooser-no-lock", 0, false, 5},
  };
  for (const Case &c : cases) {
    helper_dir.write("status", std::to_string(c.can_suspend) + "\n");
    // Starts each row with an empty record, so the comparison below sees only this row's helper
    // calls.
    unlink((helper_dir.path() + "/calls").c_str());
    if (!c.lock_on_path) unlink((fakes.dir() + "/ombel-lock").c_str());
    // The locker's calls add up over the rows, so the check compares with the count from before
    // the click.
    size_t lock_calls = fakes.calls("ombel-lock").size();
    auto p = spawn({});
    ASSERT_NE(wait_window(), 0u) << p->err();
    std::vector<int> tops;
    EXPECT_TRUE(harness::wait_until([&] {
      // The column 130 pixels right of the centre lies inside the 300 pixel wide buttons, which
      // reach 150 to each side, but near their edge and away from the text.
      tops = button_tops(harness::screenshot(*display), display_width() / 2 + 130);
      return tops.size() == c.buttons;
    })) << c.name
        << ": " << tops.size() << " buttons";
    shot(c.name);
    ASSERT_FALSE(tops.empty());
    // Buttons are at least 52 pixels high, so 26 below the top is about the middle of the first
    // one.
    harness::xdotool(*display, {"mousemove", std::to_string(display_width() / 2),
                                std::to_string(tops[0] + 26), "click", "1"});
    harness::RunResult r = p->wait(20000ms);
    EXPECT_TRUE(r.exited(0)) << c.name << r.err;
    wait_dialog_gone();
    if (c.lock_on_path) {
      EXPECT_EQ(fakes.calls("ombel-lock").size(), lock_calls + 1) << c.name;  // "Lock screen"
    } else {
      // The chooser asks can-suspend before it opens and the click adds suspend. With no locker on
      // the path, Suspend has moved up to be the first button.
      EXPECT_EQ(helper_calls(), "can-suspend\nsuspend\n") << c.name;  // "Suspend"
    }
  }
}
