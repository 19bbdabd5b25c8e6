// Text widths and font metrics. Until shaping lands every run is measured in
// fixed proportions of the font size, as the fixed-metrics switch asks.
#include "document/buf.h"
#include "layout/layout.h"

#include "style/style.h"

namespace {

int fixed_metrics = 1;

float spacing(const ComputedStyle *style, int32_t prop) {
  if (!style || style->slots[prop].keyword) return 0;
  return style->slots[prop].value.len.px;
}

float font_size(const ComputedStyle *style) {
  return style ? style->slots[PROP_FONT_SIZE].value.len.px : 16 * doc_zoom();
}

}  // namespace

void velt_fonts_stub(int on) {
  fixed_metrics = on ? 1 : 0;
}

float text_width(const ComputedStyle *style, const char *text, size_t len) {
  float half = font_size(style) / 2;
  float letter = spacing(style, PROP_LETTER_SPACING), word = spacing(style, PROP_WORD_SPACING);
  float w = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) == 0x80) continue;
    w += half + letter;
    if (c == ' ') w += word;
  }
  return w;
}

void font_metrics(const ComputedStyle *style, float out[3]) {
  float size = font_size(style);
  out[0] = 0.75f * size;
  out[1] = 0.25f * size;
  out[2] = 1.25f * size;
}

// Stand-in until HarfBuzz shaping lands: one fixed-metrics glyph per code
// point, half the font size wide, shifted by letter- and word-spacing.
int32_t text_shape(const ComputedStyle *style, const char *text, size_t len, Glyph **out) {
  float size = font_size(style), pen = 0, shift = 0;
  float letter = spacing(style, PROP_LETTER_SPACING), word = spacing(style, PROP_WORD_SPACING);
  Glyph *g = len ? static_cast<Glyph *>(xmalloc(sizeof(Glyph) * len)) : nullptr;
  int32_t n = 0;
  for (size_t i = 0; i < len;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t step = c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    uint32_t cp = c < 0xc0 ? c : c < 0xe0 ? c & 0x1f : c < 0xf0 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < step && i + k < len; k++) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    g[n++] = Glyph{-1, cp, pen + shift, 0, size / 2, size, static_cast<uint32_t>(i)};
    pen += size / 2;
    shift += letter + (c == ' ' ? word : 0);
    i += step;
  }
  *out = g;
  return n;
}
