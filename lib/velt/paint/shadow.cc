// Box shadows.
#include "layout/layout.h"

// No shadow is painted yet, so none reaches beyond its box.
float shadow_reach(const ComputedStyle *style) {
  (void)style;
  return 0;
}
