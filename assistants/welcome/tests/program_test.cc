// ombel-welcome as a program: options, the debug lines of what it offers,
// clicks through the "at" lines, and the startup marker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "harness.h"

using namespace harness;

namespace {

// Compared with the whole of stderr, so any change to the program's usage text has to be made here
// too.
const char usage[] = "Usage: ombel-welcome [--autostart]\n  --autostart shows nothing if \"Show at startup\" was unticked.\n";

// Gives each test its own home, display, session bus and fake commands, so that clicks in the real
// window end in recorded calls instead of started programs. A test takes options(), changes them
// if needed, starts the program, then clicks by tile name and waits for the fake's call to appear.
class Welcome : public ::testing::Test {
 protected:
  Welcome() : x_(XDisplay::Options{1024, 768, 24, true, 1}) {
    for (const char *p : {"zem-gui", "dorsa-gui", "jovinst-gtk", "terminal", "brodix-report-gtk", "ombel-files",
                          "ombel-su", "jovbox", "fake-browser"})
      fakes_.add(p);
    // An https handler of the test's own.
    home_.write(".local/share/applications/fake-browser.desktop",
                "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=fake-browser %u\n"
                "MimeType=x-scheme-handler/https;\n");
    // Makes the fake the default for https. The desktop file and this line are both removed by the
    // test that wants no browser.
    home_.write(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
  }
  // Returns a fresh copy on each call, so a test can override single variables afterwards without
  // affecting later runs. The debug variable matters to the tests: they read the tile positions
  // and decisions from stderr.
  RunOptions options() const {
    RunOptions o;
    o.env = with_desktop_icons(home_, fakes_.env(Env::inherit().merge(home_.env()).merge(x_.env()).merge(bus_.env())));
    o.env.set("GTK_THEME", "Adwaita").set("OMBEL_WELCOME_DEBUG", "1");
    return o;
  }
  // Returns once the window exists and the line for Close is out, because click() takes its
  // coordinates from those lines. The checks do not abort, so the process is handed back even when
  // one fails.
  std::unique_ptr<Process> start(RunOptions o) {
    auto p = std::make_unique<Process>(std::vector<std::string>{bin_path("ombel-welcome")}, o);
    window_ = wait_for_window(x_, "Welcome to Norvane");
    EXPECT_NE(window_, 0u) << p->err();
    EXPECT_TRUE(wait_until([&] { return p->err().find("at 'Close'") != std::string::npos; })) << p->err();
    return p;
  }
  // Clicks the tile or button whose "at" line names it.
  void click(Process &p, const std::string &name) {
    std::smatch m;
    // A named copy is needed: the match results point into this string and are read after the
    // search.
    std::string err = p.err();
    // The name goes into the pattern unescaped, so it must hold no regex characters. A failed
    // assertion leaves only click(), not the calling test. A tile logged as 20,300 200x60 is
    // clicked at 120,312: half the width, but at most 12 pixels down.
    ASSERT_TRUE(std::regex_search(err, m, std::regex("at '" + name + "' (-?\\d+),(-?\\d+) (\\d+)x(\\d+)"))) << err;
    // Near the top: a tile may stand partly below the scrolled part.
    int x = std::stoi(m[1]) + std::stoi(m[3]) / 2, y = std::stoi(m[2]) + std::min(std::stoi(m[4]) / 2, 12);
    ASSERT_TRUE(focus_window(x_, window_));
    // The logged positions are used relative to the window, so the pointer is moved relative to it
    // as well.
    xdotool(x_, {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click", "1"});
  }
  TempHome home_;
  XDisplay x_;
  SessionBus bus_;
  FakeCommands fakes_;
  // Has to be set before click(); start() does it, while tests that spawn in a mount namespace set
  // it themselves.
  unsigned long window_ = 0;
};

TEST(WelcomeOptions, UsageAndMarker) {
  TempHome home;
  RunOptions o;
  // Without a display all three runs must still end as expected, which shows that the options and
  // the marker are dealt with before a window is needed.
  o.env = Env::inherit().merge(home.env()).unset("DISPLAY");
  RunResult bogus = run_program({bin_path("ombel-welcome"), "--bogus"}, o);
  EXPECT_TRUE(bogus.exited(1));
  EXPECT_EQ(bogus.err, usage);
  RunResult help = run_program({bin_path("ombel-welcome"), "-h"}, o);
  EXPECT_TRUE(help.exited(0));
  EXPECT_EQ(help.err, usage);
  // An empty file is enough: its presence counts, not its content.
  home.write(".config/ombel/welcome-hide", "");
  EXPECT_TRUE(run_program({bin_path("ombel-welcome"), "--autostart"}, o).exited(0));
}

TEST(WelcomeEntry, AutostartEntryValid) {
  auto problems = desktop_entry_problems(share_path("autostart/ombel-welcome.desktop"));
  // No result at all means the validator is missing; an empty list means the entry is valid. The
  // first problem is only read when the check fails, so an empty list is not indexed.
  if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_TRUE(problems->empty()) << (*problems)[0];
}

TEST_F(Welcome, InstalledRootOffersAndStarts) {
  struct stat st;
  // The test expects the fallback name dravel, which a real release file would replace.
  if (stat("/etc/norvane-release", &st) == 0) GTEST_SKIP() << "this machine has a release file";
  auto p = start(options());
  screenshot(x_).save_png(build_dir() + "/tests/welcome-window.png");
  std::string err = p->err();
  // The machine running the test may itself be a live system, so the flag is read from the output
  // and the expected line is built around it.
  bool live = err.find("live=1") != std::string::npos;
  EXPECT_NE(err.find("ombel-welcome: release=dravel live=" + std::string(live ? "1" : "0") + " browser=1\n"),
            std::string::npos) << err;
  if (!live) {
    EXPECT_NE(err.find("ombel-welcome: skip 'Install Norvane'\n"), std::string::npos) << err;
  }
  // The name dravel does not begin with a digit, so there is no release-notes address and no tile
  // for it.
  EXPECT_EQ(err.find("at 'Release notes'"), std::string::npos);

  click(*p, "Settings");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("ombel-su").empty(); })) << p->err();
  // The table says "jovbox su dorsa-gui"; with ombel-su available, the prompt is run with the
  // program name instead.
  EXPECT_EQ(fakes_.calls("ombel-su")[0].argv, (std::vector<std::string>{"ombel-su", "dorsa-gui"}));
  click(*p, "Forum");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("fake-browser").empty(); })) << p->err();
  EXPECT_EQ(fakes_.calls("fake-browser")[0].argv.back(), "https://forum.norvane.example/");

  std::string marker = home_.config() + "/ombel/welcome-hide";
  click(*p, "Show at startup");
  // The marker is written at the click, while the window is still open, so the second start below
  // can already see it.
  ASSERT_TRUE(wait_until([&] { return stat(marker.c_str(), &st) == 0; }));
  // Unticked: a start from the session's autostart shows nothing.
  RunResult quiet = run_program({bin_path("ombel-welcome"), "--autostart"}, options());
  EXPECT_TRUE(quiet.exited(0)) << quiet.err;
  EXPECT_EQ(quiet.err.find("window"), std::string::npos) << quiet.err;
  click(*p, "Show at startup");
  // Ticking the box again removes the file.
  ASSERT_TRUE(wait_until([&] { return stat(marker.c_str(), &st) != 0; }));
  click(*p, "Close");
  EXPECT_TRUE(p->wait().exited(0));
}

