// Box tree construction: principal, text, replaced and anonymous boxes.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "image/image.h"
#include "layout/layout.h"
#include "media/media.h"
#include "style/engine.h"
#include "style/style.h"
#include "svg/svg.h"

namespace {

// Turns a styled document into a box tree in two passes. build_boxes makes the root, then
// build_children and build_node call each other down the nodes, appending boxes or taking over a
// subtree kept from before. fixup then reshapes the finished tree so that a plain block holds
// either inline content or block-level boxes. Replaced elements are measured when their box is
// made, and replaced_late measures them again when an image arrives. Elements point back to their
// box, so box_drop clears those links before it frees. build_depth limits the recursion.
int32_t build_depth;

bool is_html(const Node *n, uint16_t tag) { return node_is_element(n, tag); }
bool named(const Node *n, const char *name) {
  return n->type == VELT_ELEMENT && n->ns == VELT_NS_HTML && strcmp(n->name, name) == 0;
}
// False for text nodes, for elements without a computed style and for display none; such elements
// get no box, and neither does anything below them.
bool styled(const Node *n) {
  return n->type == VELT_ELEMENT && n->style.computed && !kw(n->style.computed, PROP_DISPLAY, "none");
}

}  // namespace

// Zeroing leaves the child links, owned arrays, counts and flags empty, so box_free works on a box
// at any stage. The natural size starts at -1 because 0 is a real result of measuring.
Box *box_new(int32_t kind, const ComputedStyle *style, Node *node) {
  Box *b = static_cast<Box *>(xmalloc(sizeof(Box)));
  memset(b, 0, sizeof *b);
  b->kind = static_cast<uint8_t>(kind);
  b->style = style;
  b->node = node;
  b->intrinsic_w = b->intrinsic_h = -1;
  // damage.cc hashes this copy for form controls and embedded content, so a box made after the
  // node's touch value moved on compares as changed.
  if (node && node->type == VELT_ELEMENT) b->node_stamp = node->touch;
  return b;
}

// Overwrites child->next, so a loop that moves boxes between lists has to save the next pointer
// before calling this.
void box_append(Box *parent, Box *child) {
  child->parent = parent;
  child->next = nullptr;
  if (parent->last)
    parent->last->next = child;
  else
    parent->first = child;
  parent->last = child;
}

// Frees the box with its subtree, but not its siblings, and leaves node->box as it was. Where a
// node may still point into the subtree, call box_drop instead.
void box_free(Box *box) {
  if (!box) return;
  for (Box *c = box->first; c;) {
    Box *next = c->next;
    box_free(c);
    c = next;
  }
  free(box->text);
  free(box->lines);
  free(box->frags);
  free(box->abs_kids);
  free(box);
}

namespace {

void forget_cached(Box *box) {
  // Several boxes can share one node after an inline was split, so the link is cleared only when
  // it names this very box.
  if (box->node && box->node->type == VELT_ELEMENT && box->node->box == box) box->node->box = nullptr;
  for (Box *c = box->first; c; c = c->next) forget_cached(c);
}

}  // namespace

// The links are cleared first because forget_cached has to walk the live subtree. The box is not
// unlinked from its parent or siblings; the caller does that beforehand.
void box_drop(Box *box) {
  if (!box) return;
  forget_cached(box);
  box_free(box);
}

int is_flexgrid(const Box *box) {
  // The kind has to be tested as well as the style: a text box carries its parent's style, so text
  // inside a flex container also reads as display flex.
  if (!box->style || (box->kind != BOX_BLOCK && box->kind != BOX_INLINE_BLOCK) || box->table_role) return 0;
  const ComputedStyle *s = box->style;
  return kw(s, PROP_DISPLAY, "flex") || kw(s, PROP_DISPLAY, "inline-flex") || kw(s, PROP_DISPLAY, "grid") ||
         kw(s, PROP_DISPLAY, "inline-grid");
}

