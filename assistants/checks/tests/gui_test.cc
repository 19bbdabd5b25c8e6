// jovhelper-gtk as a program over the fake back end, read and pressed through AT-SPI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atspi_client.h"
#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Three automatic and two manual tests. The tab inside m2's description must survive, and the last
// line has only three fields, so it must not become a test.
const char kTests[] =
    "a1\tauto\tGraphics\tthe screen\na2\tauto\tDisk\tthe disk\na3\tauto\tSound\tthe speakers\n"
    "m1\tmanual\tFiles\tOpen a folder\nm2\tmanual\tBrowser\tOpen a page\tand scroll\nbad\tmanual\tthree\n";

// Gives each test its own home, X display, session bus and accessibility bus, and a scene folder
// that steers the fake back end. Files such as tests.out hold its answers and can be rewritten
// while the program runs; the calls file records what the program asked for. A test writes its
// files, calls start, then works through ui().
class JovhelperGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AtspiClient::available()) GTEST_SKIP() << "no AT-SPI bindings for Python";
    // Created only after the check for the bindings, so a machine without them skips the test
    // before this bus is needed.
    a11y_ = std::make_unique<AtspiBus>(bus_);
    ASSERT_TRUE(a11y_->ready()) << a11y_->why();
    file("tests.out", kTests);
    // The third line has an unknown verdict word, which must count as a problem. The fourth names
    // a manual test and must be ignored.
    file("auto.out", "ok a1 fine\npartial a2 slow disk\nbogus a3 no sound\nok m1 x\n");
    // m1 starts with a verdict and a comment; "maybe" is no known verdict, so m2 starts untried.
    file("results.out", "test.m1=ok\ntest.m1.comment=works great\ncomment=general words\ntest.m2=maybe\n");
    file("report.out", "REPORT BODY\n");
  }
  void file(const std::string &name, const std::string &text) { scene_.write(name, text); }
  RunOptions options() const {
    RunOptions o;
    o.env = Env::inherit().merge(runtime_.home.env()).merge(x_.env()).merge(bus_.env()).merge(a11y_->env());
    // JOVHELPER is the first thing helper_program looks at, so the fake is used whatever is
    // installed.
    o.env.set("JOVHELPER", source_dir() + "/tests/fakes/jovhelper").set("JOVHELPER_FAKE", scene_.path());
    o.env.set("GTK_THEME", "Adwaita").unset("NO_AT_BRIDGE");
    // Under the leak checker: whole stacks, so that the suppression of
    // load-time allocations sees the loader's frame below GLib's.
    if (o.env.get("LSAN_OPTIONS")) o.env.set("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    return o;
  }
  std::unique_ptr<Process> start() {
    auto p = std::make_unique<Process>(std::vector<std::string>{bin_path("jovhelper-gtk")}, options());
    ui_ = std::make_unique<AtspiClient>(p->pid(), bus_.env().merge(x_.env()).merge(a11y_->env()));
    return p;
  }
  // Only lines closed by a newline are returned, so a line the fake is still writing is not
  // counted half done.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::string text = read_file(scene_.path() + "/calls").value_or("");
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(text.substr(at, nl - at));
    return lines;
  }
  // Counts recorded calls that contain part. The full bracketed form pins all arguments, while a
  // piece such as "mark", "m2" counts the calls for m2 whatever the rest.
  int count(const std::string &part) const {
    int n = 0;
    for (const std::string &c : calls()) n += contains(c, part);
    return n;
  }
  // An empty result stands for an empty picture, so callers only test the returned path.
  std::string shot(const std::string &name) {
    Image img = screenshot(x_);
    std::string path = build_dir() + "/tests/" + name;
    img.save_png(path);
    return img.empty() ? "" : path;
  }
  const AtspiClient &ui() const { return *ui_; }
  // Blocks until the program ends by itself and prints its error output if the status is not 0.
  void ended_well(Process &p) {
    RunResult r = p.wait();
    EXPECT_TRUE(r.exited(0)) << r.exit_code << " " << r.term_signal << "\n" << r.err;
  }
  // Types into the focused widget of the window.
  void type(const std::string &text) {
    unsigned long w = wait_for_window(x_, "JovHelper");
    xdotool(x_, {"windowfocus", "--sync", std::to_string(w)});
    xdotool(x_, {"type", "--delay", "20", text});
  }

  OwnRuntimeDir runtime_;
  XDisplay x_;
  SessionBus bus_;
  std::unique_ptr<AtspiBus> a11y_;
  TempDir scene_;
  std::unique_ptr<AtspiClient> ui_;
};

