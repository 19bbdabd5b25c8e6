// Hit testing in stacking order, element boxes and rectangles, and
// scrolling by script, by the host and by the wheel.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "layout/layout.h"
#include "style/style.h"

namespace {

// Finds the node under a point by testing boxes front to back: positioned boxes with a z-index of
// 0 or more first, then the stacking context's own box and flow content, then the negative ones.
// context_test and box_test call each other through entry_test, and the depth they pass along
// bounds the recursion. The same box tree answers rectangle and scroll requests, which first turn
// a node into its box, from the cached pointer or by a search. A wheel event combines the two: it
// hit tests, then climbs from the node found until a container can move.
constexpr int32_t kMaxHitDepth = 1024;

// Null also covers a layout that has no tree yet, so callers use root_box without a check of their
// own.
Layout *doc_layout(const Node *doc) {
  if (!doc || doc->type != VELT_DOCUMENT) return nullptr;
  Layout *l = doc->d1.doc->layout;
  return l && l->root_box ? l : nullptr;
}

bool z_auto(const ComputedStyle *s) {
  return s->slots[PROP_Z_INDEX].keyword != 0;
}
int32_t z_index(const Box *b) {
  // Auto counts as 0, so such a box sorts among the z-index 0 boxes by tree order.
  if (!b->style || z_auto(b->style)) return 0;
  return static_cast<int32_t>(b->style->slots[PROP_Z_INDEX].value.number);
}

// The right and bottom edges are excluded, so touching rectangles do not both match: x 0 with w 10
// takes 0 up to, but not including, 10.
bool inside(float px, float py, float x, float y, float w, float h) {
  return px >= x && px < x + w && py >= y && py < y + h;
}

// The box's x, y, w and h describe the content box, and the edge arrays run top, right, bottom,
// left. With x 20, w 100 and 5 of padding on both sides, the range is 15 to 125.
bool in_padding_box(const Box *b, float px, float py) {
  return inside(px, py, b->x - b->padding[3], b->y - b->padding[0], b->w + b->padding[1] + b->padding[3],
                b->h + b->padding[0] + b->padding[2]);
}

bool in_border_box(const Box *b, float px, float py) {
  return inside(px, py, b->x - b->padding[3] - b->border[3], b->y - b->padding[0] - b->border[0],
                b->w + edges_h(b), b->h + edges_v(b));
}

bool hit_visible(const ComputedStyle *s) {
  return !s || (kw(s, PROP_VISIBILITY, "visible") && !kw(s, PROP_POINTER_EVENTS, "none"));
}

// Boxes without a node answer with the nearest ancestor that has one.
Node *node_above(const Box *b) {
  while (b && !b->node) b = b->parent;
  return b ? b->node : nullptr;
}

// A box's children in order: on the stack up to 32, allocated beyond.
struct Kids {
  Box *local[32];
  std::vector<Box *> heap;
  Box **items = local;
  int32_t count = 0;
  explicit Kids(const Box *b) {
    for (Box *c = b->first; c; c = c->next) {
      // At the 33rd child the first 32 are copied over, so the heap holds the whole list in order.
      if (count == 32) heap.assign(local, local + 32);
      if (count >= 32)
        heap.push_back(c);
      else
        local[count] = c;
      count++;
    }
    // Set after the loop, because push_back can move the heap storage.
    if (count > 32) items = heap.data();
  }
  // A copy's items would still point into the source's local array.
  Kids(const Kids &) = delete;
  Kids &operator=(const Kids &) = delete;
};

struct Point {
  float x, y;
};

Node *box_test(const Box *b, Point p, int32_t depth);

// Floats inside inline children, through inline boxes that are not positioned; the last found wins.
Node *inline_floats(const Box *b, Point p, int32_t depth, bool top) {
  Node *found = nullptr;
  for (const Box *c = b->first; c; c = c->next) {
    Node *n = nullptr;
    // With top set, direct floats are skipped because children_test has already tried them.
    if ((c->flags & BOX_FLOAT) && !positioned(c) && !top)
      n = box_test(c, p, depth + 1);
    else if (c->kind == BOX_INLINE && !positioned(c) && depth < kMaxHitDepth)
      n = inline_floats(c, p, depth + 1, false);
    if (n) found = n;
  }
  return found;
}

int32_t depth_below(const Box *b, const Box *top) {
  int32_t d = 0;
  for (; b && b != top; b = b->parent) d++;
  return d;
}

Node *fragment_test(const Box *b, Point p, int32_t depth) {
  // Text and atomics are tried last to first, so later content wins where fragments overlap.
  for (int32_t i = b->frag_count - 1; i >= 0; i--) {
    const InlineFragment &f = b->frags[i];
    if (f.kind == FRAG_ATOMIC && !positioned(f.box)) {
      if (Node *n = box_test(f.box, p, depth + 1)) return n;
    } else if (f.kind == FRAG_TEXT && inside(p.x, p.y, f.x, f.y, f.w, f.h) && hit_visible(f.box->style)) {
      // The climb starts at the text's parent, so the answer is the containing element rather than
      // the text node.
      return node_above(f.box->parent);
    }
  }
  // With no text or atomic hit, the most deeply nested inline piece wins: a span inside a link has
  // depth 2 and beats the link's 1.
  const InlineFragment *best = nullptr;
  int32_t best_depth = -1;
  for (int32_t i = 0; i < b->frag_count; i++) {
    const InlineFragment &f = b->frags[i];
    if (f.kind != FRAG_INLINE || !inside(p.x, p.y, f.x, f.y, f.w, f.h) || !hit_visible(f.box->style))
      continue;
    int32_t d = depth_below(f.box, b);
    if (d > best_depth) best = &f, best_depth = d;
  }
  return best ? node_above(best->box) : nullptr;
}

// A box that clips hides its content outside the padding box from the search. Inline boxes and the
// root do not clip here.
bool search_children(const Box *b, Point p) {
  if (!b->style || !b->parent || b->kind == BOX_INLINE) return true;
  if (kw(b->style, PROP_OVERFLOW_X, "visible") && kw(b->style, PROP_OVERFLOW_Y, "visible")) return true;
  return in_padding_box(b, p.x, p.y);
}

// Floats come before the in-flow content, which they overlap. Positioned children are left out of
// both passes because context_test reaches them through its entries.
Node *children_test(const Box *b, Point p, int32_t depth) {
  Kids kids(b);
  for (int32_t i = kids.count - 1; i >= 0; i--) {
    const Box *c = kids.items[i];
    if ((c->flags & BOX_FLOAT) && !positioned(c))
      if (Node *n = box_test(c, p, depth + 1)) return n;
  }
  // In-flow content of an inline context is found through the line fragments, so the block pass
  // below does not apply.
  if (b->flags & BOX_INLINE_CTX) {
    if (Node *n = inline_floats(b, p, depth, true)) return n;
    return fragment_test(b, p, depth);
  }
  for (int32_t i = kids.count - 1; i >= 0; i--) {
    const Box *c = kids.items[i];
    if ((c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) || positioned(c)) continue;
    if (Node *n = box_test(c, p, depth + 1)) return n;
  }
  return nullptr;
}

// Children go first, so a box answers for itself only when nothing inside it was hit. Inline boxes
// are excluded since their geometry lives in fragments.
Node *box_test(const Box *b, Point p, int32_t depth) {
  if (depth > kMaxHitDepth) return nullptr;
  if (search_children(b, p))
    if (Node *n = children_test(b, p, depth)) return n;
  if (b->kind != BOX_INLINE && b->node && hit_visible(b->style) && in_border_box(b, p.x, p.y)) return b->node;
  return nullptr;
}

struct HitEntry {
  const Box *box;
  int32_t z, order;
};

// The positioned boxes that stack in s, not entering nested stacking contexts.
void collect_positioned(const Box *s, std::vector<HitEntry> &out) {
  std::vector<const Box *> stack;
  {
    Kids top(s);
    // Pushing children last to first makes them pop in document order, which gives order its
    // meaning as a tie-breaker.
    for (int32_t i = top.count - 1; i >= 0; i--) stack.push_back(top.items[i]);
  }
  while (!stack.empty()) {
    const Box *b = stack.back();
    stack.pop_back();
    if (positioned(b)) out.push_back(HitEntry{b, z_index(b), static_cast<int32_t>(out.size())});
    // A nested context is listed itself, but its descendants stack inside it. A positioned box
    // without a context is entered, so its positioned descendants join this list.
    if (stacking_context(b)) continue;
    Kids kids(b);
    for (int32_t i = kids.count - 1; i >= 0; i--) stack.push_back(kids.items[i]);
  }
}

Node *context_test(const Box *s, Point p, int32_t depth);

Node *entry_test(const HitEntry &e, Point p, int32_t depth) {
  return stacking_context(e.box) ? context_test(e.box, p, depth + 1) : box_test(e.box, p, depth + 1);
}

Node *context_test(const Box *s, Point p, int32_t depth) {
  if (depth > kMaxHitDepth) return nullptr;
  std::vector<HitEntry> entries;
  entries.reserve(32);
  collect_positioned(s, entries);
  // Front to back: higher z first, and the later box first on a tie. Entries with z 0, 2, 2 and
  // order 0, 1, 2 are visited as 2, 1, 0.
  std::sort(entries.begin(), entries.end(),
            [](const HitEntry &a, const HitEntry &b) { return a.z != b.z ? a.z > b.z : a.order > b.order; });
  for (const HitEntry &e : entries)
    if (e.z >= 0)
      if (Node *n = entry_test(e, p, depth)) return n;
  if (Node *n = box_test(s, p, depth)) return n;
  for (const HitEntry &e : entries)
    if (e.z < 0)
      if (Node *n = entry_test(e, p, depth)) return n;
  return nullptr;
}

// The first box of the tree, depth first, whose node is n.
Box *find_box(Box *root, const Node *n) {
  std::vector<Box *> stack{root};
  while (!stack.empty()) {
    Box *b = stack.back();
    stack.pop_back();
    if (b->node == n) return b;
    Kids kids(b);
    for (int32_t i = kids.count - 1; i >= 0; i--) stack.push_back(kids.items[i]);
  }
  return nullptr;
}

bool is_inside(const Box *b, const Box *top) {
  for (; b; b = b->parent)
    if (b == top) return true;
  return false;
}

// The union of the fragments of an inline box and of boxes inside it.
bool inline_rect(const Box *a, float r[4]) {
  // Fragments are stored on the nearest ancestor that runs the inline context, not on the inline
  // box itself.
  const Box *holder = a->parent;
  while (holder && !(holder->flags & BOX_INLINE_CTX)) holder = holder->parent;
  if (!holder) return false;
  // The bounds start inverted and stay so when no fragment matches, which the final comparison
  // reports as failure.
  r[0] = r[1] = 1e30f, r[2] = r[3] = -1e30f;
  for (int32_t i = 0; i < holder->frag_count; i++) {
    const InlineFragment &f = holder->frags[i];
    if (!is_inside(f.box, a)) continue;
    r[0] = fminf(r[0], f.x), r[1] = fminf(r[1], f.y);
    r[2] = fmaxf(r[2], f.x + f.w), r[3] = fmaxf(r[3], f.y + f.h);
  }
  return r[0] <= r[2];
}

float client_w(const Box *b) {
  return b->w + b->padding[1] + b->padding[3];
}
float client_h(const Box *b) {
  return b->h + b->padding[0] + b->padding[2];
}

// Overflow hidden does not count, so the wheel passes such boxes by.
bool scrolls_along(const ComputedStyle *s, int32_t prop) {
  return kw(s, prop, "auto") || kw(s, prop, "scroll");
}

// The wheel can move the container: dy vertically, dx horizontally.
bool wheel_can_move(const Box *b, float dx, float dy) {
  const ComputedStyle *s = b->style;
  if (dy != 0 && scrolls_along(s, PROP_OVERFLOW_Y)) {
    // Half a pixel of slack stops rounding from trapping the wheel: with scroll_h 500 and a client
    // height of 300, a box at 199.6 counts as fully scrolled.
    if (dy < 0 ? b->scroll_y > 0 : b->scroll_y < b->scroll_h - client_h(b) - 0.5f) return true;
  }
  if (dx != 0 && scrolls_along(s, PROP_OVERFLOW_X)) {
    if (dx < 0 ? b->scroll_x > 0 : b->scroll_x < b->scroll_w - client_w(b) - 0.5f) return true;
  }
  return false;
}

}  // namespace

