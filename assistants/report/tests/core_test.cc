// The bug reporter without a display: back-end runs, the failure text and
// the inbox parser.
#include <gtest/gtest.h>

#include "harness.h"
#include "report_core.h"

namespace {

TEST(ReportFailure, TextRule) {
  EXPECT_EQ(report_failure_text("out", "err", "start"), "err");
  EXPECT_EQ(report_failure_text("out", "", "start"), "start");
  EXPECT_EQ(report_failure_text("out", "", ""), "out");
  EXPECT_EQ(report_failure_text("", "", ""), "");
}

// Goes through the ways a run can end, with sh as the child: success, failure with and without
// standard error, death by signal, and a program that cannot be found.
TEST(ReportBackend, RunsWithInputAndCollects) {
  BackendResult ok = report_backend_run({"sh", "-c", "tr a-z A-Z; echo warn >&2"}, "make it\n");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "MAKE IT\n");
  BackendResult err = report_backend_run({"sh", "-c", "echo out; echo why >&2; exit 3"}, "");
  EXPECT_FALSE(err.ok);
  EXPECT_EQ(err.text, "why\n");
  BackendResult quiet = report_backend_run({"sh", "-c", "echo out; exit 1"}, "");
  EXPECT_FALSE(quiet.ok);
  EXPECT_EQ(quiet.text, "out\n");
  // $$ is the shell's own process number, so the shell dies by a signal and has no exit status.
  BackendResult killed = report_backend_run({"sh", "-c", "kill -9 $$"}, "");
  EXPECT_FALSE(killed.ok);
  BackendResult missing = report_backend_run({"/nonexistent/brodix-report", "inbox"}, "");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "The bug-report tool brodix-report is not installed.");
}

// The variable belongs to the whole process, so the test removes it at the end for those that
// follow.
TEST(ReportBackend, EnvironmentNamesTheBackEnd) {
  unsetenv("BRODIX_REPORT");
  EXPECT_EQ(report_backend(), "brodix-report");
  setenv("BRODIX_REPORT", "", 1);
  EXPECT_EQ(report_backend(), "brodix-report");
  setenv("BRODIX_REPORT", "/opt/b", 1);
  EXPECT_EQ(report_backend(), "/opt/b");
  unsetenv("BRODIX_REPORT");
}

// The last refused string is a UTF-8 letter outside ASCII; its first byte already fails the check.
TEST(ReportInbox, IdentifierRule) {
  for (const char *id : {"7", "REF-7", "a.b_c-d"}) EXPECT_TRUE(report_id_valid(id)) << id;
  for (const char *id : {"", "-y", "-n", "a b", "a;b", "x/y", "\xc3\xa9"}) EXPECT_FALSE(report_id_valid(id)) << id;
}

// Report 11 has its answer and report 12 has not. The lines after the second "Report 12" check
// that a heading and unindented text end the body style.
const char two_reports[] =
    "Report 11\n"
    "    sent 2026-01-01\n"
    "Question from dev\n"
    "    Which card?\n"
    "Your answer\n"
    "    Intel\n"
    "Answer with: brodix-report reply 11\n"
    "\n"
    "Report 12\n"
    "Question from dev\n"
    "    Does it boot?\n"
    "Answer with: brodix-report reply 12\n"
    "Report 12\n"
    "other text\n"
    "    plain\n";

// 15 lines go in and 13 come out, as the two "Answer with: " lines are dropped. The blank line
// after the first of them still has the style "answer", since a dropped line does not touch the
// body style. Entry 1 is active because 12 is the id that follows the unanswered question.
TEST(ReportInbox, StylesMarksAndActiveEntry) {
  Inbox box = inbox_parse(two_reports);
  struct Want {
    const char *text, *style, *mark;
  } want[] = {
      {"Report 11", "report", "Report 11"}, {"sent 2026-01-01", nullptr, ""}, {"Question from dev", "qhead", ""},
      {"Which card?", "question", ""},      {"Your answer", "ahead", ""},     {"Intel", "answer", ""},
      {"", "answer", ""},                   {"Report 12", "report", "Report 12"}, {"Question from dev", "qhead", ""},
      {"Does it boot?", "question", ""},    {"Report 12", "report", "Report 12"}, {"other text", nullptr, ""},
      {"plain", nullptr, ""},
  };
  // Stops the test on a wrong count, before the loop indexes both arrays.
  ASSERT_EQ(box.lines.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(box.lines[i].text, want[i].text) << i;
    EXPECT_STREQ(box.lines[i].style ? box.lines[i].style : "", want[i].style ? want[i].style : "") << i;
    EXPECT_EQ(box.lines[i].mark, want[i].mark) << i;
  }
  EXPECT_EQ(box.ids, (std::vector<std::string>{"11", "12"}));
  EXPECT_EQ(box.active, 1);
}

TEST(ReportInbox, ActiveFallbackEmptyAndUnsafeIds) {
  Inbox answered = inbox_parse("Report 1\nAnswer with: brodix-report reply 1\nReport 2\nAnswer with: brodix-report reply 2\n");
  EXPECT_EQ(answered.active, 0);
  Inbox none = inbox_parse("Report 1\n    nothing asked\n");
  EXPECT_TRUE(none.ids.empty());
  EXPECT_EQ(none.active, -1);
  EXPECT_EQ(inbox_parse("Report 12a\n").lines[0].style, nullptr);
  // Refusing -y also ends the wait of the question, so 9 becomes active only through the fallback
  // to entry 0.
  Inbox bad = inbox_parse("Question from dev\nAnswer with: brodix-report reply -y\nAnswer with: brodix-report reply 9\n");
  EXPECT_EQ(bad.ids, std::vector<std::string>{"9"});
  EXPECT_EQ(bad.active, 0);
  EXPECT_EQ(bad.lines.size(), 1u);
}

}  // namespace

// /bin/sh stands in for an installed back end; only its presence is tested and nothing is run.
TEST(ReportBackend, AbsentBackEndIsToldAtOnce) {
  setenv("BRODIX_REPORT", "/nonexistent/brodix-report", 1);
  EXPECT_TRUE(report_backend_absent());
  setenv("BRODIX_REPORT", "/bin/sh", 1);
  EXPECT_FALSE(report_backend_absent());
  unsetenv("BRODIX_REPORT");
}
