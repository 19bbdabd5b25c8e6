#include "svg/svg.h"

// No sizes are read yet: the caller's default applies.
void svg_size(Node *svg, float font_size, float *w, float *h) {
  (void)svg;
  (void)font_size;
  *w = *h = 0;
}
