// Shorthands: the expansion table, their aliases, the shared steps and the
// grammars of the side, border, pair, grid-line, flex, list and font families.
#include <stdlib.h>
#include <string.h>

#include <array>

#include "css/shorthand_internal.h"

namespace {

using Grammar = bool (*)(int32_t, CssCursor *, Svec *);

struct ShorthandRow {
  const char *name;
  const int16_t *longhands;
  int32_t count;
  Grammar grammar;
};

bool parse_sides(int32_t, CssCursor *, Svec *);
bool parse_radius(int32_t, CssCursor *, Svec *);
bool parse_border(int32_t, CssCursor *, Svec *);
bool parse_pair(int32_t, CssCursor *, Svec *);
bool parse_in_any_order(int32_t, CssCursor *, Svec *);
bool parse_white_space(int32_t, CssCursor *, Svec *);
bool parse_flex(int32_t, CssCursor *, Svec *);
bool parse_list_style(int32_t, CssCursor *, Svec *);
bool parse_font(int32_t, CssCursor *, Svec *);
bool parse_grid_line(int32_t, CssCursor *, Svec *);
bool parse_grid_area(int32_t, CssCursor *, Svec *);
bool parse_place(int32_t, CssCursor *, Svec *);
bool parse_nothing(int32_t, CssCursor *, Svec *) {
  return false;
}

// Every longhand but direction, in table order.
constexpr std::array<int16_t, PROP_COUNT - 1> all_longhands = [] {
  std::array<int16_t, PROP_COUNT - 1> list{};
  int32_t n = 0;
  for (int32_t p = 0; p < PROP_COUNT; p++)
    if (p != PROP_DIRECTION) list[static_cast<size_t>(n++)] = static_cast<int16_t>(p);
  return list;
}();

// clang-format off
const int16_t margin_longhands[] = {PROP_MARGIN_TOP, PROP_MARGIN_RIGHT, PROP_MARGIN_BOTTOM, PROP_MARGIN_LEFT};
const int16_t padding_longhands[] = {PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM, PROP_PADDING_LEFT};
const int16_t inset_longhands[] = {PROP_TOP, PROP_RIGHT, PROP_BOTTOM, PROP_LEFT};
const int16_t border_width_longhands[] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_BOTTOM_WIDTH, PROP_BORDER_LEFT_WIDTH};
const int16_t border_style_longhands[] = {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_LEFT_STYLE};
const int16_t border_color_longhands[] = {PROP_BORDER_TOP_COLOR, PROP_BORDER_RIGHT_COLOR, PROP_BORDER_BOTTOM_COLOR, PROP_BORDER_LEFT_COLOR};
const int16_t border_radius_longhands[] = {PROP_BORDER_TOP_LEFT_RADIUS, PROP_BORDER_TOP_RIGHT_RADIUS, PROP_BORDER_BOTTOM_RIGHT_RADIUS, PROP_BORDER_BOTTOM_LEFT_RADIUS};
const int16_t border_longhands[] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_TOP_STYLE, PROP_BORDER_TOP_COLOR, PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_RIGHT_COLOR, PROP_BORDER_BOTTOM_WIDTH, PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_BOTTOM_COLOR, PROP_BORDER_LEFT_WIDTH, PROP_BORDER_LEFT_STYLE, PROP_BORDER_LEFT_COLOR};
const int16_t border_top_longhands[] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_TOP_STYLE, PROP_BORDER_TOP_COLOR};
const int16_t border_right_longhands[] = {PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_RIGHT_COLOR};
const int16_t border_bottom_longhands[] = {PROP_BORDER_BOTTOM_WIDTH, PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_BOTTOM_COLOR};
const int16_t border_left_longhands[] = {PROP_BORDER_LEFT_WIDTH, PROP_BORDER_LEFT_STYLE, PROP_BORDER_LEFT_COLOR};
const int16_t outline_longhands[] = {PROP_OUTLINE_WIDTH, PROP_OUTLINE_STYLE, PROP_OUTLINE_COLOR};
const int16_t overflow_longhands[] = {PROP_OVERFLOW_X, PROP_OVERFLOW_Y};
const int16_t background_longhands[] = {PROP_BACKGROUND_COLOR, PROP_BACKGROUND_IMAGE, PROP_BACKGROUND_REPEAT, PROP_BACKGROUND_POSITION, PROP_BACKGROUND_SIZE, PROP_BACKGROUND_ATTACHMENT, PROP_BACKGROUND_CLIP, PROP_BACKGROUND_ORIGIN};
const int16_t font_longhands[] = {PROP_FONT_STYLE, PROP_FONT_VARIANT_CAPS, PROP_FONT_WEIGHT, PROP_FONT_STRETCH, PROP_FONT_SIZE, PROP_LINE_HEIGHT, PROP_FONT_FAMILY};
const int16_t list_style_longhands[] = {PROP_LIST_STYLE_TYPE, PROP_LIST_STYLE_POSITION, PROP_LIST_STYLE_IMAGE};
const int16_t flex_longhands[] = {PROP_FLEX_GROW, PROP_FLEX_SHRINK, PROP_FLEX_BASIS};
const int16_t flex_flow_longhands[] = {PROP_FLEX_DIRECTION, PROP_FLEX_WRAP};
const int16_t gap_longhands[] = {PROP_ROW_GAP, PROP_COLUMN_GAP};
const int16_t place_items_longhands[] = {PROP_ALIGN_ITEMS, PROP_JUSTIFY_ITEMS};
const int16_t place_content_longhands[] = {PROP_ALIGN_CONTENT, PROP_JUSTIFY_CONTENT};
const int16_t place_self_longhands[] = {PROP_ALIGN_SELF, PROP_JUSTIFY_SELF};
const int16_t text_decoration_longhands[] = {PROP_TEXT_DECORATION_LINE, PROP_TEXT_DECORATION_STYLE, PROP_TEXT_DECORATION_COLOR, PROP_TEXT_DECORATION_THICKNESS};
const int16_t white_space_longhands[] = {PROP_WHITE_SPACE_COLLAPSE, PROP_TEXT_WRAP_MODE};
const int16_t text_wrap_longhands[] = {PROP_TEXT_WRAP_MODE, PROP_TEXT_WRAP_STYLE};
const int16_t grid_row_longhands[] = {PROP_GRID_ROW_START, PROP_GRID_ROW_END};
const int16_t grid_column_longhands[] = {PROP_GRID_COLUMN_START, PROP_GRID_COLUMN_END};
const int16_t grid_area_longhands[] = {PROP_GRID_ROW_START, PROP_GRID_COLUMN_START, PROP_GRID_ROW_END, PROP_GRID_COLUMN_END};
const int16_t margin_inline_longhands[] = {PROP_MARGIN_LEFT, PROP_MARGIN_RIGHT};
const int16_t margin_block_longhands[] = {PROP_MARGIN_TOP, PROP_MARGIN_BOTTOM};
const int16_t padding_inline_longhands[] = {PROP_PADDING_LEFT, PROP_PADDING_RIGHT};
const int16_t padding_block_longhands[] = {PROP_PADDING_TOP, PROP_PADDING_BOTTOM};
const int16_t inset_inline_longhands[] = {PROP_LEFT, PROP_RIGHT};
const int16_t inset_block_longhands[] = {PROP_TOP, PROP_BOTTOM};
const int16_t border_inline_longhands[] = {PROP_BORDER_LEFT_WIDTH, PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_LEFT_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_LEFT_COLOR, PROP_BORDER_RIGHT_COLOR};
const int16_t border_block_longhands[] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_BOTTOM_WIDTH, PROP_BORDER_TOP_STYLE, PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_TOP_COLOR, PROP_BORDER_BOTTOM_COLOR};
const int16_t mask_longhands[] = {PROP_MASK_IMAGE, PROP_MASK_REPEAT, PROP_MASK_POSITION, PROP_MASK_SIZE};
const int16_t grid_template_longhands[] = {PROP_GRID_TEMPLATE_ROWS, PROP_GRID_TEMPLATE_COLUMNS, PROP_GRID_TEMPLATE_AREAS};
const int16_t grid_longhands[] = {PROP_GRID_AUTO_FLOW, PROP_GRID_AUTO_ROWS, PROP_GRID_AUTO_COLUMNS, PROP_GRID_TEMPLATE_ROWS, PROP_GRID_TEMPLATE_COLUMNS, PROP_GRID_TEMPLATE_AREAS};
const int16_t animation_longhands[] = {PROP_ANIMATION_NAME, PROP_ANIMATION_ITERATION_COUNT, PROP_ANIMATION_DIRECTION, PROP_ANIMATION_FILL_MODE};
// clang-format on

