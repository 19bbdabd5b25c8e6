// Media instances of a document.
#pragma once

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

// Destroys every instance, frees the list and clears the document's pointer.
void media_free(Node *document);
// Destroys the element's instance in its document's list, if any. Result 0.
int media_forget(Node *element);
// The video's frame size: 1 with w, h set, 0 when unknown.
int media_size(Node *element, float *w, float *h);

#ifdef __cplusplus
}
#endif
