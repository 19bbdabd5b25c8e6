// Replaced content: pictures placed by object-fit, frames from the host,
// and the hand-off of controls, media and inline svg.
#include <math.h>
#include <string.h>

#include "css/css.h"
#include "css/props.h"
#include "image/image.h"
#include "layout/layout.h"
#include "media/media.h"
#include "paint/paint.h"
#include "svg/svg.h"

namespace {

// Paints the content of replaced boxes. paint_replaced picks a route by element: controls and
// media go to their own painters, an iframe asks the host's callback for pixels, an SVG element is
// rendered in place, and anything else that has an image entry is fitted by object-fit. Both
// bitmap routes end in draw_placed, which narrows the target's clip to the content box and then
// puts it back. The callback is kept in the document's data, where velt_document_frames stores it.
bool html_named(const Node *e, const char *name) {
  return e->type == VELT_ELEMENT && e->ns == VELT_NS_HTML && strcmp(e->name, name) == 0;
}

bool is_control(const Node *e) {
  if (html_named(e, "select") || html_named(e, "textarea") || html_named(e, "progress") ||
      html_named(e, "meter"))
    return true;
  if (!html_named(e, "input")) return false;
  // An input without a type attribute is a control; type image falls through, so it is painted as
  // a picture.
  const char *type = velt_element_get_attr(e, "type");
  return !type || !ascii_ieq(type, "image");
}

void current_colour(const Box *box, uint8_t out[4]) {
  const CssColor *c = box->style ? box->style->slots[PROP_COLOR].value.color : nullptr;
  if (c) {
    color_to_rgba(c, out);
  } else {
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
  }
}

// The content box overlaps the clip rectangle (in target pixels).
bool box_in_clip(const PaintTarget *t, const Box *b) {
  // The comparisons are strict, so a box that merely touches the clip edge does not count.
  float x0 = b->x - t->origin_x, y0 = b->y - t->origin_y;
  return x0 < static_cast<float>(t->clip_x1) && x0 + b->w > static_cast<float>(t->clip_x0) &&
         y0 < static_cast<float>(t->clip_y1) && y0 + b->h > static_cast<float>(t->clip_y0);
}

void paint_frame(PaintTarget *t, const Box *box, const uint8_t colour[4]) {
  DocumentData *d = node_docdata(box->node);
  // Tested before the callback runs, so the host is not asked for a frame that could not show.
  if (!d->frame_callback || !box_in_clip(t, box)) return;
  const float rect[4] = {box->x, box->y, box->w, box->h};
  int32_t w = 0, h = 0;
  const uint8_t *pixels = d->frame_callback(d->frame_user, box->node, rect, t->bgra ? 1 : 0, &w, &h);
  if (!pixels || w < 1 || h < 1) return;
  ImageEntry frame = {};
  frame.width = w, frame.height = h;
  // The pixels stay the host's: the entry only borrows them for this draw, and nothing here frees
  // them.
  frame.pixels = const_cast<uint8_t *>(pixels);
  frame.opaque = 1;
  frame.bgra = t->bgra ? 1 : 0;
  // The frame keeps its own size instead of stretching to the box, and its corner is rounded to a
  // whole pixel: 10.4 gives 10, 10.5 gives 11.
  draw_placed(t, box, &frame, colour, floorf(box->x + 0.5f), floorf(box->y + 0.5f), static_cast<float>(w),
              static_cast<float>(h));
}

}  // namespace

void velt_document_frames(Node *document, VeltFrameFn callback, void *user) {
  if (!document || document->type != VELT_DOCUMENT) return;
  document->d1.doc->frame_callback = callback;
  document->d1.doc->frame_user = user;
}

// For a 200x100 box and a 100x100 picture, contain scales by 1 and sits 50 in from the left; cover
// scales by 2 and starts 50 above the box.
void fit_rect(const Box *box, float *x, float *y, float *w, float *h, float nw, float nh) {
  const ComputedStyle *s = box->style;
  float bw = box->w, bh = box->h;
  bool contain = s && kw(s, PROP_OBJECT_FIT, "contain"), cover = s && kw(s, PROP_OBJECT_FIT, "cover");
  if (s && kw(s, PROP_OBJECT_FIT, "scale-down")) {
    // scale-down acts as contain only when the picture exceeds the box on some axis; otherwise the
    // natural size stands.
    contain = nw > bw || nh > bh;
    *w = nw, *h = nh;
  } else if (s && kw(s, PROP_OBJECT_FIT, "none")) {
    *w = nw, *h = nh;
  } else if (!contain && !cover) {
    *w = bw, *h = bh;
  }
  if (contain || cover) {
    float sx = bw / nw, sy = bh / nh;
    float scale = contain ? fminf(sx, sy) : fmaxf(sx, sy);
    *w = nw * scale, *h = nh * scale;
  }
  *x = box->x + (bw - *w) / 2;
  *y = box->y + (bh - *h) / 2;
}

void draw_placed(PaintTarget *t, const Box *box, ImageEntry *image, const uint8_t colour[4], float x, float y,
                 float w, float h) {
  int32_t saved[4] = {t->clip_x0, t->clip_y0, t->clip_x1, t->clip_y1};
  int32_t x0 = px_start(box->x - t->origin_x), y0 = px_start(box->y - t->origin_y);
  int32_t x1 = px_end(box->x + box->w - t->origin_x), y1 = px_end(box->y + box->h - t->origin_y);
  // The clip may only shrink, so an outer clip still holds.
  if (x0 > t->clip_x0) t->clip_x0 = x0;
  if (y0 > t->clip_y0) t->clip_y0 = y0;
  if (x1 < t->clip_x1) t->clip_x1 = x1;
  if (y1 < t->clip_y1) t->clip_y1 = y1;
  draw_image(t, image, colour, box->style, x, y, w, h);
  // Later painting uses the same target, so the old clip must come back.
  t->clip_x0 = saved[0], t->clip_y0 = saved[1], t->clip_x1 = saved[2], t->clip_y1 = saved[3];
}

void draw_fitted(PaintTarget *t, const Box *box, ImageEntry *image, const uint8_t colour[4]) {
  float z = doc_zoom();
  float x, y, w, h;
  fit_rect(box, &x, &y, &w, &h, static_cast<float>(image->width) * z, static_cast<float>(image->height) * z);
  draw_placed(t, box, image, colour, x, y, w, h);
}

void paint_replaced(PaintTarget *t, Box *box) {
  Node *e = box->node;
  if (!e || e->type != VELT_ELEMENT) return;
  if (is_control(e)) {
    paint_control(t, box);
    return;
  }
  if (html_named(e, "video") || html_named(e, "audio")) {
    paint_media(t, box);
    return;
  }
  uint8_t colour[4];
  current_colour(box, colour);
  if (html_named(e, "iframe")) {
    paint_frame(t, box, colour);
  } else if (e->ns == VELT_NS_SVG) {
    svg_render(t, e, colour, box->style, 0, box->x, box->y, box->w, box->h);
  } else if (ImageEntry *image = image_for(e)) {
    draw_fitted(t, box, image, colour);
  }
}
