// The activity bar's and the window's texts and arithmetic, without widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "activity-text.h"
#include "manager-text.h"
#include "support.h"

namespace {

// Turns the null result into "(none)", so the table can tell a line with nothing to show from real
// text. g_free accepts the null.
std::string cleaned(const char *line) {
  char *c = clean_terminal_line(line);
  std::string out = c ? c : "(none)";
  g_free(c);
  return out;
}

// A carriage return starts the line over, and the last segment that is not blank wins: "10%\r
// 55%\r100%" leaves "100%". Colour codes and window titles vanish, a cursor move to a column
// becomes a space, and so does a tab between words. Trailing blanks go but leading ones stay. A
// byte that is not valid UTF-8 becomes the replacement character, and an escape sequence cut off
// at the end is dropped.
TEST(CleanTerminalLine, KeepsTheFinalStateOfTheLine) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"\033[1;32mok\033[0m 10%\r 55%\r100%", "100%"},
      {"50%\r\033[K\r", "50%"},  // a segment of escapes only is blank
      {"a\tb\t", "a b"},
      {"\033]0;window title\aafter", "after"},
      {"\033]0;title\033\\after", "after"},
      {"col\033[12Gumn", "col umn"},
      {"\033Xkept", "kept"},
      {"bell\a and \x01\x7f controls", "bell and  controls"},
      {"trailing   ", "trailing"},
      {"  leading", "  leading"},
      {"caf\xe9", "caf\xef\xbf\xbd"},
      {"\033[31m\033[0m", "(none)"},
      {"   \r\t", "(none)"},
      {"", "(none)"},
      {"cut \033[3", "cut"},
  };
  for (const Case &c : cases) EXPECT_EQ(cleaned(c.in), c.out) << c.in;
}

// The text is split at commas and rejoined with " · " only if every part is a count followed by a
// known word; blanks around the parts are trimmed. One part that does not fit, such as the empty
// one after "2 removed,", leaves the whole text as it came.
TEST(ActivityText, ResultSummaries) {
  struct Case {
    const char *done, *summary;
  } cases[] = {
      {"", ""},
      {"package lists refreshed", "package lists refreshed"},
      {"lists not refreshed", "lists not refreshed"},
      {"2 removed, 1 installed", "2 removed · 1 installed"},
      {" 3 upgraded ,0 skipped,1 failed ", "3 upgraded · 0 skipped · 1 failed"},
      {"2 frobbed", "2 frobbed"},
      {"2 removed extra", "2 removed extra"},
      {"removed", "removed"},
      {"-1 removed", "-1 removed"},
      {"2 removed,", "2 removed,"},
  };
  for (const Case &c : cases) EXPECT_EQ(activity_result_summary(c.done), c.summary) << c.done;
}

// Two units at most are shown, and the smaller one is padded to two digits. 7505 seconds are 2
// hours, 5 minutes and 5 seconds; from an hour on the seconds are cut off, not rounded, which
// gives "(2h05m)".
TEST(ActivityText, ElapsedTimes) {
  struct Case {
    int64_t s;
    const char *text;
  } cases[] = {{0, "(0s)"},         {59, "(59s)"},       {60, "(1m00s)"},
               {3599, "(59m59s)"},  {3600, "(1h00m)"},   {7505, "(2h05m)"}};
  for (const Case &c : cases) EXPECT_EQ(activity_elapsed_text(c.s), c.text) << c.s;
}

// The arguments are the packages done, the total and the fraction shown so far. The new fraction
// is done / total, but not less than the last one and not more than 0.99: 3 of 10 after 0.5 stays
// at 0.5, 3 of 4 moves on to 0.75, and even 12 of 10 stops at 0.99.
TEST(ActivityText, ProgressNeverReachesTheEndNorGoesBack) {
  ProgressView v = activity_progress(10, 10, 0);
  EXPECT_FALSE(v.pulse);
  EXPECT_TRUE(v.show_count);
  EXPECT_DOUBLE_EQ(v.fraction, 0.99);
  EXPECT_EQ(activity_count_text(10, 10), "· 10 of 10");
  EXPECT_DOUBLE_EQ(activity_progress(12, 10, 0).fraction, 0.99);
  EXPECT_DOUBLE_EQ(activity_progress(3, 10, 0.5).fraction, 0.5);
  EXPECT_DOUBLE_EQ(activity_progress(3, 4, 0.5).fraction, 0.75);
  // With no total, or a total of one, a fraction would tell nothing, so the bar pulses and hides
  // the count.
  for (int total : {0, 1}) {
    ProgressView p = activity_progress(1, total, 0.2);
    EXPECT_TRUE(p.pulse) << total;
    EXPECT_FALSE(p.show_count) << total;
  }
}

