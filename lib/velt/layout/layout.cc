// The layout pass: records, reuse of unchanged boxes, the keyword test and the dump.
#include "layout/layout.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "image/image.h"
#include "style/style.h"

// Builds a document's box tree into a fresh layout, replaces the old one, and prints box trees as
// text. layout_touch stamps changed nodes and their ancestors; the next velt_layout_document sets
// up the reuse state, and while build_boxes runs, reuse_take can move a box out of the old tree if
// stamps, style and replaced sizes still match. The old layout is then freed and layout_root works
// on the new tree. Scroll and sticky effects are undone on the old layout before the build and
// applied to the new one after layout_root. The pass relies on file-level globals, so passes must
// not overlap.
Node *font_doc;
// This and layout_reuse are set only while build_into runs; reuse_take returns null whenever
// either is null.
Layout *layout_building;
Layout *layout_reuse;
// Incremented before use, so the first layout gets 1 and a zero box_generation matches no layout.
uint64_t layout_generation;

// Stamps stop at an ancestor already stamped after the last layout: its
// ancestors were stamped with it.
int layout_touch(Node *node) {
  DocumentData *d = node_docdata(node);
  uint64_t stamp = ++d->touch;
  node->touch = stamp;
  for (Node *n = flat_parent(node); n; n = flat_parent(n)) {
    // With touch_at_layout at 5, an ancestor stamped 6 already fails the stamp test in reusable,
    // so a newer stamp would change nothing.
    if (n->touch > d->touch_at_layout) break;
    n->touch = stamp;
  }
  return 0;
}

void layout_free(Layout *layout) {
  if (!layout) return;
  box_free(layout->root_box);
  free(layout->sticky);
  free(layout->scrollers);
  free(layout);
}

// Reads the document last passed to velt_layout_document; a missing style database or a zoom of
// zero or less gives 1.
float doc_zoom(void) {
  const StyleDb *db = font_doc && font_doc->type == VELT_DOCUMENT ? font_doc->d1.doc->styledb : nullptr;
  return db && db->units.zoom > 0 ? db->units.zoom : 1;
}

namespace {

// One cached lookup, keyed by the keyword's address and not its text. Callers must pass strings
// that keep their address and contents, such as literals, or a stale index could be returned.
struct KwMemo {
  int32_t prop;
  const char *keyword;
  int32_t index;
};

KwMemo kw_memo[256];

// Gives the 1-based place of a keyword in the property's '|' separated list, or -1 if absent: in
// "a|b|c", "b" is 2. Comparing lengths first keeps "inline" from matching "inline-block".
int32_t keyword_index(int32_t prop, const char *keyword) {
  size_t len = strlen(keyword);
  const char *p = props[prop].keywords;
  for (int32_t index = 1; *p; index++) {
    const char *bar = strchr(p, '|');
    size_t n = bar ? static_cast<size_t>(bar - p) : strlen(p);
    if (n == len && memcmp(p, keyword, len) == 0) return index;
    if (!bar) break;
    p = bar + 1;
  }
  return -1;
}

}  // namespace

int kw(const ComputedStyle *style, int32_t prop, const char *keyword) {
  uintptr_t address = reinterpret_cast<uintptr_t>(keyword);
  KwMemo &m = kw_memo[((static_cast<uintptr_t>(prop) * 31) ^ (address >> 3)) & 0xff];
  if (m.keyword != keyword || m.prop != prop) m = KwMemo{prop, keyword, keyword_index(prop, keyword)};
  return style->slots[prop].keyword == m.index;
}

namespace {

// The next box of a pre-order walk below root; replaced boxes and subtrees
// known to hold none are leaves.
const Box *walk_after(const Box *b, const Box *root) {
  // The root is entered even when flagged replaced_free; climbing stops at it, so its own siblings
  // are never visited.
  if (b->first && b->kind != BOX_REPLACED && (b == root || !b->replaced_free)) return b->first;
  while (b != root && !b->next) b = b->parent;
  return b == root ? nullptr : b->next;
}

// Compares each replaced box's natural size now with the one stored in the box. Only a full walk
// that meets no replaced box sets replaced_free, which lets later walks skip the subtree.
bool replaced_unchanged(Box *root) {
  if (root->replaced_free) return true;
  bool any = false;
  for (const Box *b = root; b; b = walk_after(b, root)) {
    if (b->kind != BOX_REPLACED) continue;
    any = true;
    float w, h;
    replaced_natural(const_cast<Box *>(b), &w, &h);
    if (w != b->intrinsic_w || h != b->intrinsic_h) return false;
  }
  root->replaced_free = !any;
  return true;
}

bool reusable(const Node *element, Box *box) {
  const Layout *src = layout_reuse;
  // This test must come first: with a different epoch, element->box may point to a freed box.
  if (!box_current(element, src) || box->node != element) return false;
  if (box->style != element->style.computed || src->touch_stamp < element->touch) return false;
  if ((box->kind != BOX_BLOCK && box->kind != BOX_INLINE_BLOCK) || (box->table_role && box->table_role != ROLE_ROW))
    return false;
  if ((box->flags & BOX_GENERATED) || box->marker_inside) return false;
  if (kw(box->style, PROP_DISPLAY, "list-item") && !marker_fixed(box->style)) return false;
  return replaced_unchanged(box);
}

// Unlinks the box from its old parent; false when the parent no longer lists it.
bool unlink_box(Box *box) {
  // Siblings are singly linked, so the predecessor has to be found by a scan from the first child.
  Box *parent = box->parent;
  if (!parent) return false;
  Box *prev = nullptr;
  Box *c = parent->first;
  for (; c && c != box; c = c->next) prev = c;
  if (!c) return false;
  (prev ? prev->next : parent->first) = box->next;
  if (parent->last == box) parent->last = prev;
  box->parent = box->next = nullptr;
  return true;
}

}  // namespace

