// Tree builder entries: character runs, the dispatcher, the handler table
// and release of the builder's state.
#include <stdlib.h>
#include <string.h>

#include "html/tree.h"

const ModeHandler mode_handlers[IM_COUNT] = {
    mode_initial,               // IM_INITIAL
    mode_before_html,           // IM_BEFORE_HTML
    mode_before_head,           // IM_BEFORE_HEAD
    mode_in_head,               // IM_IN_HEAD
    mode_in_head_noscript,      // IM_IN_HEAD_NOSCRIPT
    mode_after_head,            // IM_AFTER_HEAD
    mode_in_body,               // IM_IN_BODY
    mode_text,                  // IM_TEXT
    mode_in_table,              // IM_IN_TABLE
    mode_in_table_text,         // IM_IN_TABLE_TEXT
    mode_in_caption,            // IM_IN_CAPTION
    mode_in_column_group,       // IM_IN_COLUMN_GROUP
    mode_in_table_body,         // IM_IN_TABLE_BODY
    mode_in_row,                // IM_IN_ROW
    mode_in_cell,               // IM_IN_CELL
    mode_in_template,           // IM_IN_TEMPLATE
    mode_after_body,            // IM_AFTER_BODY
    mode_in_frameset,           // IM_IN_FRAMESET
    mode_after_frameset,        // IM_AFTER_FRAMESET
    mode_after_after_body,      // IM_AFTER_AFTER_BODY
    mode_after_after_frameset,  // IM_AFTER_AFTER_FRAMESET
};

namespace {

// HTML standard 13.2.6 (tree construction dispatcher).
void dispatch(HtmlParser *p, HtmlToken *t) {
  if (takes_mode_rules(p, t))
    reprocess(p, t);
  else
    foreign_content(p, t);
}

int run_class(char c) {
  if (c == 0) return 0;
  return is_ws_byte(c) ? 1 : 2;
}

// In body and text modes (and those that use the in body rules for
// characters) under an HTML element the runs of a token would
// each be inserted in turn at the same place: they go in together, split
// only where in body drops U+0000.
bool insert_runs_together(HtmlParser *p, const HtmlToken *t) {
  // Caption, cell and template modes hand characters to the in body rules.
  int mode = p->mode;
  if (mode != IM_IN_BODY && mode != IM_TEXT && mode != IM_IN_CELL && mode != IM_IN_CAPTION &&
      mode != IM_IN_TEMPLATE)
    return false;
  const Node *n = adjusted_current_node(p);
  if (!n || n->ns != VELT_NS_HTML) return false;
  if (mode == IM_TEXT) {
    insert_characters(p, t->text, t->text_len);
    return true;
  }
  const char *text = t->text, *end = text + t->text_len;
  while (text < end) {
    const char *stop = static_cast<const char *>(memchr(text, 0, static_cast<size_t>(end - text)));
    if (!stop) stop = end;
    if (stop > text) {
      afe_reconstruct(p);
      insert_characters(p, text, static_cast<size_t>(stop - text));
      for (const char *c = text; c < stop && p->frameset_ok; c++)
        if (!is_ws_byte(*c)) p->frameset_ok = 0;
    }
    text = stop + 1;
  }
  return true;
}

// Hands the text on as runs of one class each.
void dispatch_runs(HtmlParser *p, HtmlToken *t) {
  if (insert_runs_together(p, t)) return;
  const char *text = t->text;
  uint64_t len = t->text_len, start = 0;
  while (start < len) {
    int cls = run_class(text[start]);
    uint64_t end = start + 1;
    while (end < len && run_class(text[end]) == cls) end++;
    t->text = text + start;
    t->text_len = end - start;
    dispatch(p, t);
    start = end;
  }
  t->text = text;
  t->text_len = len;
}

}  // namespace

extern "C" {

void tree_token(HtmlParser *p, HtmlToken *t) {
  bool drop_lf = p->ignore_lf;
  p->ignore_lf = 0;
  if (t->type != TOKEN_CHARACTERS) {
    dispatch(p, t);
    return;
  }
  if (drop_lf && t->text_len && t->text[0] == '\n') {
    HtmlToken rest = *t;
    rest.text++;
    rest.text_len--;
    dispatch_runs(p, &rest);
    return;
  }
  dispatch_runs(p, t);
}

int tree_cdata_allowed(HtmlParser *p) {
  const Node *n = adjusted_current_node(p);
  return n && n->ns != VELT_NS_HTML;
}

// Decides which orphans have no parent before freeing any, so that an orphan
// inside another one is freed with it and only once.
static void free_orphans(HtmlParser *p) {
  int32_t keep = 0;
  for (int32_t i = 0; i < p->orphan_count; i++)
    if (!p->orphans[i]->parent) p->orphans[keep++] = p->orphans[i];
  for (int32_t i = 0; i < keep; i++) velt_node_free(p->orphans[i]);
  free(p->orphans);
  p->orphans = nullptr;
  p->orphan_count = p->orphan_cap = 0;
}

void tree_free(HtmlParser *p) {
  free_orphans(p);
  free(p->shadow_pairs);
  p->shadow_pairs = nullptr;
  p->shadow_count = p->shadow_cap = 0;
  buf_free(&p->table_text);
  free(p->open);
  p->open = nullptr;
  p->open_count = p->open_cap = 0;
  free(p->formatting);
  p->formatting = nullptr;
  p->formatting_count = p->formatting_cap = 0;
  free(p->template_modes);
  p->template_modes = nullptr;
  p->template_count = p->template_cap = 0;
}

}  // extern "C"