// An empty test list must stop the start before the window is built, so the automatic checks are
// never asked for.
TEST_F(JovhelperGtk, NoTestsShowsTheErrorAndNoWindow) {
  file("tests.out", "");
  auto p = start();
  ASSERT_TRUE(ui().label("No tests found: is JovHelper installed?"));
  EXPECT_FALSE(contains(ui().dump(), "1. Checks"));
  ASSERT_TRUE(ui().press("Close"));
  ended_well(*p);
  EXPECT_EQ(count("\"auto\""), 0);
}

TEST_F(JovhelperGtk, AbsentBackEndIsNamedInOneSentence) {
  RunOptions o = options();
  // A path that does not exist, chosen through the same variable, makes the program lookup fail
  // before any back end call.
  o.env.set("JOVHELPER", scene_.path() + "/no-jovhelper");
  auto p = std::make_unique<Process>(std::vector<std::string>{bin_path("jovhelper-gtk")}, o);
  ui_ = std::make_unique<AtspiClient>(p->pid(), bus_.env().merge(x_.env()));
  ASSERT_TRUE(ui().label("The guided-checks tool jovhelper is not installed."));
  EXPECT_FALSE(contains(ui().dump(), "No tests found"));
  ASSERT_TRUE(ui().press("Close"));
  ended_well(*p);
}

