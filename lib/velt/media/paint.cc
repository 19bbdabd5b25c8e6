// Media painting: the video frame placed by object-fit over black, the
// poster, the big play button and the control bar.
#include <math.h>
#include <string.h>

#include "layout/layout.h"
#include "media/media.h"
#include "paint/paint.h"

namespace {

// Draws media boxes in layers: a video's frame or poster, then the big play button or the control
// bar; audio gets the bar alone. media_frame asks the engine for state and pixels at most once per
// paint pass and stores both in the entry, where paint_media and media_frame_rect share them. The
// pixels stay the engine's and are borrowed for drawing. Frame edges are whole document pixels,
// while boxes may have fractional ones, so the code rounds outward or inward depending on what it
// has to prove.
const uint8_t kBlack[4] = {0, 0, 0, 255};
const uint8_t kShade[4] = {0, 0, 0, 150};
const uint8_t kInk[4] = {255, 255, 255, 230};
const uint8_t kTrack[4] = {255, 255, 255, 90};

bool is_video(const Node *e) { return strcmp(e->name, "video") == 0; }

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, so edges round alike wherever
// the box lies.
int32_t nearest(float v) { return static_cast<int32_t>(floorf(v + 0.5f)); }

// Drops the pixel pointer without freeing it, as the engine owns the pixels.
void frame_clear(MediaEntry *m) {
  memset(&m->frame, 0, sizeof m->frame);
  m->frame_x0 = m->frame_y0 = m->frame_x1 = m->frame_y1 = 0;
}

bool has_frame(const MediaEntry *m) { return m->frame.pixels != nullptr; }

void fill(PaintTarget *t, const uint8_t rgba[4], float x0, float y0, float x1, float y1) {
  if (x1 > x0 && y1 > y0) fill_rect(t, rgba, x0, y0, x1 - x0, y1 - y0);
}

// Rows of a right-pointing triangle in a square of side d at x, y.
void play_triangle(PaintTarget *t, float x, float y, float d) {
  // With d = 32 the limit is 19.2, so 20 rows: the width grows by 1.6 a row to 14.4 at k = 9, is
  // 14.72 at k = 10, then shrinks to a point.
  for (int32_t k = 0; k < 0.6f * d; k++) {
    float fk = static_cast<float>(k);
    float run = fk < 0.3f * d ? fk : 0.6f * d - fk;
    fill_rect(t, kInk, x + 0.3f * d, y + 0.2f * d + fk, 1.6f * run, 1);
  }
}

// The probe pass ends at a frame that covers the whole target opaquely.
bool frame_covers_target(const PaintTarget *t, const Box *box, const MediaEntry *m) {
  // Partial opacity, a mask or a narrowed clip would let something behind the frame show, so each
  // rules out full cover.
  if (!m->frame.opaque || t->opacity != 1.0f || t->mask) return false;
  if (t->clip_x0 != 0 || t->clip_y0 != 0 || t->clip_x1 != t->width || t->clip_y1 != t->height) return false;
  float ox = t->origin_x, oy = t->origin_y, tw = static_cast<float>(t->width), th = static_cast<float>(t->height);
  bool frame_covers = m->frame_x0 - ox <= 0 && m->frame_y0 - oy <= 0 && m->frame_x1 - ox >= tw &&
                      m->frame_y1 - oy >= th;
  // The box must cover the target as well as the frame, since with object-fit the frame can reach
  // beyond its box.
  bool box_covers = floorf(box->x - ox) <= 0 && floorf(box->y - oy) <= 0 && ceilf(box->x + box->w - ox) >= tw &&
                    ceilf(box->y + box->h - oy) >= th;
  return frame_covers && box_covers;
}

void paint_frame(PaintTarget *t, const Box *box, MediaEntry *m) {
  if (t->probe == box && frame_covers_target(t, box, m)) t->probe = nullptr;
  float x0 = box->x, y0 = box->y, x1 = box->x + box->w, y1 = box->y + box->h;
  float fx0 = static_cast<float>(m->frame_x0), fy0 = static_cast<float>(m->frame_y0);
  float fx1 = static_cast<float>(m->frame_x1), fy1 = static_cast<float>(m->frame_y1);
  // An opaque frame needs black only around it. For a box 200 by 100 and a frame from x 25 to 175
  // at full height, the top and bottom bands are empty and the sides fill 0 to 25 and 175 to 200.
  // The clamps keep bands inside the box when the frame overhangs it, and fill drops empty ones.
  if (m->frame.opaque) {
    fill(t, kBlack, x0, y0, x1, fminf(fy0, y1));
    fill(t, kBlack, x0, fmaxf(fy1, y0), x1, y1);
    float ry0 = fmaxf(fy0, y0), ry1 = fminf(fy1, y1);
    fill(t, kBlack, x0, ry0, fminf(fx0, x1), ry1);
    fill(t, kBlack, fmaxf(fx1, x0), ry0, x1, ry1);
  } else {
    // The frame may let its background through, so black goes under the whole box.
    fill(t, kBlack, x0, y0, x1, y1);
  }
  draw_placed(t, box, &m->frame, kBlack, fx0, fy0, fx1 - fx0, fy1 - fy0);
}

void paint_poster(PaintTarget *t, const Box *box) {
  const char *poster = velt_element_get_attr(box->node, "poster");
  ImageEntry *image = poster ? image_get(box->node->document, poster) : nullptr;
  if (image)
    draw_fitted(t, box, image, kBlack);
  else
    fill_rect(t, kBlack, box->x, box->y, box->w, box->h);
}

void play_button(PaintTarget *t, const Box *box) {
  float m = fminf(box->w, box->h);
  // A shorter side above 64 gives a 64 px button, otherwise half that side: 40 gives 20.
  float s = m > 64 ? 64 : m / 2;
  float x = box->x + (box->w - s) / 2, y = box->y + (box->h - s) / 2;
  fill_rect(t, kShade, x, y, s, s);
  play_triangle(t, x, y, s);
}

void control_bar(PaintTarget *t, const Box *box, const VeltMediaState &s, bool video) {
  float x = box->x, w = box->w, h = box->h;
  // The bar is 32 px high, or the whole box if that is lower. velt_media_click uses the same 32 px
  // and 8 px margins, so change them together.
  float b = fminf(h, 32), top = box->y + h - b;
  fill_rect(t, video ? kShade : kBlack, x, top, w, b);
  if (s.paused || s.ended) {
    play_triangle(t, x, top, b);
  } else {
    fill_rect(t, kInk, x + 0.28f * b, top + 0.25f * b, 0.15f * b, 0.5f * b);
    fill_rect(t, kInk, x + 0.57f * b, top + 0.25f * b, 0.15f * b, 0.5f * b);
  }
  float track = w - b - 8;
  // A bar too narrow for a track shows just the glyph.
  if (!(track > 0)) return;
  float track_y = top + b / 2 - 2;
  fill_rect(t, kTrack, x + b, track_y, track, 4);
  // An unknown duration, 0 or NaN, fails the test and leaves the track empty, which also avoids
  // dividing by it.
  if (s.duration > 0) fill_rect(t, kInk, x + b, track_y, track * static_cast<float>(s.time / s.duration), 4);
}

}  // namespace

