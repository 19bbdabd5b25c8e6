// Tree builder internals shared by its source files: insertion modes, the
// stack of open elements, the list of active formatting elements and the
// insertion helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "document/node.h"
#include "html/html.h"

// Insertion modes; the handler table is indexed by these numbers.
enum {
  IM_INITIAL,
  IM_BEFORE_HTML,
  IM_BEFORE_HEAD,
  IM_IN_HEAD,
  IM_IN_HEAD_NOSCRIPT,
  IM_AFTER_HEAD,
  IM_IN_BODY,
  IM_TEXT,
  IM_IN_TABLE,
  IM_IN_TABLE_TEXT,
  IM_IN_CAPTION,
  IM_IN_COLUMN_GROUP,
  IM_IN_TABLE_BODY,
  IM_IN_ROW,
  IM_IN_CELL,
  IM_IN_TEMPLATE,
  IM_AFTER_BODY,
  IM_IN_FRAMESET,
  IM_AFTER_FRAMESET,
  IM_AFTER_AFTER_BODY,
  IM_AFTER_AFTER_FRAMESET,
  IM_COUNT
};

typedef void (*ModeHandler)(HtmlParser *p, HtmlToken *t);
extern const ModeHandler mode_handlers[IM_COUNT];

// Runs the handler of mode on the token (the standard's "using the rules for").
static inline void process_in(HtmlParser *p, int mode, HtmlToken *t) {
  mode_handlers[mode](p, t);
}
// Reprocesses the token in the current insertion mode.
static inline void reprocess(HtmlParser *p, HtmlToken *t) {
  mode_handlers[p->mode](p, t);
}

// The mode handlers, in tree_modes.cc, tree_body.cc and tree_table.cc.
void mode_initial(HtmlParser *p, HtmlToken *t);
void mode_before_html(HtmlParser *p, HtmlToken *t);
void mode_before_head(HtmlParser *p, HtmlToken *t);
void mode_in_head(HtmlParser *p, HtmlToken *t);
void mode_in_head_noscript(HtmlParser *p, HtmlToken *t);
void mode_after_head(HtmlParser *p, HtmlToken *t);
void mode_in_body(HtmlParser *p, HtmlToken *t);
void mode_text(HtmlParser *p, HtmlToken *t);
void mode_in_table(HtmlParser *p, HtmlToken *t);
void mode_in_table_text(HtmlParser *p, HtmlToken *t);
void mode_in_caption(HtmlParser *p, HtmlToken *t);
void mode_in_column_group(HtmlParser *p, HtmlToken *t);
void mode_in_table_body(HtmlParser *p, HtmlToken *t);
void mode_in_row(HtmlParser *p, HtmlToken *t);
void mode_in_cell(HtmlParser *p, HtmlToken *t);
void mode_in_template(HtmlParser *p, HtmlToken *t);
void mode_after_body(HtmlParser *p, HtmlToken *t);
void mode_in_frameset(HtmlParser *p, HtmlToken *t);
void mode_after_frameset(HtmlParser *p, HtmlToken *t);
void mode_after_after_body(HtmlParser *p, HtmlToken *t);
void mode_after_after_frameset(HtmlParser *p, HtmlToken *t);

// ---- Token tests ---------------------------------------------------------------

static inline bool is_start(const HtmlToken *t, uint16_t tag) {
  return t->type == TOKEN_START_TAG && t->tag == tag;
}
static inline bool is_end(const HtmlToken *t, uint16_t tag) {
  return t->type == TOKEN_END_TAG && t->tag == tag;
}
static inline bool is_start_of(const HtmlToken *t, std::initializer_list<uint16_t> tags) {
  if (t->type != TOKEN_START_TAG) return false;
  for (uint16_t tag : tags)
    if (t->tag == tag) return true;
  return false;
}
static inline bool is_end_of(const HtmlToken *t, std::initializer_list<uint16_t> tags) {
  if (t->type != TOKEN_END_TAG) return false;
  for (uint16_t tag : tags)
    if (t->tag == tag) return true;
  return false;
}
// A character token is one run of a class: its first byte tells the class.
static inline bool is_ws_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
static inline bool is_ws_run(const HtmlToken *t) {
  return t->type == TOKEN_CHARACTERS && t->text_len && is_ws_byte(t->text[0]);
}
static inline bool is_nul_run(const HtmlToken *t) {
  return t->type == TOKEN_CHARACTERS && t->text_len && t->text[0] == 0;
}
// A token attribute's value by name, null when absent.
const Buf *token_attr(const HtmlToken *t, const char *name);
bool ascii_ieq_str(const char *a, size_t n, const char *b);

// ---- Element classes -------------------------------------------------------------

enum {
  SCOPE_DEFAULT,
  SCOPE_LIST_ITEM,
  SCOPE_BUTTON,
  SCOPE_TABLE,
};

bool is_special(const Node *n);
bool is_html(const Node *n);
static inline bool is_heading_tag(unsigned tag) {
  return tag >= TAG_H1 && tag <= TAG_H6;
}

// ---- Stack of open elements (tree_stack.cc) ------------------------------------------

