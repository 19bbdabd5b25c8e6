#include "svg/svg.h"

#include <string.h>

#include "css/props.h"
#include "layout/layout.h"

// No sizes are read yet: the caller's default applies.
void svg_size(Node *svg, float font_size, float *w, float *h) {
  (void)svg;
  (void)font_size;
  *w = *h = 0;
}

// Nothing is rendered yet.
void svg_render(PaintTarget *target, Node *element, const uint8_t current_color[4], const ComputedStyle *style,
                int image_mode, float x, float y, float w, float h) {
  (void)target, (void)element, (void)current_color, (void)style, (void)image_mode;
  (void)x, (void)y, (void)w, (void)h;
}

void svg_start_state(SvgState *state, const uint8_t current_color[4], const ComputedStyle *style, int image_mode,
                     float opacity) {
  memset(state, 0, sizeof *state);
  state->fill[3] = 255;
  state->fill_on = 1;
  state->stroke_width = 1;
  state->opacity = opacity;
  state->join = 'm';
  state->cap = 'b';
  state->miter_limit = 4;
  memcpy(state->current_color, current_color, 4);
  state->style = style;
  state->anchor = 's';
  if (!style) return;
  if (image_mode) {
    state->font_size = 16;
    state->font_weight = 400;
    state->font_family = svg_intern_family("serif");
  } else {
    state->font_size = style->slots[PROP_FONT_SIZE].value.len.px / doc_zoom();
    state->font_weight = static_cast<int32_t>(style->slots[PROP_FONT_WEIGHT].value.number);
  }
}