int positioned(const Box *box) {
  const ComputedStyle *s = box->style;
  if (!s) return 0;
  if (!kw(s, PROP_POSITION, "static")) return 1;
  // A static flex or grid item with a numeric z-index also takes part in stacking.
  return !z_auto(s) && box->kind != BOX_TEXT && box->parent && is_flexgrid(box->parent);
}

int stacking_context(const Box *box) {
  // This must agree with collect_positioned, which does not enter contexts: one that was not
  // positioned would have no entry, and its positioned descendants would be lost.
  if (!positioned(box)) return 0;
  const ComputedStyle *s = box->style;
  if (!z_auto(s) || kw(s, PROP_POSITION, "fixed")) return 1;
  if (s->slots[PROP_OPACITY].value.number < 1) return 1;
  for (int32_t prop : {PROP_MASK_IMAGE, PROP_CLIP_PATH}) {
    const char *t = s->slots[prop].value.text;
    if (t && strcmp(t, "none") != 0) return 1;
  }
  return 0;
}

Node *velt_hit_test(Node *document, float x, float y) {
  Layout *l = doc_layout(document);
  if (!l) return nullptr;
  return context_test(l->root_box, Point{x, y}, 0);
}

Box *element_box(Node *el) {
  if (!el || el->type != VELT_ELEMENT) return nullptr;
  Layout *l = doc_layout(el->document);
  if (!l) return nullptr;
  // The cached box is used only while it is current and points back to this element; otherwise the
  // tree is searched.
  if (box_current(el, l) && el->box->node == el) return el->box;
  return find_box(l->root_box, el);
}

