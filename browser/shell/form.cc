// Text fields, forms and submission.
#include "core.h"

extern "C" {

void shell_form_submit(Shell *, Node *, Node *) {}

}  // extern "C"
