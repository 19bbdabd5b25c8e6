#include "svg/svg.h"

// No sizes are read yet: the caller's default applies.
void svg_size(Node *svg, float font_size, float *w, float *h) {
  (void)svg;
  (void)font_size;
  *w = *h = 0;
}

// Nothing is rendered yet.
void svg_render(PaintTarget *target, Node *element, const uint8_t current_color[4], const ComputedStyle *style,
                int image_mode, float x, float y, float w, float h) {
  (void)target, (void)element, (void)current_color, (void)style, (void)image_mode;
  (void)x, (void)y, (void)w, (void)h;
}
