// Specified values computed for one element, and computed values as CSS text.
#include <math.h>
#include <string.h>

#include "css/props.h"

namespace {

// A zoom of 0 or less counts as 1, so that a context without a zoom does not shrink the sizes
// multiplied by it to 0.
float zoom_of(const ComputeContext *ctx) {
  return ctx->units.zoom > 0 ? ctx->units.zoom : 1;
}

float font_size_of(const ComputedStyle *style) {
  return style ? style->slots[PROP_FONT_SIZE].value.len.px : 0;
}

// px of a resolved length for a percentage basis; the tree is released.
double resolved_px(ResolvedLen *r, double basis) {
  // A calc tree is evaluated against the basis; otherwise the two parts are added, so 4px plus 50%
  // on a basis of 16 gives 4 + 50 * 16 / 100 = 12.
  double px = r->tree ? calc_eval(r->tree, static_cast<float>(basis)) : r->px + r->percent * basis / 100;
  calc_release(r->tree);
  // Cleared so that the caller's copy no longer points at the released tree.
  r->tree = nullptr;
  return px;
}

// Keeps the percentage and the calc tree unresolved, unlike resolved_px, for properties whose
// basis is not known yet. The tree is handed to db_calc and not released here.
void set_len(StyleSlot *slot, const ResolvedLen &r, const ComputeContext *ctx) {
  slot->value.len.px = r.px;
  slot->value.len.percent = r.percent;
  slot->tree = r.tree ? db_calc(ctx->db, r.tree) : nullptr;
}

void compute_length(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  // Without a length the slot stays as compute_value cleared it, which reads as 0px.
  if (!s->len) return;
  ResolvedLen r;
  slen_resolve(s->len, &ctx->units, &r);
  set_len(slot, r, ctx);
}

void compute_color(int32_t p, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  CssColor c = s->colour;
  if (c.currentcolor) {
    // For the color property itself currentcolor means the inherited colour, as the element's own
    // is just being computed. Other properties read the element's own slot, so color has to be
    // computed before them; while that slot is null they fall back to canvastext.
    const ComputedStyle *from = p == PROP_COLOR ? ctx->parent : ctx->style;
    if (from && from->slots[PROP_COLOR].value.color) {
      slot->value.color = from->slots[PROP_COLOR].value.color;
      return;
    }
    named_color("canvastext", &c);
  }
  // Done before db_color, so the stored colour depends on color_dark at the time of computing.
  if (c.sysindex && color_dark) system_color(&c, 1);
  slot->value.color = db_color(ctx->db, &c);
}

void compute_number(int32_t, const Sval *s, const ComputeContext *, StyleSlot *slot) {
  slot->value.number = s->number;
}

void compute_alpha(int32_t, const Sval *s, const ComputeContext *, StyleSlot *slot) {
  double n = s->number;
  // Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. NaN fails both tests and also ends as 0.
  slot->value.number = n > 1 ? 1 : n >= 0 ? n : 0;
}

// Absolute font-size keywords at zoom 1, xx-small to xxx-large.
const double font_size_table[] = {9.6, 12, 13.333333, 16, 19.2, 24, 32, 48};

double font_size_px(const Sval *s, const ComputeContext *ctx, double base) {
  // Only the table is multiplied by the zoom; base comes from the parent or the default and
  // already includes it. Keyword 4 at zoom 2 gives 32.
  if (s->keyword >= 1 && s->keyword <= 8) return zoom_of(ctx) * font_size_table[s->keyword - 1];
  if (s->keyword == 9) return base * 1.2;
  if (s->keyword == 10) return base / 1.2;
  if (s->keyword == 11 || !s->len) return base;
  // Font-relative units in font-size refer to the inherited size, not to the size being computed,
  // so the context is copied and em replaced. With a base of 16, 2em gives 32, and ex and ch count
  // as half the base, 8.
  UnitContext units = ctx->units;
  units.em = static_cast<float>(base);
  units.ex = units.ch = static_cast<float>(base / 2);
  ResolvedLen r;
  slen_resolve(s->len, &units, &r);
  return resolved_px(&r, base);
}

void compute_font_size(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  double base = ctx->parent ? font_size_of(ctx->parent) : 16.0 * zoom_of(ctx);
  double px = font_size_px(s, ctx, base);
  // Negative results, as from calc(10px - 20px), become 0, and so does NaN, which fails the
  // comparison.
  slot->value.len.px = finite_float(px > 0 ? px : 0);
}

// CSS Fonts 4, section 2.2: bolder and lighter from the inherited weight.
double relative_weight(int keyword, double w) {
  // From 400 bolder gives 700, and from 600 it gives 900. Weights from 900 up stay, so bolder
  // never makes text lighter.
  if (keyword == 3) return w < 350 ? 400 : w < 550 ? 700 : w < 900 ? 900 : w;
  // From 600 lighter gives 400, and from 800 it gives 700. Weights below 100 stay as they are.
  return w < 100 ? w : w < 550 ? 100 : w < 750 ? 400 : 700;
}

void compute_font_weight(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  double w = ctx->parent ? ctx->parent->slots[PROP_FONT_WEIGHT].value.number : 400;
  switch (s->keyword) {
    case 0:
      slot->value.number = s->number;
      break;
    case 1:
      slot->value.number = 400;
      break;
    case 2:
      slot->value.number = 700;
      break;
    // The remaining keywords depend on the parent's weight, or on 400 at the root.
    default:
      slot->value.number = relative_weight(s->keyword, w);
  }
}

void compute_number_or_length(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  if (!s->len) return;
  // sub_kind records which form value holds: 1 a plain number, 2 px. It stays 0 when no length was
  // given, and nothing is then serialized.
  if (slen_number(s->len, &slot->value.number)) {
    slot->sub_kind = 1;
    return;
  }
  ResolvedLen r;
  slen_resolve(s->len, &ctx->units, &r);
  slot->sub_kind = 2;
  // Percentages refer to the element's own font size, so font-size must already be computed in
  // ctx->style: 150% at 20px gives 30px.
  slot->value.len.px = finite_float(resolved_px(&r, font_size_of(ctx->style)));
}

void compute_text(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  if (s->text) slot->value.text = db_string(ctx->db, s->text, strlen(s->text));
}

void compute_border_width(int32_t, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  static const float widths[] = {1, 3, 5};
  double px = 0;
  if (s->keyword >= 1 && s->keyword <= 3) {
    px = zoom_of(ctx) * widths[s->keyword - 1];
  } else if (s->len) {
    ResolvedLen r;
    slen_resolve(s->len, &ctx->units, &r);
    // The basis of 0 makes a percentage contribute nothing.
    px = resolved_px(&r, 0);
  }
  // Widths from 1 up drop their fraction, so 2.7 becomes 2, while 0.4 stays 0.4 instead of
  // vanishing.
  if (px >= 1) px = trunc(px);
  slot->value.len.px = finite_float(px);
}

// The first radius is stored as an ordinary length, the second in vradius, with sub_kind 1 for px
// and 2 for percent. sub_kind 0 means that one radius serves both axes.
void compute_radius(int32_t p, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  compute_length(p, s, ctx, slot);
  if (!s->len2) return;
  ResolvedLen v;
  slen_resolve(s->len2, &ctx->units, &v);
  bool percent = !v.tree && v.px == 0 && v.percent != 0;
  calc_release(v.tree);
  slot->sub_kind = percent ? 2 : 1;
  slot->vradius = percent ? v.percent : v.px;
  // Equal radii collapse to one: 10px 10px is stored like 10px, while 10px 50% keeps both. A first
  // radius with a calc tree is never collapsed.
  bool same = percent ? slot->value.len.px == 0 && slot->value.len.percent == v.percent
                      : slot->value.len.percent == 0 && slot->value.len.px == v.px;
  if (!slot->tree && same) {
    slot->sub_kind = 0;
    slot->vradius = 0;
  }
}

void compute_keyword(int32_t, const Sval *, const ComputeContext *, StyleSlot *) {}

using KindCompute = void (*)(int32_t, const Sval *, const ComputeContext *, StyleSlot *);

// Indexed by the KIND_ values, so the order must follow that enum; the assertion below checks only
// the number of entries.
const KindCompute kind_compute[] = {
    compute_keyword, compute_length,       compute_color,       compute_number,           compute_number,
    compute_alpha,   compute_font_size,    compute_font_weight, compute_number_or_length, compute_text,
    compute_text,    compute_border_width, compute_text,        compute_number,           compute_keyword,
    compute_radius,
};

static_assert(sizeof(kind_compute) / sizeof(kind_compute[0]) == KIND_RADIUS + 1, "one step per kind");

// The steps of these kinds turn keywords into numbers and leave slot->keyword at 0. Computing, the
// context test and serializing share this check so that they agree.
bool keyword_counts_as_number(uint8_t kind) {
  return kind == KIND_FONT_SIZE || kind == KIND_FONT_WEIGHT || kind == KIND_BORDER_WIDTH;
}

void put_text(Buf *buf, const char *text) {
  buf_add(buf, text, strlen(text));
}

void serialize_len_slot(const StyleSlot *slot, Buf *buf) {
  ResolvedLen r = {slot->value.len.px, slot->value.len.percent, slot->tree};
  serialize_len(buf, &r);
}

void serialize_decoration(double bits, Buf *buf) {
  static const char *const names[] = {"underline", "overline", "line-through", "blink"};
  // Bit i stands for names[i], so 5 gives "underline line-through".
  unsigned set = static_cast<unsigned>(bits);
  if (!set) return put_text(buf, "none");
  bool first = true;
  for (unsigned i = 0; i < 4; i++) {
    if (!(set & (1u << i))) continue;
    if (!first) buf_putc(buf, ' ');
    put_text(buf, names[i]);
    first = false;
  }
}

void serialize_radius(const StyleSlot *slot, Buf *buf) {
  serialize_len_slot(slot, buf);
  if (slot->sub_kind != 1 && slot->sub_kind != 2) return;
  buf_putc(buf, ' ');
  serialize_float(buf, slot->vradius);
  put_text(buf, slot->sub_kind == 1 ? "px" : "%");
}

void serialize_number_or_length(const StyleSlot *slot, Buf *buf) {
  if (slot->sub_kind == 1) return serialize_float(buf, slot->value.number);
  if (slot->sub_kind != 2) return;
  serialize_float(buf, slot->value.len.px);
  put_text(buf, "px");
}

void serialize_by_kind(uint8_t kind, const StyleSlot *slot, Buf *buf) {
  switch (kind) {
    case KIND_LENGTH:
    case KIND_FONT_SIZE:
    case KIND_BORDER_WIDTH:
      return serialize_len_slot(slot, buf);
    case KIND_COLOR:
      if (slot->value.color) serialize_color(buf, slot->value.color);
      return;
    case KIND_NUMBER:
    case KIND_INTEGER:
    case KIND_ALPHA:
    case KIND_FONT_WEIGHT:
      return serialize_number(buf, slot->value.number);
    case KIND_NUMBER_OR_LENGTH:
      return serialize_number_or_length(slot, buf);
    case KIND_FAMILY_LIST:
    case KIND_TEXT:
    case KIND_COUNTER_STYLE:
      if (slot->value.text) put_text(buf, slot->value.text);
      return;
    case KIND_DECORATION_LINES:
      return serialize_decoration(slot->value.number, buf);
    case KIND_RADIUS:
      return serialize_radius(slot, buf);
    default:
      return;
  }
}

}  // namespace