int velt_element_rect(Node *node, float *x, float *y, float *w, float *h) {
  Layout *l = node ? doc_layout(node->document) : nullptr;
  if (!l) return -1;
  Box *b;
  if (node->type == VELT_ELEMENT) {
    // The generation is compared before the cached pointer is followed. A mismatch ends the call
    // without a search.
    if (node->box_generation != l->box_epoch) return -1;
    b = node->box && node->box->node == node ? node->box : find_box(l->root_box, node);
  } else {
    b = find_box(l->root_box, node);
  }
  if (!b) return -1;
  float r[4];
  // An inline box may span several lines, so its rectangle is the union of its fragments; other
  // kinds use the border box.
  if (b->kind == BOX_INLINE) {
    if (!inline_rect(b, r)) return -1;
  } else {
    r[0] = b->x - b->padding[3] - b->border[3], r[1] = b->y - b->padding[0] - b->border[0];
    r[2] = r[0] + b->w + edges_h(b), r[3] = r[1] + b->h + edges_v(b);
  }
  *x = r[0], *y = r[1], *w = r[2] - r[0], *h = r[3] - r[1];
  return 0;
}

int velt_element_scroll(Node *el, float x, float y) {
  if (!el || el->type != VELT_ELEMENT || isnan(x) || isnan(y)) return -1;
  Box *b = element_box(el);
  if (!b) {
    // Without a box there is no scroll range to apply, so the offset is kept on the node, limited
    // at zero, although the call reports -1.
    el->scroll_x = fmaxf(x, 0), el->scroll_y = fmaxf(y, 0);
    return -1;
  }
  if (!scroll_box(b)) return -1;
  scroll_set(el->document, el->document->d1.doc->layout, b, x, y);
  return 0;
}

