// jovinst-gtk as a program over the fake back end, read and pressed through AT-SPI.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atspi_client.h"
#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

// Builds an eight-field row like the one in the rules test, but with value, title, help and
// warning open to the caller.
std::string row(const std::string &key, const std::string &kind, const std::string &value, const std::string &title,
                const std::string &shown = "1", const std::string &help = "", const std::string &warning = "") {
  return key + "\t" + kind + "\tx\t" + shown + "\t" + value + "\t" + title + "\t" + help + "\t" + warning + "\n";
}

// The describe rows of the usual run: mode, disk, ten name fields with a
// hidden one among them, then the hidden root.
std::string usual_describe(const std::string &mode = "install") {
  std::string text = row("mode", "choice", mode, "Install mode") + row("disk", "choice", "", "Target disk");
  // The titles belong to f1 to f10 in order. Tests look for these texts on screen, while the back
  // end's calls carry the keys.
  const char *titles[] = {"Hostname", "User login", "Password", "Full name", "Root password",
                          "Domain",   "Language",   "Keyboard", "Ninth",     "Tenth"};
  for (int i = 0; i < 10; i++) {
    std::string key = "f" + std::to_string(i + 1);
    // f3 and f5 are the passwords, matching the titles at indexes 2 and 4. Only f1 has a help
    // text.
    text += row(key, i == 2 || i == 4 ? "password" : "text", "", titles[i], "1", i == 0 ? "The machine's name" : "");
    if (i == 3) text += row("hidden", "text", "", "Hidden", "0");
  }
  return text + row("root_uuid", "text", "/dev/vdb1", "Root", "0");
}

// The first "format" row names the same partition as the root_uuid row of usual_describe, so it
// becomes the root line; the second only feeds the "home" line. There is no "bootloader" row,
// which brings up the warning.
const char kPlan[] =
    "mode\tinstall\nerase\t/dev/vdb\nformat\t/dev/vdb1\text4\tnew\nformat\t/dev/vdb2\txfs\nhome\t/dev/vdb2\n"
    "hostname\tbox\nuser\tann\n";

// The fake back end's scenario folder and a PATH that finds it as "jovinst".
class Scene {
 public:
  Scene() {
    bin_.write(".keep", "");
    // The link gives the fake the name the program looks for, in a folder that can be put first on
    // PATH.
    symlink((source_dir() + "/tests/fakes/jovinst").c_str(), (bin_.path() + "/jovinst").c_str());
    // These files are the default scenario; a test replaces the ones it cares about.
    file("describe", usual_describe());
    file("options.mode", "install\tInstall (erase the disk)\nwritefs\tSave the live system\n");
    file("options.disk", "/dev/vdb\tVirtio disk 20 GB\n/dev/vdc\tUSB key 4 GB\n");
    file("plan", kPlan);
    file("execute", "exit 0\n");
  }
  // Also called while the wizard is open, to change what a later back-end call will do.
  void file(const std::string &name, const std::string &text) { dir_.write(name, text); }
  const std::string &dir() const { return dir_.path(); }
  const std::string &bin() const { return bin_.path(); }
  // The logged calls, one JSON line each.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    // A log that does not exist yet reads as empty, meaning no calls. The loop takes only text
    // closed by a newline, so a line still being written is left out.
    std::string text = read_file(dir_.path() + "/calls").value_or("");
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(text.substr(at, nl - at));
    return lines;
  }
  // Matches the raw JSON text, so the argument must include the quotes and spacing of the log, as
  // in "\"f9\"".
  bool called(const std::string &argv_part) const {
    for (const std::string &c : calls())
      if (contains(c, argv_part)) return true;
    return false;
  }

 private:
  TempDir dir_, bin_;
};

