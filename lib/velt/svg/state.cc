// SVG presentation: the style attribute, paints and paint servers, and the
// two ways an element's values reach its SvgState.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "css/css.h"
#include "css/props.h"
#include "layout/layout.h"
#include "svg/svg.h"

namespace {

// Brings one element's presentation into an SvgState that already holds the values inherited from
// above. With a computed style, svg_apply_style mainly takes over properties that differ from the
// parent's; otherwise the attr_ functions read the style attribute first and the plain attribute
// second. In both modes svg_paint turns a paint into a colour or a gradient node, and
// current_color must be set before it runs. Font family names from attributes are interned in this
// table, which is shared between renders and never shrinks.
const char *family_table[64];
int32_t family_count;

const uint8_t grey[4] = {128, 128, 128, 255};

bool is_space(char c) {
  return c == ' ';
}

Node *root_of(Node *n) {
  while (n->parent) n = n->parent;
  return n;
}

// The inside of url(...) trimmed of spaces and quotes, into buf; false when too long or empty.
bool url_id(const char *open, const char *close, char *buf, size_t size) {
  while (open < close && (is_space(*open) || *open == '"' || *open == '\'')) open++;
  while (close > open && (is_space(close[-1]) || close[-1] == '"' || close[-1] == '\'')) close--;
  size_t n = static_cast<size_t>(close - open);
  // n counts the '#', so the shortest id has one character, and the n - 1 copied bytes plus the
  // terminator take exactly n bytes. url("#ab") trims to #ab with n 3 and gives ab.
  if (n < 2 || n > 127 || open[0] != '#' || n >= size) return false;
  memcpy(buf, open + 1, n - 1);
  buf[n - 1] = 0;
  return true;
}

uint8_t alpha_times(uint8_t a, double f) {
  return static_cast<uint8_t>(static_cast<int>(a * f + 0.5));
}

const StyleSlot *slot(const ComputedStyle *s, int32_t p) {
  return &s->slots[p];
}

const char *slot_text(const ComputedStyle *s, int32_t p) {
  return s->slots[p].value.text;
}

bool texts_differ(const char *a, const char *b) {
  if (a == b) return false;
  return !a || !b || strcmp(a, b) != 0;
}

bool colours_differ(const CssColor *a, const CssColor *b) {
  if (a == b) return false;
  return !a || !b || memcmp(a, b, sizeof *a) != 0;
}

const ComputedStyle *parent_style(const Node *node) {
  const Node *p = node->parent;
  return p && p->type == VELT_ELEMENT ? p->style.computed : nullptr;
}

uint8_t join_of(const ComputedStyle *s) {
  return kw(s, PROP_STROKE_LINEJOIN, "round") ? 'r' : kw(s, PROP_STROKE_LINEJOIN, "bevel") ? 'b' : 'm';
}
uint8_t cap_of(const ComputedStyle *s) {
  return kw(s, PROP_STROKE_LINECAP, "round") ? 'r' : kw(s, PROP_STROKE_LINECAP, "square") ? 's' : 'b';
}
uint8_t anchor_of(const ComputedStyle *s) {
  return kw(s, PROP_TEXT_ANCHOR, "middle") ? 'm' : kw(s, PROP_TEXT_ANCHOR, "end") ? 'e' : 's';
}

// One paint (fill or stroke) of the computed-style mode.
struct PaintSlots {
  int32_t paint, opacity;
};

void style_paint(Node *node, SvgState *st, const ComputedStyle *s, const PaintSlots &p, bool fill,
                 bool recompute, bool opacity_changed) {
  uint8_t *rgba = fill ? st->fill : st->stroke;
  uint8_t *own_alpha = fill ? &st->fill_alpha : &st->stroke_alpha;
  double opacity = slot(s, p.opacity)->value.number;
  if (recompute) {
    uint32_t on = svg_paint(node, slot_text(s, p.paint), st->current_color, rgba,
                            fill ? &st->fill_server : &st->stroke_server);
    (fill ? st->fill_on : st->stroke_on) = on;
    *own_alpha = rgba[3];
  } else if (!opacity_changed) {
    return;
  }
  // The paint's own alpha is kept apart from the opacity, so a change of opacity alone starts from
  // it again. With a parent at 255 and opacity 0.5, stored as 128, a child at 0.25 gets 64 and not
  // a quarter of 128.
  rgba[3] = alpha_times(*own_alpha, opacity);
}

void style_stroke_width(const ComputedStyle *s, SvgState *st) {
  const char *text = slot_text(s, PROP_STROKE_WIDTH);
  if (!text) return;
  float v = svg_number_or_zero(text);
  if (strstr(text, "em"))
    v = v * s->slots[PROP_FONT_SIZE].value.len.px / doc_zoom();
  else if (strchr(text, '%'))
    v = v * (st->viewport_w + st->viewport_h) / 200;
  st->stroke_width = v;
}

void style_colour(const ComputedStyle *s, SvgState *st) {
  if (const CssColor *c = s->slots[PROP_COLOR].value.color) color_to_rgba(c, st->current_color);
}

void style_fonts(const ComputedStyle *parent, const ComputedStyle *s, SvgState *st) {
  if (svg_prop_differs(parent, s, PROP_FONT_SIZE))
    st->font_size = s->slots[PROP_FONT_SIZE].value.len.px / doc_zoom();
  if (svg_prop_differs(parent, s, PROP_FONT_FAMILY)) st->font_family = slot_text(s, PROP_FONT_FAMILY);
  if (svg_prop_differs(parent, s, PROP_FONT_WEIGHT))
    st->font_weight = static_cast<int32_t>(slot(s, PROP_FONT_WEIGHT)->value.number);
}

// Attribute mode: one value through svg_style_attr with a 128-byte buffer.
struct AttrValue {
  // text may point into buf, so an AttrValue must not be copied, nor its text kept after it is
  // gone. text is null when the value is missing, and is() must not be called then.
  char buf[128];
  const char *text;
  AttrValue(const Node *node, const char *name) : text(svg_style_attr(node, name, buf, sizeof buf)) {}
  float number() const { return svg_number_or_zero(text); }
  bool is(const char *word) const { return strcmp(text, word) == 0; }
};

void attr_paints(Node *node, SvgState *st) {
  AttrValue fill(node, "fill"), stroke(node, "stroke");
  if (fill.text) st->fill_on = svg_paint(node, fill.text, st->current_color, st->fill, &st->fill_server);
  if (stroke.text)
    st->stroke_on = svg_paint(node, stroke.text, st->current_color, st->stroke, &st->stroke_server);
}

void attr_stroke_shape(const Node *node, SvgState *st) {
  AttrValue width(node, "stroke-width"), join(node, "stroke-linejoin"), cap(node, "stroke-linecap");
  AttrValue miter(node, "stroke-miterlimit"), rule(node, "fill-rule");
  if (width.text) st->stroke_width = width.number();
  if (join.text) st->join = join.is("round") ? 'r' : join.is("bevel") ? 'b' : 'm';
  if (cap.text) st->cap = cap.is("round") ? 'r' : cap.is("square") ? 's' : 'b';
  // Limits below 1 are ignored and the inherited one stays.
  if (miter.text && miter.number() >= 1) st->miter_limit = miter.number();
  if (rule.text) st->evenodd = rule.is("evenodd");
}

void attr_opacities(const Node *node, SvgState *st) {
  AttrValue opacity(node, "opacity"), fill(node, "fill-opacity"), stroke(node, "stroke-opacity");
  if (opacity.text) st->opacity *= opacity.number();
  if (fill.text) st->fill[3] = static_cast<uint8_t>(static_cast<int>(st->fill[3] * fill.number()));
  if (stroke.text) st->stroke[3] = static_cast<uint8_t>(static_cast<int>(st->stroke[3] * stroke.number()));
}

void attr_text(const Node *node, SvgState *st) {
  AttrValue size(node, "font-size"), family(node, "font-family"), weight(node, "font-weight"),
      anchor(node, "text-anchor");
  if (size.text && size.number() > 0) {
    float v = size.number();
    // em and % refer to the inherited size, which font_size still holds at this point: from 20,
    // 1.5em gives 30 and 50% gives 10.
    st->font_size = strstr(size.text, "em")  ? v * st->font_size
                    : strchr(size.text, '%') ? v * st->font_size / 100
                                             : v;
  }
  // The text may sit in the buffer of family, which ends with this function, while the state lives
  // on; interning gives a pointer that stays valid.
  if (family.text) st->font_family = svg_intern_family(family.text);
  if (weight.text) {
    if (weight.is("bold") || weight.is("bolder"))
      st->font_weight = 700;
    else if (weight.is("normal") || weight.is("lighter"))
      st->font_weight = 400;
    else if (weight.number() >= 1)
      st->font_weight = static_cast<int32_t>(weight.number());
  }
  if (anchor.text) st->anchor = anchor.is("middle") ? 'm' : anchor.is("end") ? 'e' : 's';
}

}  // namespace