int velt_element_scroll_info(Node *el, float out[6]) {
  Box *b = element_box(el);
  if (!b || !scroll_box(b)) return -1;
  out[0] = b->scroll_x, out[1] = b->scroll_y, out[2] = b->scroll_w, out[3] = b->scroll_h;
  out[4] = client_w(b), out[5] = client_h(b);
  return 0;
}

uint64_t velt_layout_scrolls(Node *document) {
  return document && document->type == VELT_DOCUMENT ? document->d1.doc->scroll_counter : 0;
}

Node *velt_scroll_wheel(Node *document, float x, float y, float dx, float dy) {
  if (!isfinite(x) || !isfinite(y) || !isfinite(dx) || !isfinite(dy)) return nullptr;
  Layout *l = doc_layout(document);
  if (!l) return nullptr;
  for (Node *n = velt_hit_test(document, x, y); n; n = flat_parent(n)) {
    if (n->type != VELT_ELEMENT) continue;
    Box *b = element_box(n);
    // A container already at its end in this direction is passed over, and the wheel goes on to an
    // outer one.
    if (!b || !scroll_box(b) || !wheel_can_move(b, dx, dy)) continue;
    scroll_set(document, l, b, b->scroll_x + dx, b->scroll_y + dy);
    return n;
  }
  return nullptr;
}
