// Inline layout.
#include "layout/layout.h"

// No intrinsic widths are measured yet.
void inline_sizes(Box *box, float *min, float *max) {
  (void)box;
  *min = *max = 0;
}

// Places no content yet: the container's content is 0 high.
float layout_inline(Box *box, FloatList *fl, float x, float y, float w, float cbh) {
  (void)box;
  (void)fl;
  (void)x;
  (void)y;
  (void)w;
  (void)cbh;
  return 0;
}
