// SVG documents inside HTML.
#pragma once

#include <stdint.h>

#include "document/node.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PaintTarget PaintTarget;

// The svg element's size in px from its attributes (font size for em units);
// 0 where it gives none.
void svg_size(Node *svg, float font_size, float *w, float *h);
// Draws the element's content into x, y, w, h (document px); image_mode 1 for
// SVG images, 0 for inline svg.
void svg_render(PaintTarget *target, Node *element, const uint8_t current_color[4], const ComputedStyle *style,
                int image_mode, float x, float y, float w, float h);

// Vector paths (path.cc). Fill edges run downwards (y0 < y1) with dir +1 when
// drawn that way, else -1; stroke segments keep drawing order with dir 0.
typedef struct Edge {
  float x0, y0, x1, y1;  // target pixels
  int32_t dir;
} Edge;

// Zero-filled by its owner, who frees items after use.
typedef struct EdgeList {
  Edge *items;
  int32_t count, cap;
} EdgeList;

// Points in user space mapped through matrix (a, b, c, d, e, f) to target pixels.
typedef struct PathBuilder {
  EdgeList *edges;     // not owned
  EdgeList *segments;  // not owned
  const float *matrix; // not owned
  float cur_x, cur_y;
  float start_x, start_y;
  uint32_t open;
  float min_x, min_y, max_x, max_y;  // user-space bounds; empty when min > max
} PathBuilder;

// A gradient prepared for the filler: inverse matrix to its own space and a
// 256-entry table of straight R, G, B, A.
typedef struct SvgGradient {
  uint32_t radial;
  uint8_t spread;  // 'p' pad, 'r' reflect, 't' repeat
  float ia, ib, ic, id, ie, if_;
  float x1, y1, x2, y2;
  float cx, cy, r, fx, fy, fr;
  uint8_t table[256][4];
} SvgGradient;

void edge_add(EdgeList *list, float x0, float y0, float x1, float y1);
void edge_add_polygon(EdgeList *list, const float *points, int32_t n);
void edge_add_disc(EdgeList *list, float cx, float cy, float r);
// A zero-filled builder with empty bounds over the two lists.
PathBuilder path_builder(EdgeList *edges, EdgeList *segments, const float *matrix);
void path_move_to(PathBuilder *b, float x, float y);
void path_line_to(PathBuilder *b, float x, float y);
void path_close(PathBuilder *b);
void path_close_fill(PathBuilder *b);
void path_quad_to(PathBuilder *b, float qx, float qy, float x, float y);
void path_cubic_to(PathBuilder *b, float x1, float y1, float x2, float y2, float x, float y);
void path_arc_to(PathBuilder *b, int large, int sweep, float rx, float ry, float rotation, float x, float y);
// Nonzero or even-odd fill with 4 sub-scanlines; gradient null for the plain colour.
void fill_edges(PaintTarget *t, const Edge *edges, int32_t count, int evenodd, const uint8_t rgba[4],
                const SvgGradient *gradient);

// A closed polygon of count x, y pairs in document coordinates, nonzero.
void fill_polygon(PaintTarget *t, const float *points, int32_t count, const uint8_t rgba[4]);