// Follows one session from the automatic results through a manual verdict, the report, a failed
// and a repeated send, to a change after sending.
TEST_F(JovhelperGtk, ChecksVerdictsReportAndSend) {
  auto p = start();
  ASSERT_TRUE(ui().label("1 passed, 1 with a warning, 1 with a problem. They will be in your report: no need to "
                         "describe them."));
  for (const char *text : {"\u2713", "!", "\u2717", "fine", "slow disk", "no sound"}) EXPECT_TRUE(ui().label(text));
  EXPECT_FALSE(shot("jovhelper-checks.png").empty());

  ASSERT_TRUE(ui().press("2. Applications"));
  ASSERT_TRUE(ui().label("Open a page\tand scroll"));
  std::string d = ui().dump();
  size_t works = d.find("toggle button|Works|");
  ASSERT_NE(works, std::string::npos) << d;
  // The slice starts at the role and label, which hold no letter c, so a "c" can only come from
  // the state flags after them.
  EXPECT_TRUE(contains(d.substr(works, d.find('\n', works) - works), "c")) << "m1 works, the auto line notwithstanding";
  EXPECT_TRUE(contains(d, "|works great|"));
  // The second "Works" button belongs to m2, whose saved word was no verdict, so it must not be
  // checked.
  size_t second = d.find("toggle button|Works|", works + 1);
  EXPECT_FALSE(contains(d.substr(second, d.find('\n', second) - second), "c"));
  EXPECT_FALSE(contains(d, "label|three|"));

  // One toggle, one mark; typing debounced into one more.
  ASSERT_TRUE(ui().press("Broken", 1));
  // m1 counts from its saved verdict and m2 from the click just made, hence 2 of 2.
  ASSERT_TRUE(ui().label("2 of 2 tried. Skip what you cannot test."));
  EXPECT_EQ(count("[\"mark\", \"m2\", \"fail\", \"\"]"), 1);
  EXPECT_EQ(count("\"mark\", \"m2\""), 1);
  // No click into the entry is needed: choosing "Broken" moves the focus there. The keys come 20
  // ms apart, well within the 600 ms wait, so the three letters end in one mark.
  type("abc");
  ASSERT_TRUE(wait_until([&] { return count("[\"mark\", \"m2\", \"fail\", \"abc\"]") == 1; }));
  EXPECT_EQ(count("\"mark\", \"m2\""), 2);
  EXPECT_FALSE(shot("jovhelper-apps.png").empty());

  // The first report answers late; the second one stays.
  file("report.delays", "2 0\n");
  file("report.out.0", "OLD REPORT\n");
  file("report.out.1", "NEW REPORT\n");
  ASSERT_TRUE(ui().press("3. Send"));
  ASSERT_TRUE(ui().shows("|general words|"));
  // The first report must be under way before the comment changes, or there would be no older
  // answer to arrive late.
  ASSERT_TRUE(wait_until([&] { return count("[\"report\"]") == 1; }));
  ASSERT_TRUE(ui().set_text(0, "general words, more"));
  ASSERT_TRUE(ui().shows("|NEW REPORT\\n|"));
  EXPECT_EQ(count("[\"comment\", \"general words, more\"]"), 1);
  // Waits until the slow first report has really ended; checking earlier would pass even if its
  // text replaced the new one.
  ASSERT_TRUE(wait_until([&] { return count("{\"done\": \"report\", \"n\": 0}") == 1; }));
  EXPECT_TRUE(ui().shows("|NEW REPORT\\n|"));
  EXPECT_FALSE(contains(ui().dump(), "OLD REPORT"));

  file("send.out", "no route\n");
  file("send.status", "1");
  ASSERT_TRUE(ui().press("Send report"));
  ASSERT_TRUE(ui().label("The report could not be sent.\\nno route\\nA network problem is worth reporting too."));
  // The trailing "s" is the sensitive flag: the button must be usable again after a failure.
  ASSERT_TRUE(ui().shows("push button|Try again||s"));
  file("send.out", "OK ABC123\nsee brodix-report inbox\n");
  file("send.status", "0");
  ASSERT_TRUE(ui().press("Try again"));
  ASSERT_TRUE(ui().label("Thank you! The Norvane team received your report.\\nReference: ABC123\\nQuestions of the "
                         "developers, if any: brodix-report inbox"));
  ASSERT_TRUE(ui().shows("push button|Sent|"));
  // "Sent" has to be shown but not pressable.
  EXPECT_FALSE(contains(ui().dump(), "push button|Sent||s"));
  EXPECT_FALSE(shot("jovhelper-send.png").empty());

  // A changed verdict makes sending possible again.
  ASSERT_TRUE(ui().press("2. Applications"));
  ASSERT_TRUE(ui().press("Works", 1));
  ASSERT_TRUE(ui().press("3. Send"));
  ASSERT_TRUE(ui().shows("push button|Send report||s"));

}

// The saved "ok" of m1 is enough for the question, without a click in this run.
TEST_F(JovhelperGtk, ClosingAsksOnlyWithAnUnsentVerdict) {
  auto p = start();
  ASSERT_TRUE(ui().label("Thanks for testing Norvane!"));
  ASSERT_TRUE(ui().press("Close"));
  ASSERT_TRUE(ui().label("Quit without sending your report?"));
  ASSERT_TRUE(ui().press("Keep testing"));
  ASSERT_TRUE(wait_until([&] { return !contains(ui().dump(), "Quit without sending"); }));
  EXPECT_TRUE(p->running());
  // A second start presents this window and reads no tests again.
  RunResult second = run_program({bin_path("jovhelper-gtk")}, options());
  EXPECT_TRUE(second.exited(0));
  EXPECT_EQ(count("[\"tests\"]"), 1);
  ASSERT_TRUE(ui().press("Close"));
  ASSERT_TRUE(ui().press("Quit"));
  ended_well(*p);
}

// Without saved answers only automatic verdicts exist, and those must not hold the window open.
TEST_F(JovhelperGtk, OnlyAutomaticChecksCloseAtOnce) {
  file("results.out", "");
  auto p = start();
  ASSERT_TRUE(ui().label("fine"));
  ASSERT_TRUE(ui().press("Close"));
  ended_well(*p);
}