// The first call in a pass decides: later calls get its result even with another box or bgra.
void media_frame(MediaEntry *m, const Box *box, int32_t bgra) {
  if (m->frame_pass == paint_pass) return;
  // Set before the early returns, so a failed fetch isn't repeated within the pass.
  m->frame_pass = paint_pass;
  // Fetched for audio too, because the control bar is drawn from m->now.
  media_state(m, &m->now);
  frame_clear(m);
  const VeltMediaState &s = m->now;
  if (!is_video(m->element) || s.video_width <= 0 || s.video_height <= 0 || !(box->w > 0) || !(box->h > 0)) return;
  float z = doc_zoom(), x, y, w, h;
  fit_rect(box, &x, &y, &w, &h, static_cast<float>(s.video_width) * z, static_cast<float>(s.video_height) * z);
  // Edges are rounded, not the size: x = 10.4 and w = 20.3 give 10 and 31, so 21 pixels.
  int32_t x0 = nearest(x), y0 = nearest(y), x1 = nearest(x + w), y1 = nearest(y + h);
  if (x1 <= x0 || y1 <= y0) return;
  const MediaEngine *e = m->engine;
  int32_t fw = 0, fh = 0, flags = 0;
  // The plain frame slot leaves flags at 0, so its pixels count as R, G, B, A and not opaque.
  const uint8_t *px = e->size >= MEDIA_RECORD_SCALED && e->frame_scaled
                          ? e->frame_scaled(m->handle, x1 - x0, y1 - y0, bgra ? 1 : 0, &fw, &fh, &flags)
                          : e->frame(m->handle, &fw, &fh);
  if (!px || fw < 1 || fh < 1) return;
  m->frame.pixels = const_cast<uint8_t *>(px);
  m->frame.width = fw, m->frame.height = fh;
  // The order comes from the engine's flags, not from what was asked for.
  m->frame.bgra = flags & 1;
  m->frame.opaque = (flags & 2) != 0;
  m->frame.state = IMAGE_READY;
  m->frame_x0 = x0, m->frame_y0 = y0, m->frame_x1 = x1, m->frame_y1 = y1;
}

