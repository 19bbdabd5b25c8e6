// The guided checks' line splits, lookups, counts and texts.
#include <gtest/gtest.h>

#include "rules.h"

namespace {

// Of five lines, the one with three fields and the empty ones are dropped, which leaves two tests.
TEST(TestsParse, OnlyLinesOfFourFieldsAndTabsKeptInTheDescription) {
  std::vector<TestLine> t = tests_parse("a1\tauto\tSound\tplays\nbad\tauto\tthree\nm1\tmanual\tFiles\tone\ttwo\n\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].id, "a1");
  EXPECT_EQ(t[1].kind, "manual");
  EXPECT_EQ(t[1].description, "one\ttwo");
  EXPECT_TRUE(tests_parse("").empty());
}

TEST(ResultsLookup, KeyAtTheStartOfALineOnly) {
  // The decoys stand before the real "comment" line: one has the key after a dot, the other after
  // a blank. A search anywhere in the line would return the wrong value.
  const char *results = "test.m1=ok\ntest.m1.comment=works great\nx comment=no\ncomment=general words\ntest.m2=maybe\n";
  char *v = results_lookup(results, "test.m1.comment");
  EXPECT_STREQ(v, "works great");
  g_free(v);
  v = results_lookup(results, "comment");
  EXPECT_STREQ(v, "general words");
  g_free(v);
  // Without a proper line the same decoy must give null, not "no".
  EXPECT_EQ(results_lookup("x comment=no\n", "comment"), nullptr);
  EXPECT_EQ(results_lookup(results, "test.m3"), nullptr);
  EXPECT_EQ(results_verdict(results, "m1"), "ok");
  // The key exists here, but its value is not one of the three verdicts.
  EXPECT_EQ(results_verdict(results, "m2"), "");
}

// Covers runs of blanks, blanks at both ends, an unknown word and a line that stops after the
// verdict. The split keeps "bogus" as it is; only auto_verdict turns it into "fail".
TEST(AutoLine, VerdictIdAndText) {
  struct Case {
    const char *line, *verdict, *id, *text;
  } cases[] = {
      {"ok a1 fine", "ok", "a1", "fine"},
      {"  partial a2   slow disk  ", "partial", "a2", "slow disk"},
      {"bogus a3 no sound", "bogus", "a3", "no sound"},
      {"ok", "ok", "", ""},
  };
  for (const Case &c : cases) {
    // A new object for each case, so no field can pass with a value left from the case before.
    AutoLine l;
    ASSERT_TRUE(auto_line_split(c.line, &l));
    EXPECT_EQ(l.verdict, c.verdict);
    EXPECT_EQ(l.id, c.id);
    EXPECT_EQ(l.text, c.text);
  }
  AutoLine l;
  EXPECT_FALSE(auto_line_split("   ", &l));
  EXPECT_STREQ(auto_verdict("ok"), "ok");
  EXPECT_STREQ(auto_verdict("partial"), "partial");
  EXPECT_STREQ(auto_verdict("bogus"), "fail");
}

TEST(StatusTexts, CountsAndTried) {
  // Equal counts cannot show a mixed-up order; the case with 0, 0, 1 below shows that the problems
  // come last.
  EXPECT_EQ(checks_status(1, 1, 1),
            "1 passed, 1 with a warning, 1 with a problem. They will be in your report: no need to describe them.");
  EXPECT_EQ(checks_status(3, 0, 0), "All checks passed. Now let's try a few applications.");
  EXPECT_EQ(checks_status(0, 0, 1),
            "0 passed, 0 with a warning, 1 with a problem. They will be in your report: no need to describe them.");
  EXPECT_EQ(tried_status(2, 2), "2 of 2 tried. Skip what you cannot test.");
}

TEST(SendTexts, ReferenceQuestionsAndFailures) {
  // The prefix is cut from the reference, and the second line adds the hint about questions. The
  // next case has neither.
  EXPECT_EQ(send_success_text("OK ABC123\nsee brodix-report inbox\n"),
            "Thank you! The Norvane team received your report.\nReference: ABC123\n"
            "Questions of the developers, if any: brodix-report inbox");
  EXPECT_EQ(send_success_text("XYZ9\n"), "Thank you! The Norvane team received your report.\nReference: XYZ9");
  EXPECT_EQ(send_failure_text("no route\n"),
            "The report could not be sent.\nno route\nA network problem is worth reporting too.");
  // An empty answer gets a replacement sentence, so the middle line is never blank.
  EXPECT_EQ(send_failure_text(""),
            "The report could not be sent.\nNo answer from the server.\nA network problem is worth reporting too.");
}

TEST(SaveTexts, WithAndWithoutAnAddress) {
  EXPECT_EQ(save_text(true, "/h/r.txt", "", true, "https://paste.example/new"),
            "Report saved to /h/r.txt\n\nSend it later from any Norvane with: jovhelper send FILE\n"
            "Or from any computer: open https://paste.example/new and paste the file there.");
  // An address is given, but url_ok is false, so it must not appear in the text.
  EXPECT_EQ(save_text(true, "/h/r.txt", "", false, "x"),
            "Report saved to /h/r.txt\nSend it later from any Norvane with: jovhelper send FILE");
  // Failure wins even though url_ok is true.
  EXPECT_EQ(save_text(false, "/h/r.txt", "disk full", true, "x"), "Could not save the report: disk full");
  // Month, day, hour and minute are padded to two digits and the seconds dropped: 5:06:07 becomes
  // 0506.
  GDateTime *when = g_date_time_new_local(2026, 3, 4, 5, 6, 7);
  EXPECT_EQ(report_default_name(when), "jovhelper-report-20260304-0506.txt");
  g_date_time_unref(when);
}

}  // namespace
