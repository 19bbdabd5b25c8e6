// The undo model without a toolkit: which edits merge into one group, the
// saved depth, the cap on the history, and the steps of undo and redo.
#include <gtest/gtest.h>

#include "undo_model.h"

namespace {

// Replays timed user actions into an UndoHistory and compares the groups that result, written as
// short strings. Times are in microseconds, so 2000 * ms is two seconds. run gives each Step a
// group of its own, typed and joined build the lists of steps, and groups prints the undo side,
// oldest group first. The later tests call the model directly and follow saved_index through undo,
// redo and the loss of the oldest group.
constexpr int64_t ms = 1000;

struct Step {
  std::vector<UndoEdit> edits;  // one user action
  int64_t at;                   // µs
  bool save_after = false;
};

// Two steps end up in one group only if the model merged them, because each is opened and closed
// by itself. A Step's edits all carry the same time.
void run(UndoHistory &h, const std::vector<Step> &steps) {
  for (const Step &s : steps) {
    undo_group_open(h);
    for (const UndoEdit &e : s.edits) undo_record(h, e.kind, e.offset, e.text, s.at);
    undo_group_close(h, s.at);
    // Set after the close, so that the saved depth counts this step's group.
    if (s.save_after) h.saved_index = undo_depth(h);
  }
}

// "i0:hello |i6:world": kind, offset and text of each group's edits.
std::string groups(const UndoHistory &h) {
  std::string out;
  for (const UndoGroup &g : h.undo_stack) {
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < g.edits.size(); i++) {
      const UndoEdit &e = g.edits[i];
      out += (i ? "," : "") + std::string(e.kind == undo_insertion ? "i" : "d") + std::to_string(e.offset) +
             ":" + e.text;
    }
  }
  return out;
}

// Cuts the text byte by byte and counts offsets the same way, so it suits ASCII only. A letter of
// more than one byte needs a step written by hand.
std::vector<Step> typed(const std::string &text, int offset, int64_t start, int64_t gap) {
  std::vector<Step> steps;
  for (size_t i = 0; i < text.size(); i++)
    steps.push_back(
        {{{undo_insertion, offset + static_cast<int>(i), text.substr(i, 1)}}, start + gap * int64_t(i)});
  return steps;
}

std::vector<Step> joined(std::vector<Step> a, const std::vector<Step> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A word keeps the blank after it, and the next letter starts a new group. Backspaces put their
// text in front, so "e" at 4 down to "a" at 0 becomes "abcde" at 0, while Delete stays at one
// offset and appends. A pause of exactly 2 s still merges. A save, a newline, a longer paste or a
// group of two edits stops the merging.
TEST(UndoModel, MergeDecisions) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    const char *want;
  } cases[] = {
      {"hello world", typed("hello world", 0, 0, 150 * ms), "i0:hello |i6:world"},
      {"a pause of 3 s", joined(typed("ab", 0, 0, 100 * ms), typed("cd", 2, 3100 * ms, 100 * ms)),
       "i0:ab|i2:cd"},
      {"exactly 2 s apart merges", typed("ab", 0, 0, 2000 * ms), "i0:ab"},
      {"saved depth", joined({{{{undo_insertion, 0, "a"}}, 0, true}}, typed("b", 1, 100 * ms, 0)),
       "i0:a|i1:b"},
      {"five Backspaces",
       {{{{undo_deletion, 4, "e"}}, 0},
        {{{undo_deletion, 3, "d"}}, 100 * ms},
        {{{undo_deletion, 2, "c"}}, 200 * ms},
        {{{undo_deletion, 1, "b"}}, 300 * ms},
        {{{undo_deletion, 0, "a"}}, 400 * ms}},
       "d0:abcde"},
      {"Delete twice", {{{{undo_deletion, 2, "x"}}, 0}, {{{undo_deletion, 2, "y"}}, 100 * ms}}, "d2:xy"},
      {"typing over a selection",
       joined({{{{undo_deletion, 0, "sel"}, {undo_insertion, 0, "a"}}, 0}}, typed("b", 1, 100 * ms, 0)),
       "d0:sel,i0:a|i1:b"},
      {"a one-character paste merges",
       joined(typed("ab", 0, 0, 100 * ms), {{{{undo_insertion, 2, "\u00e9"}}, 300 * ms}}), "i0:ab\u00e9"},
      {"a longer paste stands alone",
       joined(joined(typed("a", 0, 0, 0), {{{{undo_insertion, 1, "xyz"}}, 100 * ms}}),
              typed("b", 4, 200 * ms, 0)),
       "i0:a|i1:xyz|i4:b"},
      {"a newline is never single", typed("a\nb", 0, 0, 100 * ms), "i0:a|i1:\n|i2:b"},
      {"spaces after spaces merge", typed("a  ", 0, 0, 100 * ms), "i0:a  "},
      {"not adjacent",
       {{{{undo_insertion, 0, "a"}}, 0}, {{{undo_insertion, 5, "b"}}, 100 * ms}},
       "i0:a|i5:b"},
      {"insertion then deletion",
       {{{{undo_insertion, 0, "a"}}, 0}, {{{undo_deletion, 0, "a"}}, 100 * ms}},
       "i0:a|d0:a"},
  };
  for (const Case &c : cases) {
    // Fresh for each row, or the first step could merge with the row before.
    UndoHistory h;
    run(h, c.steps);
    EXPECT_EQ(groups(h), c.want) << c.name;
  }
}

