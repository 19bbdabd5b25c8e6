// Form controls.
#include "paint/paint.h"

// Stand-in until form controls land: paints nothing.
void paint_control(PaintTarget *t, Box *box) {
  (void)t;
  (void)box;
}