#define ROW(name, list, grammar) \
  { name, list, sizeof(list) / sizeof(list[0]), grammar }

const ShorthandRow shorthands[] = {
    ROW("margin", margin_longhands, parse_sides),
    ROW("padding", padding_longhands, parse_sides),
    ROW("inset", inset_longhands, parse_sides),
    ROW("border-width", border_width_longhands, parse_sides),
    ROW("border-style", border_style_longhands, parse_sides),
    ROW("border-color", border_color_longhands, parse_sides),
    ROW("border-radius", border_radius_longhands, parse_radius),
    ROW("border", border_longhands, parse_border),
    ROW("border-top", border_top_longhands, parse_border),
    ROW("border-right", border_right_longhands, parse_border),
    ROW("border-bottom", border_bottom_longhands, parse_border),
    ROW("border-left", border_left_longhands, parse_border),
    ROW("outline", outline_longhands, parse_border),
    ROW("overflow", overflow_longhands, parse_pair),
    ROW("background", background_longhands, parse_background),
    ROW("font", font_longhands, parse_font),
    ROW("list-style", list_style_longhands, parse_list_style),
    ROW("flex", flex_longhands, parse_flex),
    ROW("flex-flow", flex_flow_longhands, parse_in_any_order),
    ROW("gap", gap_longhands, parse_pair),
    ROW("place-items", place_items_longhands, parse_place),
    ROW("place-content", place_content_longhands, parse_place),
    ROW("place-self", place_self_longhands, parse_place),
    ROW("text-decoration", text_decoration_longhands, parse_in_any_order),
    ROW("white-space", white_space_longhands, parse_white_space),
    ROW("text-wrap", text_wrap_longhands, parse_in_any_order),
    ROW("grid-row", grid_row_longhands, parse_grid_line),
    ROW("grid-column", grid_column_longhands, parse_grid_line),
    ROW("grid-area", grid_area_longhands, parse_grid_area),
    ROW("margin-inline", margin_inline_longhands, parse_pair),
    ROW("margin-block", margin_block_longhands, parse_pair),
    ROW("padding-inline", padding_inline_longhands, parse_pair),
    ROW("padding-block", padding_block_longhands, parse_pair),
    ROW("inset-inline", inset_inline_longhands, parse_pair),
    ROW("inset-block", inset_block_longhands, parse_pair),
    ROW("border-inline", border_inline_longhands, parse_border),
    ROW("border-block", border_block_longhands, parse_border),
    ROW("mask", mask_longhands, parse_background),
    ROW("grid-template", grid_template_longhands, parse_grid_template),
    ROW("grid", grid_longhands, parse_grid_template),
    ROW("animation", animation_longhands, parse_animation),
    {"all", all_longhands.data(), PROP_COUNT - 1, parse_nothing},
};

