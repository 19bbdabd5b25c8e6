// Damage tracking: a per-element hash snapshot of the box tree before a
// layout, compared with the new tree after it.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "image/image.h"
#include "layout/layout.h"
#include "media/media.h"
#include "style/style.h"

namespace {

// Finds the areas to repaint by comparing two layouts. damage_before hashes each element's boxes
// and records their painted extent, called ink here, in a table; damage_after builds the same
// table from the new tree and adds the ink of elements that differ to the document's DamageRecord.
// Images that arrive without a layout go through damage_images, which also reports whether one is
// needed. velt_layout_damage switches tracking on at its first call, and later calls hand out the
// record and clear it.
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// An inverted rectangle: a union with it gives the other operand unchanged, and damage_add ignores
// it because its left edge lies beyond its right.
constexpr float kEmpty[4] = {1e30f, 1e30f, -1e30f, -1e30f};

// One entry per element, shared by all its boxes, split inline pieces included. Text and anonymous
// boxes count towards the nearest element above them. own_ink leaves out child elements,
// subtree_ink includes them.
struct DamageEntry {
  const Node *node;  // key; null marks an empty slot
  uint64_t hash;
  const ComputedStyle *style;
  float own_ink[4];
  float subtree_ink[4];
  uint32_t seen;
};

struct DamageTable {
  DamageEntry *entries;
  size_t used, cap;
};

// The snapshot of damage_before, compared by damage_after.
DamageTable snapshot;
bool snapshot_valid;
float snapshot_vw, snapshot_vh;

void rect_union(float r[4], const float a[4]) {
  r[0] = fminf(r[0], a[0]);
  r[1] = fminf(r[1], a[1]);
  r[2] = fmaxf(r[2], a[2]);
  r[3] = fmaxf(r[3], a[3]);
}

void rect_add(float r[4], float x0, float y0, float x1, float y1) {
  const float a[4] = {x0, y0, x1, y1};
  rect_union(r, a);
}

bool rect_contains(const float outer[4], const float r[4]) {
  return outer[0] <= r[0] && outer[1] <= r[1] && outer[2] >= r[2] && outer[3] >= r[3];
}

void hash_bytes(uint64_t &h, const void *data, size_t len) {
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < len; i++) {
    h ^= p[i];
    h *= kFnvPrime;
  }
}

template <typename T>
void hash_value(uint64_t &h, const T &v) {
  // Hashes the raw bytes, so T must have no padding; a pointer is hashed by its address, not by
  // what it points to.
  hash_bytes(h, &v, sizeof v);
}

bool element_named(const Node *n, const char *const *names, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (strcmp(n->name, names[i]) == 0) return true;
  return false;
}

// Form controls and embedded content repaint on any change to them.
bool stamp_hashed(const Node *n) {
  static const char *const names[] = {"img",    "svg",   "input",  "textarea", "select",   "button",
                                      "object", "embed", "iframe", "canvas",   "progress", "meter"};
  return element_named(n, names, sizeof names / sizeof *names);
}

bool html_or_body(const Node *n) {
  return n->ns == VELT_NS_HTML && (strcmp(n->name, "html") == 0 || strcmp(n->name, "body") == 0);
}

bool is_element(const Node *n) {
  return n && n->type == VELT_ELEMENT;
}

// Linear probing from a multiplicative hash of the address, whose low bits are divided away as
// they hardly vary. The mask needs a power of two for cap, and the loop ends only because
// table_init leaves empty slots.
size_t slot_of(const DamageTable &t, const Node *n) {
  uint64_t k = (reinterpret_cast<uintptr_t>(n) / 16) * 0x9e3779b97f4a7c15ull;
  size_t i = static_cast<size_t>(k) & (t.cap - 1);
  while (t.entries[i].node && t.entries[i].node != n) i = (i + 1) & (t.cap - 1);
  return i;
}

DamageEntry *table_find(const DamageTable &t, const Node *n) {
  DamageEntry *e = &t.entries[slot_of(t, n)];
  return e->node ? e : nullptr;
}

// The table does not grow, so the returned pointer stays valid while further entries are added;
// hash_box holds it across its recursion.
DamageEntry *table_get(DamageTable &t, const Node *n) {
  DamageEntry *e = &t.entries[slot_of(t, n)];
  if (!e->node) {
    e->node = n;
    e->hash = kFnvStart;
    memcpy(e->own_ink, kEmpty, sizeof kEmpty);
    memcpy(e->subtree_ink, kEmpty, sizeof kEmpty);
    t.used++;
  }
  return e;
}

