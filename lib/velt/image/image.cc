// The per-document image cache: fetching, sniffing, retries and fresh marks.
#include "image/image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "css/css.h"
#include "css/props.h"
#include "ext/ext.h"
#include "layout/layout.h"
#include "svg/svg.h"

// Looks up a document's images by resolved URL, fetching one on its first request and remembering
// the outcome, even a failed or pending one. A PNG, JPEG or GIF is first just measured and kept
// encoded, SVG markup becomes a parsed document, and other bytes go to ext_decode_image.
// images_retry fetches pending entries again and marks those now ready as fresh; box_image_fresh
// finds the boxes showing them until images_shown clears the marks. images_setup has to run first,
// since lookups without a cache find nothing.
uint64_t image_pixel_budget = 268435456;

namespace {

ImageCache *doc_cache(const Node *document) {
  return document && document->type == VELT_DOCUMENT ? document->d1.doc->images : nullptr;
}

// A '<' first, or within 512 bytes before any byte 0 to 8.
bool looks_like_markup(const uint8_t *b, size_t len) {
  // The caller must pass at least one byte. Tabs, newlines and a UTF-8 byte order mark (EF BB BF)
  // may precede the '<', as they are all above 8.
  if (b[0] == '<') return true;
  if (b[0] <= 8) return false;
  for (size_t i = 1; i < len && i < 512; i++) {
    if (b[i] == '<') return true;
    if (b[i] <= 8) return false;
  }
  return false;
}

Node *first_svg(Node *document) {
  TreeWalk walk;
  walk_start(&walk, document, nullptr);
  Node *found = nullptr;
  for (Node *n = walk_step(&walk); n && !found; n = walk_next(&walk))
    if (n->type == VELT_ELEMENT && n->ns == VELT_NS_SVG && strcmp(n->name, "svg") == 0) found = n;
  walk_end(&walk);
  return found;
}

int32_t rounded_side(float v) {
  // Adds a half and truncates, so 99.5 gives 100 and 99.4 gives 99; a side under 0.5 becomes 0.
  return static_cast<int32_t>(v + 0.5f);
}

int decode_svg(const uint8_t *bytes, size_t len, ImageEntry *e) {
  Node *doc = velt_html_parse(reinterpret_cast<const char *>(bytes), len, nullptr);
  Node *svg = doc ? first_svg(doc) : nullptr;
  if (!svg) {
    velt_node_free(doc);
    return 0;
  }
  // svg_elem points into doc, so the entry keeps the whole document. pixels stays NULL, which
  // leaves an SVG out of the pixel budget.
  e->svg_doc = doc;
  e->svg_elem = svg;
  float w = 0, h = 0;
  svg_size(svg, 16, &w, &h);
  e->width = rounded_side(w);
  e->height = rounded_side(h);
  return 1;
}

int decode_ext(const uint8_t *bytes, size_t len, ImageEntry *e) {
  int32_t w = 0, h = 0;
  uint8_t *pixels = ext_decode_image(bytes, len, &w, &h);
  if (!pixels) return 0;
  e->pixels = pixels;
  e->width = w;
  e->height = h;
  return 1;
}

void entries_grow(ImageCache *c) {
  if (c->count < c->capacity) return;
  // Capacity goes 16, 32, 64 and so on. The array may move, so an ImageEntry pointer taken before
  // the growth must not be used after it.
  int32_t cap = c->capacity ? c->capacity * 2 : 16;
  c->entries =
      static_cast<ImageEntry *>(xrealloc(c->entries, sizeof(ImageEntry) * static_cast<uint64_t>(cap)));
  c->capacity = cap;
}

ImageEntry *entry_find(ImageCache *c, const char *url) {
  for (int32_t i = 0; i < c->count; i++)
    if (strcmp(c->entries[i].url, url) == 0) return &c->entries[i];
  return nullptr;
}

// 1 when a fresh entry's URL equals the value resolved against the base.
bool url_fresh(const ImageCache *c, const char *value) {
  char *url = velt_url_resolve(c->base_url, value);
  bool hit = false;
  for (int32_t i = 0; url && i < c->count && !hit; i++)
    hit = c->entries[i].fresh && strcmp(c->entries[i].url, url) == 0;
  free(url);
  return hit;
}

bool cv_url_fresh(const ImageCache *c, const Cvlist *list) {
  for (int32_t i = 0; i < list->len; i++) {
    const CssValue *v = &list->items[i];
    if (v->type == CSS_URL && url_fresh(c, v->text)) return true;
    if (cv_func(v, "url")) {
      // Unquoted url(a.png) is a single CSS_URL token, but url("a.png") parses as a function with
      // the address as its string argument.
      CssCursor cur = {v->children.items, 0, v->children.len};
      const CssValue *arg = cur_peek(&cur);
      if (arg && arg->type == CSS_STRING && url_fresh(c, arg->text)) return true;
    }
  }
  return false;
}

bool property_fresh(const ImageCache *c, const ComputedStyle *s, int32_t prop) {
  const char *text = s->slots[prop].value.text;
  if (!text || strcmp(text, "none") == 0) return false;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  bool hit = cv_url_fresh(c, &list);
  cvlist_free(&list);
  return hit;
}

}  // namespace

