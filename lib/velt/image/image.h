// Image decoders, the per-document image cache and replaced content.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PaintTarget PaintTarget;
typedef struct CssCursor CssCursor;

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
  uint64_t pixel_bytes;  // every decoded image now held
};

// Decoded images up to this many bytes stay decoded; larger ones share the
// lazily decoded budget.
#define IMAGE_SMALL_BYTES 262144u
#define IMAGE_DECODED_BUDGET 33554432u

// Decoded pixels one document may hold at once (256 MiB unless changed); an
// image larger than this alone does not draw.
extern uint64_t image_pixel_budget;
// Scans a progressive JPEG may have before it counts as failed.
enum { IMAGE_MAX_SCANS = 100 };

static inline uint64_t image_pixel_bytes(const ImageEntry *e) {
  return (uint64_t)e->width * (uint64_t)e->height * 4;
}

// Readers: 1 decoded (or, size-only, size read), 0 failed with pixels NULL.
// The pixel buffer they allocate belongs to the entry.
int png_decode(const uint8_t *bytes, size_t len, ImageEntry *entry, int size_only);
int jpeg_decode(const uint8_t *bytes, size_t len, ImageEntry *entry, int size_only);
int gif_decode(const uint8_t *bytes, size_t len, ImageEntry *entry, int size_only);

// The reader a signature names: IMAGE_PNG, IMAGE_JPEG, IMAGE_GIF, or 0.
enum { IMAGE_PNG = 1, IMAGE_JPEG = 2, IMAGE_GIF = 3 };
int image_sniff(const uint8_t *bytes, size_t len);
// The PNG, JPEG or GIF reader in size-only mode; 0 for other signatures.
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

// Gradients (gradient.cc). A stop's colour is premultiplied on the 0..255
// scale; pos is px along the gradient line (turns for conic ones); hint is
// the segment's colour hint ending at this stop (a fraction after fix-up), or NaN.
typedef struct GradientStop {
  float r, g, b, a;
  float pos;
  float hint;
} GradientStop;

// Lookup-table classes.
enum { GRADIENT_UNKNOWN = 0, GRADIENT_FLAT = 1, GRADIENT_VARYING = 2, GRADIENT_NEAR_STOP = 3 };

// One lookup-table entry: its colour in the target's byte order with the
// target's opacity applied, once computed.
typedef struct GradientEntry {
  uint8_t rgba[4];
  uint8_t computed;
  uint8_t cls;
} GradientEntry;

typedef struct Gradient {
  uint8_t kind;  // 'l', 'r' or 'c'
  uint8_t repeating;
  GradientStop *stops;  // owned
  int32_t count;
  float dx, dy, length;  // linear: unit direction; line length (radial: rx)
  float cx, cy, rx, ry;  // radial and conic centre relative to the tile; radial radii
  float from;            // conic start in turns
  float tile_w, tile_h;  // the tile size the gradient was parsed for
  GradientEntry *table;  // owned, NULL without a table
  int32_t table_size;
  float table_offset, table_scale, table_step;
  int32_t table_span;  // radial: the entries up to the last stop
  float opacity;       // the target's, applied to the entries
  int32_t bgra;
} Gradient;

typedef struct CssValue CssValue;

// A new gradient from a gradient function for a tile of tw x th px, or NULL
// when the layer is refused. current is the element's colour (currentcolor).
Gradient *gradient_parse(const CssValue *function, float tw, float th, const ComputedStyle *style,
                         const uint8_t current[4]);
// Frees the gradient, its stops and its table.
void gradient_free(Gradient *gradient);
// The straight RGBA colour at position t.
void gradient_color(int32_t repeating, const GradientStop *stops, int32_t count, float t, uint8_t out[4]);
// Builds the lookup table for the target's byte order and opacity, where one applies.
void gradient_table(Gradient *gradient, const PaintTarget *target);
// Exact rasterisation of pixels x0..x1, y0..y1 (target pixels, ends
// exclusive) of the tile at document x, y, w, h.
void gradient_pixels(PaintTarget *target, const Gradient *gradient, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, float tx, float ty, float tw, float th);
// Table-driven rasterisation of one row span from a 32.32 index and its
// first and second increments.
void gradient_span(PaintTarget *target, Gradient *gradient, int32_t row, int32_t x0, int32_t x1,
                   int64_t index, int64_t inc, int64_t inc2, float tx, float ty, float tw, float th);
// One tile at document x, y, w, h within the target's clip: through the
// table where it is safe, else exactly.
void gradient_tile(PaintTarget *target, Gradient *gradient, float tx, float ty, float tw, float th);
// Tests: non-zero makes every tile take the exact painter.
extern int32_t gradient_exact_only;

// A background or mask position, or a gradient's at clause, read from the
// cursor (up to four components, stopping at a comma or another keyword)
// against W x H. 1 with x, y set; 0 when invalid.
int bg_position(CssCursor *cur, const ComputedStyle *style, float w, float h, float *x, float *y);

// Background layers (background.cc). property is PROP_BACKGROUND_IMAGE or
// PROP_MASK_IMAGE; x, y, w, h the reference rectangle in document px; canvas 1
// paints across the whole clip.
void paint_bg_layers(PaintTarget *target, Box *box, int32_t property, int32_t canvas, float x, float y,
                     float w, float h);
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
