// Command blocks from marks, with rows, cursor and clock handed in.
#include <gtest/gtest.h>

#include "block_tracker.h"

namespace {

const char token[] = "0123456789abcdef";
constexpr int64_t sec = 1000000;

std::string uri(const std::string &rest) {
  return "file://localhost/jovterm/" + rest;
}
std::string mark(int n, const std::string &ec) {
  return uri("mark/" + std::string(token) + "/" + std::to_string(n) + "/" + ec);
}
std::string start(int n) {
  return uri("start/" + std::string(token) + "/" + std::to_string(n));
}

// Rows of a terminal by absolute number, the first held one at first.
struct FakeScreen {
  std::vector<std::string> rows;
  int64_t first = 0;

  ScreenText text() const {
    ScreenText s;
    s.first_row = first;
    s.row_from = [this](int64_t row, int64_t column) {
      const std::string &r = rows.at(static_cast<size_t>(row));
      return column < static_cast<int64_t>(r.size()) ? r.substr(static_cast<size_t>(column)) : "";
    };
    s.rows = [this](int64_t a, int64_t b) {
      std::string out;
      for (int64_t i = a; i <= b; i++) out += rows.at(static_cast<size_t>(i)) + (i < b ? "\n" : "");
      return out;
    };
    return s;
  }
};

class Blocks : public testing::Test {
 protected:
  Blocks() { t_.token = token; }
  // A prompt "$ " on the given row, its mark arriving with the cursor after it.
  MarkEvent prompt(int64_t row, int n, const std::string &ec = "0") {
    return tracker_take_uri(t_, mark(n, ec), row, 2, now_);
  }
  std::vector<CommandBlock> all() const { return tracker_recent(t_, 100, screen_.text()); }

  BlockTracker t_;
  FakeScreen screen_;
  int64_t now_ = 1000 * sec;
};

TEST_F(Blocks, FirstPromptThenACommand) {
  screen_.rows = {"$ ls   ", "a.txt  b.txt  ", "c.txt", "$ "};
  EXPECT_EQ(prompt(0, 1), MarkEvent::mark);
  EXPECT_TRUE(all().empty());
  EXPECT_EQ(tracker_last_exit(t_), -1);
  now_ += sec;
  EXPECT_EQ(tracker_take_uri(t_, start(1), 0, 4, now_), MarkEvent::start);
  now_ += 300000;
  EXPECT_EQ(tracker_running_seconds(t_, now_), 0);
  prompt(3, 2);
  std::vector<CommandBlock> b = all();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].number, 1);
  EXPECT_EQ(b[0].command, "ls");
  EXPECT_EQ(b[0].output, "a.txt  b.txt\nc.txt");
  EXPECT_EQ(b[0].exit, 0);
  EXPECT_EQ(b[0].seconds, 0);
  EXPECT_EQ(block_text(b[0]), "$ ls\na.txt  b.txt\nc.txt\n[exit 0, 0s]\n");
  EXPECT_EQ(tracker_running_seconds(t_, now_), -1);
}

TEST_F(Blocks, EmptyEnterIsNumberedButNotListed) {
  screen_.rows = {"$ ", "$ ls", "x", "$ "};
  prompt(0, 1);
  prompt(1, 2);
  EXPECT_TRUE(all().empty());
  // The listeners' question: the block that just ended has no command.
  EXPECT_EQ(tracker_newest_command(t_, screen_.text()), "");
  prompt(3, 3);
  EXPECT_EQ(tracker_newest_command(t_, screen_.text()), "ls");
  std::vector<CommandBlock> b = all();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].number, 2);
  EXPECT_EQ(b[0].command, "ls");
}

TEST_F(Blocks, SecondsRoundAndWithoutStartAreUnknown) {
  screen_.rows = {"$ sleep 2", "$ true", "$ "};
  prompt(0, 1);
  now_ += 10;
  tracker_take_uri(t_, start(1), 0, 9, now_);
  now_ += 2 * sec + 499999;
  EXPECT_EQ(tracker_running_seconds(t_, now_), 2);
  prompt(1, 2, "0");
  // No start mark between these two prompts.
  now_ += 5 * sec;
  prompt(2, 3, "1");
  std::vector<CommandBlock> b = all();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].seconds, 2);
  EXPECT_EQ(b[1].seconds, -1);
  EXPECT_EQ(block_text(b[1]), "$ true\n[exit 1]\n");
  EXPECT_EQ(tracker_last_exit(t_), 1);
  EXPECT_EQ(tracker_last_seconds(t_), -1);
  EXPECT_EQ(tracker_recent(t_, 1, screen_.text()).at(0).command, "true");
}