class Wizard {
 public:
  Wizard(const XDisplay &x, const SessionBus &bus, const Scene &scene, const FakeCommands &fakes,
         std::vector<std::string> args = {}, Env extra = Env::empty())
      : x_(x) {
    // A script that only leaves a marker file. It is bound over /usr/sbin/reboot in the wizard's
    // mount namespace, so a call by absolute path is detected and does not restart the machine.
    reboot_ = dir_.write("reboot", "#!/bin/sh\necho real > " + dir_.path() + "/real-reboot\n", 0755);
    RunOptions o;
    o.env = fakes.env().merge(x.env()).merge(bus.env());
    // The scene's folder comes first, so its jovinst is found before any installed one.
    o.env.set("PATH", scene.bin() + ":" + *o.env.get("PATH"));
    // JOVINST is removed so that a value from the tester's own environment cannot choose another
    // back end.
    o.env.set("JOVINST_FAKE", scene.dir()).set("GTK_THEME", "Adwaita").unset("JOVINST").unset("NO_AT_BRIDGE");
    // Merged last so that a test can put JOVINST back with a value of its own.
    o.env.merge(extra);
    std::vector<std::string> argv = {bin_path("jovinst-gtk")};
    argv.insert(argv.end(), args.begin(), args.end());
    proc_ = MountNamespace().bind(reboot_, "/usr/sbin/reboot").spawn(argv, o);
    ui_ = std::make_unique<AtspiClient>(proc_->pid(), bus.env().merge(x.env()));
  }
  Process &proc() { return *proc_; }
  // True once the bound script has run, that is, when reboot was called by its full path.
  bool real_reboot_reached() const { return access((dir_.path() + "/real-reboot").c_str(), F_OK) == 0; }

  const AtspiClient &ui() const { return *ui_; }
  std::string dump() const { return ui_->dump(); }
  ::testing::AssertionResult shows(const std::string &text, Millis limit = 15000ms) const {
    return ui_->shows(text, limit);
  }
  ::testing::AssertionResult label(const std::string &text) const { return ui_->label(text); }
  bool press(const std::string &name) const { return ui_->press(name); }
  bool set_text(int index, const std::string &text) const { return ui_->set_text(index, text); }
  bool select(const std::string &text) const { return ui_->select(text); }
  // Next on the current page once its title shows.
  bool next_from(const std::string &title) { return label(title) && press("Next"); }
  // Returns an empty string when the screenshot is empty, which the tests treat as a failure.
  std::string shot(const std::string &name) {
    unsigned long w = wait_for_window(x_, "Norvane Installer");
    Image img = screenshot(x_, w);
    std::string path = build_dir() + "/tests/" + name;
    img.save_png(path);
    return img.empty() ? "" : path;
  }

 private:
  const XDisplay &x_;
  // Members are destroyed in reverse order: the client goes first, then the process, and the
  // folder holding the reboot script last.
  TempDir dir_;
  std::string reboot_;
  std::unique_ptr<Process> proc_;
  std::unique_ptr<AtspiClient> ui_;
};

class JovinstGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without root or the
    // bindings reports a skip and not a failure.
    if (!is_root()) GTEST_SKIP() << "the installer runs as root";
    if (!AtspiClient::available()) GTEST_SKIP() << "no AT-SPI bindings for Python";
    // This reboot is the one expected to be called; its calls are counted in the success test.
    fakes_.add("reboot");
  }
  // Walks mode and disk with their first rows to the group page.
  void to_group(Wizard &w) {
    // A failed ASSERT in a helper returns from the helper alone, and the calling test carries on.
    ASSERT_TRUE(w.next_from("Install mode"));
    // Waits for the disk row as well as the title, so Next is not pressed before there is
    // something to choose.
    ASSERT_TRUE(w.label("Target disk") && w.shows("label|Virtio disk 20 GB|"));
    ASSERT_TRUE(w.press("Next"));
    ASSERT_TRUE(w.label("Names and passwords") && w.shows("label|Hostname|"));
  }
  void fill_group(Wizard &w) {
    // One value for each of the eight fields on the page, in the order f1 to f8. Indexes 2 and 4
    // are the passwords that the verdict test searches for in the command lines.
    const char *values[] = {"box", "ann", "pa55word", "Ann", "r00tpw", "lan", "en", "us"};
    for (int i = 0; i < 8; i++) ASSERT_TRUE(w.set_text(i, values[i])) << i;
  }
  // Through every step to the summary.
  void to_summary(Wizard &w) {
    to_group(w);
    fill_group(w);
    ASSERT_TRUE(w.press("Next"));
    ASSERT_TRUE(w.label("Summary") && w.shows("push button|Install|"));
  }
  // Members are built from top to bottom before SetUp and destroyed in reverse, so the runtime
  // folder exists before the display and the bus and outlasts them.
  OwnRuntimeDir runtime_;
  XDisplay x_;
  SessionBus bus_;
  Scene scene_;
  FakeCommands fakes_;
};