TEST(UndoModel, EditsOutsideAUserActionAreGroupsOfTheirOwn) {
  UndoHistory h;
  undo_record(h, undo_insertion, 0, "ab", 0);
  undo_record(h, undo_insertion, 2, "cd", 0);
  EXPECT_EQ(groups(h), "i0:ab|i2:cd");
  undo_group_open(h);
  undo_group_close(h, 0);  // empty: dropped
  EXPECT_EQ(undo_depth(h), 2);
}

TEST(UndoModel, UndoAndRedoFollowTheSavedDepth) {
  UndoHistory h;
  // The save falls at depth 1 and the second group makes it 2. Undoing once meets the saved depth,
  // and undoing again goes below it, which counts as modified too.
  run(h, {{{{undo_insertion, 0, "one"}}, 0, true}, {{{undo_insertion, 3, "two"}}, 0}});
  EXPECT_TRUE(undo_modified(h));
  ASSERT_NE(undo_step(h, false), nullptr);
  EXPECT_FALSE(undo_modified(h));
  ASSERT_NE(undo_step(h, false), nullptr);
  EXPECT_TRUE(undo_modified(h));
  EXPECT_EQ(undo_step(h, false), nullptr);  // empty
  // The second argument true means redo. It gives back the group undone last, "one".
  const UndoGroup *g = undo_step(h, true);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->edits.front().text, "one");
  EXPECT_FALSE(undo_modified(h));
  // Nothing moves while a group is open.
  undo_group_open(h);
  // "two" still waits on the redo side, so the null comes from the open group and not from an
  // empty stack.
  EXPECT_EQ(undo_step(h, true), nullptr);
  undo_group_close(h, 0);
  // A new group below the saved depth: the saved state is gone, and so is
  // the redo side.
  ASSERT_NE(undo_step(h, false), nullptr);
  run(h, {{{{undo_insertion, 0, "new"}}, 0}});
  // The saved state was at depth 1 and the new group also makes the depth 1, with other text.
  // Without the reset to -1 the document would pass for unmodified.
  EXPECT_EQ(h.saved_index, -1);
  EXPECT_TRUE(h.redo_stack.empty());
  EXPECT_TRUE(undo_modified(h));
  ASSERT_NE(undo_step(h, false), nullptr);
  // -1 equals no depth, so no undo can reach an unmodified state any more.
  EXPECT_TRUE(undo_modified(h));
}

// The history holds 2000 groups. The 2001st pushes out the oldest and each depth drops by one: a
// save at 5 moves to 4. A save at 0 was the state before the lost group, which undo can no longer
// reach, so it becomes -1.
TEST(UndoModel, TheOldestGroupGoesPastTheCap) {
  struct Case {
    int saved;  // depth of the save
    int want;   // saved_index after the 2001st group
  } cases[] = {{0, -1}, {1, 0}, {5, 4}, {-1, -1}};
  for (const Case &c : cases) {
    UndoHistory h;
    // The loop first sets a depth at 1, so a save of the empty history is set here.
    h.saved_index = c.saved == 0 ? 0 : -1;
    for (int i = 0; i < 2001; i++) {
      // Newlines never merge.
      undo_record(h, undo_insertion, i, "\n", 0);
      if (i + 1 == c.saved) h.saved_index = undo_depth(h);
    }
    EXPECT_EQ(undo_depth(h), 2000) << c.saved;
    // The newline number i sits at offset i, so a front at 1 means that the group at 0 is the one
    // that went.
    EXPECT_EQ(h.undo_stack.front().edits.front().offset, 1) << c.saved;
    EXPECT_EQ(h.saved_index, c.want) << c.saved;
  }
}

}  // namespace
