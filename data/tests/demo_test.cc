// The demo session's own data: an entry for every program a user starts,
// Openbox's configuration with the bindings the preferences name, the
// terminal and the stand-in back ends, and a build that leaves the tests out.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "glib/keyfile.h"
#include "harness.h"
#include "json.h"
#include "rules.h"

namespace fs = std::filesystem;
using namespace harness;

namespace {

// Only the launcher text is folded, so the words in user_programs must be lower case already.
std::string lower(const std::string &text) {
  GCharPtr folded(g_utf8_casefold(text.c_str(), -1));
  return folded.get();
}

// The programs a user starts, each with the word the launcher finds it by.
struct Program {
  const char *name, *word;
};
// Each name serves three times: as the file name of the desktop entry, as the first word of its
// Exec line and as the build target "bin/<name>:" in DemoBuild.
const Program user_programs[] = {
    {"zem-gui", "pack"},          {"ombel-prefs", "pref"},     {"xvelt", "brow"},
    {"brodix-report-gtk", "bug"}, {"jovhelper-gtk", "check"},  {"jovinst-gtk", "install"},
    {"ombel-welcome", "welcome"}, {"dorsa-gui", "settings"},   {"ombel-files", "file"},
    {"jovterm", "terminal"},      {"ombel-edit", "edit"},      {"ombel-image", "image"},
    {"ombel-mon", "monitor"},     {"ombel-shot", "screenshot"}, {"ombel-player", "player"},
    {"ombel-remote", "remote"},
};

TEST(DemoEntries, EveryProgramAUserStartsHasAValidEntryTheLauncherFinds) {
  for (const Program &p : user_programs) {
    SCOPED_TRACE(p.name);
    std::string file = share_path(std::string("applications/") + p.name + ".desktop");
    KeyFilePtr kf = keyfile_load(file);
    ASSERT_TRUE(kf) << file;
    auto problems = desktop_entry_problems(file);
    // No result means the validator is not installed; the checks below still run. The message
    // calls front() only when the expectation fails, so the list is not empty then.
    if (problems) {
      EXPECT_TRUE(problems->empty()) << problems->front();
    }
    std::string exec = keyfile_string(kf.get(), "Desktop Entry", "Exec", "");
    // Compares the command without its arguments: "jovterm -e x" gives "jovterm". Without a space
    // find returns npos and substr keeps the whole line.
    EXPECT_EQ(exec.substr(0, exec.find(' ')), p.name);
    // The launcher's search text: name, comment, executable, categories, keywords, generic name.
    std::string text;
    // A missing key adds only a space, so an entry needs the word in just one of the fields. The
    // space also keeps a match from running across two fields.
    for (const char *key : {"Name", "Comment", "Exec", "Categories", "Keywords", "GenericName"})
      text += " " + keyfile_string(kf.get(), "Desktop Entry", key, "");
    EXPECT_TRUE(contains(lower(text), p.word)) << text;
  }
}

// The autostart entries too, apart from the desktop's own OnlyShowIn value.
TEST(DemoEntries, AutostartEntriesPassTheValidator) {
  int n = 0;
  for (const auto &e : fs::directory_iterator(share_path("autostart"))) {
    auto problems = desktop_entry_problems(e.path());
    // The skip comes at the first entry and ends the test, so the count below is not reached.
    if (!problems) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_TRUE(problems->empty()) << e.path() << ": " << problems->front();
    n++;
  }
  // An empty folder would pass the loop without checking anything; at least four entries are
  // required.
  EXPECT_GT(n, 3);
}

// An unreadable file gives "", so the tests must assert on the text before trusting a search that
// finds nothing.
std::string rc_text() { return read_file(share_path("openbox/rc.xml")).value_or(""); }

// The command of the keybind for key, "" when there is none.
std::string bound_command(const std::string &rc, const std::string &key) {
  // A plain text search: the tag must be written exactly so, with key as its only attribute.
  size_t at = rc.find("<keybind key=\"" + key + "\">");
  if (at == std::string::npos) return "";
  size_t end = rc.find("</keybind>", at), cmd = rc.find("<command>", at);
  // A command beyond the end of this keybind belongs to a later one. Without this test, a key
  // bound to some other action would return its neighbour's command.
  if (cmd == std::string::npos || cmd > end) return "";
  cmd += strlen("<command>");
  // For "<command>ombel-shot</command>" cmd stands at the "o", and the 10 characters up to the
  // closing tag are returned.
  return rc.substr(cmd, rc.find("</command>", cmd) - cmd);
}

TEST(DemoOpenbox, EveryShortcutThePreferencesNameIsBound) {
  std::string rc = rc_text();
  ASSERT_FALSE(rc.empty());
  // The callback says yes to whatever it is asked, so the outcome does not depend on what this
  // machine has installed.
  for (const ShortcutRow &row : shortcut_rows())
    EXPECT_TRUE(shortcut_shown(row, &rc, [](const char *) { return true; })) << row.keys;
  EXPECT_EQ(bound_command(rc, "Print"), "ombel-shot");
  EXPECT_EQ(bound_command(rc, "A-Print"), "ombel-shot --window");
  EXPECT_EQ(bound_command(rc, "S-Print"), "ombel-shot --area");
  EXPECT_EQ(bound_command(rc, "W-l"), "ombel-logout lock");
  EXPECT_FALSE(contains(rc, "scrot"));
}

TEST(DemoOpenbox, WellFormedWithTheThemeNameOnlyInTheThemesName) {
  std::string rc = rc_text();
  // With no callbacks set the parser only checks that the markup is well formed.
  GMarkupParser none{};
  GMarkupParseContext *ctx = g_markup_parse_context_new(&none, GMarkupParseFlags(0), nullptr, nullptr);
  GError *error = nullptr;
  // end_parse reports elements left open, which parse alone does not. It runs only if parse
  // succeeded, so error is set at most once.
  EXPECT_TRUE(g_markup_parse_context_parse(ctx, rc.data(), gssize(rc.size()), &error) &&
              g_markup_parse_context_end_parse(ctx, &error))
      << (error ? error->message : "");
  g_clear_error(&error);
  g_markup_parse_context_free(ctx);
  size_t theme = rc.find("<theme>"), end = rc.find("</theme>");
  ASSERT_NE(theme, std::string::npos);
  std::string section = rc.substr(theme, end - theme);
  // The first <name> of the section is the theme's; the fonts keep theirs.
  EXPECT_EQ(section.find("<name>"), section.find("<name>Norvane-Light</name>"));
  // The comparison above also holds when both searches find nothing; the count of exactly one
  // rules that out.
  size_t names = 0;
  for (size_t at = section.find("<name>Norvane"); at != std::string::npos; at = section.find("<name>Norvane", at + 1))
    names++;
  EXPECT_EQ(names, 1u);
  EXPECT_TRUE(contains(section, "<name>DejaVu Sans</name>"));
}

// A fresh copy of the demo data set and the environment the stand-ins run in.
class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own copy, so a package installed by one is not seen by another or by the
    // build's data.
    fs::copy(share_path("demo"), data_.path(), fs::copy_options::recursive);
    opts_.env.set("OMBEL_DEMO_DATA", data_.path());
  }
  RunResult run(const std::string &tool, std::vector<std::string> args) {
    args.insert(args.begin(), build_dir() + "/demo/bin/" + tool);
    return run_program(args, opts_);
  }
  TempDir data_{"ombel-demo"};
  RunOptions opts_;
};