TEST_F(JovinstGtk, NotRootShowsTheMessageAndRunsNothing) {
  TempDir shared;
  // The program runs as another user here, which must be able to enter this folder and read the
  // copied X cookie.
  chmod(shared.path().c_str(), 0755);
  std::string cookie = shared.write("Xauthority", read_file(x_.authority()).value_or(""), 0644);
  RunOptions o;
  o.env = fakes_.env().merge(x_.env());
  o.env.set("PATH", scene_.bin() + ":" + *o.env.get("PATH")).set("JOVINST_FAKE", scene_.dir());
  // Turns off GTK's accessibility bridge, as this environment is given no session bus.
  o.env.set("XAUTHORITY", cookie).set("NO_AT_BRIDGE", "1");
  RunResult r;
  // Written by the thread and read by the polling loop, hence atomic.
  std::atomic<bool> ended{false};
  // The call blocks until the program ends, and the program waits for its message box to be
  // closed, so the run needs its own thread while this one sends keys.
  std::thread run([&] {
    r = run_as_nobody({bin_path("jovinst-gtk")}, o);
    ended = true;
  });
  unsigned long box = wait_for_window(x_, "Norvane Installer");
  // Escape until the box goes: a key sent before it takes the focus is lost.
  if (box) {
    EXPECT_TRUE(wait_until([&] {
      // Checked on each attempt, because the window may have gone since the last key.
      if (!ended && window_viewable(x_, box)) {
        xdotool(x_, {"windowfocus", "--sync", std::to_string(box)});
        xdotool(x_, {"key", "Escape"});
      }
      return ended.load();
    }, 15000ms, 300ms));
  }
  // Must come before the ASSERT below: returning with the thread still joinable would end the
  // whole test program, and r may only be read once the thread is done.
  run.join();
  ASSERT_NE(box, 0u) << r.err;
  EXPECT_TRUE(r.exited(1));
  EXPECT_TRUE(contains(r.err, "jovinst-gtk: The installer needs root: run it with 'ombel-su'.\n")) << r.err;
  // No logged call shows that the refusal came before the back end was started.
  EXPECT_TRUE(scene_.calls().empty());
}

TEST_F(JovinstGtk, OldOrMissingBackEndIsRefused) {
  // The first row has seven fields, one too few for describe_usable, even though a "mode" row is
  // there.
  scene_.file("describe", "first\ttext\tx\t1\tv\tTitle\thelp\n" + row("mode", "choice", "install", "Mode"));
  {
    // The inner block ends this wizard before the second one starts.
    Wizard w(x_, bus_, scene_, fakes_);
    ASSERT_TRUE(w.label("This installer needs jovinst 4.0 or later."));
    ASSERT_TRUE(w.press("Close"));
    RunResult r = w.proc().wait();
    EXPECT_TRUE(r.exited(1));
    EXPECT_TRUE(contains(r.err, "jovinst-gtk: This installer needs jovinst 4.0 or later.")) << r.err;
  }
  // A JOVINST that names a missing program, with none on PATH either: the
  // back end is named as not installed, not as too old.
  unlink((scene_.bin() + "/jovinst").c_str());
  // The log still holds the first wizard's calls, so the second is judged by the count not
  // growing.
  size_t before = scene_.calls().size();
  // backend_from_env refuses the missing path with a message and falls back to "jovinst", which is
  // no longer on PATH, so both lookups fail.
  Wizard w(x_, bus_, scene_, fakes_, {}, Env::empty().set("JOVINST", scene_.dir() + "/missing"));
  ASSERT_TRUE(w.label("The installer tool jovinst is not installed.")) << w.dump();
  EXPECT_FALSE(contains(w.dump(), "4.0 or later"));
  ASSERT_TRUE(w.press("Close"));
  RunResult r = w.proc().wait();
  EXPECT_TRUE(r.exited(1));
  EXPECT_TRUE(contains(r.err, "JOVINST ignored")) << r.err;
  EXPECT_EQ(scene_.calls().size(), before);
}

TEST_F(JovinstGtk, OverlongAnswerFileIsRefused) {
  // The path is 135 characters long.
  Wizard w(x_, bus_, scene_, fakes_, {"/tmp/" + std::string(130, 'a')});
  ASSERT_TRUE(w.label("The answer file path is too long."));
  ASSERT_TRUE(w.press("Close"));
  EXPECT_TRUE(w.proc().wait().exited(1));
  EXPECT_TRUE(scene_.calls().empty());
}