// Icons are found without regard to case and fall back to the information icon, so the result is
// usable for unknown words too. Step labels are matched exactly and may be null, which a caller
// has to check; a label may also be a format with a place for the package name.
TEST(ActivityText, RowIconsAndStepLabels) {
  EXPECT_STREQ(activity_row_icon("OK"), "emblem-ok-symbolic");
  EXPECT_STREQ(activity_row_icon("Fail"), "dialog-error-symbolic");
  EXPECT_STREQ(activity_row_icon("warn"), "dialog-warning-symbolic");
  EXPECT_STREQ(activity_row_icon("step"), "emblem-synchronizing-symbolic");
  EXPECT_STREQ(activity_row_icon("whatever"), "dialog-information-symbolic");
  EXPECT_STREQ(activity_step_label("prepare"), "Taking a system snapshot before the upgrade");
  EXPECT_STREQ(activity_step_label("plan"), "Resolving dependencies of %s");
  EXPECT_EQ(activity_step_label("Plan"), nullptr);
  EXPECT_EQ(activity_step_label("dep"), nullptr);
}

TEST(ActivityText, CheckSummaryLine) {
  RawLine line;
  // A length of -1 means that the text ends at its null byte. Each parsed line is cleared before
  // the variable is used again.
  ASSERT_TRUE(raw_line_parse("summary\t-\t-\tx\tok=5\twarn=1\tfail=0\tlog=/var/log/zem/doctor.log", -1, &line));
  CheckSummary s;
  ASSERT_TRUE(check_summary_parse(&line, &s));
  // The summary is read after this clear, so it must hold its own copy of the log path.
  raw_line_clear(&line);
  EXPECT_EQ(s.ok, 5);
  EXPECT_EQ(s.warn, 1);
  EXPECT_EQ(s.fail, 0);
  EXPECT_EQ(s.log, "/var/log/zem/doctor.log");
  // Only a count of exactly one takes the singular; zero reads "0 failures".
  EXPECT_EQ(check_summary_text(s), "5 ok, 1 warning, 0 failures");
  EXPECT_EQ(check_summary_text({1, 2, 1, ""}), "1 ok, 2 warnings, 1 failure");
  // Four fields are not enough, and "log=" needs a path.
  ASSERT_TRUE(raw_line_parse("summary\t-\t-\tok=5", -1, &line));
  EXPECT_FALSE(check_summary_parse(&line, &s));
  raw_line_clear(&line);
  ASSERT_TRUE(raw_line_parse("SUMMARY\t-\t-\tx\tlog=", -1, &line));
  // The tag is accepted in capitals, and the counts may be absent.
  ASSERT_TRUE(check_summary_parse(&line, &s));
  // s still comes from the earlier parses, so the empty path also shows that an old one does not
  // linger.
  EXPECT_EQ(s.log, "");
  raw_line_clear(&line);
}

// Names the fields that the table below varies: the kind of run, whether the tool started, whether
// it sent a done line, whether it reported an error, its exit status, and the two texts.
ToolResult result(int32_t kind, bool spawned, bool done, bool error, int32_t status, const char *done_text = nullptr,
                  const char *error_text = nullptr) {
  return ToolResult{kind, spawned, done, error, status, done_text, error_text};
}

