// The stack of open elements with its per-tag open counts, element classes,
// scope tests, implied end tags and resetting the insertion mode.
#include <stdlib.h>
#include <string.h>

#include <array>
#include <initializer_list>

#include "html/tree.h"

namespace {

enum : uint8_t {
  CLASS_SPECIAL = 1,
  CLASS_SCOPE = 2,     // boundary of the default scope
  CLASS_IMPLIED = 4,   // implied end tags
  CLASS_THOROUGH = 8,  // implied end tags, thoroughly (beside CLASS_IMPLIED)
};

using ClassTable = std::array<uint8_t, TAG_COUNT>;

constexpr void mark(ClassTable &t, std::initializer_list<uint16_t> tags, uint8_t bit) {
  for (uint16_t tag : tags) t[tag] |= bit;
}

// HTML standard 13.2.4.2 (special category, scopes) and 13.2.6.3 (implied end tags).
constexpr ClassTable make_html_classes() {
  ClassTable t{};
  mark(t,
       {TAG_ADDRESS, TAG_APPLET,     TAG_AREA,     TAG_ARTICLE,    TAG_ASIDE,     TAG_BASE,     TAG_BASEFONT,
        TAG_BGSOUND, TAG_BLOCKQUOTE, TAG_BODY,     TAG_BR,         TAG_BUTTON,    TAG_CAPTION,  TAG_CENTER,
        TAG_COL,     TAG_COLGROUP,   TAG_DD,       TAG_DETAILS,    TAG_DIR,       TAG_DIV,      TAG_DL,
        TAG_DT,      TAG_EMBED,      TAG_FIELDSET, TAG_FIGCAPTION, TAG_FIGURE,    TAG_FOOTER,   TAG_FORM,
        TAG_FRAME,   TAG_FRAMESET,   TAG_H1,       TAG_H2,         TAG_H3,        TAG_H4,       TAG_H5,
        TAG_H6,      TAG_HEAD,       TAG_HEADER,   TAG_HGROUP,     TAG_HR,        TAG_HTML,     TAG_IFRAME,
        TAG_IMG,     TAG_INPUT,      TAG_KEYGEN,   TAG_LI,         TAG_LINK,      TAG_LISTING,  TAG_MAIN,
        TAG_MARQUEE, TAG_MENU,       TAG_META,     TAG_NAV,        TAG_NOEMBED,   TAG_NOFRAMES, TAG_NOSCRIPT,
        TAG_OBJECT,  TAG_OL,         TAG_P,        TAG_PARAM,      TAG_PLAINTEXT, TAG_PRE,      TAG_SCRIPT,
        TAG_SEARCH,  TAG_SECTION,    TAG_SELECT,   TAG_SOURCE,     TAG_STYLE,     TAG_SUMMARY,  TAG_TABLE,
        TAG_TBODY,   TAG_TD,         TAG_TEMPLATE, TAG_TEXTAREA,   TAG_TFOOT,     TAG_TH,       TAG_THEAD,
        TAG_TITLE,   TAG_TR,         TAG_TRACK,    TAG_UL,         TAG_WBR,       TAG_XMP},
       CLASS_SPECIAL);
  mark(t,
       {TAG_APPLET, TAG_CAPTION, TAG_HTML, TAG_TABLE, TAG_TD, TAG_TH, TAG_MARQUEE, TAG_OBJECT, TAG_SELECT,
        TAG_TEMPLATE},
       CLASS_SCOPE);
  mark(t, {TAG_DD, TAG_DT, TAG_LI, TAG_OPTGROUP, TAG_OPTION, TAG_P, TAG_RB, TAG_RP, TAG_RT, TAG_RTC},
       CLASS_IMPLIED | CLASS_THOROUGH);
  mark(t, {TAG_CAPTION, TAG_COLGROUP, TAG_TBODY, TAG_TD, TAG_TFOOT, TAG_TH, TAG_THEAD, TAG_TR},
       CLASS_THOROUGH);
  return t;
}

constexpr ClassTable html_classes = make_html_classes();

// MathML text integration points and annotation-xml; SVG HTML integration points.
bool foreign_boundary(const Node *n) {
  if (n->ns == VELT_NS_MATHML)
    return n->tag == TAG_MI || n->tag == TAG_MO || n->tag == TAG_MN || n->tag == TAG_MS ||
           n->tag == TAG_MTEXT || n->tag == TAG_ANNOTATION_XML;
  if (n->ns == VELT_NS_SVG) return n->tag == TAG_FOREIGNOBJECT || n->tag == TAG_DESC || n->tag == TAG_TITLE;
  return false;
}

bool has_class(const Node *n, uint8_t bit) {
  return n->type == VELT_ELEMENT && n->ns == VELT_NS_HTML && (html_classes[n->tag] & bit);
}

bool scope_boundary(const Node *n, int kind) {
  if (!is_html(n)) return foreign_boundary(n) && kind != SCOPE_TABLE;
  switch (kind) {
    case SCOPE_TABLE:
      return n->tag == TAG_HTML || n->tag == TAG_TABLE || n->tag == TAG_TEMPLATE;
    case SCOPE_LIST_ITEM:
      if (n->tag == TAG_OL || n->tag == TAG_UL) return true;
      break;
    case SCOPE_BUTTON:
      if (n->tag == TAG_BUTTON) return true;
      break;
  }
  return html_classes[n->tag] & CLASS_SCOPE;
}

void count_in(HtmlParser *p, const Node *n) {
  if (is_html(n)) p->open_counts[n->tag]++;
}

void count_out(HtmlParser *p, const Node *n) {
  if (is_html(n)) p->open_counts[n->tag]--;
}

void open_reserve(HtmlParser *p) {
  if (p->open_count < p->open_cap) return;
  p->open_cap = p->open_cap ? p->open_cap * 2 : 32;
  p->open = static_cast<Node **>(xrealloc(p->open, sizeof(Node *) * static_cast<size_t>(p->open_cap)));
}

}  // namespace

