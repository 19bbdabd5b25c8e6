/*
 * Keeps undo and redo as two stacks of edit groups. undo_record puts edits into the open group;
 * undo_group_close empties the redo stack and merges the group into the top one or pushes it.
 * undo_step only moves a group between the stacks, and the caller changes the text. saved_index is
 * compared with the undo stack's depth, so code that changes that stack must keep it right.
 */
#include "undo_model.h"

#include <glib.h>

namespace {

long char_count(const std::string &text) {
  return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

bool one_char_not_lf(const std::string &text) {
  return char_count(text) == 1 && text != "\n";
}

bool ends_in_space(const std::string &text) {
  if (text.empty()) return false;
  const char *last = g_utf8_find_prev_char(text.data(), text.data() + text.size());
  return last && g_unichar_isspace(g_utf8_get_char(last));
}

// Merges the single edit n into e when they continue each other.
bool edit_merge(UndoEdit &e, const UndoEdit &n) {
  if (e.kind != n.kind) return false;
  if (e.kind == undo_insertion) {
    // Offsets count characters: "ab" typed at 3 is continued by an insertion at 5.
    if (e.offset + char_count(e.text) != n.offset) return false;
    // A new word starts a new group: "ab cd" becomes "ab " and "cd".
    if (ends_in_space(e.text) && !ends_in_space(n.text)) return false;
    e.text += n.text;
    return true;
  }
  // Deleting "b" at 4 and then "a" at 3 gives "ab" at 3.
  if (n.offset + char_count(n.text) == e.offset) {  // Backspace
    e.text.insert(0, n.text);
    e.offset = n.offset;
    return true;
  }
  if (n.offset == e.offset) {  // Delete
    e.text += n.text;
    return true;
  }
  return false;
}

bool group_merge(UndoHistory &h, const UndoGroup &g, int64_t now) {
  // At the saved depth a merge would change the text but not the depth, and the buffer would pass
  // for unmodified.
  if (!g.single || h.undo_stack.empty() || undo_depth(h) == h.saved_index) return false;
  UndoGroup &top = h.undo_stack.back();
  if (!top.single || now - top.time > undo_merge_window_us) return false;
  if (!edit_merge(top.edits.front(), g.edits.front())) return false;
  top.time = now;
  return true;
}

void group_push(UndoHistory &h, UndoGroup &&g) {
  h.undo_stack.push_back(std::move(g));
  if (h.undo_stack.size() <= undo_groups_max) return;
  h.undo_stack.pop_front();
  // Without the oldest group every depth is one less: 5 becomes 4, and a saved depth of 0 can no
  // longer be reached.
  h.saved_index = h.saved_index < 1 ? -1 : h.saved_index - 1;
}

}  // namespace

void undo_group_open(UndoHistory &h) {
  if (!h.open_group) h.open_group.emplace();
}

void undo_record(UndoHistory &h, int kind, int offset, std::string text, int64_t now) {
  bool alone = !h.open_group;
  undo_group_open(h);
  h.open_group->edits.push_back({kind, offset, std::move(text)});
  if (alone) undo_group_close(h, now);
}

void undo_group_close(UndoHistory &h, int64_t now) {
  if (!h.open_group) return;
  UndoGroup g = std::move(*h.open_group);
  h.open_group.reset();
  if (g.edits.empty()) return;
  h.redo_stack.clear();
  // The saved state lay among the redo groups just cleared: saved at 5, undone to 3, then edited.
  if (undo_depth(h) < h.saved_index) h.saved_index = -1;
  g.time = now;
  g.single = g.edits.size() == 1 && one_char_not_lf(g.edits.front().text);
  if (!group_merge(h, g, now)) group_push(h, std::move(g));
}

void undo_reset(UndoHistory &h) {
  h.undo_stack.clear();
  h.redo_stack.clear();
  h.open_group.reset();
  h.saved_index = 0;
}

const UndoGroup *undo_step(UndoHistory &h, bool redo) {
  auto &from = redo ? h.redo_stack : h.undo_stack;
  auto &to = redo ? h.undo_stack : h.redo_stack;
  if (h.open_group || from.empty()) return nullptr;
  to.push_back(std::move(from.back()));
  from.pop_back();
  return &to.back();
}