TEST_F(Blocks, MarksThatDoNotCount) {
  screen_.rows = {"$ "};
  prompt(0, 1);
  const std::string ignored[] = {
      uri("mark/fedcba9876543210/2/0"),  // another pane's token
      mark(2, "256"),
      mark(2, "x"),
      mark(2, "-1"),
      mark(2, ""),
      uri("mark/" + std::string(token) + "//0"),  // no N
      uri("mark/" + std::string(token)),
      uri("prompt/" + std::string(token) + "/2/0"),
      "file://localhost/other/mark/" + std::string(token) + "/2/0",
      "file:///jovterm/mark/" + std::string(token) + "/2/0",
      uri("start/fedcba9876543210/2"),
  };
  for (const std::string &u : ignored) EXPECT_EQ(tracker_take_uri(t_, u, 5, 2, now_), MarkEvent::ignored) << u;
  EXPECT_EQ(t_.marks.size(), 1u);
  EXPECT_EQ(t_.start, 0);
  EXPECT_EQ(tracker_take_uri(t_, mark(2, "255") + "/more", 1, 2, now_), MarkEvent::mark);
  EXPECT_EQ(t_.marks.back().exit, 255);
}

TEST_F(Blocks, ClearDropsThePromptsBelowAndNumbersGoOn) {
  screen_.rows = {"$ echo after", "after", "$ "};
  prompt(10, 1);
  prompt(11, 2);
  prompt(12, 3);
  // The screen was cleared: the next prompt stands at the top again.
  prompt(0, 4);
  EXPECT_EQ(t_.marks.size(), 1u);
  EXPECT_EQ(t_.dropped, 3);
  prompt(2, 5);
  std::vector<CommandBlock> b = all();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].number, 4);
  EXPECT_EQ(b[0].output, "after");
}

TEST_F(Blocks, TwoThousandMarksAtMostAndScrolledOutCommands) {
  for (int i = 0; i <= 2000; i++) screen_.rows.push_back("$ c" + std::to_string(i));
  for (int i = 0; i <= 2000; i++) prompt(i, i + 1);
  EXPECT_EQ(t_.marks.size(), block_marks_max);
  EXPECT_EQ(t_.dropped, 1);
  EXPECT_EQ(t_.marks.front().row, 1);
  screen_.first = 1999;
  std::vector<CommandBlock> b = tracker_recent(t_, 2, screen_.text());
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].number, 1999);
  EXPECT_EQ(b[0].command, "(scrolled out)");
  EXPECT_EQ(b[0].output, "");
  EXPECT_EQ(b[1].number, 2000);
  EXPECT_EQ(b[1].command, "c1999");

  // Only the rows still held are output.
  BlockTracker t;
  t.token = token;
  FakeScreen screen{{"$ seq 4", "1", "2", "3", "4", "$ "}, 2};
  tracker_take_uri(t, mark(1, "0"), 0, 2, now_);
  tracker_take_uri(t, mark(2, "0"), 5, 2, now_);
  b = tracker_recent(t, 5, screen.text());
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].command, "(scrolled out)");
  EXPECT_EQ(b[0].output, "2\n3\n4");
}

TEST_F(Blocks, PromptRows) {
  prompt(3, 1);
  prompt(8, 2);
  prompt(20, 3);
  struct Case {
    int64_t row;
    int direction;
    std::optional<int64_t> want;
  } cases[] = {{8, -1, 3}, {9, -1, 8}, {3, -1, std::nullopt}, {8, +1, 20},
               {0, +1, 3}, {20, +1, std::nullopt}, {500, +1, std::nullopt}};
  for (const Case &c : cases)
    EXPECT_EQ(tracker_prompt_row(t_, c.row, c.direction), c.want) << c.row << " " << c.direction;
}

}  // namespace
