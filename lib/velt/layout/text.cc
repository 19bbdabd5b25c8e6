// Text widths and font metrics. Until shaping lands every run is measured in
// fixed proportions of the font size, as the fixed-metrics switch asks.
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
