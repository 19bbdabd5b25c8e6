// Editing keys of text fields.
#include "core.h"

extern "C" {

// Least form until field editing lands: no key is used.
int32_t field_edit(Node *, Node *, int32_t *, int32_t *, const char *, const char *, int32_t) {
  return 0;
}

}  // extern "C"
