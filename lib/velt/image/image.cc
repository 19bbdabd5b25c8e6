#include "image/image.h"

#include <stdlib.h>
#include <string.h>

void images_setup(Node *document, VeltFetchFn fetch, void *fetch_user, const char *base_url) {
  DocumentData *d = document->d1.doc;
  if (!d->images) {
    d->images = static_cast<ImageCache *>(xmalloc(sizeof(ImageCache)));
    memset(d->images, 0, sizeof(ImageCache));
  }
  ImageCache *c = d->images;
  c->fetch = fetch;
  c->fetch_user = fetch_user;
  char *copy = base_url ? xstrndup(base_url, strlen(base_url)) : nullptr;
  free(c->base_url);
  c->base_url = copy;
}

void images_free(ImageCache *cache) {
  if (!cache) return;
  free(cache->base_url);
  free(cache);
}

// No image is decoded yet: nothing is pending and no element has an image.
int images_retry(Node *document) {
  (void)document;
  return 0;
}

ImageEntry *image_for(Node *element) {
  (void)element;
  return nullptr;
}