// Syntax readers (parse.cc). A matrix is six floats a, b, c, d, e, f mapping
// (x, y) to (a x + c y + e, b x + d y + f).
// The next number after separators, NaN when none; advances *cursor.
float svg_number(const char **cursor);
// The first number of text; 0 when text is NULL or holds none.
float svg_number_or_zero(const char *text);
// An attribute as a length: a "%" anywhere takes reference; fallback when absent.
float svg_attr_length(const Node *node, const char *name, float reference, float fallback);
// A text position: *out_set 1 when a number was read; "%" right after it takes reference.
float svg_text_coord(const Node *node, const char *name, int *out_set, float reference);
// A length with a CSS unit (lower case) in px.
float svg_length_units(const char *text, float font_size);
// m = m x n: n is applied first.
void svg_matrix_mul(float m[6], const float n[6]);
// Multiplies the transform list into matrix.
void svg_parse_transform(const char *text, float matrix[6]);
// A transform-origin value against a reference size; 0 when there is none to read.
int svg_transform_origin(const char *text, float ref_w, float ref_h, float *ox, float *oy);
// Maps the viewport x, y, w, h through viewBox and preserveAspectRatio into
// matrix; *out_w, *out_h get the user-space viewport size.
void svg_viewbox(float matrix[6], const Node *node, float *out_w, float *out_h, float x, float y, float w, float h);
// Feeds path data into the builder; a bad argument keeps what was built.
void svg_parse_path(PathBuilder *b, const char *text);
// The first element below top (top itself not tested) whose id equals id.
Node *svg_find_id(Node *top, const char *id);
// href without a namespace, else XLink's href; NULL when neither. Borrowed.
const char *svg_href(const Node *element);
// The gradient that element's href names (never element itself), or NULL.
Node *svg_href_gradient(Node *element);
int svg_is_gradient(const Node *node);

// The paint state of one element, passed by value from parent to child.
typedef struct SvgState {
  uint8_t fill[4];    // R, G, B, A with fill-opacity
  uint8_t stroke[4];  // R, G, B, A with stroke-opacity
  uint32_t fill_on, stroke_on;
  uint32_t evenodd;
  float stroke_width;  // user units
  float opacity;       // product of the opacities met
  uint8_t join;        // 'm', 'r', 'b'
  uint8_t cap;         // 'b', 'r', 's'
  float miter_limit;
  float viewport_w, viewport_h;  // what percentages refer to
  uint8_t current_color[4];
  uint8_t fill_alpha, stroke_alpha;  // the paints' own alphas (computed-style mode)
  Node *fill_server, *stroke_server;  // gradient elements, or NULL
  const ComputedStyle *style;         // not owned; NULL: no text
  float font_size;                    // CSS px without the zoom
  const char *font_family;            // interned, or NULL for the style's
  int32_t font_weight;
  uint8_t anchor;  // 's', 'm', 'e'
  int32_t depth;
} SvgState;

// The state svg_render starts from: opaque black fill, no stroke, width 1,
// miter joins with limit 4, butt caps; fonts from the style (image mode: 16 px serif 400).
void svg_start_state(SvgState *state, const uint8_t current_color[4], const ComputedStyle *style, int image_mode,
                     float opacity);

// Presentation (state.cc). The value of name in the style attribute (copied
// into buffer), else the attribute itself (borrowed), else NULL.
const char *svg_style_attr(const Node *node, const char *name, char *buffer, size_t size);
// 1 with the RGBA in out, 0 for no paint.
int svg_paint_color(const char *text, const uint8_t current[4], uint8_t out[4]);
// As svg_paint_color, with url(#id) paint servers and fallbacks; *out_server a gradient or NULL.
int svg_paint(Node *node, const char *text, const uint8_t current[4], uint8_t out[4], Node **out_server);
// The interned family (single quotes made double), or NULL when too long or the table is full.
const char *svg_intern_family(const char *text);
// 1 when the element's computed value of property is not the one it inherits
// (parent: the parent element's computed style, NULL when there is none).
int svg_prop_differs(const ComputedStyle *parent, const ComputedStyle *style, int32_t property);
// Computed-style mode; outermost 1 for the outermost svg element.
void svg_apply_style(Node *node, SvgState *state, int outermost);
// The element's presentation into state, by its computed style or its attributes.
void svg_apply(Node *node, SvgState *state);

