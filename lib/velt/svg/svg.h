// SVG documents inside HTML.
#pragma once

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

// The svg element's size in px from its attributes (font size for em units);
// 0 where it gives none.
void svg_size(Node *svg, float font_size, float *w, float *h);

#ifdef __cplusplus
}
#endif