// The subtree keeps its elements' stamps: the new layout shares the epoch of
// the one it takes the box from.
Box *reuse_take(Node *element) {
  // A null result means the caller has to build a new box; otherwise the unlinked box now belongs
  // to the caller, and freeing the old tree no longer reaches it.
  if (!layout_reuse || !layout_building) return nullptr;
  Box *box = element->box;
  if (!reusable(element, box) || !unlink_box(box)) return nullptr;
  box->reused = 1;
  return box;
}

int box_current(const Node *element, const Layout *layout) {
  return layout && element->box && element->box_generation == layout->box_epoch;
}

namespace {

Layout *layout_new(Node *document, int32_t width, int32_t height) {
  Layout *layout = static_cast<Layout *>(xmalloc(sizeof(Layout)));
  memset(layout, 0, sizeof *layout);
  // Sizes below 1 fall back to 1024 by 768, each dimension on its own.
  layout->viewport_w = static_cast<float>(width < 1 ? 1024 : width);
  layout->viewport_h = static_cast<float>(height < 1 ? 768 : height);
  layout->generation = ++layout_generation;
  // Taken before the build, so a node touched during the pass carries a newer stamp and is not
  // reused next time.
  layout->touch_stamp = document->d1.doc->touch;
  layout->style_serial = style_serial(document);
  return layout;
}

// Builds the box tree, taking over what the old layout allows.
void build_into(Node *document, Layout *layout, Layout *old) {
  layout_building = layout;
  // Old boxes qualify only under the same style serial. A layout that used counters is never a
  // source, since a box taken over whole would not be counted again.
  layout_reuse = old && old->style_serial == layout->style_serial && !old->uses_counters ? old : nullptr;
  // Epochs carry through a chain of reuse: if layout 7 reuses from layout 6 with epoch 4, it also
  // gets epoch 4, and boxes moved across stay current.
  layout->box_epoch = layout_reuse ? layout_reuse->box_epoch : layout->generation;
  counters_reset();
  layout->root_box = build_boxes(document);
  layout->uses_counters = counters_used();
  layout_building = layout_reuse = nullptr;
}

}  // namespace

int velt_layout_document(Node *document, int32_t width, int32_t height) {
  if (!document || document->type != VELT_DOCUMENT) return -1;
  DocumentData *d = document->d1.doc;
  if (!d->styledb) return -1;
  Layout *layout = layout_new(document, width, height);
  font_doc = document;
  damage_before(document);
  images_retry(document);
  Layout *old = d->layout;
  if (old) {
    stick_undo(old);
    scroll_undo(old);
  }
  build_into(document, layout, old);
  // Elements whose old boxes were not taken over must not keep them: the
  // new layout's epoch is the same as the old one's.
  if (old && old->box_epoch == layout->box_epoch) {
    box_drop(old->root_box);
    // Keeps layout_free from passing on a tree already given to box_drop.
    old->root_box = nullptr;
  }
  layout_free(old);
  // The old layout is gone, so the document must not point at it while layout_root runs.
  d->layout = nullptr;
  d->touch_at_layout = layout->touch_stamp;
  if (layout->root_box) layout_root(layout);
  d->last_width = static_cast<int32_t>(layout->viewport_w);
  d->last_height = static_cast<int32_t>(layout->viewport_h);
  d->layout = layout;
  scroll_apply(document, layout);
  stick_apply(document, layout, 0);
  damage_after(document);
  damage_images(document);
  return 0;
}

void velt_layout_scroll(Node *document, float x, float y) {
  if (!document || document->type != VELT_DOCUMENT || !isfinite(x) || !isfinite(y)) return;
  DocumentData *d = document->d1.doc;
  if (d->scroll_x == x && d->scroll_y == y) return;
  // The position is kept even when no layout exists yet; with one, only the sticky step reruns,
  // without a rebuild.
  d->scroll_x = x;
  d->scroll_y = y;
  if (d->layout) stick_apply(document, d->layout, 1);
}

float velt_layout_height(Node *document) {
  if (!document || document->type != VELT_DOCUMENT || !document->d1.doc->layout) return 0;
  return document->d1.doc->layout->content_height;
}