// The style attribute wins over the attribute of the same name. The result is either buffer,
// holding at most size - 1 characters, or the attribute's own value when the style has no such
// property.
const char *svg_style_attr(const Node *node, const char *name, char *buffer, size_t size) {
  const char *style = velt_element_get_attr(node, "style");
  size_t len = strlen(name);
  for (const char *p = style; p && (p = strstr(p, name)); p++) {
    // A hit counts only as a whole property name: at the start or after ';' or a space, and
    // followed by ':'. Looking for fill in "fill-opacity:.5;fill:red" passes over the first hit
    // because of its '-' and returns red.
    if (p != style && p[-1] != ';' && p[-1] != ' ') continue;
    if (p[len] != ':') continue;
    const char *v = p + len + 1;
    while (*v == ' ') v++;
    size_t n = 0;
    while (v[n] && v[n] != ';' && n + 1 < size) n++;
    while (n && v[n - 1] == ' ') n--;
    memcpy(buffer, v, n);
    buffer[n] = 0;
    return buffer;
  }
  return velt_element_get_attr(node, name);
}

// Returns 0 and leaves out untouched for null, none or text that does not parse as a colour; the
// result ends up in fill_on or stroke_on.
int svg_paint_color(const char *text, const uint8_t current[4], uint8_t out[4]) {
  if (!text || strcmp(text, "none") == 0) return 0;
  Cvlist list = {};
  css_component_values(text, strlen(text), &list);
  CssCursor cur = {list.items, 0, list.len};
  CssColor c;
  int ok = parse_color(&cur, &c);
  cvlist_free(&list);
  if (!ok) return 0;
  if (c.currentcolor)
    memcpy(out, current, 4);
  else
    color_to_rgba(&c, out);
  return 1;
}

