// Layout services the document tree and the style engine call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/node.h"
#include "style/records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FT_FaceRec_ *FT_Face;
typedef struct hb_font_t hb_font_t;

// One face of the process-wide face table: a system face or a document's web font.
typedef struct FontFace {
  char *family;   // owned, ASCII lower case
  char *path;     // owned; null for a web font
  uint8_t *data;  // owned bytes of a web font; a system face's file mapped while open
  size_t data_len;
  int64_t index;
  int32_t weight;   // 1 to 1000
  uint32_t italic;  // italic or oblique
  int32_t stretch;  // width class 1 to 9
  Node *document;   // owner of a web font, null for system faces
  FT_Face ft_face;
  int32_t units_per_em;
  uint32_t open_failed;
  FT_Face metrics_of;
  float ascender, descender, line_gap;
  hb_font_t *hb_font;
} FontFace;

// The face table; a pointer into it lasts until the table next changes.
extern FontFace *faces;
extern int32_t nfaces;

// Box.kind
enum { BOX_BLOCK = 0, BOX_INLINE = 1, BOX_INLINE_BLOCK = 2, BOX_TEXT = 3, BOX_BR = 4, BOX_REPLACED = 5 };

// Box.flags
enum {
  BOX_ANON = 0x01,
  BOX_INLINE_CTX = 0x02,
  BOX_ROOT = 0x04,
  BOX_FLOAT = 0x08,
  BOX_OUT_OF_FLOW = 0x10,
  BOX_BLOCK_REPLACED = 0x20,
  BOX_MARKER_OUTSIDE = 0x40,
  BOX_GENERATED = 0x80
};

// Box.table_role
enum {
  ROLE_NONE = 0,
  ROLE_TABLE = 1,
  ROLE_CAPTION = 2,
  ROLE_ROW_GROUP = 3,
  ROLE_ROW = 4,
  ROLE_CELL = 5,
  ROLE_COLUMN_GROUP = 6,
  ROLE_COLUMN = 7
};

typedef struct LineBox {
  float x, y, w, h;
  float baseline;
  float justify_gap;
  int32_t first_frag;
  int32_t frag_count;
  uint32_t hard_break;
} LineBox;

// InlineFragment.kind
enum { FRAG_TEXT = 0, FRAG_ATOMIC = 1, FRAG_INLINE = 2 };

typedef struct InlineFragment {
  Box *box;
  uint8_t kind;
  uint32_t offset;
  uint32_t length;
  float x, y, w, h;
  float baseline;
  int32_t spaces;
} InlineFragment;

// One generated box; lengths in CSS px, x/y/w/h the content box.
struct Box {
  uint8_t kind;
  uint8_t flags;
  uint8_t pseudo;  // 'b', 'a', 'm' or 0
  uint8_t text_done;
  uint8_t table_role;
  const ComputedStyle *style;
  Node *node;
  uint64_t node_stamp;
  Box *parent, *first, *last, *next;
  char *text;
  size_t text_len;
  float x, y, w, h;
  float margin[4], border[4], padding[4];  // top, right, bottom, left
  float intrinsic_w, intrinsic_h;
  LineBox *lines;
  int32_t line_count;
  InlineFragment *frags;
  int32_t frag_count, frag_cap;
  float baseline_first, baseline_last;
  float minmax_min, minmax_max;
  uint8_t minmax_valid;
  uint8_t reused;
  uint8_t cache_valid;
  uint8_t cache_any_h;
  float cache_avail_w, cache_cb_h, cache_h_in, cache_h, cache_x, cache_y;
  uint32_t queued_pass;
  float static_x, static_y;
  float shift_x, shift_y;
  float cb_w, cb_h;
  uint8_t abs_align_x, abs_align_y;
  uint8_t has_area;
  float area_x, area_y, area_w, area_h;
  Box **abs_kids;
  int32_t abs_kid_count;
  float ink_top, ink_bottom;
  float scroll_x, scroll_y;
  float scroll_w, scroll_h;
  // The last layout of an in-flow block in a flow without floats: its
  // inputs, its parent's style and its results, valid while nothing moved
  // or laid out the subtree since (layout_block).
  uint8_t flow_valid, flow_pct;
  const ComputedStyle *flow_parent_style;
  float flow_x, flow_y, flow_cbw, flow_cbh, flow_in_pos, flow_in_neg;
  float flow_out_pos, flow_out_neg, flow_bottom;
  // content_bottom of the subtree as laid out by that layout.
  uint8_t flow_sub_ok, flow_sub_chain;
  float flow_sub_bottom;
  // The last layout of a flex or grid container's content: its width,
  // containing block height and position then, and the height it gave;
  // valid while the subtree is the one laid out then (layout_content). On a
  // table cell: its slot's left edge and width, its row's height and its own
  // height (layout_table).
  uint8_t kept_valid, kept_pct;
  float kept_w, kept_cbh, kept_x, kept_y, kept_h, kept_at;
  // Facts about the subtree, kept while it is taken over unchanged: no
  // sticky, fixed or scrolling box (quiet 1; 2 some, 0 not known), no
  // replaced box (replaced_free 1).
  uint8_t quiet, replaced_free;
  // A line below holds the fragment of a list marker from outside the
  // subtree: the subtree cannot be taken over without its item.
  uint8_t marker_inside;
};