TEST_F(JovhelperGtk, OpenWaitsAndCheckAgainRunsTheChecksAgain) {
  auto p = start();
  ASSERT_TRUE(ui().label("fine"));
  // The button becomes sensitive only when the first run has ended; the new answers are written
  // after that, so they can only affect the second run.
  ASSERT_TRUE(ui().shows("push button|Check again||s"));
  file("auto.out", "ok a1 fine\nok a2 quick\nok a3 loud\n");
  ASSERT_TRUE(ui().press("Check again"));
  ASSERT_TRUE(ui().label("All checks passed. Now let's try a few applications."));
  EXPECT_TRUE(ui().label("quick"));
  EXPECT_EQ(count("[\"auto\"]"), 2);
  ASSERT_TRUE(ui().press("2. Applications"));
  // Index 1 is the second "Open" button, the row of m2.
  ASSERT_TRUE(ui().press("Open", 1));
  // Empty flags before the line end mean that the button is not sensitive.
  ASSERT_TRUE(ui().shows("push button|Opening...||\n"));
  ASSERT_TRUE(wait_until([&] { return count("[\"launch\", \"m2\"]") == 1; }));
  // Three seconds later it reads "Open" again.
  EXPECT_TRUE(wait_until([&] { return !contains(ui().dump(), "Opening..."); }, 10000ms, 200ms));
  std::string d = ui().dump();
  size_t first = d.find("push button|Open||s");
  // Finding a second sensitive "Open" shows that both rows are usable again.
  EXPECT_NE(d.find("push button|Open||s", first + 1), std::string::npos) << d;
}

TEST_F(JovhelperGtk, SavingRunsSaveThenUrl) {
  file("url.out", "https://paste.example/new\n");
  auto p = start();
  ASSERT_TRUE(ui().label("fine"));
  ASSERT_TRUE(ui().press("3. Send"));
  ASSERT_TRUE(ui().shows("|REPORT BODY\\n|"));
  ASSERT_TRUE(ui().press("Save to file..."));
  ASSERT_TRUE(ui().shows("Save the report"));
  ASSERT_TRUE(ui().press("Save"));
  ASSERT_TRUE(ui().shows("label|Report saved to "));
  std::vector<std::string> c = calls();
  std::string save, file_name;
  for (const std::string &line : c)
    if (contains(line, "[\"save\", ")) save = line;
  ASSERT_FALSE(save.empty());
  // In ["save", "/home/x/r.txt"] the search finds the comma, and three characters later the path
  // begins; the next quote ends it.
  file_name = save.substr(save.find(", \"") + 3);
  file_name = file_name.substr(0, file_name.find('"'));
  // The dialog was accepted unchanged, so this checks the proposed folder and name.
  EXPECT_TRUE(contains(file_name, runtime_.home.home() + "/jovhelper-report-")) << file_name;
  EXPECT_TRUE(ui().label("Report saved to " + file_name +
                         "\\n\\nSend it later from any Norvane with: jovhelper send FILE\\nOr from any computer: "
                         "open https://paste.example/new and paste the file there."));
  size_t at_save = 0, at_url = 0;
  for (size_t i = 0; i < c.size(); i++) {
    if (contains(c[i], "[\"save\", ")) at_save = i;
    if (contains(c[i], "[\"url\"]")) at_url = i;
  }
  // Saving must come before the address is asked for.
  EXPECT_LT(at_save, at_url);
  file("save.out", "disk full\n");
  file("save.status", "1");
  ASSERT_TRUE(ui().press("Save to file..."));
  ASSERT_TRUE(ui().shows("Save the report"));
  ASSERT_TRUE(ui().press("Save"));
  // The overwrite question appears only if the proposed name already exists. The name changes with
  // the minute, so its absence is no failure.
  if (ui().shows("push button|Replace|", 2000ms)) ui().press("Replace");
  EXPECT_TRUE(ui().shows("label|Could not save the report: disk full"));
  // Saved once: closing asks nothing more.
  ASSERT_TRUE(ui().press("Close"));
  ended_well(*p);
}

}  // namespace
