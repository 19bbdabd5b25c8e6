// The line diff: its hunks for the edges of the algorithm, the edits that
// apply them, and GNU diff --minimal as a witness on random files.
#include <gtest/gtest.h>

#include <random>

#include "files.h"
#include "harness.h"
#include "line_diff.h"

namespace {

using namespace harness;

// Compares an old and a new text through two helpers: hunks_of splits both and returns the raw
// hunks, and applied turns the same hunks into edits and runs them on the old text, which must
// give the new one. A hunk reads old start, old end, new start, new end, in lines counted from 0
// with the end left out. The tables pin exact hunks, while the random test only bounds their size
// by what diff finds.
std::vector<DiffHunk> hunks_of(const std::string &a, const std::string &b) {
  return line_diff(lines_split(a), lines_split(b));
}

std::string applied(const std::string &a, const std::string &b) {
  auto la = lines_split(a), lb = lines_split(b);
  return diff_apply(a, diff_edits(la, lb, line_diff(la, lb)));
}

std::string numbered(int n, int changed = 0, const char *with = "") {
  std::string text;
  for (int i = 1; i <= n; i++)
    text += (i == changed ? std::string(with) : "line " + std::to_string(i)) + "\n";
  return text;
}

TEST(LineDiff, SplitsAtLineFeeds) {
  using V = std::vector<std::string_view>;
  // A text has one line more than it has line feeds, so the empty text has one line and a final LF
  // leaves an empty line behind it.
  EXPECT_EQ(lines_split(""), V{""});
  EXPECT_EQ(lines_split("a"), V{"a"});
  EXPECT_EQ(lines_split("a\n"), (V{"a", ""}));
  EXPECT_EQ(lines_split("a\n\nb"), (V{"a", "", "b"}));
}

TEST(LineDiff, HunksAndTheirEdits) {
  struct Case {
    const char *name;
    std::string a, b;
    std::vector<DiffHunk> want;
  } cases[] = {
      {"equal", "a\nb\n", "a\nb\n", {}},
      {"line 5 of 10", numbered(10), numbered(10, 5, "five"), {{4, 5, 4, 5}}},
      {"last line dropped, no final LF", "a\nb", "a", {{1, 2, 1, 1}}},
      {"last line added, no final LF", "a", "a\nb", {{1, 1, 1, 2}}},
      {"first line dropped", "a\nb\n", "b\n", {{0, 1, 0, 0}}},
      {"line inserted in the middle", "a\nc\n", "a\nb\nc\n", {{1, 1, 1, 2}}},
      {"ties delete first", "a\nb\nc", "a\nc\nb", {{1, 2, 1, 1}, {3, 3, 2, 3}}},
      {"two hunks", "a\nx\nb\ny\nc\n", "a\nX\nb\nY\nc\n", {{1, 2, 1, 2}, {3, 4, 3, 4}}},
      {"everything replaced", "a\nb", "c", {{0, 2, 0, 1}}},
      {"from empty", "", "a\nb\n", {{0, 0, 0, 2}}},
      {"to empty", "a\nb\n", "", {{0, 2, 0, 0}}},
      {"multibyte text before the change", "\u00e9\u00e9\nx\n", "\u00e9\u00e9\ny\n", {{1, 2, 1, 2}}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hunks_of(c.a, c.b), c.want) << c.name;
    // Right hunks can still give wrong edits at the ends: going from "a\nb" to "a" must also take
    // the LF that stood before b.
    EXPECT_EQ(applied(c.a, c.b), c.b) << c.name;
  }
}

TEST(LineDiff, ABigMiddleIsOneHunk) {
  std::string a, b;
  for (int i = 0; i < 2001; i++) {
    a += "a" + std::to_string(i) + "\n";
    b += "b" + std::to_string(i) + "\n";
  }
  // 2001 × 2001 cells is past the table's limit: one block, still right.
  EXPECT_EQ(hunks_of("top\n" + a + "end\n", "top\n" + b + "end\n"),
            (std::vector<DiffHunk>{{1, 2002, 1, 2002}}));
  EXPECT_EQ(applied(a, b), b);
}

TEST(LineDiff, MarkedLines) {
  struct Case {
    DiffHunk hunk;
    int new_count;
    std::pair<int, int> want;
  } cases[] = {
      {{4, 5, 4, 5}, 10, {4, 5}},
      {{1, 2, 1, 1}, 2, {1, 2}},  // a pure deletion marks the line after it
      {{1, 2, 1, 1}, 1, {0, 1}},  // ... or the last line
      {{1, 1, 1, 4}, 6, {1, 4}},
  };
  for (const Case &c : cases) EXPECT_EQ(diff_marked_lines(c.hunk, c.new_count), c.want);
}

// Lines changed by GNU diff --minimal between two files.
int gnu_changed_lines(const TempDir &dir, const std::string &a, const std::string &b) {
  dir.write("a", a);
  dir.write("b", b);
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = run_program({"diff", "--minimal", "a", "b"}, o);
  int n = 0;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    // In diff's plain format removed lines begin with < and added ones with >; headers such as 2c2
    // and the --- between the halves do not. A replaced line counts twice, as it does in the sum
    // of old and new lines below.
    if (r.out[at] == '<' || r.out[at] == '>') n++;
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  return n;
}

TEST(LineDiff, NoMoreChangedLinesThanAMinimalDiff) {
  TempDir dir;
  // The fixed seed gives the same 40 pairs in each run, so a failure can be repeated.
  std::mt19937 random(67);
  auto file = [&](int lines) {
    std::string text;
    // Five letters only, so equal lines abound and the diff has many ties to settle.
    for (int i = 0; i < lines; i++) text += std::string(1, char('a' + random() % 5)) + "\n";
    return text;
  };
  for (int round = 0; round < 40; round++) {
    std::string a = file(5 + random() % 40), b = file(5 + random() % 40);
    int ours = 0;
    for (const DiffHunk &h : hunks_of(a, b)) ours += (h.old_end - h.old_start) + (h.new_end - h.new_start);
    EXPECT_LE(ours, gnu_changed_lines(dir, a, b)) << a << "---\n" << b;
    EXPECT_EQ(applied(a, b), b);
  }
}

}  // namespace