// A sticky or fixed box; parent is the index of the nearest enclosing entry
// (-1 none), acc the shift its enclosing entries applied to it.
typedef struct StickyEntry {
  Box *box;
  int32_t parent;
  uint8_t fixed;
  uint8_t in_scroller;
  float acc_x, acc_y;
} StickyEntry;

// One layout pass of a document.
struct Layout {
  Box *root_box;
  float viewport_w, viewport_h;
  float content_height;
  uint64_t generation;
  // The generation of the first layout of a run of layouts that each took
  // boxes over from the one before; element box stamps hold it, so boxes
  // taken over keep their elements' stamps valid.
  uint64_t box_epoch;
  uint64_t touch_stamp;
  uint64_t style_serial;
  int32_t uses_counters;
  int32_t sticky_shifted;
  StickyEntry *sticky;
  int32_t sticky_count, sticky_cap;
  int32_t sticky_collected;
  int32_t ink_valid;
  Box **scrollers;
  int32_t scroller_count, scroller_cap;
};

// Layout pass (layout.cc). The layout being built and the reuse source are
// set only while boxes are built.
extern Layout *layout_building;
extern Layout *layout_reuse;
extern uint64_t layout_generation;
// 1 when the keyword property prop of style holds keyword (a constant string).
int kw(const ComputedStyle *style, int32_t prop, const char *keyword);
// The zoom of font_doc, 1 when not above 0.
float doc_zoom(void);
char *layout_dump(const Box *box, size_t *len);
// The dump's label of a box: "<tag>", "::before", "::after", "::marker" or "anonymous".
void layout_label(Buf *out, const Box *box);
// The element's box of the reuse source, unlinked, when the reuse rule lets
// it be taken over; else null.
Box *reuse_take(Node *element);
// 1 when the element's cached box belongs to the layout.
int box_current(const Node *element, const Layout *layout);

// Box tree (boxes.cc).
Box *build_boxes(Node *document);
Box *box_new(int32_t kind, const ComputedStyle *style, Node *node);
void box_append(Box *parent, Box *child);
void box_free(Box *box);
void box_drop(Box *box);
int is_flexgrid(const Box *box);
int replaced_late(Box *box);
// The kind by display (BOX_BLOCK, BOX_INLINE, BOX_INLINE_BLOCK), the table
// role and the float and out-of-flow flags of a style.
int32_t display_kind(const ComputedStyle *style);
uint8_t display_role(const ComputedStyle *style);
uint8_t display_flags(const ComputedStyle *style);
// Natural size of a replaced box into intrinsic_w, intrinsic_h.
void replaced_natural(Box *box, float *w, float *h);

