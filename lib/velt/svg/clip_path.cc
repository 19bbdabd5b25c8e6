// CSS clip-path.
#include "svg/svg.h"

// Clip paths are not drawn yet: no box is clipped.
int32_t clip_path_paint(PaintTarget *target, Box *box) {
  (void)target, (void)box;
  return 0;
}
