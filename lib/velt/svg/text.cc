// SVG text: runs gathered from text, tspan and a elements, anchored per chunk
// and painted upright through the matrix with synthetic font styles.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "css/props.h"
#include "css/values.h"
#include "layout/layout.h"
#include "paint/paint.h"
#include "style/records.h"
#include "svg/svg.h"

namespace {

// One synthetic style and what it was made from.
struct FontEntry {
  ComputedStyle style;
  CssColor colour;
  const ComputedStyle *source;  // NULL: no key
  const char *family;
  float size;
  int32_t weight;
  uint8_t rgba[4];
};

enum { FONT_ENTRIES = 32 };
FontEntry *font_cache;
int32_t font_next;

const uint8_t opaque_black[4] = {0, 0, 0, 255};

bool is_svg_named(const Node *n, const char *a, const char *b) {
  return n->type == VELT_ELEMENT && n->ns == VELT_NS_SVG && (strcmp(n->name, a) == 0 || strcmp(n->name, b) == 0);
}

bool same_key(const FontEntry &e, const ComputedStyle *source, const char *family, float size, int32_t weight,
              const uint8_t rgba[4]) {
  return e.source == source && e.family == family && e.size == size && e.weight == weight &&
         memcmp(e.rgba, rgba, 4) == 0;
}

bool all_keyed() {
  for (int32_t i = 0; i < FONT_ENTRIES; i++)
    if (!font_cache[i].source) return false;
  return true;
}

void fill_entry(FontEntry *e, const ComputedStyle *source, const char *family, float size, int32_t weight,
                const uint8_t rgba[4]) {
  e->style = *source;
  e->style.slots[PROP_FONT_SIZE].value.len.px = size;
  e->style.slots[PROP_FONT_SIZE].keyword = 0;
  e->style.slots[PROP_FONT_FAMILY].value.text = family;
  e->style.slots[PROP_FONT_FAMILY].keyword = 0;
  e->style.slots[PROP_FONT_WEIGHT].value.number = weight;
  e->style.slots[PROP_FONT_WEIGHT].keyword = 0;
  memset(&e->colour, 0, sizeof e->colour);
  e->colour.space = CSS_SPACE_LEGACY;
  for (int i = 0; i < 3; i++) e->colour.comp[i] = rgba[i];
  e->colour.alpha = rgba[3] / 255.0;
  e->style.slots[PROP_COLOR].value.color = &e->colour;
  e->style.slots[PROP_COLOR].keyword = 0;
  e->source = source, e->family = family, e->size = size, e->weight = weight;
  memcpy(e->rgba, rgba, 4);
}

void add_run(TextCollector *c, TextRun run) {
  if (c->count == c->capacity) {
    c->capacity = c->capacity ? c->capacity * 2 : 8;
    c->runs = static_cast<TextRun *>(xrealloc(c->runs, sizeof(TextRun) * static_cast<uint64_t>(c->capacity)));
  }
  c->runs[c->count++] = run;
}

// Copies the bytes with white space collapsed against the collector's last byte.
char *collapsed(TextCollector *c, const char *data, uint64_t len, uint64_t *out_len) {
  char *out = static_cast<char *>(xmalloc(len + 1));
  uint64_t n = 0;
  for (uint64_t i = 0; i < len; i++) {
    char ch = data[i];
    if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') {
      if (c->last_space) continue;
      out[n++] = ' ';
      c->last_space = 1;
    } else {
      out[n++] = ch;
      c->last_space = 0;
    }
  }
  out[n] = 0;
  *out_len = n;
  return out;
}

// A text node's run; true when one was added.
bool collect_text(TextCollector *c, const Node *text, const SvgState &st, bool chunk) {
  uint64_t len;
  char *bytes = collapsed(c, text->d1.data, text->d2.len, &len);
  if (len == 0) {
    free(bytes);
    return false;
  }
  TextRun run = {};
  run.text = bytes, run.length = len;
  run.x = c->pen_x, run.y = c->pen_y;
  run.new_chunk = chunk || c->count == 0;
  run.state = st;
  const ComputedStyle *font = svg_text_font(&st, opaque_black, st.font_size * c->scale);
  run.width = text_width(font, bytes, len) / c->scale;
  c->pen_x += run.width;
  add_run(c, run);
  return true;
}

