// The per-document image cache.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ImageCache {
  VeltFetchFn fetch;
  void *fetch_user;
  char *base_url;  // owned
};

// Creates the document's cache when missing; copies base_url.
void images_setup(Node *document, VeltFetchFn fetch, void *fetch_user, const char *base_url);
void images_free(ImageCache *cache);

// A decoded image (RGBA, straight alpha).
typedef struct ImageEntry {
  int32_t width, height;
  uint8_t *pixels;
} ImageEntry;

// Fetches pending images again: 0 nothing changed.
int images_retry(Node *document);
// The ready image of an element's source, or null.
ImageEntry *image_for(Node *element);

#ifdef __cplusplus
}
#endif
