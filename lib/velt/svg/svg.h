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

#ifdef __cplusplus
}
#endif
