// Text runs: shaped glyphs rasterised by FreeType into a direct-mapped cache
// and blended into the target as coverage.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "css/css.h"
#include "css/props.h"
#include "css/values.h"
#include "document/buf.h"
#include "paint/paint.h"
#include "style/records.h"

namespace {

// One cached bitmap; valid when bitmap is set.
struct GlyphEntry {
  int32_t face;  // -2 when emptied
  int32_t size;  // 26.6
  uint32_t glyph;
  int32_t synth;  // 1 bold, 2 oblique
  // Offsets from the pen pixel to the bitmap's top-left corner. top counts upwards from the
  // baseline, so drawing subtracts it.
  int32_t left, top;
  int32_t width, rows;
  int32_t row_len;
  // Owned by the entry. It must be tested before the key, because a zeroed, never used entry has
  // the same fields as a real key for face 0.
  uint8_t *bitmap;
};

// Must stay equal to the mask in cache_index plus one.
constexpr uint32_t cache_size = 2048;
// Bitmaps above the first limit, or past the second in total, are drawn uncached.
constexpr uint64_t bitmap_limit = 256 * 1024;
constexpr uint64_t cache_budget = 64 * 1024 * 1024;

GlyphEntry glyph_cache[cache_size];
// Sum of entry_bytes over glyph_cache. Bitmaps drawn through a spare entry are not counted.
uint64_t cache_bytes;

// Unsigned arithmetic wraps, and the mask keeps the low 11 bits. Different keys may share a slot,
// so glyph_lookup compares the whole key.
uint32_t cache_index(int32_t face, int32_t size, uint32_t glyph, int32_t synth) {
  uint32_t h = (static_cast<uint32_t>(face) * 31u + static_cast<uint32_t>(size)) * 0x9E3779B1u;
  return (h ^ glyph * 0x9E37u ^ static_cast<uint32_t>(synth)) & 0x7FFu;
}

uint64_t entry_bytes(const GlyphEntry &e) {
  return e.bitmap ? static_cast<uint64_t>(e.row_len) * static_cast<uint64_t>(e.rows) : 0;
}

void entry_free(GlyphEntry &e) {
  // Subtract before clearing the pointer, since entry_bytes reports 0 for an entry without a
  // bitmap. An empty entry passes through harmlessly.
  cache_bytes -= entry_bytes(e);
  free(e.bitmap);
  e.bitmap = nullptr;
  e.face = -2;
}

// FreeType's steps for one glyph; the slot holds an 8-bit grey bitmap on success.
FT_GlyphSlot rasterise(FontFace *face, int32_t size, uint32_t glyph, int32_t synth) {
  if (!face_open(face)) return nullptr;
  FT_Face ft = face->ft_face;
  // At 72 dpi a point equals a pixel, so size is the pixel size in 26.6 form.
  if (FT_Set_Char_Size(ft, 0, size, 72, 72) != 0) return nullptr;
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
  // Both effects reshape the outline, so they must come before rendering.
  if (synth & 1) FT_GlyphSlot_Embolden(ft->glyph);
  if (synth & 2) FT_GlyphSlot_Oblique(ft->glyph);
  if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
  if (ft->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return nullptr;
  // The slot belongs to the face and is overwritten by its next load, so the bitmap has to be
  // copied before another glyph is rasterised.
  return ft->glyph;
}

// The slot's bitmap copied row by row into e (key fields already set).
void copy_bitmap(GlyphEntry &e, FT_GlyphSlot slot) {
  const FT_Bitmap &b = slot->bitmap;
  e.left = slot->bitmap_left;
  e.top = slot->bitmap_top;
  e.width = e.row_len = static_cast<int32_t>(b.width);
  e.rows = static_cast<int32_t>(b.rows);
  // The extra byte keeps the request above zero for blank glyphs. They still get a non-null
  // bitmap, so they count as cached and are not rasterised again.
  e.bitmap =
      static_cast<uint8_t *>(xmalloc(static_cast<uint64_t>(e.width) * static_cast<uint64_t>(e.rows) + 1));
  int32_t pitch = b.pitch < 0 ? -b.pitch : b.pitch;
  for (int32_t r = 0; r < e.rows; r++) {
    // A negative pitch stores the bottom row first.
    int32_t src = b.pitch < 0 ? e.rows - 1 - r : r;
    // Source rows may be padded out to the pitch; the copy is packed, with row_len equal to width.
    memcpy(e.bitmap + static_cast<ptrdiff_t>(r) * e.width, b.buffer + static_cast<ptrdiff_t>(src) * pitch,
           static_cast<size_t>(e.width));
  }
}

// The cached bitmap for the key, rasterised on a miss into the cache or, past
// its budget, into spare (whose old bitmap the caller frees); null on failure.
const GlyphEntry *glyph_lookup(int32_t face, int32_t size, uint32_t glyph, int32_t synth, GlyphEntry *spare) {
  GlyphEntry &e = glyph_cache[cache_index(face, size, glyph, synth)];
  if (e.bitmap && e.face == face && e.size == size && e.glyph == glyph && e.synth == synth) return &e;
  FT_GlyphSlot slot = rasterise(&faces[face], size, glyph, synth);
  // A failure returns before the slot is touched, so the entry already there survives.
  if (!slot) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(slot->bitmap.width) * slot->bitmap.rows;
  // The entry about to be replaced is taken off the total first, because its bytes will be
  // released.
  bool keep = bytes <= bitmap_limit && cache_bytes - entry_bytes(e) + bytes <= cache_budget;
  GlyphEntry &dest = keep ? e : *spare;
  if (keep) entry_free(e);
  free(dest.bitmap);
  dest = GlyphEntry{face, size, glyph, synth, 0, 0, 0, 0, 0, nullptr};
  copy_bitmap(dest, slot);
  // Added after copy_bitmap, which sets the row length and count that the size depends on. The
  // returned pointer holds until this slot is refilled or the cache is cleared.
  if (keep) cache_bytes += entry_bytes(dest);
  return &dest;
}

void draw_bitmap(PaintTarget *t, const GlyphEntry &e, int32_t px, int32_t py, const uint8_t rgba[4]) {
  // Rows are cut to the clip here: with clip_y0 at 10 and py at 7, drawing starts at row 3.
  // Columns are passed to blend_pixel without a check.
  int32_t r0 = t->clip_y0 > py ? t->clip_y0 - py : 0,
          r1 = t->clip_y1 - py < e.rows ? t->clip_y1 - py : e.rows;
  for (int32_t r = r0; r < r1; r++) {
    const uint8_t *row = e.bitmap + static_cast<ptrdiff_t>(r) * e.row_len;
    for (int32_t c = 0; c < e.width; c++)
      if (row[c]) blend_pixel(t, px + c, py + r, rgba, row[c]);
  }
}

// -webkit-text-fill-color when it parses to a colour other than currentcolor.
bool fill_color(const ComputedStyle *style, uint8_t out[4]) {
  const char *text = style->slots[PROP_WEBKIT_TEXT_FILL_COLOR].value.text;
  if (!text || ascii_ieq(text, "currentcolor")) return false;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  CssColor c;
  // out is written only on success, so run_color can fall back to the ordinary text colour.
  bool ok = parse_color(&cur, &c) && !c.currentcolor;
  if (ok) color_to_rgba(&c, out);
  cvlist_free(&list);
  return ok;
}

void run_color(const ComputedStyle *style, uint8_t out[4]) {
  memset(out, 0, 4);
  if (text_mask_mode) {
    // Opaque black makes the layer's alpha equal the glyph coverage, which push_text_mask then
    // reads.
    out[3] = 255;
    return;
  }
  if (fill_color(style, out)) return;
  const CssColor *c = style->slots[PROP_COLOR].value.color;
  if (c) color_to_rgba(c, out);
}

int32_t synth_bits(const ComputedStyle *style, const FontFace &face) {
  int32_t bits = 0;
  // Bold is imitated only when the face lacks it: weight 700 on a 400 face sets bit 1, on a 700
  // face nothing. Slant works likewise for upright faces.
  if (style->slots[PROP_FONT_WEIGHT].value.number >= 600 && face.weight < 600) bits |= 1;
  if (!kw(style, PROP_FONT_STYLE, "normal") && face.italic == 0) bits |= 2;
  return bits;
}

// floor(v + 0.5), clamped like every pixel index.
int32_t round_px(float v) {
  return px_start(v + 0.5f);
}

void draw_face_glyph(PaintTarget *t, const ComputedStyle *style, const Glyph &g, float pen_x, float y,
                     const uint8_t rgba[4]) {
  if (g.face >= nfaces) return;
  // Rounds to the nearest 1/64 pixel, so 13.5 becomes 864.
  int32_t size = static_cast<int32_t>(64 * g.size + 0.5f);
  GlyphEntry spare = {};
  const GlyphEntry *e = glyph_lookup(g.face, size, g.glyph, synth_bits(style, faces[g.face]), &spare);
  if (e)
    draw_bitmap(t, *e, round_px(pen_x - t->origin_x) + e->left, round_px(y + g.y - t->origin_y) - e->top,
                rgba);
  // e may point at spare, so this has to follow the drawing. For a cached glyph the pointer is
  // null.
  free(spare.bitmap);
}

}  // namespace

void glyph_run(PaintTarget *t, const ComputedStyle *style, const char *text, size_t len, float x, float y,
               float space_extra) {
  if (t->probe || !style) return;
  uint8_t rgba[4];
  run_color(style, rgba);
  // Fully transparent text returns before the cost of shaping.
  if (rgba[3] == 0) return;
  if (kw(style, PROP_VISIBILITY, "hidden") || style->slots[PROP_FONT_SIZE].value.len.px > 2000) return;
  Glyph *glyphs = nullptr;
  int32_t n = text_shape(style, text, len, &glyphs);
  float shift = 0;
  for (int32_t i = 0; i < n; i++) {
    const Glyph &g = glyphs[i];
    float pen = x + g.x + shift;
    if (g.face >= 0)
      draw_face_glyph(t, style, g, pen, y, rgba);
    else if (g.glyph != ' ')
      fill_rect(t, rgba, pen + 0.1f * g.size, y - 0.6f * g.size, 0.3f * g.size, 0.6f * g.size);
    // Several glyphs may share a cluster, so the extra is added once, after the last of them. It
    // moves the glyphs that follow, not the space itself.
    bool cluster_end = i + 1 == n || glyphs[i + 1].cluster != g.cluster;
    if (space_extra != 0 && cluster_end && g.cluster < len && text[g.cluster] == ' ') shift += space_extra;
  }
  free(glyphs);
}

void paint_text(PaintTarget *target, const ComputedStyle *style, const char *text, size_t len, float x,
                float y) {
  glyph_run(target, style, text, len, x, y, 0);
}

void glyph_cache_clear(void) {
  for (GlyphEntry &e : glyph_cache) entry_free(e);
  // The frees above already bring the total down; this pins it to zero.
  cache_bytes = 0;
}