TEST_F(Welcome, WithoutPromptOrProgramOrBrowser) {
  // All removals come before the start, as the skip and browser lines are checked as soon as the
  // window is up. Without ombel-su the table's jovbox command is used, without zem-gui its tile is
  // skipped, and the last two files were the https handler.
  unlink((fakes_.dir() + "/ombel-su").c_str());
  unlink((fakes_.dir() + "/zem-gui").c_str());
  unlink((home_.config() + "/mimeapps.list").c_str());
  unlink((home_.data() + "/applications/fake-browser.desktop").c_str());
  // The system's data without its applications: no https handler there either.
  TempDir no_apps;
  // Linked one by one so that the applications folder stays out of the data directory.
  for (const char *sub : {"mime", "icons", "glib-2.0", "themes", "fonts"})
    symlink(("/usr/share/" + std::string(sub)).c_str(), (no_apps.path() + "/" + sub).c_str());
  RunOptions o = options();
  // Set after options() so that it replaces the value gathered there.
  o.env.set("XDG_DATA_DIRS", no_apps.path());
  auto p = start(o);
  EXPECT_NE(p->err().find("browser=0"), std::string::npos) << p->err();
  EXPECT_NE(p->err().find("skip 'Install software'"), std::string::npos) << p->err();
  screenshot(x_).save_png(build_dir() + "/tests/welcome-no-browser.png");
  // The link tiles are insensitive: the click on Forum, handled before the
  // one on Settings, opens nothing.
  click(*p, "Forum");
  click(*p, "Settings");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("jovbox").empty(); })) << p->err();
  EXPECT_EQ(fakes_.calls("jovbox")[0].argv, (std::vector<std::string>{"jovbox", "su", "dorsa-gui"}));
  // Checked only after the later Settings click has taken effect; before that, a missing line
  // would prove nothing.
  EXPECT_EQ(p->err().find("open '"), std::string::npos) << p->err();
}