#undef ROW

static_assert(sizeof(shorthands) / sizeof(shorthands[0]) == 42, "shorthand rows");

struct Alias {
  const char *name;
  const char *target;
};

const Alias shorthand_aliases[] = {
    {"border-inline-start", "border-left"},
    {"border-inline-end", "border-right"},
    {"border-block-start", "border-top"},
    {"border-block-end", "border-bottom"},
    {"grid-gap", "gap"},
    {"-webkit-animation", "animation"},
    {"-webkit-border-radius", "border-radius"},
    {"-webkit-flex", "flex"},
    {"-webkit-flex-flow", "flex-flow"},
    {"-webkit-mask", "mask"},
};

const ShorthandRow &row_of(int32_t shorthand) {
  return shorthands[shorthand];
}

// One to four values: the sides top, right, bottom, left take them as
// 1 1 1 1, 1 2 1 2, 1 2 3 2 or 1 2 3 4.
const int side_pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};

bool parse_sides(int32_t sh, CssCursor *cur, Svec *out) {
  const ShorthandRow &row = row_of(sh);
  Span spans[4];
  int n = 0;
  while (n < 4 && try_longhand(row.longhands[0], cur, &spans[n])) n++;
  if (n == 0 || !cur_end(cur)) return false;
  for (int i = 0; i < 4; i++) set_from_span(out, row.longhands[i], cur->items, spans[side_pick[n - 1][i]]);
  return true;
}

