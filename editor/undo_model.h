// The editor's own undo history: edits collected into groups, one group per
// user action, with single-character typing and deleting merged, and the
// depth at which the text equals the file. No toolkit here.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

inline constexpr int undo_insertion = 0, undo_deletion = 1;
inline constexpr size_t undo_groups_max = 2000;
inline constexpr int64_t undo_merge_window_us = 2000000;

struct UndoEdit {
  int32_t kind = undo_insertion;
  int32_t offset = 0;  // character offset where the change starts
  std::string text;    // the inserted or deleted UTF-8 text
};

struct UndoGroup {
  std::deque<UndoEdit> edits;  // in the order they happened
  int64_t time = 0;            // monotonic µs when closed or last merged into
  bool single = false;         // one edit of one character other than LF
};

struct UndoHistory {
  std::deque<UndoGroup> undo_stack, redo_stack;  // most recent last
  std::optional<UndoGroup> open_group;
  int saved_index = 0;  // depth at which the text equals the file; -1: none
};

inline int undo_depth(const UndoHistory &h) {
  return static_cast<int>(h.undo_stack.size());
}

// Opens an empty group unless one is open.
void undo_group_open(UndoHistory &h);
// Appends an edit to the open group; outside a group the edit is a group
// of its own, closed at once at now.
void undo_record(UndoHistory &h, int kind, int offset, std::string text, int64_t now);
// Closes the open group at now: merges it into the top group or pushes it.
void undo_group_close(UndoHistory &h, int64_t now);
// Both stacks emptied, the open group dropped, the saved depth 0.
void undo_reset(UndoHistory &h);
// Moves the last group of the undo (or redo) stack to the other stack and
// returns it; none while a group is open or when that stack is empty.
const UndoGroup *undo_step(UndoHistory &h, bool redo);
// The buffer is modified exactly when the saved depth is not the depth.
inline bool undo_modified(const UndoHistory &h) {
  return h.saved_index != undo_depth(h);
}
