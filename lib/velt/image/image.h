// Image decoders, the per-document image cache and replaced content.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PaintTarget PaintTarget;

enum { IMAGE_READY = 0, IMAGE_FAILED = 1, IMAGE_PENDING = 2 };

// Decoded sizes accepted in each dimension.
enum { IMAGE_MAX_SIDE = 16384 };

// One image of a cache, or a transient entry on a caller's stack (cache NULL).
typedef struct ImageEntry {
  char *url;  // owned, the resolved URL
  int32_t width, height;
  uint8_t *pixels;   // owned, width x height x 4, R G B A straight; NULL when encoded or SVG
  Node *svg_doc;     // owned document of an SVG image
  Node *svg_elem;    // its outermost svg element
  uint32_t state;    // IMAGE_READY, IMAGE_FAILED, IMAGE_PENDING
  int32_t fresh;     // became ready on a retry, not shown yet
  int32_t opaque;    // every alpha is 255
  int32_t bgra;      // pixels are B G R A
  uint8_t *encoded;  // owned copy of the fetched bytes
  uint64_t encoded_len;
  uint64_t last_use;
  struct ImageCache *cache;  // owner, NULL for a transient entry
} ImageEntry;

struct ImageCache {
  ImageEntry *entries;  // owned
  int32_t count, capacity;
  VeltFetchFn fetch;
  void *fetch_user;
  char *base_url;          // owned
  uint64_t decoded_bytes;  // lazily decoded large images now held
  uint32_t fresh_count;
  uint64_t use_clock;
};

// Decoded images up to this many bytes stay decoded; larger ones share the
// lazily decoded budget.
#define IMAGE_SMALL_BYTES 262144u
#define IMAGE_DECODED_BUDGET 33554432u

static inline uint64_t image_pixel_bytes(const ImageEntry *e) {
  return (uint64_t)e->width * (uint64_t)e->height * 4;
}

// Readers: 1 decoded (or, size-only, size read), 0 failed with pixels NULL.
// The pixel buffer they allocate belongs to the entry.
int png_decode(const uint8_t *bytes, size_t len, ImageEntry *entry, int size_only);
int jpeg_decode(const uint8_t *bytes, size_t len, ImageEntry *entry, int size_only);
int gif_decode(const uint8_t *bytes, size_t len, ImageEntry *entry);

// The reader a signature names: IMAGE_PNG, IMAGE_JPEG, IMAGE_GIF, or 0.
enum { IMAGE_PNG = 1, IMAGE_JPEG = 2, IMAGE_GIF = 3 };
int image_sniff(const uint8_t *bytes, size_t len);
// The PNG or JPEG reader in size-only mode; 0 for other signatures.
int image_size_only(const uint8_t *bytes, size_t len, ImageEntry *entry);
// Sniffs and decodes in full into entry (pixels, or svg_doc and svg_elem).
int decode_image(const uint8_t *bytes, size_t len, ImageEntry *entry);

// Creates the document's cache when missing; copies base_url.
void images_setup(Node *document, VeltFetchFn fetch, void *fetch_user, const char *base_url);
// Frees the cache and everything its entries own.
void images_free(ImageCache *cache);
// The ready entry for a URL (fetched on first use), or NULL. Owned by the cache.
ImageEntry *image_get(Node *document, const char *url);
// Fetches one entry and sets its state.
void image_fetch(ImageCache *cache, ImageEntry *entry);
// The ready image of an element's src (or an object's data), or NULL.
ImageEntry *image_for(Node *element);
// Refetches pending entries; the number of fresh images.
int images_retry(Node *document);
// Clears every fresh mark.
void images_shown(Node *document);
// 1 when the box shows an image that is fresh.
int box_image_fresh(Box *box);

// Draws the image scaled into the document rectangle x, y, w, h.
void draw_image(PaintTarget *target, ImageEntry *entry, const uint8_t colour[4], const ComputedStyle *style,
                float x, float y, float w, float h);
// Blends one RGBA colour into a target pixel with the target's opacity and mask.
void blend_rgba(PaintTarget *target, int32_t x, int32_t y, const uint8_t rgba[4]);

// Background layers (background.cc). property is PROP_BACKGROUND_IMAGE or
// PROP_MASK_IMAGE; x, y, w, h the reference rectangle in document px; canvas 1
// paints across the whole clip.
void paint_bg_layers(PaintTarget *target, Box *box, int32_t property, int32_t canvas, float x, float y, float w,
                     float h);
// The box's background-image layers on its border box x, y, w, h.
void paint_bg_image(PaintTarget *target, Box *box, float x, float y, float w, float h);
// The layers of property (mask-image for masks), not as the canvas.
void paint_layers_of(PaintTarget *target, Box *box, int32_t property, float x, float y, float w, float h);
// The canvas background taken from the box's background-image.
void paint_bg_canvas(PaintTarget *target, Box *box);

// Replaced content of a box (kind 5).
void paint_replaced(PaintTarget *target, Box *box);
// Where a picture of natural size nw x nh goes in the box's content box.
void fit_rect(const Box *box, float *x, float *y, float *w, float *h, float nw, float nh);
void draw_placed(PaintTarget *target, const Box *box, ImageEntry *image, const uint8_t colour[4], float x,
                 float y, float w, float h);
void draw_fitted(PaintTarget *target, const Box *box, ImageEntry *image, const uint8_t colour[4]);

#ifdef __cplusplus
}
#endif