bool is_html(const Node *n) {
  return n && n->type == VELT_ELEMENT && n->ns == VELT_NS_HTML;
}

bool is_special(const Node *n) {
  return has_class(n, CLASS_SPECIAL) || (!is_html(n) && foreign_boundary(n));
}

// ---- Stack of open elements --------------------------------------------------------

void open_push(HtmlParser *p, Node *n) {
  open_reserve(p);
  p->open[p->open_count++] = n;
  count_in(p, n);
}

void open_insert_at(HtmlParser *p, int32_t index, Node *n) {
  open_reserve(p);
  memmove(p->open + index + 1, p->open + index, sizeof(Node *) * static_cast<size_t>(p->open_count - index));
  p->open[index] = n;
  p->open_count++;
  count_in(p, n);
}

Node *open_pop(HtmlParser *p) {
  if (!p->open_count) return nullptr;
  Node *n = p->open[--p->open_count];
  count_out(p, n);
  return n;
}

void open_remove_at(HtmlParser *p, int32_t index) {
  count_out(p, p->open[index]);
  memmove(p->open + index, p->open + index + 1,
          sizeof(Node *) * static_cast<size_t>(p->open_count - index - 1));
  p->open_count--;
}

void open_replace_at(HtmlParser *p, int32_t index, Node *n) {
  count_out(p, p->open[index]);
  p->open[index] = n;
  count_in(p, n);
}

int32_t open_index(const HtmlParser *p, const Node *n) {
  for (int32_t i = p->open_count - 1; i >= 0; i--)
    if (p->open[i] == n) return i;
  return -1;
}

bool current_is(const HtmlParser *p, uint16_t tag) {
  return node_is_element(current_node(p), tag);
}

void pop_through_tag(HtmlParser *p, uint16_t tag) {
  if (!tag_open(p, tag)) return;
  while (p->open_count)
    if (node_is_element(open_pop(p), tag)) return;
}

void pop_through_node(HtmlParser *p, const Node *n) {
  if (open_index(p, n) < 0) return;
  while (p->open_count)
    if (open_pop(p) == n) return;
}

void pop_through_heading(HtmlParser *p) {
  while (p->open_count) {
    Node *n = open_pop(p);
    if (is_html(n) && is_heading_tag(n->tag)) return;
  }
}

// ---- Scope -------------------------------------------------------------------------

// HTML standard 13.2.4.2: "has an element in scope".
bool in_scope(const HtmlParser *p, uint16_t tag, int kind) {
  if (!tag_open(p, tag)) return false;
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    const Node *n = p->open[i];
    if (node_is_element(n, tag)) return true;
    if (scope_boundary(n, kind)) return false;
  }
  return false;
}

