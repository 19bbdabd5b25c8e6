// Table layout.
#include "layout/layout.h"

// Misparented table parts are left as they are for now.
void table_fixup(Box *box) { (void)box; }
