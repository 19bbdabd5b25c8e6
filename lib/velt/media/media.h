// Media instances of a document.
#pragma once

#include "document/node.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Destroys every instance, frees the list and clears the document's pointer.
void media_free(Node *document);
// Destroys the element's instance in its document's list, if any. Result 0.
int media_forget(Node *element);
// The video's frame size: 1 with w, h set, 0 when unknown.
int media_size(Node *element, float *w, float *h);

// The n-th media entry: 0 past the list's end, else 1, with box set when it
// shows an opaque frame and rect {x0, y0, x1, y1} its integer frame rectangle.
int media_frame_rect(Node *document, int32_t n, int32_t bgra, Box **box, int32_t rect[4]);

// Paints a video or audio element's box (content box of a replaced box).
void paint_media(PaintTarget *target, Box *box);

#ifdef __cplusplus
}
#endif
