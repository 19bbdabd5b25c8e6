// SVG documents inside HTML.
#pragma once

#include "document/node.h"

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

#ifdef __cplusplus
}
#endif