// Up to four non-negative lengths into spans; their number.
int read_radii(CssCursor *cur, Span *spans) {
  int n = 0;
  for (; n < 4; n++) {
    cur_peek(cur);
    int32_t start = cur->pos;
    Slen *len = parse_length(cur, LEN_NONNEGATIVE);
    if (!len) break;
    slen_free(len);
    spans[n] = {start, cur->pos};
  }
  return n;
}

Slen *length_of(CssValue *items, const Span &span) {
  CssCursor c = {items, span.start, span.end};
  return parse_length(&c, LEN_NONNEGATIVE);
}

bool parse_radius(int32_t sh, CssCursor *cur, Svec *out) {
  Span h[4], v[4];
  int nh = read_radii(cur, h), nv = 0;
  if (!nh) return false;
  CssValue *slash = cur_peek(cur);
  if (slash && slash->type == CSS_DELIM && slash->ch == '/') {
    cur->pos++;
    if (!(nv = read_radii(cur, v))) return false;
  }
  if (!cur_end(cur)) return false;
  for (int i = 0; i < 4; i++) {
    Sval *corner = svec_push(out, row_of(sh).longhands[i]);
    corner->len = length_of(cur->items, h[side_pick[nh - 1][i]]);
    if (nv) corner->len2 = length_of(cur->items, v[side_pick[nv - 1][i]]);
  }
  return true;
}

// Any order of a width, a style and a colour; each longhand then takes the
// span of its kind.
bool parse_border(int32_t sh, CssCursor *cur, Svec *out) {
  const ShorthandRow &row = row_of(sh);
  bool outline = row.longhands[0] == PROP_OUTLINE_WIDTH;
  const int32_t border_parts[] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_TOP_STYLE, PROP_BORDER_TOP_COLOR};
  const int32_t outline_parts[] = {PROP_OUTLINE_WIDTH, PROP_OUTLINE_STYLE, PROP_OUTLINE_COLOR};
  Span spans[3];
  if (!any_order(cur, outline ? outline_parts : border_parts, 3, spans) || !cur_end(cur)) return false;
  for (int32_t i = 0; i < row.count; i++) {
    uint8_t kind = props[row.longhands[i]].kind;
    int part = kind == KIND_BORDER_WIDTH ? 0 : kind == KIND_KEYWORD ? 1 : 2;
    set_from_span(out, row.longhands[i], cur->items, spans[part]);
  }
  return true;
}

bool parse_pair(int32_t sh, CssCursor *cur, Svec *out) {
  const ShorthandRow &row = row_of(sh);
  Span first, second;
  if (!try_longhand(row.longhands[0], cur, &first)) return false;
  if (!cur_end(cur) && (!try_longhand(row.longhands[1], cur, &second) || !cur_end(cur))) return false;
  set_from_span(out, row.longhands[0], cur->items, first);
  set_from_span(out, row.longhands[1], cur->items, has_span(second) ? second : first);
  return true;
}

bool parse_in_any_order(int32_t sh, CssCursor *cur, Svec *out) {
  const ShorthandRow &row = row_of(sh);
  int32_t candidates[4];
  Span spans[4];
  for (int32_t i = 0; i < row.count; i++) candidates[i] = row.longhands[i];
  if (!any_order(cur, candidates, row.count, spans) || !cur_end(cur)) return false;
  for (int32_t i = 0; i < row.count; i++) set_from_span(out, row.longhands[i], cur->items, spans[i]);
  return true;
}

struct WhiteSpaceRow {
  const char *name;
  const char *collapse;
  const char *mode;
};

const WhiteSpaceRow white_space_rows[] = {
    {"normal", "collapse", "wrap"},          {"pre", "preserve", "nowrap"},
    {"nowrap", "collapse", "nowrap"},        {"pre-wrap", "preserve", "wrap"},
    {"pre-line", "preserve-breaks", "wrap"}, {"break-spaces", "break-spaces", "wrap"},
};

bool parse_white_space(int32_t, CssCursor *cur, Svec *out) {
  CssValue *v = cur_next(cur);
  if (!v || v->type != CSS_IDENT || !cur_end(cur)) return false;
  for (const WhiteSpaceRow &r : white_space_rows) {
    if (!ascii_ieq(v->text, r.name)) continue;
    set_keyword(out, PROP_WHITE_SPACE_COLLAPSE, r.collapse);
    set_keyword(out, PROP_TEXT_WRAP_MODE, r.mode);
    return true;
  }
  return false;
}

void set_number(Svec *out, int32_t prop, double n) {
  svec_push(out, prop)->number = n;
}