// The kind decides what counts as a result. Kind 0 needs a done line, kind 1 a check summary, and
// kind 2 is judged by its exit status alone. A tool that did not start is reported first, whatever
// the kind. An exit status of -1 is left out of the message, and for kind 0 an error text takes
// the place of the exit status.
TEST(ActivityText, SingleRunMessages) {
  struct Case {
    ToolResult r;
    const char *status, *summary;
    bool warned;
    const char *message;
    ActivityStyle style;
  } cases[] = {
      {result(0, false, false, true, -1, nullptr, "No such file"), nullptr, nullptr, false,
       "Op: the tool could not be started: No such file", STYLE_ERROR},
      {result(2, false, false, true, -1), nullptr, nullptr, false, "Op: the tool could not be started: ?",
       STYLE_ERROR},
      {result(2, true, false, false, 0), "x", nullptr, false, "Op: done", STYLE_SUCCESS},
      {result(2, true, false, false, 3), "mirror down", nullptr, false, "Op failed: mirror down · exit 3",
       STYLE_ERROR},
      {result(2, true, false, false, -1), nullptr, nullptr, false, "Op failed: ", STYLE_ERROR},
      {result(1, true, false, false, 2), nullptr, "5 ok, 1 warning, 0 failures", true,
       "Op: 5 ok, 1 warning, 0 failures", STYLE_WARNING},
      {result(1, true, false, false, 0), nullptr, "5 ok, 0 warnings, 0 failures", false,
       "Op: 5 ok, 0 warnings, 0 failures", STYLE_SUCCESS},
      {result(1, true, false, false, 3), nullptr, "1 ok, 0 warnings, 4 failures", true,
       "Op failed: 1 ok, 0 warnings, 4 failures · exit 3", STYLE_ERROR},
      {result(1, true, false, false, 0), nullptr, nullptr, false, "Op: the check stopped before its summary (exit 0)",
       STYLE_ERROR},
      {result(1, true, false, false, -1), nullptr, nullptr, false, "Op: the check stopped before its summary",
       STYLE_ERROR},
      {result(0, true, true, false, 0, "2 installed"), nullptr, nullptr, false, "Op: 2 installed", STYLE_SUCCESS},
      {result(0, true, true, true, 1, "1 installed, 1 failed", "bar: no such package"), nullptr, nullptr, false,
       "Op failed: bar: no such package · 1 installed · 1 failed", STYLE_ERROR},
      {result(0, true, true, false, 1, "1 installed"), nullptr, nullptr, false, "Op failed: 1 installed · exit 1",
       STYLE_ERROR},
      {result(0, true, false, false, 4), nullptr, nullptr, false,
       "Op: the tool stopped before reporting a result (exit 4)", STYLE_ERROR},
      {result(0, true, false, false, -1), nullptr, nullptr, false,
       "Op: the tool stopped before reporting a result", STYLE_ERROR},
  };
  for (const Case &c : cases) {
    // The last four values are the operation's title, the last status line, the check summary and
    // whether a warning was seen.
    ActivityOutcome out = activity_single_outcome({&c.r, "Op", c.status, c.summary, c.warned});
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(out.style, c.style) << c.message;
    // Success and warning both count as ok. A check with exit status 2 and a warning passes, while
    // status 3 fails even though a warning was seen too.
    EXPECT_EQ(out.ok, c.style != STYLE_ERROR) << c.message;
  }
}

TEST(ActivityText, BatchMessages) {
  // The three counts are removed, upgraded and installed, in that order, and the three flags
  // choose which of them are printed. Here only the first flag is set, so the zeros for the other
  // two do not show up.
  BatchEnd removed_both{"Applying changes", nullptr, 0, {2, 0, 0}, {true, false, false}, 0, 0, nullptr, -1, true};
  EXPECT_EQ(activity_batch_outcome(removed_both).message, "Applying changes: 2 removed");
  EXPECT_TRUE(activity_batch_outcome(removed_both).ok);

  // One skipped package is added after the three counts; a skipped count of zero, as above, is
  // left out.
  BatchEnd all{"Applying changes", nullptr, 0, {1, 2, 3}, {true, true, true}, 1, 0, nullptr, -1, true};
  EXPECT_EQ(activity_batch_outcome(all).message,
            "Applying changes: 1 removed · 2 upgraded · 3 installed · 1 skipped");

  // The error text follows the failed count after a colon.
  BatchEnd failed{"Applying changes", nullptr, 0, {0, 0, 1}, {false, false, true}, 0, 1, "foo: broken", -1, false};
  EXPECT_EQ(activity_batch_outcome(failed).message, "Applying changes: 1 installed · 1 failed: foo: broken");
  EXPECT_EQ(activity_batch_outcome(failed).style, STYLE_ERROR);

  // With neither a failed count nor an error text, the exit status is what explains the failure.
  BatchEnd exit_only{"Applying changes", nullptr, 0, {0, 0, 1}, {false, false, true}, 0, 0, nullptr, 2, false};
  EXPECT_EQ(activity_batch_outcome(exit_only).message, "Applying changes: 1 installed · exit 2");

  // A reason for stopping replaces the counts: the one removed package is not mentioned, only the
  // reason and what was left undone. The outcome is a failure although the last field is true.
  BatchEnd stopped{"Applying changes", "the tool could not be started: No such file", 3, {1, 0, 0},
                   {true, false, false}, 0, 0, nullptr, -1, true};
  ActivityOutcome out = activity_batch_outcome(stopped);
  EXPECT_EQ(out.message,
            "Applying changes stopped: the tool could not be started: No such file · 3 packages not processed");
  EXPECT_FALSE(out.ok);
  stopped.not_processed = 1;
  EXPECT_EQ(activity_batch_outcome(stopped).message,
            "Applying changes stopped: the tool could not be started: No such file · 1 package not processed");
}