size_t element_boxes(const Box *box) {
  size_t n = 0;
  for (; box; box = box->next) n += is_element(box->node) + element_boxes(box->first);
  return n;
}

void table_init(DamageTable &t, const Box *root) {
  // Counts boxes rather than distinct elements, so it can only overestimate, and the table stays
  // at most half full. 600 element boxes need 1201 slots and get 2048.
  size_t need = 2 * element_boxes(root) + 1;
  t.cap = 1024;
  while (t.cap < need) t.cap *= 2;
  t.used = 0;
  t.entries = static_cast<DamageEntry *>(calloc(t.cap, sizeof(DamageEntry)));
  if (!t.entries) out_of_memory();
}

void table_free(DamageTable &t) {
  free(t.entries);
  t = DamageTable{};
}

// How far a box's paint reaches beyond its border box.
float ink_reach(const Box *box) {
  const ComputedStyle *s = box->style;
  float offset = s->slots[PROP_OUTLINE_OFFSET].value.len.px;
  // A negative outline offset is taken as 0, as the border box is covered anyway.
  float e = fmaxf(shadow_reach(s), fmaxf(offset, 0) + s->slots[PROP_OUTLINE_WIDTH].value.len.px);
  float m[6];
  if (box_transform(box, m) == 2) {
    float bw = box->w + edges_h(box), bh = box->h + edges_v(box);
    float scale = fmaxf(sqrtf(m[0] * m[0] + m[1] * m[1]), sqrtf(m[2] * m[2] + m[3] * m[3]));
    // A deliberately wide bound for a transformed box: twice its diagonal times the larger axis
    // scale, plus the translation. A 30 by 40 box at scale 1 grows by 100 on each side.
    e += scale * 2 * sqrtf(bw * bw + bh * bh) + fabsf(m[4]) + fabsf(m[5]);
  }
  return e;
}

void hash_box_fields(uint64_t &h, const Box *box) {
  hash_value(h, box->kind);
  hash_value(h, box->flags);
  hash_value(h, box->pseudo);
  // Compares styles by identity, so the same style object means no change.
  hash_value(h, box->style);
  hash_value(h, box->x);
  hash_value(h, box->y);
  hash_value(h, box->w);
  hash_value(h, box->h);
  for (float b : box->border) hash_value(h, b);
  for (float p : box->padding) hash_value(h, p);
  hash_value(h, box->line_count);
}

void add_own_ink(DamageEntry *e, float sub[4], float x0, float y0, float x1, float y1) {
  if (e) rect_add(e->own_ink, x0, y0, x1, y1);
  rect_add(sub, x0, y0, x1, y1);
}

// Adds line content to the element's hash and ink. Glyphs can leave their fragment, so the ink is
// widened by the font size: at 16 pixels and baseline 100 it runs from 68 to 116. Without an
// element only sub grows.
void hash_fragments(DamageEntry *e, const Box *box, float sub[4]) {
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment &f = box->frags[i];
    const ComputedStyle *fs = f.box ? f.box->style : nullptr;
    float size = fs ? fs->slots[PROP_FONT_SIZE].value.len.px : 16;
    if (e) {
      hash_value(e->hash, f.kind);
      hash_value(e->hash, f.x);
      hash_value(e->hash, f.y);
      hash_value(e->hash, f.w);
      hash_value(e->hash, f.h);
      hash_value(e->hash, f.baseline);
      hash_value(e->hash, fs);
      // The bytes are hashed too, since new text can have exactly the old width.
      if (f.kind == FRAG_TEXT && f.box && f.box->text) hash_bytes(e->hash, f.box->text + f.offset, f.length);
    }
    add_own_ink(e, sub, f.x - size, f.baseline - 2 * size, f.x + f.w + size, f.baseline + size);
    add_own_ink(e, sub, f.x, f.y, f.x + f.w, f.y + f.h);
  }
  if (e)
    for (int32_t i = 0; i < box->line_count; i++) hash_value(e->hash, box->lines[i].justify_gap);
}

