// Editing a text field's value: caret moves, selection, deletion, typing,
// paste and cut.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "queue.h"

namespace {

bool is_word_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
}

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xbf; }

int32_t next_char(const char *v, int32_t len, int32_t at) {
  if (at >= len) return len;
  ++at;
  while (at < len && is_continuation(static_cast<unsigned char>(v[at]))) ++at;
  return at;
}

int32_t prev_char(const char *v, int32_t at) {
  if (at <= 0) return 0;
  --at;
  while (at > 0 && is_continuation(static_cast<unsigned char>(v[at]))) --at;
  return at;
}

int32_t next_word_end(const char *v, int32_t len, int32_t at) {
  while (at < len && !is_word_byte(static_cast<unsigned char>(v[at]))) ++at;
  while (at < len && is_word_byte(static_cast<unsigned char>(v[at]))) ++at;
  return at;
}

int32_t prev_word_start(const char *v, int32_t at) {
  while (at > 0 && !is_word_byte(static_cast<unsigned char>(v[at - 1]))) --at;
  while (at > 0 && is_word_byte(static_cast<unsigned char>(v[at - 1]))) --at;
  return at;
}

int32_t line_begin(const char *v, int32_t at) {
  while (at > 0 && v[at - 1] != '\n') --at;
  return at;
}

int32_t line_end(const char *v, int32_t len, int32_t at) {
  while (at < len && v[at] != '\n') ++at;
  return at;
}

// From a line's start, at most column characters, not beyond its end.
int32_t column_in_line(const char *v, int32_t len, int32_t start, int32_t column) {
  int32_t end = line_end(v, len, start), at = start;
  for (int32_t i = 0; i < column && at < end; ++i) at = next_char(v, end, at);
  return at;
}

int32_t line_move(const char *v, int32_t len, int32_t c, bool down) {
  int32_t start = line_begin(v, c), column = 0;
  for (int32_t at = start; at < c; at = next_char(v, c, at)) ++column;
  if (down) {
    int32_t end = line_end(v, len, c);
    if (end >= len) return len;
    return column_in_line(v, len, end + 1, column);
  }
  if (start == 0) return 0;
  return column_in_line(v, len, line_begin(v, start - 1), column);
}

bool is_textarea(Node *field) {
  const char *name = velt_element_name(field);
  return name && strcasecmp(name, "textarea") == 0;
}

struct Edit {
  Node *doc, *field;
  const char *v;
  int32_t len, c, d, lo, hi;
  int32_t flags;
  bool textarea;
};

// The new caret of a navigation key, or -1 when the key is not one.
int32_t navigation_target(const Edit &e, const char *name) {
  bool ctrl = e.flags & 2, shift = e.flags & 1;
  bool left = strcmp(name, "ArrowLeft") == 0, right = strcmp(name, "ArrowRight") == 0;
  if (left || right) {
    if (e.lo != e.hi && !shift && !ctrl) return left ? e.lo : e.hi;
    if (ctrl) return left ? prev_word_start(e.v, e.c) : next_word_end(e.v, e.len, e.c);
    return left ? prev_char(e.v, e.c) : next_char(e.v, e.len, e.c);
  }
  bool up = strcmp(name, "ArrowUp") == 0, down = strcmp(name, "ArrowDown") == 0;
  if (up || down) {
    if (!e.textarea) return up ? 0 : e.len;
    int32_t h = e.doc ? velt_field_move(e.doc, e.field, e.c, down ? 1 : 0) : -1;
    return h >= 0 ? h : line_move(e.v, e.len, e.c, down);
  }
  bool home = strcmp(name, "Home") == 0, end = strcmp(name, "End") == 0;
  if (home || end) {
    if (!e.textarea || ctrl) return home ? 0 : e.len;
    int32_t h = e.doc ? velt_field_move(e.doc, e.field, e.c, home ? 2 : 3) : -1;
    if (h >= 0) return h;
    return home ? line_begin(e.v, e.c) : line_end(e.v, e.len, e.c);
  }
  return -1;
}

int32_t apply_move(const Edit &e, int32_t h, int32_t *anchor, int32_t *caret) {
  bool shift = e.flags & 1;
  if (h == e.c) {
    if (!shift && e.lo != e.hi) *anchor = *caret = h;
    return 1;
  }
  *caret = h;
  *anchor = shift ? e.d : h;
  return 1;
}

// The bytes [from, to) replaced by the inserted text; result 2.
int32_t replace_range(const Edit &e, int32_t from, int32_t to, const char *insert, size_t n, int32_t *anchor,
                      int32_t *caret) {
  std::string value(e.v, static_cast<size_t>(from));
  value.append(insert, n);
  value.append(e.v + to, static_cast<size_t>(e.len - to));
  velt_element_set_attr(e.field, "value", value.c_str());
  *anchor = *caret = from + static_cast<int32_t>(n);
  return 2;
}