// Moves the pen by x, y, dx and dy; true when x or y was set.
bool move_pen(TextCollector *c, const Node *n, const SvgState &st) {
  int set_x = 0, set_y = 0, unused;
  float x = svg_text_coord(n, "x", &set_x, st.viewport_w);
  float y = svg_text_coord(n, "y", &set_y, st.viewport_h);
  if (set_x) c->pen_x = x;
  if (set_y) c->pen_y = y;
  c->pen_x += svg_text_coord(n, "dx", &unused, st.viewport_w);
  c->pen_y += svg_text_coord(n, "dy", &unused, st.viewport_h);
  return set_x || set_y;
}

float anchor_shift(uint8_t anchor, float width) {
  return anchor == 'm' ? -width / 2 : anchor == 'e' ? -width : 0;
}

// Shifts of each run by the anchor of its chunk's first run.
void chunk_shifts(const TextCollector &c, float *shifts) {
  for (int32_t i = 0; i < c.count;) {
    int32_t end = i + 1;
    while (end < c.count && !c.runs[end].new_chunk) end++;
    float width = 0;
    for (int32_t j = i; j < end; j++) width += c.runs[j].width;
    float shift = anchor_shift(c.runs[i].state.anchor, width);
    for (int32_t j = i; j < end; j++) shifts[j] = shift;
    i = end;
  }
}

void paint_run(PaintTarget *t, const TextRun &run, float shift, const float m[6], float scale) {
  if (!run.state.fill_on) return;
  uint8_t rgba[4];
  memcpy(rgba, run.state.fill, 3);
  rgba[3] = static_cast<uint8_t>(static_cast<int>(run.state.fill[3] * run.state.opacity));
  float x = shift + run.x, y = run.y;
  float px = m[0] * x + m[2] * y + m[4] + t->origin_x;
  float py = m[1] * x + m[3] * y + m[5] + t->origin_y;
  const ComputedStyle *font = svg_text_font(&run.state, rgba, scale * run.state.font_size);
  paint_text(t, font, run.text, run.length, px, py);
}

}  // namespace

const ComputedStyle *svg_text_font(const SvgState *state, const uint8_t rgba[4], float size) {
  const ComputedStyle *source = state->style;
  const char *family = state->font_family ? state->font_family : source->slots[PROP_FONT_FAMILY].value.text;
  if (!font_cache) font_cache = static_cast<FontEntry *>(calloc(FONT_ENTRIES, sizeof(FontEntry)));
  if (!font_cache) abort();
  for (int32_t i = 0; i < FONT_ENTRIES; i++)
    if (font_cache[i].source && same_key(font_cache[i], source, family, size, state->font_weight, rgba))
      return &font_cache[i].style;
  FontEntry *e = &font_cache[font_next];
  font_next = (font_next + 1) % FONT_ENTRIES;
  // The measuring and font caches are keyed by style address: forget them before reusing one.
  if (all_keyed()) font_cache_clear();
  fill_entry(e, source, family, size, state->font_weight, rgba);
  return &e->style;
}

void svg_text_fonts_forget(void) {
  if (!font_cache) return;
  for (int32_t i = 0; i < FONT_ENTRIES; i++) font_cache[i].source = nullptr;
}

void svg_text_collect(TextCollector *c, Node *element, int32_t level, SvgState st) {
  if (level > 0) svg_apply(element, &st);
  char buf[16];
  const char *display = svg_style_attr(element, "display", buf, sizeof buf);
  if (display && strcmp(display, "none") == 0) return;
  bool chunk = move_pen(c, element, st);
  for (Node *n = element->first_child; n; n = n->next_sibling) {
    if (is_svg_named(n, "tspan", "a"))
      svg_text_collect(c, n, level + 1, st);
    else if (n->type == VELT_TEXT && level <= SVG_TEXT_LEVELS && collect_text(c, n, st, chunk))
      chunk = false;
  }
}

void svg_text_draw(PaintTarget *t, Node *element, const float m[6], const SvgState *state) {
  float scale = sqrtf(fabsf(m[0] * m[3] - m[1] * m[2]));
  if (!state->style || !(scale > 0) || !(state->font_size > 0)) return;
  TextCollector c = {};
  c.last_space = 1;
  c.scale = scale;
  svg_text_collect(&c, element, 0, *state);
  if (c.count > 0) {
    TextRun &last = c.runs[c.count - 1];
    if (last.length >= 2 && last.text[last.length - 1] == ' ') last.text[--last.length] = 0;
  }
  float *shifts = static_cast<float *>(xmalloc(sizeof(float) * static_cast<uint64_t>(c.count) + 1));
  chunk_shifts(c, shifts);
  for (int32_t i = 0; i < c.count; i++) paint_run(t, c.runs[i], shifts[i], m, scale);
  free(shifts);
  for (int32_t i = 0; i < c.count; i++) free(c.runs[i].text);
  free(c.runs);
}