// Gives only the outer kind. Values not listed, such as list-item, flex, grid and the table parts,
// become blocks; an inline-table is an inline-block here and gets its table behaviour from
// display_role.
int32_t display_kind(const ComputedStyle *s) {
  if (kw(s, PROP_DISPLAY, "inline") || kw(s, PROP_DISPLAY, "ruby") || kw(s, PROP_DISPLAY, "ruby-text"))
    return BOX_INLINE;
  if (kw(s, PROP_DISPLAY, "inline-block") || kw(s, PROP_DISPLAY, "inline-flex") ||
      kw(s, PROP_DISPLAY, "inline-grid") || kw(s, PROP_DISPLAY, "inline-table"))
    return BOX_INLINE_BLOCK;
  return BOX_BLOCK;
}

namespace {

struct RoleRow {
  const char *display;
  uint8_t role;
};

// Header, footer and plain row groups share one role, so code that needs to tell them apart has to
// look at the style.
const RoleRow role_table[] = {
    {"table", ROLE_TABLE},
    {"inline-table", ROLE_TABLE},
    {"table-caption", ROLE_CAPTION},
    {"table-row-group", ROLE_ROW_GROUP},
    {"table-header-group", ROLE_ROW_GROUP},
    {"table-footer-group", ROLE_ROW_GROUP},
    {"table-row", ROLE_ROW},
    {"table-cell", ROLE_CELL},
    {"table-column-group", ROLE_COLUMN_GROUP},
    {"table-column", ROLE_COLUMN},
};

}  // namespace

uint8_t display_role(const ComputedStyle *s) {
  for (const RoleRow &r : role_table)
    if (kw(s, PROP_DISPLAY, r.display)) return r.role;
  return ROLE_NONE;
}

// The flags are independent, so a floated box with position absolute carries both. Relative and
// sticky boxes stay in the flow and get no flag for it.
uint8_t display_flags(const ComputedStyle *s) {
  uint8_t f = 0;
  if (!kw(s, PROP_FLOAT, "none")) f |= BOX_FLOAT;
  if (kw(s, PROP_POSITION, "absolute") || kw(s, PROP_POSITION, "fixed")) f |= BOX_OUT_OF_FLOW;
  return f;
}

// Natural sizes.