// Generated content, counters and markers (generated.cc).
Box *pseudo_box(Node *element, const ComputedStyle *style, char which);
void counters_apply(const ComputedStyle *style);
void counters_close(void);
Box *marker_box(Node *item, const ComputedStyle *style);
// Empties the counter stack and the counters flag; the flag's value.
void counters_reset(void);
int32_t counters_used(void);
// The marker does not depend on the item's position.
int marker_fixed(const ComputedStyle *style);

// Box model (box_model.cc). Sizes of -1 are auto; a basis of -1 is unknown.
// pct_count grows with every height-like percentage resolved (it wraps: only
// equality before and after a layout is used); measure_depth is above 0
// while tables are measured.
extern uint32_t pct_count;
extern int32_t measure_depth;
float len_val(const StyleSlot *slot, float basis);
int is_auto(const ComputedStyle *style, int32_t prop);
int len_has_pct(const ComputedStyle *style, int32_t prop);
float edges_h(const Box *box);
float edges_v(const Box *box);
void box_edges(Box *box, float cbw);
// The content-box length a size property sets (percentages of basis), or -1
// for auto and for a percentage without a basis.
float box_given_w(const Box *box, int32_t prop, float basis);
float box_given_h(const Box *box, int32_t prop, float basis);
float box_clamp_w(const Box *box, float w, float basis);
float box_clamp_h(const Box *box, float h, float basis);
void box_pct_seen(void);
float box_ratio(const Box *box, int *is_explicit);
int box_has_ratio(const Box *box);
float box_ratio_w(const Box *box, float h);
float box_ratio_h(const Box *box, float w);
float box_auto_ratio_w(const Box *box, float cbh);
void replaced_size(Box *box, float cbw, float cbh);
void content_sizes(Box *box, float *min, float *max);
void box_sizes(Box *box, float *min, float *max);
float fit_content_w(Box *box, float avail);
float keyword_w(Box *box, float avail);
float box_content_height(Box *box, float w);
float box_baseline(const Box *box, int last);
int line_clamp(const Box *box);
float content_bottom(const Box *box, int on_chain, float bottom);
// content_bottom of the root in a layout pass, taking the bottoms of
// subtrees that kept their last layout from that layout.
float layout_bottom(const Box *root, float bottom);

// Transforms (transform.cc): m is a, b, c, d, e, f as in CSS matrix().
float read_decimal(const char *text, const char **end);
void matrix_mul(float m[6], const float f[6]);
const char *skip_sep(const char *text);
int parse_numbers(const char *text, float *out, int n);
float parse_angle(const char **text);
float transform_len(const char **text, float basis, const ComputedStyle *style);
// The kind: 0 none, 1 translation only, 2 general.
int box_transform(const Box *box, float m[6]);
float rel_offset(const Box *box, float *dx, float *dy, float basis);
void translate(Box *box, float dx, float dy);
void translate_flow(Box *box, float dx, float dy);
void box_shift(Box *box, int own_static, float dx, float dy);
void box_shift_content(Box *box, float dx, float dy);
void subtree_bounds(const Box *box, float r[4], int depth);
int box_is_fixed(const Box *box);

// Block flow (block.cc).
typedef struct FloatRect {
  float x, y, w, h;  // the margin box as placed
  int32_t left;
} FloatRect;

typedef struct FloatList {
  FloatRect *items;  // owned
  int32_t count, cap;
} FloatList;

typedef struct MarginPair {
  float pos, neg;
} MarginPair;

// The forced-height box ignores its height property while it is laid out.
extern Box *forced_h_box;
void margin_collapse(MarginPair *mp, float m);
float bfc_left(const FloatList *fl, float y, float h, float x0);
float bfc_right(const FloatList *fl, float y, float h, float x1);
float bfc_next(const FloatList *fl, float y);
float bfc_clear_y(const FloatList *fl, int side);
int clear_side(const ComputedStyle *style);
int box_webkit_center(const Box *box);
int auto_min_h(const ComputedStyle *style);
// 1 when the block-level box establishes its own block formatting context.
int new_bfc(const Box *box);
float layout_block(Box *box, FloatList *fl, MarginPair *mp, float x, float cbw, float cbh, float y);
float layout_children(Box *box, FloatList *fl, MarginPair *mp, float y, float cbh);
float layout_content(Box *box, FloatList *fl, MarginPair *mp, int through, float y, float cbh);
void place_float(Box *box, FloatList *fl, float y, float left, float right, float cbw, float cbh);
void layout_positioned(Box *box, float x, float y, float w, float cbh, float forced_h);
void layout_cell(Box *cell, float x, float y, float w);
void layout_item(Box *box, float x, float y, float w, float h);
void layout_atomic(Box *box, float cbw, float cbh);