// Tries a gradient, then a pattern, then the fallback colour after the bracket: "url(#g) red"
// paints red when g is not found, and without a fallback the paint is off. The server is cleared
// first, so a plain colour replaces an inherited gradient.
int svg_paint(Node *node, const char *text, const uint8_t current[4], uint8_t out[4], Node **out_server) {
  *out_server = nullptr;
  if (!text || strncmp(text, "url(", 4) != 0) return svg_paint_color(text, current, out);
  const char *close = strchr(text, ')');
  if (!close) return 0;
  char id[128];
  Node *found = url_id(text + 4, close, id, sizeof id) ? svg_find_id(root_of(node), id) : nullptr;
  if (svg_is_gradient(found)) {
    *out_server = found;
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
    return 1;
  }
  if (found && found->type == VELT_ELEMENT && strcmp(found->name, "pattern") == 0) {
    memcpy(out, grey, 4);
    return 1;
  }
  const char *rest = close + 1;
  while (*rest == ' ') rest++;
  return *rest ? svg_paint_color(rest, current, out) : 0;
}

// Returns null for null, for names of 128 characters or more, and for a new name once 64 are
// stored. Quotes are unified before the search, so 'A' and "A" share one entry.
const char *svg_intern_family(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  if (n >= 128) return nullptr;
  char copy[128];
  for (size_t i = 0; i <= n; i++) copy[i] = text[i] == '\'' ? '"' : text[i];
  for (int32_t i = 0; i < family_count; i++)
    if (strcmp(family_table[i], copy) == 0) return family_table[i];
  if (family_count == 64) return nullptr;
  return family_table[family_count++] = xstrndup(copy, n);
}