namespace {

float attr_num(const Node *e, const char *name, float fallback) {
  const char *v = velt_element_get_attr(e, name);
  // Only the first byte is checked: "50%" gives 50, while "-5", ".5" and " 5" give the fallback. A
  // plain "0" is a value and gives 0.
  if (!v || *v < '0' || *v > '9') return fallback;
  return strtof(v, nullptr);
}

float line_height(const ComputedStyle *s) {
  float m[3];
  font_metrics(s, m);
  return m[2];
}

float char_width(const ComputedStyle *s) { return text_width(s, "0", 1); }

float font_px(const ComputedStyle *s) { return s->slots[PROP_FONT_SIZE].value.len.px; }

float text_of(const ComputedStyle *s, const char *t) { return t ? text_width(s, t, strlen(t)) : 0; }

// Fixed pixel amounts are multiplied by the zoom z, but text measures are not, as the font size in
// the style already includes it. A missing or unlisted type is sized as a text field: with a "0" 8
// wide and a 16 pixel font, the default size of 20 gives 8 * 20 + 16 = 176.
void input_size(const Node *e, const ComputedStyle *s, float z, float *w, float *h) {
  const char *type = velt_element_get_attr(e, "type");
  auto is = [type](const char *t) { return type && ascii_ieq(type, t); };
  if (is("checkbox") || is("radio")) {
    *w = *h = 13 * z;
  } else if (is("submit") || is("reset") || is("button")) {
    const char *value = velt_element_get_attr(e, "value");
    *w = text_of(s, value ? value : is("reset") ? "Reset" : is("submit") ? "Submit" : "");
    *h = line_height(s);
  } else if (is("range") || is("color")) {
    *w = (is("range") ? 160 : 52) * z;
    *h = 20 * z;
  } else if (is("file")) {
    *w = text_of(s, "Browse\xe2\x80\xa6  No file selected.") + 10 * z;
    *h = 4 * z + line_height(s);
  } else {
    *w = char_width(s) * attr_num(e, "size", 20) + font_px(s);
    *h = line_height(s);
  }
}

// Adds up the direct text children only; text inside nested elements does not count.
float option_width(const Node *option, const ComputedStyle *s) {
  float w = 0;
  for (const Node *c = option->first_child; c; c = c->next_sibling)
    if (c->type == VELT_TEXT) w += text_width(s, c->d1.data, c->d2.len);
  return w;
}

// The widest option below the select, not entering options.
float widest_option(const Node *select, const ComputedStyle *s) {
  float widest = 0;
  std::vector<const Node *> stack;
  for (const Node *c = select->first_child; c; c = c->next_sibling) stack.push_back(c);
  // The list grows while it is walked, so option groups are searched at any depth. An index is
  // used because push_back may move the storage and would invalidate an iterator.
  for (size_t i = 0; i < stack.size(); i++) {
    const Node *n = stack[i];
    if (is_html(n, TAG_OPTION)) {
      // An option may have no computed style of its own; it is then measured in the select's font.
      float w = option_width(n, n->style.computed ? n->style.computed : s);
      if (w > widest) widest = w;
      continue;
    }
    for (const Node *c = n->first_child; c; c = c->next_sibling) stack.push_back(c);
  }
  return widest;
}

void select_size(const Node *e, const ComputedStyle *s, float z, float *w, float *h) {
  // One row or fewer means a closed drop-down, a single line high. Otherwise each row adds 4
  // pixels of zoomed padding: size 3 with a line height of 18 at zoom 1 gives 3 * 22 = 66. The
  // height stops growing at 100 rows.
  int32_t rows = static_cast<int32_t>(attr_num(e, "size", velt_element_get_attr(e, "multiple") ? 4 : 1));
  *w = (rows < 2 ? 18 : 20) * z + widest_option(e, s);
  *h = rows < 2 ? line_height(s) : (4 * z + line_height(s)) * static_cast<float>(rows < 100 ? rows : 100);
}

// On false, w and h are untouched and the caller goes on to default_size. The sizes here ignore
// width and height attributes.
bool fixed_size(const Node *e, float z, float *w, float *h) {
  if (named(e, "progress")) *w = 160 * z, *h = 16 * z;
  else if (named(e, "meter")) *w = 80 * z, *h = 16 * z;
  else if (named(e, "audio")) *w = 300 * z, *h = 54 * z;
  else return false;
  return true;
}

void default_size(Node *e, float z, float *w, float *h) {
  float dw = 300, dh = 150;
  // media_size can replace the 300 by 150 fallback for a video; the width and height attributes
  // still win over either.
  if (named(e, "video")) media_size(e, &dw, &dh);
  *w = attr_num(e, "width", dw) * z;
  *h = attr_num(e, "height", dh) * z;
}

bool is_svg(const Node *e) { return e->type == VELT_ELEMENT && e->ns == VELT_NS_SVG && strcmp(e->name, "svg") == 0; }

}  // namespace

