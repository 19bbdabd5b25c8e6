// Select popups.
#include "core.h"

extern "C" {

void popup_close(Shell *) {}

}  // extern "C"