// The value is this ident alone.
bool lone_ident(CssCursor *cur, const char *name) {
  CssCursor c = *cur;
  return cv_ident(cur_next(&c), name) && cur_end(&c);
}

bool parse_flex(int32_t, CssCursor *cur, Svec *out) {
  if (lone_ident(cur, "none") || lone_ident(cur, "auto")) {
    double n = lone_ident(cur, "none") ? 0 : 1;
    set_number(out, PROP_FLEX_GROW, n);
    set_number(out, PROP_FLEX_SHRINK, n);
    set_keyword(out, PROP_FLEX_BASIS, "auto");
    return true;
  }
  double grow = 1, shrink = 1;
  bool seen_grow = false, seen_shrink = false, after_grow = false;
  Span basis;
  for (CssValue *v; (v = cur_peek(cur)) != nullptr;) {
    bool number = v->type == CSS_NUMBER && v->num >= 0;
    if (number && !seen_grow) {
      grow = v->num;
      seen_grow = after_grow = true;
      cur->pos++;
      continue;
    }
    if (number && after_grow && !seen_shrink) {
      shrink = v->num;
      seen_shrink = true;
      after_grow = false;
      cur->pos++;
      continue;
    }
    after_grow = false;
    if (has_span(basis) || !try_longhand(PROP_FLEX_BASIS, cur, &basis)) return false;
  }
  if (!seen_grow && !has_span(basis)) return false;
  set_number(out, PROP_FLEX_GROW, grow);
  set_number(out, PROP_FLEX_SHRINK, shrink);
  if (has_span(basis)) return set_from_span(out, PROP_FLEX_BASIS, cur->items, basis), true;
  Sval *b = svec_push(out, PROP_FLEX_BASIS);
  b->len = static_cast<Slen *>(xmalloc(sizeof(Slen)));
  *b->len = Slen{};  // 0%
  return true;
}

// Takes the value at the cursor into an unset span.
bool take_once(CssCursor *cur, Span *span) {
  if (has_span(*span)) return false;
  *span = {cur->pos, cur->pos + 1};
  return true;
}

bool parse_list_style(int32_t, CssCursor *cur, Svec *out) {
  int nones = 0;
  Span type, position, image;
  bool any = false;
  for (CssValue *v; (v = cur_peek(cur)) != nullptr; cur->pos++, any = true) {
    bool ok;
    if (cv_ident(v, "none"))
      ok = ++nones <= 2;
    else if (cv_ident(v, "inside") || cv_ident(v, "outside"))
      ok = take_once(cur, &position);
    else if (is_image(v))
      ok = take_once(cur, &image);
    else
      ok = (v->type == CSS_IDENT || v->type == CSS_STRING) && take_once(cur, &type);
    if (!ok) return false;
  }
  if (!any || (nones == 1 && has_span(type) && has_span(image)) ||
      (nones == 2 && (has_span(type) || has_span(image))))
    return false;
  if (!has_span(type) && nones)
    set_text(out, PROP_LIST_STYLE_TYPE, "none", 4);
  else
    set_from_span(out, PROP_LIST_STYLE_TYPE, cur->items, type);
  set_from_span(out, PROP_LIST_STYLE_POSITION, cur->items, position);
  set_from_span(out, PROP_LIST_STYLE_IMAGE, cur->items, image);
  return true;
}

const char system_fonts[] = "caption|icon|menu|message-box|small-caption|status-bar";
const char stretch_keywords[] =
    "ultra-condensed|extra-condensed|condensed|semi-condensed|semi-expanded|expanded|extra-expanded|ultra-"
    "expanded";

bool system_font(CssCursor *cur, Svec *out) {
  CssCursor c = *cur;
  if (!keyword_in(system_fonts, cur_next(&c)) || !cur_end(&c)) return false;
  for (int32_t p : {PROP_FONT_STYLE, PROP_FONT_VARIANT_CAPS, PROP_FONT_WEIGHT, PROP_FONT_STRETCH,
                    PROP_FONT_SIZE, PROP_LINE_HEIGHT})
    set_initial(out, p);
  set_text(out, PROP_FONT_FAMILY, "system-ui", 9);
  return true;
}