// The order of the tests matters: an available image decides the size before any attribute or
// control rule is tried. An img without one falls back to its attributes, and to 0 where they are
// missing. Needs node and style set on the box; results are in zoomed pixels.
void replaced_natural(Box *box, float *w, float *h) {
  Node *e = box->node;
  const ComputedStyle *s = box->style;
  float z = doc_zoom();
  if (is_svg(e)) {
    // The zoom is divided out of the font size because the result is multiplied by it below;
    // otherwise font-relative sizes would be zoomed twice.
    svg_size(e, font_px(s) / z, w, h);
    // Only a size with both sides 0 gets the default; a single 0 is kept.
    if (*w == 0 && *h == 0) *w = 300, *h = 150;
    *w *= z, *h *= z;
    return;
  }
  bool image_kind = is_html(e, TAG_EMBED) || is_html(e, TAG_IMG) || is_html(e, TAG_INPUT) || is_html(e, TAG_OBJECT);
  if (const ImageEntry *img = image_kind ? image_for(e) : nullptr) {
    *w = static_cast<float>(img->width) * z, *h = static_cast<float>(img->height) * z;
  } else if (is_html(e, TAG_IMG)) {
    *w = attr_num(e, "width", 0) * z, *h = attr_num(e, "height", 0) * z;
  } else if (is_html(e, TAG_INPUT)) {
    input_size(e, s, z, w, h);
  } else if (is_html(e, TAG_TEXTAREA)) {
    *w = char_width(s) * attr_num(e, "cols", 20) + 12 * z;
    *h = attr_num(e, "rows", 2) * line_height(s);
  } else if (is_html(e, TAG_SELECT)) {
    select_size(e, s, z, w, h);
  } else if (!fixed_size(e, z, w, h)) {
    default_size(e, z, w, h);
  }
}

// Measures a replaced box again and returns 1 if the new natural size can change the layout. On 0
// the box holds the current natural size; on 1 its old one is left in place for the coming layout
// to replace.
int replaced_late(Box *box) {
  float w, h;
  replaced_natural(box, &w, &h);
  if (w == box->intrinsic_w && h == box->intrinsic_h) return 0;
  float sw = box_given_w(box, PROP_WIDTH, -1), sh = box_given_h(box, PROP_HEIGHT, -1);
  // A flex or grid parent asks for a new layout on any change of natural size, even if both sides
  // are given.
  if (box->parent && is_flexgrid(box->parent)) return 1;
  // True when both sides are given or neither is. With neither, the natural size is the used size
  // and a new layout is needed; with both, it has no effect on the box's size and is just stored.
  if ((sw >= 0) == (sh >= 0)) {
    if (sw < 0) return 1;
    box->intrinsic_w = w, box->intrinsic_h = h;
    return 0;
  }
  float old_ratio = box->intrinsic_w > 0 ? box->intrinsic_h / box->intrinsic_w : 0;
  float new_ratio = w > 0 ? h / w : 0;
  // With one side given, the other follows from the ratio. Going from 100x50 to 200x100 keeps 0.5,
  // so the box keeps its size. An old width or height of 0 gives ratio 0 and forces a new layout.
  if (old_ratio > 0 && old_ratio == new_ratio) {
    box->intrinsic_w = w, box->intrinsic_h = h;
    return 0;
  }
  return 1;
}

// Building.

