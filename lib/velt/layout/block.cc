// Block flow and floats.
#include "layout/layout.h"

Box *forced_h_box;

// Places nothing yet: the box keeps its geometry.
void layout_positioned(Box *box, float x, float y, float avail_w, float cb_h, float forced_h) {
  (void)box;
  (void)x;
  (void)y;
  (void)avail_w;
  (void)cb_h;
  (void)forced_h;
}
