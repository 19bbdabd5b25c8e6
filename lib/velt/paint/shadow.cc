// Box shadows.
#include "paint/paint.h"

// Shadows are not rendered yet.
void paint_shadow(PaintTarget *t, const BoxShadow *shadow, const CornerRadii *outer, const CornerRadii *inner,
                  float bx, float by, float bw, float bh, float px, float py, float pw, float ph) {
  (void)t, (void)shadow, (void)outer, (void)inner, (void)bx, (void)by, (void)bw, (void)bh;
  (void)px, (void)py, (void)pw, (void)ph;
}