// One of normal, a style, small-caps, a weight or a stretch keyword, each once.
bool font_prefix_value(CssCursor *cur, Span *style, Span *caps, Span *weight, Span *stretch) {
  CssValue *v = cur_peek(cur);
  if (cv_ident(v, "normal")) return cur->pos++, true;
  if (!has_span(*style) && try_longhand(PROP_FONT_STYLE, cur, style)) return true;
  if (cv_ident(v, "small-caps") && take_once(cur, caps)) return cur->pos++, true;
  if (!has_span(*weight) && try_longhand(PROP_FONT_WEIGHT, cur, weight)) return true;
  if (keyword_in(stretch_keywords, v) && take_once(cur, stretch)) return cur->pos++, true;
  return false;
}

bool parse_font(int32_t, CssCursor *cur, Svec *out) {
  if (system_font(cur, out)) return true;
  Span style, caps, weight, stretch, size, line_height, family;
  for (int n = 0; n < 4 && font_prefix_value(cur, &style, &caps, &weight, &stretch); n++) {
  }
  if (!try_longhand(PROP_FONT_SIZE, cur, &size)) return false;
  CssValue *v = cur_peek(cur);
  if (v && v->type == CSS_DELIM && v->ch == '/') {
    cur->pos++;
    if (!try_longhand(PROP_LINE_HEIGHT, cur, &line_height)) return false;
  }
  if (!try_longhand(PROP_FONT_FAMILY, cur, &family) || !cur_end(cur)) return false;
  set_from_span(out, PROP_FONT_STYLE, cur->items, style);
  if (has_span(caps))
    set_keyword(out, PROP_FONT_VARIANT_CAPS, "small-caps");
  else
    set_initial(out, PROP_FONT_VARIANT_CAPS);
  set_from_span(out, PROP_FONT_WEIGHT, cur->items, weight);
  set_from_span(out, PROP_FONT_STRETCH, cur->items, stretch);
  set_from_span(out, PROP_FONT_SIZE, cur->items, size);
  set_from_span(out, PROP_LINE_HEIGHT, cur->items, line_height);
  set_from_span(out, PROP_FONT_FAMILY, cur->items, family);
  return true;
}

// Exactly one ident other than auto and span: a grid line that repeats.
bool repeatable(const CssValue *items, const Span &span) {
  if (!has_span(span)) return false;
  CssCursor c = {const_cast<CssValue *>(items), span.start, span.end};
  CssValue *v = cur_next(&c);
  return v && v->type == CSS_IDENT && !cv_ident(v, "auto") && !cv_ident(v, "span") && cur_end(&c);
}

// The parts of the value between top-level slashes; false past max parts.
bool split_slashes(CssCursor *cur, Span *parts, int max, int *count) {
  int32_t start = cur->pos;
  for (*count = 0; *count < max; (*count)++) {
    int32_t slash = find_delim(cur->items, start, cur->end, '/');
    parts[*count] = {start, slash};
    if (slash == cur->end) {
      (*count)++;
      return true;
    }
    start = slash + 1;
  }
  return false;
}

void set_line(Svec *out, int32_t prop, CssValue *items, const Span &part, const Span &repeat) {
  if (has_span(part))
    set_from_span(out, prop, items, part);
  else if (repeatable(items, repeat))
    set_from_span(out, prop, items, repeat);
  else
    set_initial(out, prop);
}

bool parse_grid_line(int32_t sh, CssCursor *cur, Svec *out) {
  const ShorthandRow &row = row_of(sh);
  int32_t slash = find_delim(cur->items, cur->pos, cur->end, '/');
  Span start = {cur->pos, slash}, end;
  if (slash < cur->end) end = {slash + 1, cur->end};
  set_from_span(out, row.longhands[0], cur->items, start);
  set_line(out, row.longhands[1], cur->items, end, start);
  return true;
}

bool parse_grid_area(int32_t, CssCursor *cur, Svec *out) {
  Span parts[4];
  int n;
  if (!split_slashes(cur, parts, 4, &n)) return false;
  Span none;
  const Span &row_start = parts[0];
  const Span &column_start = n > 1 ? parts[1] : (repeatable(cur->items, row_start) ? row_start : none);
  set_from_span(out, PROP_GRID_ROW_START, cur->items, row_start);
  set_line(out, PROP_GRID_COLUMN_START, cur->items, n > 1 ? parts[1] : none, row_start);
  set_line(out, PROP_GRID_ROW_END, cur->items, n > 2 ? parts[2] : none, row_start);
  set_line(out, PROP_GRID_COLUMN_END, cur->items, n > 3 ? parts[3] : none, column_start);
  return true;
}

