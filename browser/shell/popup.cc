// Select popups and find in page.
#include "core.h"

extern "C" {

void popup_close(Shell *) {}

void popup_update(Shell *) {}

void find_refresh(Shell *) {}

}  // extern "C"
