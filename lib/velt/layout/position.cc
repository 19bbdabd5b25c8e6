// The root pass and out-of-flow positioning.
#include "layout/layout.h"

AbsRestore *abs_restore;
int32_t abs_restore_count, abs_restore_cap;

// Places nothing yet: every box keeps its zero geometry.
void layout_root(Layout *layout) {
  layout->content_height = 0;
}