bool heading_in_scope(const HtmlParser *p) {
  int32_t open = 0;
  for (unsigned tag = TAG_H1; tag <= TAG_H6; tag++) open += p->open_counts[tag];
  if (!open) return false;
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    const Node *n = p->open[i];
    if (is_html(n) && is_heading_tag(n->tag)) return true;
    if (scope_boundary(n, SCOPE_DEFAULT)) return false;
  }
  return false;
}

bool node_in_scope(const HtmlParser *p, const Node *target, int kind) {
  if (is_html(target) && !tag_open(p, target->tag)) return false;
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    const Node *n = p->open[i];
    if (n == target) return true;
    if (scope_boundary(n, kind)) return false;
  }
  return false;
}

// ---- Implied end tags ----------------------------------------------------------------

// HTML standard 13.2.6.3.
void generate_implied_end_tags(HtmlParser *p, uint16_t except) {
  for (Node *n = current_node(p); n && has_class(n, CLASS_IMPLIED); n = current_node(p)) {
    if (except && n->tag == except) return;
    open_pop(p);
  }
}

void generate_implied_end_tags_thoroughly(HtmlParser *p) {
  for (Node *n = current_node(p); n && has_class(n, CLASS_THOROUGH); n = current_node(p)) open_pop(p);
}

// "Close a p element".
void close_p_element(HtmlParser *p) {
  generate_implied_end_tags(p, TAG_P);
  pop_through_tag(p, TAG_P);
}

void close_p_in_button_scope(HtmlParser *p) {
  if (in_scope(p, TAG_P, SCOPE_BUTTON)) close_p_element(p);
}

// ---- Template insertion modes ------------------------------------------------------------

void template_mode_push(HtmlParser *p, int32_t mode) {
  if (p->template_count == p->template_cap) {
    p->template_cap = p->template_cap ? p->template_cap * 2 : 8;
    p->template_modes = static_cast<int32_t *>(
        xrealloc(p->template_modes, sizeof(int32_t) * static_cast<size_t>(p->template_cap)));
  }
  p->template_modes[p->template_count++] = mode;
}

void template_mode_pop(HtmlParser *p) {
  if (p->template_count) p->template_count--;
}

int32_t template_mode_current(const HtmlParser *p) {
  return p->template_count ? p->template_modes[p->template_count - 1] : -1;
}

// ---- Resetting the insertion mode ---------------------------------------------------------

namespace {

struct ResetRow {
  uint16_t tag;
  int32_t mode;
};

const ResetRow reset_rows[] = {
    {TAG_TR, IM_IN_ROW},           {TAG_TBODY, IM_IN_TABLE_BODY}, {TAG_THEAD, IM_IN_TABLE_BODY},
    {TAG_TFOOT, IM_IN_TABLE_BODY}, {TAG_CAPTION, IM_IN_CAPTION},  {TAG_COLGROUP, IM_IN_COLUMN_GROUP},
    {TAG_TABLE, IM_IN_TABLE},      {TAG_BODY, IM_IN_BODY},        {TAG_FRAMESET, IM_IN_FRAMESET},
};

// The mode a node of the stack gives, -1 to go on down.
int32_t reset_mode_of(const HtmlParser *p, const Node *n, bool last) {
  if (!is_html(n)) return -1;
  switch (n->tag) {
    case TAG_TD:
    case TAG_TH:
      return last ? -1 : IM_IN_CELL;
    case TAG_HEAD:
      return last ? -1 : IM_IN_HEAD;
    case TAG_TEMPLATE: {
      int32_t m = template_mode_current(p);
      return m < 0 ? IM_IN_BODY : m;
    }
    case TAG_HTML:
      return p->head ? IM_AFTER_HEAD : IM_BEFORE_HEAD;
  }
  for (const ResetRow &r : reset_rows)
    if (r.tag == n->tag) return r.mode;
  return -1;
}

}  // namespace

// HTML standard 13.2.4.1.
void reset_insertion_mode(HtmlParser *p) {
  for (int32_t i = p->open_count - 1; i >= 0; i--) {
    bool last = i == 0;
    const Node *n = last && p->context ? p->context : p->open[i];
    int32_t mode = reset_mode_of(p, n, last);
    if (mode >= 0) {
      p->mode = mode;
      return;
    }
  }
  p->mode = IM_IN_BODY;
}