// Gradient paint servers (gradient.cc). The attribute from the element or the
// gradients its href chain reaches (8 elements at most); NULL when none has it.
const char *svg_gradient_attr(Node *element, const char *name);
// The attribute as a length: absent fraction x reference, "%" of reference, else the number.
float svg_gradient_length(Node *element, const char *name, float fraction, float reference);
// Fills the table from the first stops of the chain; 0 when it has none.
int svg_gradient_stops(SvgGradient *gradient, Node *element, const SvgState *state);
// A new gradient for the matrix and the user-space bounds of the painted path
// (the caller frees it), or NULL when it paints nothing.
SvgGradient *svg_gradient(Node *element, const float matrix[6], const float bounds[4], const SvgState *state);

// Stroke outlines (stroke.cc). Pieces added by kind: joins and the caps that added one.
typedef struct StrokeCounts {
  int32_t miters, bevels, rounds, caps;
} StrokeCounts;
// A cap at a segment's start or end ('b' butt, 'r' round, 's' square); 1 when a piece was added.
int stroke_cap(EdgeList *outline, const Edge *segment, int at_end, uint8_t cap, float half_width);
// The join of two touching segments: 'm', 'b' or 'r' for the piece added, 0 for none.
int stroke_join(EdgeList *outline, const Edge *incoming, const Edge *outgoing, uint8_t join, float miter_limit,
                float half_width);
// The outline of a segment list (target pixels) with runs by exact continuity; counts may be NULL.
void stroke_outline(EdgeList *outline, const Edge *segments, int32_t count, uint8_t join, uint8_t cap, float limit,
                    float half_width, StrokeCounts *counts);
// Outlines the stroke (width in target pixels) and fills it nonzero.
void svg_stroke_path(PaintTarget *target, const Edge *segments, int32_t count, const SvgState *state,
                     const uint8_t rgba[4], const SvgGradient *gradient, float width);

// Element rendering (render.cc). Elements that may still be visited in the
// current render; the entry points set it to SVG_BUDGET.
enum { SVG_BUDGET = 200000, SVG_MAX_DEPTH = 256, SVG_MAX_USE = 8, SVG_TEXT_LEVELS = 8 };
extern int32_t svg_budget;
// One element and what it contains; matrix and state are the caller's, not changed.
void svg_render_node(PaintTarget *target, Node *element, int32_t use_depth, const float matrix[6],
                     SvgState state);
// The children of a nested svg, or of a used symbol or svg, in the viewport x, y, w, h.
void svg_viewport(PaintTarget *target, Node *element, int32_t use_depth, float x, float y, float w, float h,
                  const float matrix[6], SvgState state);

// SVG text (text.cc). One piece of a text element's text.
typedef struct TextRun {
  char *text;  // owned, white space collapsed
  uint64_t length;
  float x, y;   // pen position in the text element's user space
  float width;  // user units
  uint32_t new_chunk;
  SvgState state;
} TextRun;

typedef struct TextCollector {
  TextRun *runs;  // owned
  int32_t count, capacity;
  float pen_x, pen_y;
  uint32_t last_space;  // starts at 1: leading white space is dropped
  float scale;          // the matrix scale font sizes are measured at
} TextCollector;

// Gathers the runs of a text element (level 0) and its tspan and a descendants.
void svg_text_collect(TextCollector *collector, Node *element, int32_t level, SvgState state);
// Draws a text element through the matrix.
void svg_text_draw(PaintTarget *target, Node *element, const float matrix[6], const SvgState *state);
// A synthetic style of the state's font at size px in colour rgba, for
// text_width and paint_text; valid until 32 further misses or the end of the render.
const ComputedStyle *svg_text_font(const SvgState *state, const uint8_t rgba[4], float size);
// Forgets every key of the text font cache, so no later lookup returns a copy
// of a style that may have been freed; the copies stay readable.
void svg_text_fonts_forget(void);

// CSS clip-path (clip_path.cc): the box's clip region as alpha into target. 1
// when a region was painted (possibly empty), 0 when the box has no usable clip-path.
int32_t clip_path_paint(PaintTarget *target, Box *box);

#ifdef __cplusplus
}
#endif