// Hashes the box and its subtree into the table; grows out by their ink.
void hash_box(DamageTable &t, const Box *box, DamageEntry *e, uint64_t after_count, float out[4]) {
  bool own = is_element(box->node);
  // A box without an element keeps the entry passed down, so its changes count for the enclosing
  // element.
  if (own) e = table_get(t, box->node);
  float sub[4];
  memcpy(sub, kEmpty, sizeof sub);
  if (e) {
    // Generated boxes share the element's entry and must not replace its style, which
    // compare_entry reads.
    if (!(box->flags & BOX_GENERATED)) e->style = box->style;
    if (own && stamp_hashed(box->node)) hash_value(e->hash, box->node_stamp);
    // damage_after raises the count between the two tables, so a media element differs after every
    // compared layout and is repainted.
    if (own && media_element(box->node)) hash_value(e->hash, after_count);
    hash_box_fields(e->hash, box);
  }
  if (box->style && (box->kind == BOX_BLOCK || box->kind == BOX_INLINE_BLOCK || box->kind == BOX_REPLACED)) {
    float r = ink_reach(box);
    // x and y mark the content box, so padding and border are taken off to reach the border box;
    // index 3 is left and 0 is top.
    float x0 = box->x - box->padding[3] - box->border[3], y0 = box->y - box->padding[0] - box->border[0];
    add_own_ink(e, sub, x0 - r, y0 - r, x0 + box->w + edges_h(box) + r, y0 + box->h + edges_v(box) + r);
  }
  hash_fragments(e, box, sub);
  for (const Box *c = box->first; c; c = c->next) hash_box(t, c, e, after_count, sub);
  if (own) rect_union(e->subtree_ink, sub);
  rect_union(out, sub);
}

void table_build(DamageTable &t, const Box *root, uint64_t after_count) {
  table_init(t, root);
  float all[4];
  memcpy(all, kEmpty, sizeof all);
  hash_box(t, root, nullptr, after_count, all);
}

Box *layout_root_box(const Node *doc) {
  const Layout *l = doc->d1.doc->layout;
  return l ? l->root_box : nullptr;
}

// Drops empty rectangles and those already covered. When the list is full, its entries merge into
// one, which covers more than needed but loses nothing, and the new one follows.
void damage_add(DamageRecord *d, const float r[4]) {
  if (d->full || r[0] >= r[2] || r[1] >= r[3]) return;
  for (int32_t i = 0; i < d->count; i++)
    if (rect_contains(d->rects[i], r)) return;
  if (d->count == DAMAGE_RECTS) {
    for (int32_t i = 1; i < d->count; i++) rect_union(d->rects[0], d->rects[i]);
    d->count = 1;
  }
  memcpy(d->rects[d->count++], r, sizeof d->rects[0]);
}

// One new-table entry against the snapshot.
void compare_entry(DamageRecord *d, const DamageEntry &e) {
  DamageEntry *old = table_find(snapshot, e.node);
  // A new element adds only its own ink, as its descendants have entries of their own.
  if (!old) return damage_add(d, e.own_ink);
  old->seen = 1;
  // A changed style can affect how descendants paint, so both old and new subtrees are damaged; on
  // html or body that means everything. With the style unchanged, the element's own ink before and
  // after is enough.
  if (old->style != e.style) {
    if (html_or_body(e.node)) {
      d->full = 1;
      return;
    }
    damage_add(d, old->subtree_ink);
    damage_add(d, e.subtree_ink);
  } else if (old->hash != e.hash) {
    damage_add(d, old->own_ink);
    damage_add(d, e.own_ink);
  }
}

void compare_tables(DamageRecord *d, const DamageTable &now) {
  for (size_t i = 0; i < now.cap && !d->full; i++)
    if (now.entries[i].node) compare_entry(d, now.entries[i]);
  // Runs after the first loop, which marks the entries still present; what is left unmarked
  // belongs to elements that are gone.
  for (size_t i = 0; i < snapshot.cap && !d->full; i++) {
    const DamageEntry &old = snapshot.entries[i];
    if (old.node && !old.seen) damage_add(d, old.own_ink);
  }
}

// Damages the own ink of boxes whose image just arrived; 1 when a replaced
// one needs a new layout. Without a record only replaced boxes matter.
int fresh_walk(DamageRecord *d, const DamageTable &t, const Box *box, const DamageEntry *e, bool transformed) {
  int relayout = 0;
  if (d && is_element(box->node) && box->kind != BOX_INLINE) e = table_find(t, box->node);
  if ((d || box->kind == BOX_REPLACED) && box_image_fresh(const_cast<Box *>(box))) {
    if (box->kind == BOX_REPLACED && replaced_late(const_cast<Box *>(box))) relayout = 1;
    if (d && e) {
      // Recorded ink does not include the transforms of ancestors, so inside a transformed box the
      // exact area is unknown and everything is damaged.
      if (transformed || html_or_body(e->node))
        d->full = 1;
      else
        damage_add(d, e->own_ink);
    }
  }
  float m[6];
  bool inner = transformed || (d && box_transform(box, m) == 2);
  // The walk goes on after a relayout is found, so that every fresh image still adds its damage
  // and updates its box.
  for (const Box *c = box->first; c; c = c->next) relayout |= fresh_walk(d, t, c, e, inner);
  return relayout;
}

}  // namespace

