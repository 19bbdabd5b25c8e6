// Stacking order and the paint entry points.
#include "paint/paint.h"

int32_t text_mask_mode;

// Stand-in until the stacking-order painter lands: paints nothing.
void paint_box(PaintTarget *t, Box *box, int32_t as_root) {
  (void)t;
  (void)box;
  (void)as_root;
}
