#include "media/media.h"

// No media engine yet: a document never gets a media list.
void media_free(Node *document) {
  DocumentData *d = document->d1.doc;
  d->media = nullptr;
}

int media_forget(Node *element) {
  (void)element;
  return 0;
}

// No media engine reports sizes yet.
int media_size(Node *element, float *w, float *h) {
  (void)element;
  (void)w;
  (void)h;
  return 0;
}

// No frames are shown yet.
void paint_media(PaintTarget *target, Box *box) {
  (void)target;
  (void)box;
}

// Without a media list no entry shows a frame.
int media_frame_rect(Node *document, int32_t n, int32_t bgra, Box **box, int32_t rect[4]) {
  (void)document, (void)n, (void)bgra, (void)rect;
  *box = nullptr;
  return 0;
}

// Without a media list nothing is ever due.
int32_t velt_media_tick_rect(Node *document, int32_t *flags, float rect[4]) {
  (void)document, (void)rect;
  *flags = 0;
  return -1;
}