// Out-of-flow boxes (position.cc): the queues live during one root pass.
extern Layout *pass_layout;
extern uint32_t abs_pass;
extern Box **abs_pending;
extern int32_t abs_pending_count, abs_pending_cap;
extern Box **abs_recent;
extern int32_t abs_recent_count, abs_recent_cap;
void abs_queue(Box *box);
void abs_static(Box *box, float x, float y);
void abs_rect(Box *box, uint8_t align_x, uint8_t align_y, float x, float y, float w, float h);
void abs_area(Box *box, float x, float y, float w, float h);

// Inline, flex and grid layout (inline.cc, flex.cc, grid.cc): content heights.
float layout_inline(Box *box, FloatList *fl, float x, float y, float w, float cbh);
// Places an outside list marker whose own line holds nothing else.
void marker_settle(Box *item);
float layout_flex(Box *box, float cbh);
float layout_grid(Box *box, float cbh);

// Inline, flex and grid intrinsic widths (inline.cc, flex.cc, grid.cc).
void inline_sizes(Box *box, float *min, float *max);
void flex_sizes(Box *box, float *min, float *max);
void grid_sizes(Box *box, float *min, float *max);

// Out-of-flow static positions recorded while measuring, undone afterwards.
typedef struct AbsRestore {
  Box *box;
  float static_x, static_y;
} AbsRestore;
extern AbsRestore *abs_restore;
extern int32_t abs_restore_count, abs_restore_cap;

// Box shadows (paint): how far a style's shadows reach beyond the border box.
float shadow_reach(const ComputedStyle *style);

// Tables (table.cc): wraps misparented table parts of the box.
void table_fixup(Box *box);
// Lays the table out in the available width.
void layout_table(Box *box, float avail_w);
// A colspan, rowspan or span attribute: 1 when missing or below 1, at most 1000.
int32_t span_attr(const Node *node, const char *name);
// 1 for a row group whose display is the keyword.
int group_is(const Box *box, const char *keyword);
// A laid-out cell's border-box height, at least its specified height.
float cell_outer_h(const Box *cell);

// Root pass (position.cc): lays the tree out and sets content_height.
void layout_root(Layout *layout);

// Scrolling and sticky boxes (scroll.cc).
void scroll_apply(Node *document, Layout *layout);
void scroll_undo(Layout *layout);
void stick_apply(Node *document, Layout *layout, int32_t again);
void stick_undo(Layout *layout);
// 1 when the box clips its content and scrolls it.
int scroll_box(const Box *box);
// Sets a scroll container's offset after layout: clamps, counts and damages.
void scroll_set(Node *document, Layout *layout, Box *box, float x, float y);
// Limits the offset to the container's scrollable extent, in whole pixels.
void scroll_clamp(const Box *box, float *x, float *y);

// Hit testing and element geometry (hit.cc).
// A box that takes part in stacking order, and one that starts a stacking context.
int positioned(const Box *box);
int stacking_context(const Box *box);
// The element's principal box in its document's current layout, or null.
Box *element_box(Node *element);

// Ink extents (paint): sets ink_top and ink_bottom of the subtree.
float ink_bounds(Box *box);