int image_sniff(const uint8_t *b, size_t len) {
  if (len > 8 && memcmp(b, "\x89PNG", 4) == 0) return IMAGE_PNG;
  if (len > 3 && b[0] == 0xFF && b[1] == 0xD8) return IMAGE_JPEG;
  if (len > 6 && memcmp(b, "GIF8", 4) == 0) return IMAGE_GIF;
  return 0;
}

int image_size_only(const uint8_t *b, size_t len, ImageEntry *e) {
  switch (image_sniff(b, len)) {
    case IMAGE_PNG:
      return png_decode(b, len, e, 1);
    case IMAGE_JPEG:
      return jpeg_decode(b, len, e, 1);
    case IMAGE_GIF:
      return gif_decode(b, len, e, 1);
    default:
      return 0;
  }
}

int decode_image(const uint8_t *bytes, size_t len, ImageEntry *e) {
  switch (image_sniff(bytes, len)) {
    case IMAGE_PNG:
      return png_decode(bytes, len, e, 0);
    case IMAGE_JPEG:
      return jpeg_decode(bytes, len, e, 0);
    case IMAGE_GIF:
      return gif_decode(bytes, len, e, 0);
    default:
      break;
  }
  // Empty input must not reach looks_like_markup, which reads the first byte unconditionally.
  if (len == 0) return decode_ext(bytes, len, e);
  if (looks_like_markup(bytes, len)) return decode_svg(bytes, len, e);
  return decode_ext(bytes, len, e);
}

void images_setup(Node *document, VeltFetchFn fetch, void *fetch_user, const char *base_url) {
  DocumentData *d = document->d1.doc;
  if (!d->images) {
    d->images = static_cast<ImageCache *>(xmalloc(sizeof(ImageCache)));
    memset(d->images, 0, sizeof(ImageCache));
  }
  ImageCache *c = d->images;
  c->fetch = fetch;
  c->fetch_user = fetch_user;
  // Copied before the old string is freed, so base_url may be the cache's own current one.
  char *copy = base_url ? xstrndup(base_url, strlen(base_url)) : nullptr;
  free(c->base_url);
  c->base_url = copy;
}

void images_free(ImageCache *cache) {
  if (!cache) return;
  for (int32_t i = 0; i < cache->count; i++) {
    ImageEntry *e = &cache->entries[i];
    free(e->url);
    free(e->pixels);
    free(e->encoded);
    velt_node_free(e->svg_doc);
  }
  free(cache->entries);
  free(cache->base_url);
  free(cache);
}

