// Box edges and used sizes.
#include "layout/layout.h"

// Every size counts as auto for now.
float box_spec_w(const Box *box, float cb_w) {
  (void)box;
  (void)cb_w;
  return -1;
}

float box_spec_h(const Box *box, float cb_h) {
  (void)box;
  (void)cb_h;
  return -1;
}
