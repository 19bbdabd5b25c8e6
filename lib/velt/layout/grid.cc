// Grid layout.
#include "layout/layout.h"

// No intrinsic widths are measured yet.
void grid_sizes(Box *box, float *min, float *max) {
  (void)box;
  *min = *max = 0;
}

// Places no content yet: the container's content is 0 high.
float layout_grid(Box *box, float cbh) {
  (void)box;
  (void)cbh;
  return 0;
}