// Counts newlines, so a last line without one is not counted.
size_t lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(StandIns, TerminalIsJovterm) {
  fs::path terminal = build_dir() + "/demo/bin/terminal";
  ASSERT_TRUE(fs::is_symlink(terminal));
  EXPECT_EQ(fs::read_symlink(terminal), fs::path(bin_path("jovterm")));
  EXPECT_FALSE(fs::exists(bin_path("terminal"))) << "only the demo session has it";
}

// The package tools: a few dozen packages, one pending update, and an install
// and a removal that change only the demo data.
TEST_F(StandIns, PackageToolsListInstallAndRemoveInTheDemoData) {
  RunResult mirror = run("zem-ls", {"--mirror", "--raw"}), installed = run("zem-ls", {"--raw"});
  ASSERT_TRUE(mirror.exited(0)) << mirror.err;
  EXPECT_GE(lines(mirror.out), 24u);
  EXPECT_GE(lines(installed.out), 8u);
  // gimp must be absent at first, or the install below would prove nothing. The steps that follow
  // build on each other's state and cannot be reordered.
  EXPECT_FALSE(contains(installed.out, "\tgimp\t"));
  RunResult check = run("zem-up", {"--check", "--raw"});
  EXPECT_TRUE(contains(check.out, "upgradable\tfirefox\t115.5\t115.6\t")) << check.out;

  RunResult dry = run("zem-add", {"--dorsa", "gimp"});
  JsonNode *answer = json_parse(dry.out.c_str());
  ASSERT_TRUE(answer) << dry.out;
  EXPECT_STREQ(json_get_string(answer, "package"), "gimp");
  json_free(answer);

  RunResult add = run("zem-add", {"--raw", "gimp"});
  EXPECT_TRUE(add.exited(0));
  EXPECT_TRUE(contains(add.out, "ok\tinstall\tgimp\t") && contains(add.out, "done\tinstall\t")) << add.out;
  // A new process does the listing, so the install must have reached the demo data on disk.
  EXPECT_TRUE(contains(run("zem-ls", {"--raw"}).out, "installed\tgimp\t2.10.34\tgraphics\ttrue\t"));
  EXPECT_TRUE(contains(run("zem-add", {"--raw", "no-such"}).out, "error\tinstall\tno-such\t"));

  RunResult rm = run("zem-rm", {"--raw", "gimp"});
  EXPECT_TRUE(contains(rm.out, "done\tremove\t")) << rm.out;
  EXPECT_FALSE(contains(run("zem-ls", {"--raw"}).out, "\tgimp\t"));

  RunResult up = run("zem-up", {"--raw", "--add"});
  EXPECT_TRUE(contains(up.out, "ok\tupgrade\tfirefox\t")) << up.out;
  EXPECT_TRUE(contains(run("zem-ls", {"--raw"}).out, "installed\tfirefox\t115.6\t"));
  // Version 115.6 is now installed, so the update offered at the start is gone from the check.
  EXPECT_FALSE(contains(run("zem-up", {"--check", "--raw"}).out, "upgradable"));
  EXPECT_FALSE(contains(read_file(share_path("demo/zem/installed.rows")).value_or(""), "\tgimp\t"))
      << "the build's copy stays as it was";
}