TEST_F(JovinstGtk, StepsGroupPageAndVerdicts) {
  // Gives the disk step a warning and f2 an error, to compare a verdict that can be passed with
  // one that cannot.
  scene_.file("checks", "disk\t*\twarning\tThat disk is small.\nf2\t*\terror\tlogin taken\n");
  Wizard w(x_, bus_, scene_, fakes_);
  // Mode, disk, the one group and the summary make four steps; the ten fields do not count singly.
  ASSERT_TRUE(w.label("Step 1/4"));
  std::string d = w.dump();
  size_t a = d.find("label|Install mode|"), b = d.find("label|Target disk|"), c = d.find("label|Names and passwords|"),
         s = d.find("label|Summary|");
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && s != std::string::npos) << d;
  // Positions in the dump stand for the order of the steps in the window.
  EXPECT_TRUE(a < b && b < c && c < s);
  // The first step has nothing to go back to.
  EXPECT_FALSE(contains(d, "push button|Back|"));

  // A warning stops once; the same value goes on.
  ASSERT_TRUE(w.next_from("Install mode"));
  ASSERT_TRUE(w.label("Step 2/4") && w.shows("label|Virtio disk 20 GB|"));
  ASSERT_TRUE(w.press("Next"));
  ASSERT_TRUE(w.label("That disk is small. Next again to go on."));
  // The warning must hold the page; only the second Next moves on.
  EXPECT_TRUE(w.label("Step 2/4"));
  ASSERT_TRUE(w.press("Next"));
  ASSERT_TRUE(w.label("Names and passwords") && w.label("Step 3/4"));
  // Back: the same value goes on at once, a changed one warns again.
  ASSERT_TRUE(w.press("Back"));
  ASSERT_TRUE(w.label("Step 2/4") && w.press("Next"));
  ASSERT_TRUE(w.label("Step 3/4") && w.press("Back"));
  // Choosing the other disk cancels the earlier acceptance, so the warning has to appear again.
  ASSERT_TRUE(w.label("Step 2/4") && w.select("USB key 4 GB") && w.press("Next"));
  ASSERT_TRUE(w.label("That disk is small. Next again to go on."));
  ASSERT_TRUE(w.press("Next"));

  ASSERT_TRUE(w.label("Names and passwords") && w.shows("label|The machine's name|"));
  d = w.dump();
  int entries = 0, hidden = 0;
  // The newline in the pattern ties it to the start of a dump line; without it, "password text|"
  // would be counted here too.
  for (size_t at = 0; (at = d.find("\ntext|", at)) != std::string::npos; at++) entries++;
  for (size_t at = 0; (at = d.find("\npassword text|", at)) != std::string::npos; at++) hidden++;
  // Ten fields are described, but a group holds at most eight.
  EXPECT_EQ(entries + hidden, 8) << d;
  // These are f3 and f5.
  EXPECT_EQ(hidden, 2);
  EXPECT_FALSE(contains(d, "label|Ninth|"));
  EXPECT_FALSE(contains(d, "label|Hidden|"));
  fill_group(w);
  EXPECT_FALSE(w.shot("jovinst-group.png").empty());
  ASSERT_TRUE(w.press("Next"));
  // The message is preceded by the title of the field it concerns, as the page holds eight of
  // them.
  ASSERT_TRUE(w.label("User login: login taken"));
  EXPECT_TRUE(w.label("Step 3/4"));

  // Each field is set, then checked, in order; passwords only on standard input.
  std::vector<std::string> calls = scene_.calls();
  // Takes four characters from each call, such as "f1" with its quotes, which is enough because
  // only f1 to f8 are expected.
  std::vector<std::string> order;
  for (const std::string &c : calls)
    if (contains(c, "\"set\", \"f") || contains(c, "\"check\", \"f")) order.push_back(c.substr(c.find("\"f"), 4));
  // Eight fields with one set and one check each. The count shows that the error on f2 does not
  // stop the fields after it.
  ASSERT_EQ(order.size(), 16u);
  // Integer division pairs the entries: 0 and 1 belong to f1, 2 and 3 to f2, 14 and 15 to f8.
  for (size_t i = 0; i < 16; i++) EXPECT_EQ(order[i], "\"f" + std::to_string(i / 2 + 1) + "\"") << i;
  for (const std::string &c : calls) {
    // Cuts the log line before its standard input part, so only the arguments are searched. A line
    // without that part is searched whole.
    std::string argv = c.substr(0, c.find("\"stdin\""));
    EXPECT_FALSE(contains(argv, "pa55word") || contains(argv, "r00tpw")) << c;
  }
  // "-" takes the password's place among the arguments, and the password itself arrives as a line
  // on standard input.
  EXPECT_TRUE(scene_.called("[\"--machine\", \"set\", \"f3\", \"-\"")) << calls.size();
  EXPECT_TRUE(scene_.called("\"stdin\": \"pa55word\\n\""));
  EXPECT_TRUE(scene_.called("[\"--machine\", \"set\", \"f1\", \"box\""));
  // The closing quote matters: without it, a search for f1 would also match f10.
  EXPECT_FALSE(scene_.called("\"f9\"") || scene_.called("\"f10\""));
  EXPECT_FALSE(scene_.called("\"hidden\""));
}

