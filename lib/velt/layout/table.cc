// Table layout.
#include "layout/layout.h"

// Misparented table parts are left as they are for now.
void table_fixup(Box *box) { (void)box; }

// Places nothing yet: the table keeps its width.
void layout_table(Box *box, float avail_w) {
  (void)box;
  (void)avail_w;
}