// Every answer of the settings back end is JSON the pages read; the clock is
// the machine's and a zone set is kept in the demo data.
TEST_F(StandIns, SettingsBackEndAnswersInJson) {
  size_t answers = 0;
  for (const auto &e : fs::directory_iterator(data_.path() + "/dorsa/dorsa.answers")) {
    // Each .words file holds the words of one command, which is run and its output parsed.
    if (e.path().extension() != ".words") continue;
    std::string words = read_file(e.path()).value_or("");
    std::vector<std::string> args;
    // Splits at each single space: "time get" gives two arguments. A newline at the end of the
    // file would stay in the last word.
    char **split = g_strsplit(words.c_str(), " ", -1);
    for (char **w = split; *w; w++) args.push_back(*w);
    g_strfreev(split);
    args.push_back("--json");
    RunResult r = run("dorsa", args);
    JsonNode *json = json_parse(r.out.c_str());
    EXPECT_TRUE(r.exited(0) && json) << words << ": " << r.out << r.err;
    json_free(json);
    answers++;
  }
  // Guards against a missing or thinned-out data set, for which the loop would pass with little or
  // nothing checked.
  EXPECT_GE(answers, 30u);
  EXPECT_TRUE(run("dorsa", {"time", "tz", "set", "Asia/Tokyo", "--json", "--yes"}).exited(0));
  // Another process reads the zone back, so it must have been saved by the one before.
  JsonNode *time = json_parse(run("dorsa", {"time", "get", "--json"}).out.c_str());
  ASSERT_TRUE(time);
  EXPECT_STREQ(json_get_string(time, "timezone"), "Asia/Tokyo");
  // g_get_real_time counts microseconds, so 1,500,000 becomes 1.5 seconds. The 60 seconds of slack
  // allow for a slow run but not for a fixed time in the data.
  EXPECT_NEAR(json_get_number(time, "epoch", 0), double(g_get_real_time()) / G_USEC_PER_SEC, 60);
  json_free(time);
  EXPECT_TRUE(run("dorsa", {"wifi", "connect", "Home", "--json", "--yes"}).exited(0)) << "an action answers as done";
}

