// The status labels over a made-up pane state and clock.
#include <gtest/gtest.h>

#include "status_rules.h"

namespace {

// Ages in the tests are written as offsets from this fixed clock, so now - 75 means output that is
// 75 seconds old, whatever the real time is.
constexpr int64_t now = 10000;

// Returns a fresh copy of a live shell pane that printed just now. Its program is the last part of
// shell_name, so the shell itself is in front, at its prompt.
PaneStatusState bash_pane() {
  PaneStatusState s;
  s.id = 1;
  s.shell = true;
  s.shell_name = "/usr/bin/bash";
  s.program = "bash";
  s.directory = "~";
  s.last_output = now;
  return s;
}

TEST(TermStatus, Durations) {
  struct Case {
    int64_t seconds;
    // Leftover seconds are dropped, not rounded: 75 gives 1m. From an hour on, minutes take two
    // digits: 3725 is one hour and 125 seconds, so 1h02.
    const char *text;
  } cases[] = {{0, "0s"}, {59, "59s"}, {60, "1m"}, {75, "1m"}, {3599, "59m"}, {3600, "1h00"}, {3725, "1h02"}};
  for (const Case &c : cases) EXPECT_EQ(status_duration(c.seconds), c.text) << c.seconds;
}

TEST(TermStatus, LeftLabel) {
  PaneStatusState s = bash_pane();
  EXPECT_EQ(status_left_text(s), "1 · shell · bash · ~");
  s.zoomed_active = true;
  s.directory = "~/src";
  EXPECT_EQ(status_left_text(s), "1 · shell · bash · ~/src · ⤢");
  PaneStatusState c;
  c.id = 3;
  // exit_value holds the wait status plus one, so 1 is a pane that ended with status 0. The label
  // then shows "-" although program still says sh.
  c.exit_value = 1;
  c.program = "sh";
  EXPECT_EQ(status_left_text(c), "3 · command · -");
  c.agent = true;
  // With 0 the pane has not ended; now the "-" comes from the empty program name.
  c.exit_value = 0;
  c.program = "";
  EXPECT_EQ(status_left_text(c), "3 · agent · -");
}

// Each rule over the state of the one after it: the first that applies wins.
TEST(TermStatus, RightLabelRulesInOrder) {
  PaneStatusState s = bash_pane();
  s.last_output = now - 75;
  // A program other than the shell is what makes the quiet text appear; bash alone at its prompt
  // gives an empty label.
  s.program = "vim";
  EXPECT_EQ(status_right_text(s, now), "quiet · 1m");
  s.last_output = now - 3725;
  EXPECT_EQ(status_right_text(s, now), "quiet · 1h02");
  s.last_exit = 2;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#ef2929\">✗ exit 2</span>");
  s.agent = true;
  EXPECT_EQ(status_right_text(s, now), "idle · 1h02");
  s.last_output = now - 1;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#73d216\">● working</span>");
  s.agent = false;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#73d216\">● active</span>");
  s.running_seconds = 65;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#73d216\">● active · 1m</span>");
  // Output one second old still counts as active, two seconds old does not, so the running time
  // decides the label from here.
  s.last_output = now - 2;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#73d216\">● running · 1m</span>");
  s.done = 1;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#73d216\">✓ done</span>");
  // done is the exit code plus one: 1 is success and 2 is exit 1. The text can't come from
  // last_exit, which is still 2.
  s.done = 2;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#ef2929\">✗ exit 1 · done</span>");
  s.bell = true;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#f57900\">● waiting for you</span>");
  // The wait status keeps the exit code above its low eight bits: 769 less one is 768, which is
  // exit code 3. Below, 10 less one is 9, a death by signal.
  s.exit_value = (3 << 8) + 1;
  EXPECT_EQ(status_right_text(s, now), "done (exit 3)");
  s.exit_value = 9 + 1;
  EXPECT_EQ(status_right_text(s, now), "done (signal)");
  // The label is markup, so the special characters of a flash text have to come out escaped.
  s.flash = "a <b> & c";
  s.flash_until = now + 4;
  EXPECT_EQ(status_right_text(s, now), "<span foreground=\"#729fcf\">✓ a &lt;b&gt; &amp; c</span>");
}

TEST(TermStatus, QuietShellAndFlashThatRanOut) {
  PaneStatusState s = bash_pane();
  s.last_output = now - 30;
  // The shell itself at its prompt: nothing to say.
  EXPECT_EQ(status_right_text(s, now), "");
  s.flash = "scrollback copied: 2 lines";
  // A flash of four seconds set five seconds ago ended one second ago. Asking for the label also
  // empties the stored text, so the call changes the state it is given.
  s.flash_until = now - 5 + 4;
  EXPECT_EQ(status_right_text(s, now), "");
  EXPECT_EQ(s.flash, "");
}

TEST(TermStatus, ExitLines) {
  struct Case {
    // This is the raw wait status, without the added one of exit_value: 3 << 8 is exit code 3 and
    // a plain 9 is signal 9.
    int status;
    bool agent;
    const char *text;
  } cases[] = {
      {3 << 8, false, "\r\n[exited with code 3 — Ctrl+Shift+W to close]\r\n"},
      {9, false, "\r\n[killed by signal 9 — Ctrl+Shift+W to close]\r\n"},
      {1 << 8, true, "\r\n[agent exited with code 1 — Enter to restart, Ctrl+Shift+W to close]\r\n"},
      {15, true, "\r\n[agent killed by signal 15 — Enter to restart, Ctrl+Shift+W to close]\r\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(status_exit_line(c.status, c.agent), c.text);
}

}  // namespace
