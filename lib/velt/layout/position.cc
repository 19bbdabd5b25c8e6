// The root pass and out-of-flow positioning.
#include "layout/layout.h"

// Places nothing yet: every box keeps its zero geometry.
void layout_root(Layout *layout) {
  layout->content_height = 0;
}