// Damage (damage.cc). A document's record: up to DAMAGE_RECTS rectangles
// {x0, y0, x1, y1} (ends exclusive) or repaint everything.
enum { DAMAGE_RECTS = 32 };
struct DamageRecord {
  float rects[DAMAGE_RECTS][4];
  int32_t count;
  int32_t full;
  uint64_t after_count;  // comparisons made; hashed into video and audio
};
void damage_before(Node *document);
void damage_after(Node *document);
// 1 when a replaced box whose image just arrived needs a new layout.
int damage_images(Node *document);
// Adds the rectangle {x0, y0, x1, y1} when the document tracks damage.
void damage_rect(Node *document, const float r[4]);
// Adds the element's current subtree ink when the document tracks damage.
void damage_node(Node *document, const Node *element);

// Text (text.cc): widths and ascent, descent, line height in px.
float text_width(const ComputedStyle *style, const char *text, size_t len);
void font_metrics(const ComputedStyle *style, float out[3]);

// One shaped glyph; x, y from the run's start, y downwards.
typedef struct Glyph {
  int32_t face;    // index in faces, -1 in fixed metrics
  uint32_t glyph;  // glyph id; the code point in fixed metrics
  float x, y;
  float advance;
  float size;        // font size used, px
  uint32_t cluster;  // byte offset in the run
} Glyph;

// The glyph count; *out gets a new array the caller frees (null when 0).
int32_t text_shape(const ComputedStyle *style, const char *text, size_t len, Glyph **out);
void width_cache_clear(void);
// Width-cache entries stored since start (tests).
extern uint64_t width_cache_stores;
// Runs text_width measured by shaping, not from a cache, since start (tests).
extern uint64_t width_shaped_runs;

// Font faces (fonts.cc).
// 1 when fixed metrics are switched on or no face exists.
int fonts_stub(void);
// Scans dir (when given), then the system and home font folders.
void fonts_scan(const char *dir);
int face_open(FontFace *face);
void face_close(FontFace *face);
// The face for code point cp in the style, or -1.
int32_t font_pick(const ComputedStyle *style, uint32_t cp);
// The first face of the style's list, or -1.
int32_t font_primary(const ComputedStyle *style);
// The style's face list (at most 8, memoised); *list lasts until the memo changes.
int32_t font_list(const ComputedStyle *style, const int32_t **list);
void face_metrics(int32_t face, float out[3], float size);

// Text preparation and break opportunities (text_prep.cc).
// One flattened inline item: types 0 text, 1 inline start, 2 inline end,
// 3 atomic, 4 forced break, 5 float, 6 out of flow, 7 outside marker.
typedef struct InlineItem {
  int32_t type;
  Box *box;
} InlineItem;

// 'c' collapse or discard, 'b' preserve-breaks, 'p' the preserving rest.
char ws_mode(const ComputedStyle *style);
void texts_prepare(const InlineItem *items, int32_t count);
void text_prepare(Box *text, int *prev_space);
uint32_t other_case(uint32_t cp, int upper);
// The end of the unbreakable run that starts at pos.
size_t next_break(const char *text, size_t pos, size_t len);
uint32_t utf8_decode_at(const char *text, size_t pos, size_t len, size_t *next);
int is_cjk(uint32_t cp);
int is_word_cp(uint32_t cp);

// Raises the touch counter and stamps the node and its flat-tree ancestors.
int layout_touch(Node *node);
// Frees the layout and its boxes; the caller clears its pointer.
void layout_free(Layout *layout);
// Frees the document's damage record and clears the pointer.
void damage_free(Node *document);
// Takes ownership of data (freed on failure): the new face of the document
// when FreeType opens the bytes, else null. Weight 0: the font's own.
FontFace *font_add_memory(Node *document, const char *family, uint8_t *data, size_t len, int32_t weight,
                          int32_t italic);
void font_cache_clear(void);
// Drops the faces the document's web fonts added.
void fonts_drop_document(Node *document);

// The document being laid out or painted.
extern Node *font_doc;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Appends v to an array that starts with room for first entries and doubles.
template <typename T>
void array_push(T *&items, int32_t &count, int32_t &cap, const T &v, int32_t first) {
  if (count == cap) {
    cap = cap ? cap * 2 : first;
    items = static_cast<T *>(xrealloc(items, sizeof(T) * static_cast<size_t>(cap)));
  }
  items[count++] = v;
}
#endif
