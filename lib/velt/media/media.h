// Media elements: one entry per playing video or audio element in its
// document's media list, driven through the media engine's slots.
#pragma once

#include "document/node.h"
#include "image/image.h"
#include "media/engine.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// The request context handed to the engine with open.
typedef struct MediaRequest {
  VeltMediaRequestFn fn;
  void *user;
  char *page_url;  // owned
} MediaRequest;

typedef struct MediaEntry {
  MediaRequest *request;  // owned; NULL for a media source
  Node *element;
  const MediaEngine *engine;
  uint64_t handle;
  VeltMediaState last;  // seen at the last tick
  double time_reported; // current time at the last "timeupdate"
  int32_t frame_pass;   // paint pass of the last frame fetch
  VeltMediaState now;   // fetched for that pass
  ImageEntry frame;     // transient; pixels belong to the engine
  int32_t frame_x0, frame_y0, frame_x1, frame_y1;  // document px
} MediaEntry;

typedef struct MediaList {
  MediaEntry *entries;  // owned
  int32_t count, capacity;
} MediaList;

// Closes every entry, frees the list and clears the document's pointer.
void media_free(Node *document);
// Closes and removes the element's entry in its document's list, if any. Result 0.
int media_forget(Node *element);
// The video's natural size: 1 with w, h set, 0 when unknown (w, h untouched).
int media_size(Node *element, float *w, float *h);

// The n-th media entry: 0 past the list's end, else 1, with box set when it
// shows an opaque frame and rect {x0, y0, x1, y1} its integer frame rectangle.
int media_frame_rect(Node *document, int32_t n, int32_t bgra, Box **box, int32_t rect[4]);

// Paints a video or audio element's box (content box of a replaced box).
void paint_media(PaintTarget *target, Box *box);

// Inside the module (media.cc). The element's entry, or NULL.
MediaEntry *media_entry(Node *element);
// 1 for an HTML element named "video" or "audio".
int media_element(const Node *node);
// get_state into a zeroed record.
void media_state(const MediaEntry *entry, VeltMediaState *out);
// The frame of the current paint pass, fetched once per pass (paint.cc).
void media_frame(MediaEntry *entry, const Box *box, int32_t bgra);

#ifdef __cplusplus
}
#endif