TEST_F(StandIns, AssistantsPowerAndPrivilegeAnswerWithoutChangingTheMachine) {
  RunResult describe = run("jovinst", {"--machine", "describe", data_.path() + "/answers"});
  EXPECT_TRUE(describe.exited(0));
  EXPECT_TRUE(contains(describe.out, "mode\tchoice\t") && contains(describe.out, "disk\tchoice\t")) << describe.out;
  EXPECT_TRUE(contains(run("jovinst", {"--machine", "options", "disk", data_.path() + "/answers"}).out, "/dev/"));
  EXPECT_TRUE(contains(run("jovhelper", {"tests"}).out, "\tauto\t"));
  EXPECT_TRUE(contains(run("brodix-report", {"inbox"}).out, "Answer with: brodix-report reply "));
  RunResult su = run("jovbox", {"su", "echo", "as root"});
  // The command really runs and its output comes through unchanged, with nothing added by su.
  EXPECT_EQ(su.out, "as root\n");
  for (const char *power : {"reboot", "poweroff", "halt", "shutdown"}) {
    RunResult r = run(power, {});
    EXPECT_TRUE(r.exited(0)) << power;
    // The refusal goes to stderr with exit status 0, so a caller takes the request as accepted.
    EXPECT_TRUE(contains(r.err, "not done in the demo")) << power;
  }
}

// CTest's switch off: every program, library and data target, no test, no harness.
TEST(DemoBuild, WithoutTestsEveryProgramAndNoTest) {
  TempDir tree("ombel-notests");
  RunOptions o;
  // Configuring a whole tree from nothing can be slow, hence four minutes for each command.
  o.timeout = 240000ms;
  RunResult cfg = run_program({"cmake", "-S", source_dir(), "-B", tree.path(), "-G", "Ninja", "-DBUILD_TESTING=OFF"}, o);
  ASSERT_TRUE(cfg.exited(0)) << cfg.out << cfg.err;
  // Only lists what "all" would build, compiling nothing. It needs the build.ninja that the
  // configure step wrote.
  RunResult targets = run_program({"ninja", "-C", tree.path(), "-t", "targets", "all"}, o);
  ASSERT_TRUE(targets.exited(0));
  // The colon ends the target's name, so "bin/ombel-prefs:" is not satisfied by a longer name that
  // starts the same way.
  for (const Program &p : user_programs) EXPECT_TRUE(contains(targets.out, std::string("bin/") + p.name + ":")) << p.name;
  for (const char *other : {"bin/ombel-session:", "bin/ombel-panel:", "bin/ombel-dm:", "bin/zem-stage:",
                            "lib/libvelt.so:", "lib/libvelt-gtk.so:", "norvane-wallpapers:"})
    EXPECT_TRUE(contains(targets.out, other)) << other;
  // (Folders keep CMake's own utility targets such as edit_cache.)
  std::istringstream rows(targets.out);
  // A row counts as a test if it starts with "tests/" or is an object file below some tests
  // folder, such as "data/tests/CMakeFiles/demo_test.dir/demo_test.cc.o:". Asking for ".o:" lets
  // the utility targets pass.
  for (std::string row; std::getline(rows, row);)
    EXPECT_FALSE(row.rfind("tests/", 0) == 0 || (contains(row, "/tests/CMakeFiles/") && contains(row, ".o:")))
        << "a test target is built: " << row;
  EXPECT_FALSE(contains(targets.out, "ombel_harness")) << "the harness is built";
}

}  // namespace
