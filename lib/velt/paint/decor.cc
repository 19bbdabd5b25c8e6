// Borders, backgrounds and box decorations.
#include "paint/paint.h"

// Stand-in until box decorations land: paints nothing.
void paint_box_decor(PaintTarget *t, Box *box, float x, float y, float w, float h) {
  (void)t;
  (void)box;
  (void)x;
  (void)y;
  (void)w;
  (void)h;
}
