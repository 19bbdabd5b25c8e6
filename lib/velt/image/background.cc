// Background layers of boxes, of the canvas and of masks.
#include "image/image.h"

#include "css/props.h"

// Image layers are not painted yet: only background colours show.
void paint_bg_layers(PaintTarget *target, Box *box, int32_t property, int32_t canvas, float x, float y, float w,
                     float h) {
  (void)target, (void)box, (void)property, (void)canvas, (void)x, (void)y, (void)w, (void)h;
}

void paint_bg_image(PaintTarget *target, Box *box, float x, float y, float w, float h) {
  paint_bg_layers(target, box, PROP_BACKGROUND_IMAGE, 0, x, y, w, h);
}

void paint_layers_of(PaintTarget *target, Box *box, int32_t property, float x, float y, float w, float h) {
  paint_bg_layers(target, box, property, 0, x, y, w, h);
}

void paint_bg_canvas(PaintTarget *target, Box *box) {
  (void)target, (void)box;
}
