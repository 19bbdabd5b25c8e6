// Transformed subtrees and mask layers.
#include "paint/paint.h"

// Transformed layers are not built yet: the box is painted untransformed.
int32_t paint_transformed(PaintTarget *t, Box *box, const float matrix[6]) {
  (void)t, (void)box, (void)matrix;
  return 0;
}

// Mask layers are not built yet: no mask is installed.
int32_t paint_layer(PaintTarget *t, Box *box, PaintTarget *saved) {
  (void)t, (void)box, (void)saved;
  return 0;
}