int svg_prop_differs(const ComputedStyle *parent, const ComputedStyle *style, int32_t property) {
  if (!parent) return 1;
  const StyleSlot *a = slot(parent, property), *b = slot(style, property);
  if (a->keyword != b->keyword) return 1;
  // Equal non-zero keywords settle it; values are compared only when both keywords are 0, through
  // the member that the property's kind uses.
  if (a->keyword) return 0;
  switch (props[property].kind) {
    case KIND_COLOR:
      return colours_differ(a->value.color, b->value.color);
    case KIND_TEXT:
    case KIND_FAMILY_LIST:
      return texts_differ(a->value.text, b->value.text);
    case KIND_FONT_SIZE:
      return a->value.len.px != b->value.len.px;
    default:
      return a->value.number != b->value.number;
  }
}

// Taking over differences lets content drawn by a use element keep the values set on the use: a
// path without a fill of its own has the same computed fill as its tree parent, so the fill
// already in the state, which came from the use, stays.
void svg_apply_style(Node *node, SvgState *st, int outermost) {
  const ComputedStyle *s = node->style.computed;
  const ComputedStyle *parent = outermost ? nullptr : parent_style(node);
  auto differs = [&](int32_t p) { return outermost || svg_prop_differs(parent, s, p); };
  // Colour goes first because currentcolor paints read st->current_color. Such a paint can have
  // the same text as the parent's, so a changed colour has to force it to be worked out again.
  bool colour = differs(PROP_COLOR);
  if (colour) style_colour(s, st);
  bool fill = differs(PROP_FILL) || (colour && ascii_ieq(slot_text(s, PROP_FILL), "currentcolor"));
  style_paint(node, st, s, {PROP_FILL, PROP_FILL_OPACITY}, true, fill, differs(PROP_FILL_OPACITY));
  bool stroke = differs(PROP_STROKE) || (colour && ascii_ieq(slot_text(s, PROP_STROKE), "currentcolor"));
  style_paint(node, st, s, {PROP_STROKE, PROP_STROKE_OPACITY}, false, stroke, differs(PROP_STROKE_OPACITY));
  if (differs(PROP_STROKE_WIDTH)) style_stroke_width(s, st);
  if (differs(PROP_STROKE_LINEJOIN)) st->join = join_of(s);
  if (differs(PROP_STROKE_LINECAP)) st->cap = cap_of(s);
  if (differs(PROP_STROKE_MITERLIMIT) && slot(s, PROP_STROKE_MITERLIMIT)->value.number >= 1)
    st->miter_limit = static_cast<float>(slot(s, PROP_STROKE_MITERLIMIT)->value.number);
  if (differs(PROP_FILL_RULE)) st->evenodd = kw(s, PROP_FILL_RULE, "evenodd");
  if (differs(PROP_TEXT_ANCHOR)) st->anchor = anchor_of(s);
  // The outermost element's opacity and fonts are left to svg_start_state, which fills them in
  // before this call.
  if (outermost) return;
  // Opacity is not inherited but multiplied down the tree: 0.5 on a group and 0.5 on its child
  // give 0.25.
  st->opacity *= static_cast<float>(slot(s, PROP_OPACITY)->value.number);
  style_fonts(parent, s, st);
}

void svg_apply(Node *node, SvgState *st) {
  if (node->style.computed) {
    svg_apply_style(node, st, 0);
    return;
  }
  // Paints must come before opacities: svg_paint writes a new alpha into fill and stroke, which
  // attr_opacities then scales in place.
  attr_paints(node, st);
  attr_stroke_shape(node, st);
  attr_opacities(node, st);
  attr_text(node, st);
}
