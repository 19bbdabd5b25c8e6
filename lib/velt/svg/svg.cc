/*
 * Works out the size of an outermost svg element and starts its painting. svg_size derives natural
 * dimensions from the attributes and the viewBox. svg_render builds the first matrix and SvgState,
 * applies the element's own presentation, refills svg_budget and walks the children with
 * svg_render_node.
 */
#include "svg/svg.h"

#include <math.h>
#include <string.h>

#include "css/props.h"
#include "layout/layout.h"

namespace {

// One side of the natural size: the attribute's length, or the viewBox's without one.
float natural_side(const Node *svg, const char *name, float from_viewbox, float font_size) {
  const char *v = velt_element_get_attr(svg, name);
  // A missing, empty or percentage length falls back: viewBox "0 0 20 10" without a width gives
  // 20.
  float side = !v || !*v || strchr(v, '%') ? from_viewbox : svg_length_units(v, font_size);
  return side < 0 ? 0 : side;
}

// Width and height that stretch an image without a viewBox; false when not both are usable.
bool stretch_size(const Node *svg, float *w, float *h) {
  const char *wt = velt_element_get_attr(svg, "width"), *ht = velt_element_get_attr(svg, "height");
  if (velt_element_get_attr(svg, "viewBox") || !wt || !ht || strchr(wt, '%') || strchr(ht, '%')) return false;
  *w = svg_length_units(wt, 16), *h = svg_length_units(ht, 16);
  return *w > 0 && *h > 0;
}

}  // namespace

void svg_size(Node *svg, float font_size, float *w, float *h) {
  const char *p = velt_element_get_attr(svg, "viewBox");
  float vb[4] = {0, 0, 0, 0};
  for (int i = 0; p && i < 4; i++) vb[i] = svg_number(&p);
  // An incomplete viewBox counts as no size, so sides that rely on it become 0.
  if (isnan(vb[2]) || isnan(vb[3])) vb[2] = vb[3] = 0;
  *w = natural_side(svg, "width", vb[2], font_size);
  *h = natural_side(svg, "height", vb[3], font_size);
}

void svg_render(PaintTarget *target, Node *element, const uint8_t current_color[4], const ComputedStyle *style,
                int image_mode, float x, float y, float w, float h) {
  if (target->probe) return;
  float m[6] = {1, 0, 0, 1, -target->origin_x, -target->origin_y};
  SvgState st;
  svg_start_state(&st, current_color, style, image_mode, target->opacity);
  float sw, sh;
  if (image_mode && stretch_size(element, &sw, &sh)) {
    // With a natural width of 20 drawn at w 100, x scales by 5, while percentages inside still
    // refer to 20.
    const float stretch[6] = {w / sw, 0, 0, h / sh, x, y};
    svg_matrix_mul(m, stretch);
    st.viewport_w = sw, st.viewport_h = sh;
  } else {
    svg_viewbox(m, element, &st.viewport_w, &st.viewport_h, x, y, w, h);
  }
  if (element->style.computed)
    svg_apply_style(element, &st, 1);
  else
    svg_apply(element, &st);
  svg_budget = SVG_BUDGET;
  float opacity = target->opacity;
  // st.opacity already carries the target's opacity, so the target's is 1 during the walk to keep
  // it from being applied twice, and is restored afterwards.
  target->opacity = 1;
  st.depth = 1;
  for (Node *c = element->first_child; c; c = c->next_sibling) svg_render_node(target, c, 0, m, st);
  target->opacity = opacity;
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
  // Without a style the font fields stay zero from the memset.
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