TEST(ActivityText, LogPaneHeights) {
  // A hidden log has no spare height. Otherwise it is the window height less the larger of the
  // last two values: 600 - 300 = 300, and 600 - 215 = 385.
  EXPECT_EQ(log_spare_height(false, 900, 215, 100), 0);
  EXPECT_EQ(log_spare_height(true, 600, 215, 300), 300);
  EXPECT_EQ(log_spare_height(true, 600, 215, 100), 385);
  // Fitting: the preferred height when there is room, never below 170.
  EXPECT_EQ(log_fit_height(300, 170, 400, true, true, 40), 400);
  // The room is the spare height plus the current one: 100 + 170 = 270, which is less than the
  // preferred 400. A negative spare height shrinks the log in the same way, so -50 + 300 gives
  // 250.
  EXPECT_EQ(log_fit_height(100, 170, 400, true, true, 40), 270);
  EXPECT_EQ(log_fit_height(-50, 300, 400, true, true, 40), 250);
  EXPECT_EQ(log_fit_height(-500, 300, 400, true, true, 40), 170);
  EXPECT_EQ(log_fit_height(300, 170, 400, false, true, 40), 294);
  EXPECT_EQ(log_fit_height(300, 170, 400, false, false, 40), 252);
  // Double click enlarges by the spare height, or restores.
  EXPECT_EQ(log_double_click_height(170, 250), 420);
  // No spare height means that the log is already enlarged, so the click takes it back to 170.
  EXPECT_EQ(log_double_click_height(420, 0), 170);
  // Dragging up grows the log up to its limit, never below 170.
  EXPECT_EQ(log_drag_height(170, 500, 400, 600), 270);
  // The log grows by the distance from the starting position: 170 + 500 - 0 = 670, cut to the
  // limit of 400. In the next line the limit of 100 lies below the minimum, and the minimum wins.
  EXPECT_EQ(log_drag_height(170, 500, 0, 400), 400);
  EXPECT_EQ(log_drag_height(170, 500, 0, 100), 170);
  EXPECT_EQ(log_drag_height(300, 500, 800, 600), 170);
  // A fit is needed in two cases: there is room and the log is below its preferred height, or
  // space is short and the log can still shrink. At 300 of 300 with room, or at 170 without any,
  // nothing would change.
  EXPECT_TRUE(log_needs_fit(10, 170, 300));
  EXPECT_FALSE(log_needs_fit(10, 300, 300));
  EXPECT_TRUE(log_needs_fit(-10, 200, 300));
  EXPECT_FALSE(log_needs_fit(-10, 170, 300));
}

TEST(ActivityText, LogTails) {
  harness::TempDir dir;
  std::string grown = dir.write("grown.log", "old line\n");
  // Taken before the file grows, so the tail covers only what is appended afterwards.
  int64_t start = file_size_or_zero(grown.c_str());
  std::string appended;
  // More than 16384 bytes are needed, or the tail would not be cut.
  for (int i = 0; appended.size() < 20000; i++) appended += "line " + std::to_string(i) + " \033[32mok\033[0m\n";
  {
    // The inner block closes the stream, which flushes the text to disk before it is read back.
    std::ofstream f(grown, std::ios::app);
    f << appended;
  }
  LogTail tail;
  ASSERT_TRUE(read_log_tail(grown.c_str(), start, &tail));
  EXPECT_TRUE(tail.cut);
  // Only complete lines of the last 16384 bytes, cleaned.
  std::string last = appended.substr(appended.size() - 16384);
  // Skips the piece up to the first newline, as the cut usually falls inside a line.
  std::string first_whole = last.substr(last.find('\n') + 1);
  // "line " fills positions 0 to 4, so the search from 5 finds the blank after the number. This
  // keeps "line N" and leaves the escape codes out of the comparison.
  first_whole = first_whole.substr(0, first_whole.find(' ', 5));
  ASSERT_FALSE(tail.lines.empty());
  EXPECT_EQ(tail.lines.front().rfind(first_whole, 0), 0u) << tail.lines.front();
  // Numbering starts at 0, so the last line's number is the count of newlines less one.
  EXPECT_EQ(tail.lines.back(), "line " + std::to_string(std::count(appended.begin(), appended.end(), '\n') - 1) +
                                   " ok");
  size_t bytes = 0;
  for (const std::string &l : tail.lines) bytes += l.size();
  // The limit applies to the raw bytes; without newlines and escape codes the lines must add up to
  // less.
  EXPECT_LT(bytes, 16384u);

  std::string small = dir.write("small.log", "one\ntwo\n");
  // Offset 4 is just past "one\n", so only the second line is new. The same tail object is used
  // again, and its former lines and cut flag must be replaced, not added to.
  ASSERT_TRUE(read_log_tail(small.c_str(), 4, &tail));
  EXPECT_FALSE(tail.cut);
  EXPECT_EQ(tail.lines, std::vector<std::string>{"two"});
  // A file that shrank is read from its beginning; nothing appended, nothing shown.
  ASSERT_TRUE(read_log_tail(small.c_str(), 100, &tail));
  EXPECT_EQ(tail.lines, (std::vector<std::string>{"one", "two"}));
  // The file is 8 bytes long, so a start of 8 means that nothing was appended.
  EXPECT_FALSE(read_log_tail(small.c_str(), 8, &tail));
  EXPECT_FALSE(read_log_tail((dir.path() + "/missing.log").c_str(), 0, &tail));
}