// The dump.

namespace {

// Indexed by box kind; a new kind needs a name here and a higher bound in dump_box, which prints
// "block" for values past the end.
const char *const kind_names[] = {"block", "inline", "inline-block", "text", "br", "replaced"};

void dump_start(Buf *out, int32_t depth) {
  buf_add(out, "| ", 2);
  for (int32_t i = 0; i < depth; i++) buf_add(out, "  ", 2);
}

void put_str(Buf *out, const char *s) { buf_add(out, s, strlen(s)); }

void put_rect(Buf *out, float x, float y, float w, float h) {
  buf_putc(out, ' ');
  serialize_float(out, x);
  buf_putc(out, ',');
  serialize_float(out, y);
  buf_putc(out, ' ');
  serialize_float(out, w);
  buf_putc(out, 'x');
  serialize_float(out, h);
  buf_putc(out, '\n');
}

// Box coordinates describe the content area; sides are indexed top, right, bottom, left. With x
// 20, w 100, padding 5 and border 1 on both sides, this prints x 14 and width 112.
void border_rect(Buf *out, const Box *b) {
  float x = b->x - b->padding[3] - b->border[3], y = b->y - b->padding[0] - b->border[0];
  float w = b->w + b->padding[1] + b->padding[3] + b->border[1] + b->border[3];
  float h = b->h + b->padding[0] + b->padding[2] + b->border[0] + b->border[2];
  put_rect(out, x, y, w, h);
}

void dump_box(Buf *out, const Box *b, int32_t depth);

void dump_out_of_line(Buf *out, const Box *parent, int32_t depth) {
  // Looks inside inline boxes too, because a float nested in one would otherwise be missed; other
  // children are left to the line fragments.
  for (const Box *c = parent->first; c; c = c->next) {
    if (c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW))
      dump_box(out, c, depth);
    else if (c->kind == BOX_INLINE)
      dump_out_of_line(out, c, depth);
  }
}

void dump_fragment(Buf *out, const InlineFragment *f, int32_t depth) {
  if (f->kind == FRAG_ATOMIC) return dump_box(out, f->box, depth);
  dump_start(out, depth);
  if (f->kind == FRAG_TEXT) {
    put_str(out, "text \"");
    buf_add(out, f->box->text + f->offset, f->length);
    buf_putc(out, '"');
  } else {
    put_str(out, "inline ");
    layout_label(out, f->box);
  }
  put_rect(out, f->x, f->y, f->w, f->h);
}

void dump_lines(Buf *out, const Box *b, int32_t depth) {
  for (int32_t i = 0; i < b->line_count; i++) {
    const LineBox *l = &b->lines[i];
    dump_start(out, depth);
    put_str(out, "line");
    put_rect(out, l->x, l->y, l->w, l->h);
    // Fragments of all lines share one array: first_frag 3 with frag_count 2 means entries 3 and
    // 4.
    for (int32_t k = 0; k < l->frag_count; k++) dump_fragment(out, &b->frags[l->first_frag + k], depth + 1);
  }
  dump_out_of_line(out, b, depth);
}

void dump_box(Buf *out, const Box *b, int32_t depth) {
  dump_start(out, depth);
  put_str(out, kind_names[b->kind < 6 ? b->kind : 0]);
  if (b->flags & BOX_FLOAT) put_str(out, " float");
  if (b->flags & BOX_OUT_OF_FLOW) put_str(out, " abs");
  buf_putc(out, ' ');
  layout_label(out, b);
  border_rect(out, b);
  if (b->kind == BOX_REPLACED) return;
  // A box with inline content is printed through its lines, not its child list.
  if (b->flags & BOX_INLINE_CTX) return dump_lines(out, b, depth + 1);
  for (const Box *c = b->first; c; c = c->next) dump_box(out, c, depth + 1);
}

// Nothing here frees the buffer, so its memory passes to the caller; len may be null.
char *take_text(Buf *out, size_t *len) {
  buf_add(out, "", 0);
  if (len) *len = out->len;
  return out->data;
}

}  // namespace

void layout_label(Buf *out, const Box *b) {
  if (b->node) {
    buf_putc(out, '<');
    put_str(out, b->node->name);
    buf_putc(out, '>');
    return;
  }
  // Any nonzero pseudo other than 'b' or 'a' is labelled as a marker.
  put_str(out, b->pseudo == 'b' ? "::before" : b->pseudo == 'a' ? "::after" : b->pseudo ? "::marker" : "anonymous");
}

char *layout_dump(const Box *box, size_t *len) {
  Buf out = {};
  if (box) dump_box(&out, box, 0);
  return take_text(&out, len);
}

char *velt_layout_dump(Node *document, size_t *len) {
  // A non-document or one not yet laid out yields a null box, for which layout_dump prints no
  // boxes.
  const Layout *l = document && document->type == VELT_DOCUMENT ? document->d1.doc->layout : nullptr;
  return layout_dump(l ? l->root_box : nullptr, len);
}
