// Ink extents of laid-out boxes.
#include "layout/layout.h"

// Stand-in until painting computes ink extents: the extents are left as they are.
float ink_bounds(Box *box) { return box->ink_bottom; }