// Expects an entry without pixels, encoded bytes or SVG, as a new or pending one is, since these
// fields are overwritten without a free. A ready result may still have pixels NULL.
void image_fetch(ImageCache *c, ImageEntry *e) {
  e->state = IMAGE_READY;
  e->cache = c;
  uint8_t *bytes = nullptr;
  size_t len = 0;
  int answer = c->fetch ? c->fetch(c->fetch_user, e->url, &bytes, &len) : 2;
  if (answer != 0 || !bytes) {
    e->state = answer == 1 ? IMAGE_PENDING : IMAGE_FAILED;
    if (answer == 0) free(bytes);
    return;
  }
  bool keep = image_size_only(bytes, len, e);
  if (!keep && !decode_image(bytes, len, e)) e->state = IMAGE_FAILED;
  // 8192 x 8192 x 4 is 268435456 bytes, exactly the default budget, and passes; one more row
  // fails.
  if ((keep || e->pixels) && image_pixel_bytes(e) > image_pixel_budget) {
    if (getenv("VELT_DEBUG"))
      fprintf(stderr, "velt: image %s: %dx%d is over the pixel budget\n", e->url, e->width, e->height);
    free(e->pixels);
    e->pixels = nullptr;
    e->state = IMAGE_FAILED;
    free(bytes);
    return;
  }
  uint64_t size = image_pixel_bytes(e);
  // Decoded pixels stay if they take at most 262144 bytes (256 x 256 x 4) and the running total
  // still fits. Otherwise the encoded bytes are kept in their place and the entry remains ready.
  if (e->pixels && (size > IMAGE_SMALL_BYTES || c->pixel_bytes + size > image_pixel_budget)) {
    free(e->pixels);
    e->pixels = nullptr;
    keep = true;
  } else if (e->pixels) {
    c->pixel_bytes += size;
  }
  if (keep) {
    e->encoded = bytes;
    e->encoded_len = len;
  } else {
    free(bytes);
  }
}

ImageEntry *image_get(Node *document, const char *url) {
  ImageCache *c = doc_cache(document);
  if (!c || !url || !*url) return nullptr;
  char *resolved = velt_url_resolve(c->base_url, url);
  if (!resolved) return nullptr;
  ImageEntry *e = entry_find(c, resolved);
  // A match may be failed or pending; it is not fetched again here, and the caller gets NULL.
  if (e) {
    free(resolved);
  } else {
    entries_grow(c);
    e = &c->entries[c->count++];
    // The PNG and JPEG readers free pixels on failure and images_free frees what it finds, so
    // unused pointers must start as NULL.
    memset(e, 0, sizeof *e);
    e->url = resolved;
    image_fetch(c, e);
  }
  return e->state == IMAGE_READY ? e : nullptr;
}

ImageEntry *image_for(Node *element) {
  const char *url = velt_element_get_attr(element, "src");
  // data counts just when src is absent: an object with an empty src gets no image, even if data
  // is set.
  if (!url && node_is_element(element, TAG_OBJECT)) url = velt_element_get_attr(element, "data");
  return url ? image_get(element->document, url) : nullptr;
}

int images_retry(Node *document) {
  ImageCache *c = doc_cache(document);
  if (!c) return 0;
  for (int32_t i = 0; i < c->count; i++) {
    ImageEntry *e = &c->entries[i];
    if (e->state != IMAGE_PENDING) continue;
    image_fetch(c, e);
    if (e->state == IMAGE_READY) {
      e->fresh = 1;
      c->fresh_count++;
    }
  }
  // Includes marks left by earlier retries: with one not yet shown and two newly ready, the result
  // is 3.
  return static_cast<int>(c->fresh_count);
}

void images_shown(Node *document) {
  ImageCache *c = doc_cache(document);
  if (!c) return;
  for (int32_t i = 0; i < c->count; i++) c->entries[i].fresh = 0;
  c->fresh_count = 0;
}

int box_image_fresh(Box *box) {
  if (!box || !box->node || !box->style) return 0;
  const ImageCache *c = doc_cache(box->node->document);
  if (!c || !c->fresh_count) return 0;
  if (box->kind == BOX_REPLACED) {
    static const char *const attrs[] = {"src", "data", "poster"};
    for (const char *name : attrs) {
      const char *v = velt_element_get_attr(box->node, name);
      if (v && url_fresh(c, v)) return 1;
    }
  }
  return property_fresh(c, box->style, PROP_BACKGROUND_IMAGE) ||
         property_fresh(c, box->style, PROP_MASK_IMAGE);
}