int32_t delete_key(const Edit &e, bool back, int32_t *anchor, int32_t *caret) {
  if (e.lo != e.hi) return replace_range(e, e.lo, e.hi, "", 0, anchor, caret);
  bool ctrl = e.flags & 2;
  int32_t from = e.c, to = e.c;
  if (back)
    from = ctrl ? prev_word_start(e.v, e.c) : prev_char(e.v, e.c);
  else
    to = ctrl ? next_word_end(e.v, e.len, e.c) : next_char(e.v, e.len, e.c);
  if (from == to) return 0;
  return replace_range(e, from, to, "", 0, anchor, caret);
}

int32_t clamp_caret(int32_t c, int32_t len) { return c < 0 || c > len ? len : c; }

// The pasted bytes as the field kind keeps them.
std::string paste_filter(const char *text, bool textarea) {
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      if (!textarea)
        out += ' ';
      else if (*p == '\n')
        out += '\n';
    } else if (*p == '\t' || *p >= 32) {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

// The frame below that has the keyboard, marked for a repaint.
Shell *keyboard_child(Shell *shell) {
  ShellFrame *f = shell->focus_frame;
  if (!f || !f->shell) return nullptr;
  f->dirty = 1;
  fetch_wake();
  return f->shell;
}

}  // namespace

extern "C" {

int32_t field_edit(Node *doc, Node *field, int32_t *anchor, int32_t *caret, const char *name, const char *text,
                   int32_t flags) {
  Edit e;
  e.doc = doc;
  e.field = field;
  e.v = field_value(field);
  e.len = static_cast<int32_t>(strlen(e.v));
  e.c = clamp_caret(*caret, e.len);
  e.d = *anchor < 0 || *anchor > e.len ? e.c : *anchor;
  e.lo = e.c < e.d ? e.c : e.d;
  e.hi = e.c < e.d ? e.d : e.c;
  e.flags = flags;
  e.textarea = is_textarea(field);
  if (flags & 4) return 0;
  int32_t h = navigation_target(e, name);
  if (h >= 0) return apply_move(e, h, anchor, caret);
  if ((flags & 2) && (strcmp(name, "a") == 0 || strcmp(name, "A") == 0)) {
    if (e.len > 0 && !(e.d == 0 && e.c == e.len)) {
      *anchor = 0;
      *caret = e.len;
    }
    return 1;
  }
  if (strcmp(name, "Backspace") == 0 || strcmp(name, "Delete") == 0)
    return delete_key(e, name[0] == 'B', anchor, caret);
  if (strcmp(name, "Enter") == 0 && e.textarea && !(flags & 2))
    return replace_range(e, e.lo, e.hi, "\n", 1, anchor, caret);
  if (!text || static_cast<unsigned char>(text[0]) < 32 || text[0] == 127) return 0;
  return replace_range(e, e.lo, e.hi, text, strlen(text), anchor, caret);
}

int32_t shell_edit(Node *field, int32_t *caret, const char *name, const char *text) {
  int32_t anchor = *caret;
  return field_edit(nullptr, field, &anchor, caret, name, text, 0) != 0;
}

int32_t shell_paste(Shell *shell, const char *text) {
  if (Shell *child = keyboard_child(shell)) return shell_paste(child, text);
  if (!shell->focus || !is_text_field(shell->focus)) return 0;
  int32_t start = 0, end = 0;
  field_range(shell, &start, &end);
  std::string filtered = paste_filter(text ? text : "", is_textarea(shell->focus));
  const char *v = field_value(shell->focus);
  std::string value(v, static_cast<size_t>(start));
  value += filtered;
  value += v + end;
  velt_element_set_attr(shell->focus, "value", value.c_str());
  shell->caret = shell->anchor = start + static_cast<int32_t>(filtered.size());
  velt_set_focus(shell->doc, shell->focus, shell->caret);
  shell_fire_event(shell->doc, shell->focus, "input", nullptr, 0, 0, 0);
  shell_after_input(shell);
  return 1;
}

char *shell_cut(Shell *shell) {
  if (Shell *child = keyboard_child(shell)) return shell_cut(child);
  char *text = field_selection(shell);
  if (!text) return nullptr;
  shell->activation += 1;
  field_edit(nullptr, shell->focus, &shell->anchor, &shell->caret, "Delete", "", 0);
  velt_set_focus(shell->doc, shell->focus, shell->caret);
  shell_fire_event(shell->doc, shell->focus, "input", nullptr, 0, 0, 0);
  shell_after_input(shell);
  shell->activation -= 1;
  return text;
}

}  // extern "C"
