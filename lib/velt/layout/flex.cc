// Flex layout.
#include "layout/layout.h"

// No intrinsic widths are measured yet.
void flex_sizes(Box *box, float *min, float *max) {
  (void)box;
  *min = *max = 0;
}