TEST_F(JovinstGtk, SummaryInstallFailureAndCancel) {
  // The script waits for a file named "go" after its first output, which holds the install page
  // open while the test inspects it.
  scene_.file("execute",
              "printf 'progress\\t42\\tCopying files\\n'\nprintf 'info\\tunpacking base\\n'\n"
              "while [ ! -e \"$JOVINST_FAKE/go\" ]; do sleep 0.05; done\nexit 1\n");
  Wizard w(x_, bus_, scene_, fakes_);
  to_summary(w);
  for (const char *line : {"Mode: Install (erase the disk)", "Whole disk erased: /dev/vdb",
                           "To the partition: /dev/vdb1 (new), formatted as ext4", "/home on: /dev/vdb2, formatted as xfs",
                           "Hostname: box", "User login: ann", "No bootloader installed"})
    EXPECT_TRUE(w.label(line)) << line;
  EXPECT_TRUE(w.shows("push button|Back|"));
  EXPECT_FALSE(w.shot("jovinst-summary.png").empty());

  ASSERT_TRUE(w.press("Install"));
  ASSERT_TRUE(w.label("Copying files"));
  // The back end reports 42 percent and the progress bar holds a fraction.
  EXPECT_TRUE(w.shows("=0.42"));
  EXPECT_TRUE(w.shows("|unpacking base"));
  EXPECT_TRUE(w.shows("push button|Cancel|"));
  std::string d = w.dump();
  // While the install runs, Cancel is the only way out of these three.
  EXPECT_FALSE(contains(d, "push button|Back|") || contains(d, "push button|Next|"));
  EXPECT_FALSE(w.shot("jovinst-install.png").empty());
  // Releases the waiting script, which then exits with 1.
  scene_.file("go", "");
  ASSERT_TRUE(w.label("The install failed. (log: /var/log/jovinst.log)"));
  // The button is back after the failure, and the test uses it to try again.
  EXPECT_TRUE(w.shows("push button|Install|"));

  // An error line is the message.
  scene_.file("execute", "printf 'error\\tx\\tdisk vanished\\n'\nexit 1\n");
  ASSERT_TRUE(w.press("Install"));
  // The back end's own text replaces the general failure sentence, with the log's path still
  // added.
  ASSERT_TRUE(w.label("disk vanished (log: /var/log/jovinst.log)"));

  // Cancel with Yes ends the child.
  scene_.file("execute", "printf 'progress\\t5\\tFormatting\\n'\nwhile :; do sleep 0.05; done\n");
  ASSERT_TRUE(w.press("Install"));
  ASSERT_TRUE(w.label("Formatting"));
  ASSERT_TRUE(w.press("Cancel"));
  ASSERT_TRUE(w.label("Cancel the install? The target partition may be left half installed."));
  ASSERT_TRUE(w.press("Yes"));
  // A cancelled install ends with the same message as a failed one and returns to the summary.
  ASSERT_TRUE(w.label("The install failed. (log: /var/log/jovinst.log)"));
  EXPECT_TRUE(w.label("Summary"));
}