void open_push(HtmlParser *p, Node *n);
Node *open_pop(HtmlParser *p);
void open_insert_at(HtmlParser *p, int32_t index, Node *n);
void open_remove_at(HtmlParser *p, int32_t index);
void open_replace_at(HtmlParser *p, int32_t index, Node *n);
int32_t open_index(const HtmlParser *p, const Node *n);  // -1 when absent
static inline Node *current_node(const HtmlParser *p) {
  return p->open_count ? p->open[p->open_count - 1] : nullptr;
}
static inline Node *adjusted_current_node(const HtmlParser *p) {
  if (p->context && p->open_count == 1) return p->context;
  return current_node(p);
}
bool current_is(const HtmlParser *p, uint16_t tag);
// Pops up to and including the last HTML element of the tag.
void pop_through_tag(HtmlParser *p, uint16_t tag);
void pop_through_node(HtmlParser *p, const Node *n);
void pop_through_heading(HtmlParser *p);
static inline bool tag_open(const HtmlParser *p, uint16_t tag) {
  return p->open_counts[tag] > 0;
}

bool in_scope(const HtmlParser *p, uint16_t tag, int kind);
bool heading_in_scope(const HtmlParser *p);
bool node_in_scope(const HtmlParser *p, const Node *n, int kind);

// Implied end tags; except is a tag index or 0.
void generate_implied_end_tags(HtmlParser *p, uint16_t except);
void generate_implied_end_tags_thoroughly(HtmlParser *p);
void close_p_element(HtmlParser *p);
void close_p_in_button_scope(HtmlParser *p);

void reset_insertion_mode(HtmlParser *p);
void template_mode_push(HtmlParser *p, int32_t mode);
void template_mode_pop(HtmlParser *p);
int32_t template_mode_current(const HtmlParser *p);  // -1 when none

// ---- Active formatting elements (tree_format.cc) -------------------------------------

void afe_push(HtmlParser *p, Node *n);
void afe_push_marker(HtmlParser *p);
void afe_clear_to_marker(HtmlParser *p);
int32_t afe_index(const HtmlParser *p, const Node *n);
void afe_remove_at(HtmlParser *p, int32_t index);
// The last element of the tag after the last marker, null when none.
Node *afe_find_after_marker(const HtmlParser *p, uint16_t tag);
void afe_reconstruct(HtmlParser *p);
// False when the token must take the "any other end tag" rules.
bool adoption_agency(HtmlParser *p, HtmlToken *t);

// ---- Foreign content (tree_foreign.cc) ----------------------------------------------

typedef struct ForeignName {
  const char *name;  // null: keep the token's name
  uint8_t ns;        // attribute namespace
} ForeignName;

// The SVG element name for a lower-case tag name, null when it keeps its case.
const char *svg_tag_fix(const Buf &name);
// The SVG or MathML case fix and the foreign attribute adjustment of a name.
ForeignName foreign_attr_name(int element_ns, const Buf &name);
// Sets the integration-point byte of a MathML annotation-xml by its encoding.
void mark_integration_point(Node *n, const HtmlToken *t);
// The dispatcher's test: true when the current insertion mode takes the token.
bool takes_mode_rules(const HtmlParser *p, const HtmlToken *t);
void foreign_content(HtmlParser *p, HtmlToken *t);

// ---- Insertion (tree_insert.cc) ----------------------------------------------------

typedef struct InsertPlace {
  Node *parent;
  Node *before;  // null: at the end
} InsertPlace;

InsertPlace appropriate_place(HtmlParser *p, Node *override_target);
// The element for a token in namespace ns (not inserted).
Node *create_element(HtmlParser *p, const HtmlToken *t, int ns);
// Inserts at the place, or lists the element as an orphan when the place is
// a document that already has an element.
void insert_at_place(HtmlParser *p, InsertPlace place, Node *n);
// Creates, inserts at the appropriate place and pushes.
Node *insert_element(HtmlParser *p, const HtmlToken *t, int ns);
static inline Node *insert_html_element(HtmlParser *p, const HtmlToken *t) {
  return insert_element(p, t, VELT_NS_HTML);
}
// Inserts an element of the tag with no attributes (the standard's fake tokens).
Node *insert_html_tag(HtmlParser *p, uint16_t tag);
// Inserts, pops at once and acknowledges the self-closing flag.
void insert_void_element(HtmlParser *p, const HtmlToken *t);
void insert_characters(HtmlParser *p, const char *text, size_t n);
static inline void insert_token_text(HtmlParser *p, const HtmlToken *t) {
  insert_characters(p, t->text, t->text_len);
}
// Comment at the appropriate place, or at the end of parent when given.
void insert_comment(HtmlParser *p, const HtmlToken *t, Node *parent);
void orphan_add(HtmlParser *p, Node *n);
// For a node just created, which cannot be listed yet: no search of the list.
void orphan_add_new(HtmlParser *p, Node *n);
// The generic raw text (RAWTEXT) and RCDATA element parsing algorithms.
void parse_raw_text(HtmlParser *p, const HtmlToken *t, int tokenizer_state);
// Adds the token's attributes that the element lacks.
void add_missing_attrs(Node *element, const HtmlToken *t);