int media_frame_rect(Node *document, int32_t n, int32_t bgra, Box **box, int32_t rect[4]) {
  *box = nullptr;
  MediaList *list = document ? static_cast<MediaList *>(document->d1.doc->media) : nullptr;
  if (!list || n < 0 || n >= list->count) return 0;
  MediaEntry *m = &list->entries[n];
  Box *b = element_box(m->element);
  // Returns 1 with no box, so a caller counting n upward goes on to the next entry.
  if (!b || b->kind != BOX_REPLACED || !b->style) return 1;
  media_frame(m, b, bgra);
  if (!has_frame(m) || !m->frame.opaque) return 1;
  // Rounds inward to keep only pixels wholly inside the box: b->x = 10.4 with a frame from 10
  // gives 11.
  rect[0] = m->frame_x0 > static_cast<int32_t>(ceilf(b->x)) ? m->frame_x0 : static_cast<int32_t>(ceilf(b->x));
  rect[1] = m->frame_y0 > static_cast<int32_t>(ceilf(b->y)) ? m->frame_y0 : static_cast<int32_t>(ceilf(b->y));
  int32_t bx1 = static_cast<int32_t>(floorf(b->x + b->w)), by1 = static_cast<int32_t>(floorf(b->y + b->h));
  rect[2] = m->frame_x1 < bx1 ? m->frame_x1 : bx1;
  rect[3] = m->frame_y1 < by1 ? m->frame_y1 : by1;
  *box = b;
  return 1;
}

void paint_media(PaintTarget *t, Box *box) {
  Node *e = box->node;
  MediaEntry *m = media_entry(e);
  VeltMediaState s;
  memset(&s, 0, sizeof s);
  // An element without an entry counts as paused, so it shows a play button before anything is
  // opened.
  s.paused = 1;
  if (m) {
    media_frame(m, box, t->bgra);
    s = m->now;
  }
  bool video = is_video(e);
  if (video) {
    if (m && has_frame(m))
      paint_frame(t, box, m);
    else
      paint_poster(t, box);
    if (s.paused && !velt_element_get_attr(e, "controls")) play_button(t, box);
  }
  if (velt_element_get_attr(e, "controls")) control_bar(t, box, s, video);
}