TEST_F(JovinstGtk, SuccessRebootsThroughPath) {
  scene_.file("execute", "printf 'progress\\t100\\tDone\\n'\nexit 0\n");
  Wizard w(x_, bus_, scene_, fakes_);
  to_summary(w);
  ASSERT_TRUE(w.press("Install"));
  ASSERT_TRUE(w.label("Installation complete"));
  EXPECT_TRUE(w.shows("push button|Reboot|") && w.shows("push button|Exit|"));
  // Proving an absence uses up the whole limit, so it is kept short.
  EXPECT_FALSE(w.shows("push button|Quit|", 300ms));
  std::string rc = scene_.calls().front();
  // The prefix "/tmp/jovinst-gtk." has 17 characters and the random suffix 6, which makes 23.
  std::string dir = rc.substr(rc.find("/tmp/jovinst-gtk."), 23);
  // The folder must exist at this point, or its absence at the end would prove nothing.
  EXPECT_EQ(access(dir.c_str(), F_OK), 0) << dir;
  ASSERT_TRUE(w.press("Reboot"));
  ASSERT_TRUE(wait_until([&] { return fakes_.calls("reboot").size() == 1; }));
  EXPECT_TRUE(w.proc().wait().exited(0));
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  // The fake on PATH was called once and the bound script never, so reboot was looked up by name.
  EXPECT_FALSE(w.real_reboot_reached());
}

TEST_F(JovinstGtk, ExitRemovesTheTemporaryFolder) {
  Wizard w(x_, bus_, scene_, fakes_);
  to_summary(w);
  ASSERT_TRUE(w.press("Install"));
  ASSERT_TRUE(w.label("Installation complete"));
  // The folder's name is read from the first logged call, whose command line ends with the answer
  // file.
  std::string rc = scene_.calls().front();
  std::string dir = rc.substr(rc.find("/tmp/jovinst-gtk."), 23);
  ASSERT_TRUE(w.press("Exit"));
  EXPECT_TRUE(w.proc().wait().exited(0));
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  // Exit must finish without restarting the machine.
  EXPECT_TRUE(fakes_.calls("reboot").empty());
}

TEST_F(JovinstGtk, GivenAnswerFileThatPassesOpensOnTheSummary) {
  // In writefs mode the summary offers Save where the usual run offers Install.
  scene_.file("describe", usual_describe("writefs"));
  TempDir answers;
  std::string rc = answers.write("install.rc", "disk=/dev/vdb\n");
  Wizard w(x_, bus_, scene_, fakes_, {rc});
  ASSERT_TRUE(w.label("Summary") && w.shows("push button|Save|"));
  EXPECT_TRUE(w.shows("push button|Back|"));
  EXPECT_TRUE(w.label("The system as it runs now replaces the one the key starts."));
  // With an answer file given, no new one is started.
  EXPECT_FALSE(scene_.called("\"new\""));
  // The path followed by the closing bracket shows that it is the last argument of each call.
  for (const std::string &c : scene_.calls()) EXPECT_TRUE(contains(c, rc + "\"]")) << c;
  ASSERT_TRUE(w.press("Save"));
  ASSERT_TRUE(w.label("System saved"));
  EXPECT_TRUE(w.label("The key starts this system from now on."));
  // Once the system is saved there is no way back into the steps.
  EXPECT_FALSE(w.shows("push button|Back|", 300ms));
  ASSERT_TRUE(w.press("Exit"));
  EXPECT_TRUE(w.proc().wait().exited(0));
  // A file the user named must survive, unlike the temporary folder the wizard makes for itself.
  EXPECT_EQ(access(rc.c_str(), F_OK), 0);
}

TEST_F(JovinstGtk, QuitAsksFirstAndSignalsCleanUp) {
  Wizard w(x_, bus_, scene_, fakes_);
  ASSERT_TRUE(w.label("Install mode") && w.press("Quit"));
  ASSERT_TRUE(w.label("Quit the installer? Nothing has been changed."));
  ASSERT_TRUE(w.press("No"));
  // Waits for the question to go, so the next check sees the wizard after the answer.
  ASSERT_TRUE(wait_until([&] { return !contains(w.dump(), "Nothing has been changed."); }));
  EXPECT_TRUE(w.proc().running());
  std::string rc = scene_.calls().front();
  std::string dir = rc.substr(rc.find("/tmp/jovinst-gtk."), 23);
  ::kill(w.proc().pid(), SIGTERM);
  // Exit status 0 shows that the program handled SIGTERM and ended by itself; a process killed by
  // the signal would have no exit status.
  EXPECT_TRUE(w.proc().wait().exited(0));
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

}  // namespace