// The flags are administrator rights, a check in progress and a failed check, followed by the
// updates, the packages held back and the two sizes. Missing rights outrank everything else, even
// three known updates. The disk size appears only together with a download size, so an empty
// download with "40M" of disk reads just "2 updates".
TEST(ManagerText, UpdatesSummary) {
  struct Case {
    SummaryFacts f;
    const char *text;
  } cases[] = {
      {{true, false, false, 3, 0, "12M", "40M"}, "3 updates · 12M to download · up to 40M disk"},
      {{true, false, false, 3, 1, "12M", "40M"}, "3 updates · 12M to download · up to 40M disk (1 held back)"},
      {{true, false, false, 1, 0, "12M", ""}, "1 update · 12M to download"},
      {{true, false, false, 2, 0, "", "40M"}, "2 updates"},
      {{true, true, false, 0, 0, "", ""}, "Checking for updates…"},
      {{true, false, true, 0, 0, "", ""}, "Could not check for updates."},
      {{true, false, false, 0, 2, "", ""}, "No update to install (2 held back)"},
      {{true, false, false, 0, 0, "", ""}, "The system is up to date."},
      {{false, true, false, 3, 0, "12M", "40M"}, "Administrator rights are needed to check for updates."},
  };
  for (const Case &c : cases) EXPECT_EQ(updates_summary_text(c.f), c.text);
  EXPECT_EQ(subtitle_count_text(SUBTITLE_BROWSE, 1), "1 package shown");
  EXPECT_EQ(subtitle_count_text(SUBTITLE_INSTALLED, 7), "7 packages installed");
  EXPECT_EQ(subtitle_count_text(SUBTITLE_GROUP, 2), "2 applications");
}

// The database has bar and held installed and foo not installed. A mark must suit that state, and
// an upgrade also needs an update that is not blocked.
TEST(ManagerText, MarksAllowed) {
  PackageDb db;
  pkgdb_init(&db);
  const PackageRecord records[] = {{"bar", "1", "", "", 1}, {"foo", "2", "", "", 0}, {"held", "1", "", "", 1}};
  // The array is copied to the heap because the database takes it over, while the strings inside
  // still point to the literals.
  db.records.items = static_cast<PackageRecord *>(g_memdup2(records, sizeof records));
  db.records.count = db.records.capacity = 3;
  const char check[] =
      "upgradable\tbar\t1\t2\tnew-version\t1M\n"
      "upgradable\theld\t1\t2\tblocked\t1M\n";
  // The length leaves out the final null byte, so the parser gets just the two lines.
  pkgdb_set_updates(&db, update_check_parse(check, strlen(check)));
  struct Case {
    bool admin;
    const char *name;
    int32_t mark;
    bool allowed;
  } cases[] = {
      {true, "foo", MARK_INSTALL, true},   {true, "bar", MARK_INSTALL, false}, {true, "bar", MARK_REMOVE, true},
      {true, "foo", MARK_REMOVE, false},   {true, "gone", MARK_INSTALL, false}, {true, "bar", MARK_UPGRADE, true},
      {true, "held", MARK_UPGRADE, false}, {true, "foo", MARK_UPGRADE, false}, {true, "foo", 4, false},
      {true, "gone", MARK_NONE, true},     {true, "-x", MARK_NONE, false},     {false, "foo", MARK_INSTALL, false},
      {false, "foo", MARK_NONE, true},
  };
  // Clearing a mark is allowed without administrator rights and even for an unknown package such
  // as "gone", but a name that begins with a dash is refused even then. The number 4 stands for a
  // mark that does not exist and is refused as well.
  for (const Case &c : cases)
    EXPECT_EQ(mark_allowed(&db, c.admin, c.name, c.mark), c.allowed) << c.name << " " << c.mark << " " << c.admin;
  pkgdb_reset(&db);
}

}  // namespace
