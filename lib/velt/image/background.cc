// Background layers of boxes and of the canvas.
#include "image/image.h"

// Image layers are not painted yet: only background colours show.
void paint_bg_image(PaintTarget *target, Box *box, float x, float y, float w, float h) {
  (void)target, (void)box, (void)x, (void)y, (void)w, (void)h;
}

void paint_bg_canvas(PaintTarget *target, Box *box) {
  (void)target, (void)box;
}