namespace {

void build_children(Node *e, Box *into);

// Links the element to its box and marks the link with the epoch of the running layout, or 0
// outside one.
void record(Node *n, Box *b) {
  n->box = b;
  n->box_generation = layout_building ? layout_building->box_epoch : 0;
}

// The box owns a copy of the bytes, released by box_free. It has no node, so no link has to be
// cleared when it is dropped.
Box *text_box(const char *bytes, size_t len, const ComputedStyle *style) {
  Box *b = box_new(BOX_TEXT, style, nullptr);
  b->text = xstrndup(bytes, len);
  b->text_len = len;
  return b;
}

// These elements become a single box, and build_node does not descend into their children.
bool is_replaced(const Node *n) {
  if (is_svg(n)) return true;
  static const uint16_t tags[] = {TAG_EMBED, TAG_IFRAME, TAG_IMG, TAG_INPUT, TAG_OBJECT, TAG_SELECT, TAG_TEXTAREA};
  for (uint16_t t : tags)
    if (is_html(n, t)) return true;
  return named(n, "video") || named(n, "canvas") || named(n, "audio") || named(n, "progress") ||
         named(n, "meter");
}

// Text below a too deep element in document order, without recursion.
void flatten(Node *top, Box *into) {
  std::vector<Node *> stack;
  auto push_children = [&stack](Node *n) {
    // Children are pushed last to first, so the first one is popped next and the text comes out in
    // document order.
    for (Node *c = n->last_child; c; c = c->prev_sibling) stack.push_back(c);
  };
  push_children(top);
  while (!stack.empty()) {
    Node *n = stack.back();
    stack.pop_back();
    if (n->type == VELT_ELEMENT && styled(n)) push_children(n);
    // The text joins the box directly with its parent's style; the elements on the way get no
    // boxes of their own, and replaced ones leave nothing.
    if (n->type == VELT_TEXT && n->d2.len && styled(n->parent))
      box_append(into, text_box(n->d1.data, n->d2.len, n->parent->style.computed));
  }
}

void build_node(Node *n, Box *into);

Box *replaced_box(Node *n, const ComputedStyle *s) {
  Box *b = box_new(BOX_REPLACED, s, n);
  // The kind BOX_REPLACED no longer tells block from inline, so this flag keeps the difference for
  // block_level.
  if (display_kind(s) == BOX_BLOCK) b->flags |= BOX_BLOCK_REPLACED;
  b->table_role = display_role(s);
  b->flags |= display_flags(s);
  replaced_natural(b, &b->intrinsic_w, &b->intrinsic_h);
  return b;
}

void build_node(Node *n, Box *into) {
  const ComputedStyle *s = n->style.computed;
  // Past this depth the rest of the subtree is reduced to its text, which bounds the call stack
  // here and in the recursive passes over the finished tree.
  if (build_depth >= 512) return flatten(n, into);
  // The element gets no box and its children join the outer one. This comes before the tests for
  // br and replaced elements, so the value applies to those too. The depth still counts, as the
  // recursion uses stack all the same.
  if (kw(s, PROP_DISPLAY, "contents")) {
    build_depth++;
    build_children(n, into);
    build_depth--;
    return;
  }
  Box *b;
  if (is_html(n, TAG_BR)) {
    b = box_new(BOX_BR, s, n);
  } else if ((b = reuse_take(n))) {
    // A kept subtree goes in whole: its children are not built again and it is not recorded here.
    // fixup_children also passes over boxes marked as reused.
    box_append(into, b);
    return;
  } else if (is_replaced(n)) {
    b = replaced_box(n, s);
  } else {
    b = box_new(display_kind(s), s, n);
    b->table_role = display_role(s);
    b->flags |= display_flags(s);
    // The marker goes in before build_children runs, so it precedes the before pseudo-element.
    if (kw(s, PROP_DISPLAY, "list-item"))
      if (Box *m = marker_box(n, s)) box_append(b, m);
    build_depth++;
    build_children(n, b);
    build_depth--;
    // Says that no replaced box lies below this one. Children without children of their own, such
    // as text, pass although their flag is 0. It has to follow build_children, which supplies the
    // boxes it looks at.
    b->replaced_free = 1;
    for (const Box *c = b->first; c && b->replaced_free; c = c->next)
      b->replaced_free = c->kind != BOX_REPLACED && (c->replaced_free || !c->first);
  }
  record(n, b);
  box_append(into, b);
}

Node *first_summary(const Node *details) {
  for (Node *c = details->first_child; c; c = c->next_sibling)
    if (is_html(c, TAG_SUMMARY)) return c;
  return nullptr;
}

// Text takes the style passed in, which for slotted text is the slot's rather than that of its DOM
// parent. The counter calls form a pair around each element with a box or contents; elements with
// display none do not reach them.
void build_child(Node *c, const ComputedStyle *parent_style, Box *into) {
  if (c->type == VELT_TEXT) {
    if (c->d2.len) box_append(into, text_box(c->d1.data, c->d2.len, parent_style));
  } else if (styled(c)) {
    counters_apply(c->style.computed);
    build_node(c, into);
    counters_close();
  }
}

// The slot's assigned nodes, or null when its own children apply.
bool build_slotted(Node *slot, const ComputedStyle *s, Box *into) {
  Node *scope = shadow_scope(slot);
  if (!scope) return false;
  const char *name = velt_element_get_attr(slot, "name");
  if (!name) name = "";
  // When several slots share a name, only the one slot_find returns receives the nodes; the others
  // show their own children.
  if (slot_find(scope, name) != slot) return false;
  Node *host = scope->d1.host;
  bool any = false;
  for (Node *c = host ? host->first_child : nullptr; c; c = c->next_sibling) {
    const char *want = slot_name(c);
    if (want && strcmp(want, name) == 0) any = true;
  }
  // The first pass only looks for a match, so that nothing has been appended when the caller falls
  // back to the slot's children. It also covers a null host, which the second pass relies on.
  if (!any) return false;
  for (Node *c = host->first_child; c; c = c->next_sibling) {
    const char *want = slot_name(c);
    if (want && strcmp(want, name) == 0) build_child(c, s, into);
  }
  return true;
}

bool block_level(const Box *b);

// White space whose text box the fix-up would drop: collapsible, between a
// block-level box and an element whose box is block-level.
bool between_blocks(const Node *c, const ComputedStyle *s, const Box *into) {
  if (c->type != VELT_TEXT || into->table_role || (into->kind != BOX_BLOCK && into->kind != BOX_INLINE_BLOCK))
    return false;
  // At the depth limit the next element would be flattened to text instead of making a block, so
  // the space has to stay.
  if (!into->last || !block_level(into->last) || build_depth >= 512) return false;
  for (size_t i = 0; i < c->d2.len; i++)
    if (!strchr(" \t\n\r\f", c->d1.data[i])) return false;
  // The next sibling must be certain to give a block-level box. In "<div></div>\n<div></div>" the
  // newline gets no box; before a span, a br or a float it does, and wrap_runs decides later.
  const Node *n = c->next_sibling;
  if (!n || n->type != VELT_ELEMENT || !n->style.computed || is_html(n, TAG_BR)) return false;
  const ComputedStyle *ns = n->style.computed;
  return kw(s, PROP_WHITE_SPACE_COLLAPSE, "collapse") && !kw(ns, PROP_DISPLAY, "none") &&
         !kw(ns, PROP_DISPLAY, "contents") && display_kind(ns) == BOX_BLOCK && !display_flags(ns);
}

// Appends in painting order: before, a label for details without a summary, the content, after.
// The content comes from one source: the summary alone for closed details, else the shadow tree,
// else a slot's assigned nodes, else the element's own children.
void build_children(Node *e, Box *into) {
  const ComputedStyle *s = e->style.computed;
  bool details = is_html(e, TAG_DETAILS);
  bool open = details && velt_element_get_attr(e, "open");
  Node *summary = details ? first_summary(e) : nullptr;
  if (Box *before = pseudo_box(e, e->before_style, 'b')) box_append(into, before);
  if (details && !summary) {
    const char *label = open ? "\xe2\x96\xbe Details\n" : "\xe2\x96\xb8 Details\n";
    // 12 is the length in bytes: 3 for the triangle, 1 space, 7 letters and the newline, which
    // puts the content on the next line only if white space is preserved.
    box_append(into, text_box(label, 12, s));
  }
  if (details && !open) {
    if (summary) build_child(summary, s, into);
  } else if (e->d4.shadow) {
    for (Node *c = e->d4.shadow->first_child; c; c = c->next_sibling)
      if (!between_blocks(c, s, into)) build_child(c, s, into);
  } else if (!(is_html(e, TAG_SLOT) && build_slotted(e, s, into))) {
    for (Node *c = e->first_child; c; c = c->next_sibling)
      if (!between_blocks(c, s, into)) build_child(c, s, into);
  }
  if (Box *after = pseudo_box(e, e->after_style, 'a')) box_append(into, after);
}

// Fix-up.

bool block_level(const Box *b) {
  if (b->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) return false;
  return b->kind == BOX_BLOCK || (b->kind == BOX_REPLACED && (b->flags & BOX_BLOCK_REPLACED));
}

// Looks through nested inlines only. A block inside an inline-block or a float belongs to that box
// and splits nothing.
bool holds_block(const Box *inl) {
  for (const Box *c = inl->first; c; c = c->next)
    if (block_level(c) || (c->kind == BOX_INLINE && holds_block(c))) return true;
  return false;
}

// The piece shares the node but is not recorded as its box, so a split element has no node->box.
// The damage table still finds the pieces, since it goes by the box's node.
Box *inline_piece(const Box *model) {
  Box *p = box_new(BOX_INLINE, model->style, model->node);
  p->flags = model->flags;
  p->pseudo = model->pseudo;
  p->node_stamp = model->node_stamp;
  return p;
}

// Moves the inline's children into pieces cut around block-level boxes,
// appended to out; nested inlines are split first and their blocks rise.
void split_inline(Box *inl, std::vector<Box *> &out) {
  // An inline holding a, B, c with B block-level becomes piece(a), B, piece(c). The outer pieces
  // are kept even when empty, so B alone gives two empty pieces around it.
  Box *piece = inline_piece(inl);
  auto take = [&](Box *c) {
    if (block_level(c)) {
      out.push_back(piece);
      out.push_back(c);
      piece = inline_piece(inl);
    } else {
      box_append(piece, c);
    }
  };
  for (Box *c = inl->first; c;) {
    Box *next = c->next;
    c->next = nullptr;
    if (c->kind == BOX_INLINE && holds_block(c)) {
      std::vector<Box *> inner;
      split_inline(c, inner);
      // Pieces of the nested inline go into the current outer piece, while its blocks cut the
      // outer inline as well.
      for (Box *x : inner) take(x);
    } else {
      take(c);
    }
    c = next;
  }
  out.push_back(piece);
  // The children have moved to the pieces, so the list is emptied first; box_drop would otherwise
  // free them.
  inl->first = inl->last = nullptr;
  box_drop(inl);
}

void split_block_in_inline(Box *x) {
  std::vector<Box *> kids;
  for (Box *c = x->first; c;) {
    Box *next = c->next;
    c->next = nullptr;
    if (c->kind == BOX_INLINE && holds_block(c))
      split_inline(c, kids);
    else
      kids.push_back(c);
    c = next;
  }
  x->first = x->last = nullptr;
  for (Box *c : kids) box_append(x, c);
}

bool collapsible(const Box *b) {
  if (b->kind == BOX_TEXT) {
    if (!kw(b->style, PROP_WHITE_SPACE_COLLAPSE, "collapse")) return false;
    for (size_t i = 0; i < b->text_len; i++)
      if (!strchr(" \t\n\r\f", b->text[i])) return false;
    return true;
  }
  // An inline without children counts as collapsible, but a generated one does not and so keeps
  // its run alive.
  if (b->kind != BOX_INLINE || (b->flags & BOX_GENERATED)) return false;
  for (const Box *c = b->first; c; c = c->next)
    if (!collapsible(c)) return false;
  return true;
}

// Wraps runs of non-block-level children in anonymous blocks; a run of
// collapsible white space (floats and out-of-flow boxes apart) is dropped,
// its floats and out-of-flow boxes staying in its place.
void wrap_runs(Box *x) {
  // The style database comes from font_doc, which has to be set to the document being built before
  // this runs.
  StyleDb *db = font_doc->d1.doc->styledb;
  Box *c = x->first;
  x->first = x->last = nullptr;
  while (c) {
    Box *next = c->next;
    if (block_level(c)) {
      box_append(x, c);
      c = next;
      continue;
    }
    Box *end = c;
    // One visible box makes the whole run non-white. Floats and out-of-flow boxes do not count
    // either way.
    bool white = (c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) || collapsible(c);
    while (end->next && !block_level(end->next)) {
      end = end->next;
      white = white && ((end->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) || collapsible(end));
    }
    Box *after = end->next;
    Box *anon = nullptr;
    if (!white) {
      anon = box_new(BOX_BLOCK, anon_style(db, x->style), nullptr);
      anon->flags = BOX_ANON | BOX_INLINE_CTX;
    }
    for (Box *r = c; r != after;) {
      Box *rn = r->next;
      if (anon) box_append(anon, r);
      else if (r->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) box_append(x, r);
      else box_drop(r);
      r = rn;
    }
    if (anon) box_append(x, anon);
    c = after;
  }
}

void fixup(Box *x);

void fixup_children(Box *x) {
  for (Box *c = x->first; c; c = c->next) {
    c->parent = x;
    if (!c->reused) fixup(c);
  }
}

// The order matters: table repair may change the children, splitting has to come before the
// recursion so that the new pieces and raised blocks are visited, and wrapping needs the final
// child list. Inlines return before wrapping, as their blocks were raised when the parent was
// split.
void fixup(Box *x) {
  // A column loses all its children. A column group keeps only its columns, each emptied, and
  // everything else is dropped.
  if (x->table_role == ROLE_COLUMN_GROUP || x->table_role == ROLE_COLUMN) {
    Box *kept = nullptr, *tail = nullptr;
    for (Box *c = x->first; c;) {
      Box *next = c->next;
      if (x->table_role == ROLE_COLUMN_GROUP && c->table_role == ROLE_COLUMN) {
        for (Box *g = c->first; g;) {
          Box *gn = g->next;
          box_drop(g);
          g = gn;
        }
        c->first = c->last = nullptr;
        c->next = nullptr;
        (tail ? tail->next : kept) = c;
        tail = c;
      } else {
        c->next = nullptr;
        box_drop(c);
      }
      c = next;
    }
    x->first = kept;
    x->last = tail;
    return;
  }
  if (x->kind == BOX_TEXT || x->kind == BOX_BR || x->kind == BOX_REPLACED) return;
  table_fixup(x);
  if (x->table_role == ROLE_TABLE || x->table_role == ROLE_ROW_GROUP || x->table_role == ROLE_ROW)
    return fixup_children(x);
  bool split = false;
  for (const Box *c = x->first; c && !split; c = c->next) split = c->kind == BOX_INLINE && holds_block(c);
  if (split) split_block_in_inline(x);
  fixup_children(x);
  if (x->kind == BOX_INLINE) return;
  bool any_block = false;
  for (Box *c = x->first; c; c = c->next) any_block = any_block || block_level(c);
  // Without block-level children the box lays out its content as lines. A flex or grid container
  // goes on to wrap_runs even then, so that bare text becomes an anonymous item.
  if (!any_block && !is_flexgrid(x)) {
    x->flags |= BOX_INLINE_CTX;
    return;
  }
  wrap_runs(x);
}

}  // namespace

// Returns null when there is nothing to show: no root element, no style or display none. Otherwise
// the root is a block whatever its display value, and the caller owns the tree.
Box *build_boxes(Node *document) {
  Node *root = velt_document_element(document);
  DocumentData *d = document->d1.doc;
  if (!root || !root->style.computed || !d->styledb || kw(root->style.computed, PROP_DISPLAY, "none"))
    return nullptr;
  Box *b = box_new(BOX_BLOCK, root->style.computed, root);
  b->flags = BOX_ROOT;
  record(root, b);
  build_depth = 1;
  build_children(root, b);
  fixup(b);
  return b;
}