// Call before the old box tree is changed or freed, as the snapshot is read from it; damage_after
// completes the pair. Without an old tree there is nothing to compare, and everything is damaged.
void damage_before(Node *document) {
  snapshot_valid = false;
  DamageRecord *d = document->d1.doc->damage;
  if (!d) return;
  table_free(snapshot);
  const Layout *l = document->d1.doc->layout;
  if (!l || !l->root_box) {
    d->full = 1;
    return;
  }
  table_build(snapshot, l->root_box, d->after_count);
  snapshot_valid = true;
  snapshot_vw = l->viewport_w;
  snapshot_vh = l->viewport_h;
}

void damage_after(Node *document) {
  DamageRecord *d = document->d1.doc->damage;
  const Layout *l = document->d1.doc->layout;
  // A changed viewport or a missing snapshot damages everything instead of comparing.
  if (d && snapshot_valid && l && l->root_box && l->viewport_w == snapshot_vw && l->viewport_h == snapshot_vh) {
    d->after_count++;
    DamageTable now{};
    table_build(now, l->root_box, d->after_count);
    compare_tables(d, now);
    table_free(now);
  } else if (d) {
    d->full = 1;
  }
  snapshot_valid = false;
  table_free(snapshot);
}

void damage_rect(Node *document, const float r[4]) {
  if (DamageRecord *d = document->d1.doc->damage) damage_add(d, r);
}

// Uses the current tree, so an element without a box in it adds nothing. The table is built for
// this one lookup, at the cost of a full walk.
void damage_node(Node *document, const Node *element) {
  DamageRecord *d = document->d1.doc->damage;
  const Box *root = layout_root_box(document);
  if (!d || !root || !is_element(element)) return;
  DamageTable t{};
  table_build(t, root, d->after_count);
  if (const DamageEntry *e = table_find(t, element)) damage_add(d, e->subtree_ink);
  table_free(t);
}

int damage_images(Node *document) {
  DocumentData *dd = document->d1.doc;
  const Box *root = layout_root_box(document);
  if (!dd->images || !dd->images->fresh_count || !root) return 0;
  // Measuring replaced boxes again can measure text, which needs the current font document.
  font_doc = document;
  // Without a record to add to (tracking off, or all damaged already) only
  // the relayout answer is needed, and the table is not built.
  DamageRecord *d = dd->damage && !dd->damage->full ? dd->damage : nullptr;
  DamageTable t{};
  if (d) table_build(t, root, d->after_count);
  int relayout = fresh_walk(d, t, root, nullptr, false);
  table_free(t);
  images_shown(document);
  return relayout;
}

// Returns 0 when nothing is to be done, 1 when a repaint is enough and 2 when a new layout is
// needed.
int velt_layout_images(Node *document) {
  if (!document || document->type != VELT_DOCUMENT || !document->d1.doc->layout) return 0;
  if (!images_retry(document)) return 0;
  return damage_images(document) ? 2 : 1;
}

int velt_layout_damage(Node *document, float *rects, int32_t max) {
  if (!document || document->type != VELT_DOCUMENT) return -1;
  DocumentData *dd = document->d1.doc;
  DamageRecord *d = dd->damage;
  if (!d) {
    dd->damage = static_cast<DamageRecord *>(calloc(1, sizeof(DamageRecord)));
    return -1;
  }
  // With room for fewer rectangles than recorded, all are merged into one: for max 2 and 5
  // recorded, the caller gets a single bounding rectangle.
  if (!d->full && max > 0 && max < d->count) {
    for (int32_t i = 1; i < d->count; i++) rect_union(d->rects[0], d->rects[i]);
    d->count = 1;
  }
  // -1 asks for a full repaint; it is also the answer when there is damage but no room to report
  // it.
  int32_t result = d->full || (max <= 0 && d->count > 0) ? -1 : d->count;
  for (int32_t i = 0; rects && i < result; i++) {
    const float *r = d->rects[i];
    float *o = rects + 4 * i;
    // Corners are turned into x, y, width and height for the caller.
    o[0] = r[0], o[1] = r[1], o[2] = r[2] - r[0], o[3] = r[3] - r[1];
  }
  // Reading resets the record, so each call reports the damage since the last one.
  d->count = 0;
  d->full = 0;
  return result;
}

// The null pointer also switches tracking off until velt_layout_damage allocates a new record.
void damage_free(Node *document) {
  DocumentData *d = document->d1.doc;
  free(d->damage);
  d->damage = nullptr;
}