bool parse_place(int32_t sh, CssCursor *cur, Svec *out) {
  Span values[3];
  int n = 0;
  for (; n < 3 && cur_peek(cur); n++, cur->pos++) values[n] = {cur->pos, cur->pos + 1};
  if (n < 1 || n > 2) return false;
  const ShorthandRow &row = row_of(sh);
  set_from_span(out, row.longhands[0], cur->items, values[0]);
  set_from_span(out, row.longhands[1], cur->items, values[n - 1]);
  return true;
}

}  // namespace

bool try_longhand(int32_t prop, CssCursor *cur, Span *span) {
  cur_peek(cur);
  int32_t start = cur->pos;
  Sval scratch = {};
  scratch.prop = static_cast<int16_t>(prop);
  if (!parse_longhand_at(prop, cur, &scratch)) return false;
  sval_free(&scratch);
  *span = {start, cur->pos};
  return true;
}

bool any_order(CssCursor *cur, const int32_t *candidates, int32_t count, Span *spans) {
  bool any = false;
  for (bool matched = true; matched && !cur_end(cur);) {
    matched = false;
    for (int32_t i = 0; i < count && !matched; i++)
      matched = !has_span(spans[i]) && try_longhand(candidates[i], cur, &spans[i]);
    any = any || matched;
  }
  return any;
}

void set_initial(Svec *out, int32_t prop) {
  svec_push(out, prop)->wide = WIDE_INITIAL;
}

void set_from_span(Svec *out, int32_t prop, CssValue *items, const Span &span) {
  if (has_span(span)) {
    CssCursor c = {items, span.start, span.end};
    Sval v = {};
    v.prop = static_cast<int16_t>(prop);
    v.shorthand = -1;
    if (parse_longhand_at(prop, &c, &v) && cur_end(&c)) {
      *svec_push(out, prop) = v;
      return;
    }
    sval_free(&v);
  }
  set_initial(out, prop);
}

void set_keyword(Svec *out, int32_t prop, const char *name) {
  svec_push(out, prop)->keyword = static_cast<uint8_t>(prop_keyword(prop, name));
}

void set_text(Svec *out, int32_t prop, const char *text, size_t len) {
  svec_push(out, prop)->text = xstrndup(text, len);
}

std::string span_text(const CssValue *items, int32_t start, int32_t end) {
  while (start < end && items[start].type == CSS_WHITESPACE) start++;
  while (end > start && items[end - 1].type == CSS_WHITESPACE) end--;
  Buf text = {};
  css_serialize(&text, items + start, end - start);
  std::string s(text.data ? text.data : "", text.len);
  buf_free(&text);
  return s;
}

bool is_image(const CssValue *v) {
  if (v->type == CSS_URL) return true;
  if (v->type != CSS_FUNCTION) return false;
  size_t n = strlen(v->text);
  return ascii_ieq(v->text, "url") || ascii_ieq(v->text, "image-set") ||
         ascii_ieq(v->text, "-webkit-image-set") || (n >= 8 && ascii_ieq(v->text + n - 8, "gradient"));
}

int32_t find_delim(const CssValue *items, int32_t start, int32_t end, char ch) {
  for (int32_t i = start; i < end; i++)
    if (items[i].type == CSS_DELIM && items[i].ch == static_cast<uint8_t>(ch)) return i;
  return end;
}

int32_t find_comma(const CssValue *items, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; i++)
    if (items[i].type == CSS_COMMA) return i;
  return end;
}

int32_t shorthand_lookup(const char *name) {
  for (const Alias &a : shorthand_aliases)
    if (ascii_ieq(name, a.name)) name = a.target;
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof shorthands / sizeof shorthands[0]); i++)
    if (ascii_ieq(name, shorthands[i].name)) return i;
  return -1;
}

const int16_t *shorthand_longhands(int32_t shorthand, int32_t *count) {
  *count = shorthands[shorthand].count;
  return shorthands[shorthand].longhands;
}

int parse_shorthand_value(uint32_t shorthand, const Cvlist *value, Svec *out) {
  int32_t count = out->count;
  CssCursor cur = {value->items, 0, value->len};
  if (cur_peek(&cur) && shorthands[shorthand].grammar(static_cast<int32_t>(shorthand), &cur, out)) return 1;
  svec_truncate(out, count);
  return 0;
}