void compute_value(int32_t p, const Sval *s, const ComputeContext *ctx, StyleSlot *slot) {
  // The steps rely on a cleared slot, since several return early without writing. Old contents are
  // overwritten, not released.
  memset(slot, 0, sizeof *slot);
  uint8_t kind = props[p].kind;
  if (s->keyword && !keyword_counts_as_number(kind)) {
    slot->keyword = s->keyword;
    return;
  }
  kind_compute[kind](p, s, ctx, slot);
}

// Returns 1 when the value cannot depend on the parent, the element's style or the units. A kind
// whose step starts reading any of these must move to the default case. The answer goes by kind,
// so a plain font-weight of 700 still gives 0.
int compute_context_free(int32_t p, const Sval *s) {
  uint8_t kind = props[p].kind;
  if (s->keyword && !keyword_counts_as_number(kind)) return 1;
  switch (kind) {
    case KIND_KEYWORD:
    case KIND_NUMBER:
    case KIND_INTEGER:
    case KIND_ALPHA:
    case KIND_FAMILY_LIST:
    case KIND_TEXT:
    case KIND_COUNTER_STYLE:
    case KIND_DECORATION_LINES:
    case KIND_DISPLAY:
      return 1;
    default:
      return 0;
  }
}

void serialize_value(int32_t p, const StyleSlot *slot, Buf *buf) {
  uint8_t kind = props[p].kind;
  const char *start;
  size_t len;
  if (slot->keyword && !keyword_counts_as_number(kind)) {
    // Stored keywords are one-based because 0 means no keyword; keyword 1 is entry 0 of the
    // property's list.
    if (keyword_at(props[p].keywords, slot->keyword - 1, &start, &len)) buf_add(buf, start, len);
    return;
  }
  serialize_by_kind(kind, slot, buf);
}