// A live system: the root is a tmpfs, with the system folders bound in.
TEST_F(Welcome, LiveRootOffersTheInstallerAndNotes) {
  if (!is_root()) GTEST_SKIP() << "a mount namespace needs root";
  TempDir fixture;
  std::string release = fixture.write("norvane-release", "5.0\n");
  MountNamespace ns;
  // The fakes link to their one script in the source tree.
  ns.bind(release, "/etc/norvane-release").tmpfs_root({build_dir(), source_dir() + "/tests/fakes"});
  // The namespace starts the process, so start() cannot be used and its two waits are repeated
  // here, including the setting of window_.
  auto p = ns.spawn({bin_path("ombel-welcome")}, options());
  window_ = wait_for_window(x_, "Welcome to Norvane");
  ASSERT_NE(window_, 0u) << p->err();
  ASSERT_TRUE(wait_until([&] { return p->err().find("at 'Close'") != std::string::npos; })) << p->err();
  std::string err = p->err();
  EXPECT_NE(err.find("ombel-welcome: release=5.0 live=1 browser=1\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("skip 'Install Norvane'"), std::string::npos) << err;
  EXPECT_NE(err.find("at 'Install Norvane'"), std::string::npos) << err;
  EXPECT_NE(err.find("at 'Release notes'"), std::string::npos) << err;
  screenshot(x_).save_png(build_dir() + "/tests/welcome-live.png");
  click(*p, "Install Norvane");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("ombel-su").empty(); })) << p->err();
  // The installer goes through the same prompt as Settings.
  EXPECT_EQ(fakes_.calls("ombel-su")[0].argv, (std::vector<std::string>{"ombel-su", "jovinst-gtk"}));
  click(*p, "Release notes");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("fake-browser").empty(); })) << p->err();
  EXPECT_EQ(fakes_.calls("fake-browser")[0].argv.back(),
            "https://www.norvane.example/en/doc/releases/5.0/relnotes.en.html");
}

// A release file and a German handbook bound over the system paths.
TEST_F(Welcome, ReleaseNotesAndLocalHandbook) {
  if (!is_root()) GTEST_SKIP() << "a mount namespace needs root";
  TempDir fixture;
  std::string release = fixture.write("norvane-release", "5.0\n");
  fixture.write("handbook/de/index.html", "<p>Hallo</p>");
  MountNamespace ns;
  // The root is left alone here, so live may be 0 or 1; the check of the debug line below
  // therefore ends after the release name.
  ns.bind(release, "/etc/norvane-release").bind(fixture.path() + "/handbook", "/usr/share/doc/norvane-handbook/handbook");
  RunOptions o = options();
  // The fixture has only the German page and none at the top, so the lookup finds a local handbook
  // only if de is among the languages.
  o.env.set("LANGUAGE", "de");
  auto p = ns.spawn({bin_path("ombel-welcome")}, o);
  window_ = wait_for_window(x_, "Welcome to Norvane");
  ASSERT_NE(window_, 0u) << p->err();
  ASSERT_TRUE(wait_until([&] { return p->err().find("at 'Close'") != std::string::npos; })) << p->err();
  std::string err = p->err();
  EXPECT_NE(err.find("release=5.0 "), std::string::npos) << err;
  EXPECT_NE(err.find("ombel-welcome: /usr/share/doc/norvane-handbook/handbook "
                     "local=/usr/share/doc/norvane-handbook/handbook/de/index.html\n"),
            std::string::npos)
      << err;
  screenshot(x_).save_png(build_dir() + "/tests/welcome-notes.png");
  click(*p, "Release notes");
  ASSERT_TRUE(wait_until([&] { return !fakes_.calls("fake-browser").empty(); })) << p->err();
  EXPECT_EQ(fakes_.calls("fake-browser")[0].argv.back(),
            "https://www.norvane.example/en/doc/releases/5.0/relnotes.en.html");
  click(*p, "Documentation");
  // The release notes were the first call, so the handbook is the second, at index 1.
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("fake-browser").size() == 2; })) << p->err();
  EXPECT_NE(p->err().find("open 'file:///usr/share/doc/norvane-handbook/handbook/de/index.html'"), std::string::npos)
      << p->err();
  // GIO hands a local file URI to the handler's %u as the path.
  EXPECT_EQ(fakes_.calls("fake-browser")[1].argv.back(), "/usr/share/doc/norvane-handbook/handbook/de/index.html");
}

// What the window relies on in the privilege prompt, run as root: it
// replaces itself with the command.
TEST(WelcomeSuContract, RootRunsTheCommand) {
  if (!is_root()) GTEST_SKIP() << "ombel-su runs the command itself only as root";
  std::string su = bin_path("ombel-su");
  RunResult none = run_program({su});
  EXPECT_TRUE(none.exited(1));
  EXPECT_NE(none.err.find("Usage: ombel-su COMMAND [ARGS...]"), std::string::npos) << none.err;
  EXPECT_TRUE(run_program({su, "-h"}).exited(0));
  // The command's own exit status comes back unchanged.
  EXPECT_TRUE(run_program({su, "sh", "-c", "exit 7"}).exited(7));
  RunResult missing = run_program({su, "no-such-program-here"});
  // 127 is the status shells use for a command that was not found.
  EXPECT_TRUE(missing.exited(127));
  EXPECT_EQ(missing.err.rfind("ombel-su: no-such-program-here: ", 0), 0u) << missing.err;
}

}  // namespace
