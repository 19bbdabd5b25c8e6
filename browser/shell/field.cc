// Text fields: their values, the focused field's selection, and the events
// and form of a changed control.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace {

constexpr size_t text_limit = 4 * 1024 * 1024;  // a textarea's text, with its NUL

bool is_element(const Node *n) {
  return n && velt_node_get_type(n) == VELT_ELEMENT;
}

bool named(const Node *n, const char *name) {
  return is_element(n) && strcmp(velt_element_name(n), name) == 0;
}

// The focused element of the shell when it is a text field.
Node *focused_field(Shell *shell) {
  return shell->focus && is_text_field(shell->focus) ? shell->focus : nullptr;
}

int32_t length_of(const char *text) {
  return static_cast<int32_t>(std::min<size_t>(strlen(text), INT32_MAX));
}

}  // namespace

extern "C" {

const char *field_value(Node *field) {
  if (!is_element(field)) return "";
  if (const char *v = velt_element_get_attr(field, "value")) return v;
  if (!named(field, "textarea")) return "";
  char *text = static_cast<char *>(malloc(text_limit));
  if (!text) abort();
  node_text(field, text, text_limit);
  velt_element_set_attr(field, "value", text);
  free(text);
  const char *v = velt_element_get_attr(field, "value");
  return v ? v : "";
}

int32_t field_range(Shell *shell, int32_t *start, int32_t *end) {
  *start = *end = 0;
  Node *field = focused_field(shell);
  if (!field) return 0;
  int32_t len = length_of(field_value(field));
  int32_t caret = shell->caret >= 0 && shell->caret <= len ? shell->caret : len;
  int32_t anchor = shell->anchor >= 0 && shell->anchor <= len ? shell->anchor : caret;
  *start = std::min(caret, anchor);
  *end = std::max(caret, anchor);
  return *start != *end;
}

char *field_selection(Shell *shell) {
  int32_t start = 0, end = 0;
  if (!field_range(shell, &start, &end)) return nullptr;
  const char *type = velt_element_get_attr(shell->focus, "type");
  if (type && strcasecmp(type, "password") == 0) return nullptr;
  return copy_bytes(field_value(shell->focus) + start, static_cast<size_t>(end - start));
}

const char *shell_field(Shell *shell) {
  for (Shell *s = shell; s;) {
    if (s->popup_select) return "";
    if (s->focus_frame && s->focus_frame->shell) {
      s = s->focus_frame->shell;
      continue;
    }
    Node *field = focused_field(s);
    if (!field) return nullptr;
    const char *v = velt_element_get_attr(field, "value");
    return v ? v : "";
  }
  return nullptr;
}

void shell_input_changed(Shell *shell, Node *element) {
  shell_fire_event(shell->doc, element, "input", nullptr, 0, 0, 0);
  shell_fire_event(shell->doc, element, "change", nullptr, 0, 0, 0);
}

Node *form_of(Node *element) {
  for (Node *n = element; is_element(n); n = velt_node_parent(n))
    if (named(n, "form")) return n;
  return nullptr;
}

}  // extern "C"
