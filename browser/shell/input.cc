// Pointer, keys, selection and scrolling of a shell's page.
#include "core.h"

extern "C" {

// Least form until the page's own focus handling lands: the popup closes.
void shell_focus_out(Shell *shell) { popup_close(shell); }

}  // extern "C"
