// The layered shorthands (background, mask, animation) and the grid templates.
#include <string.h>

#include <string>
#include <vector>

#include "css/shorthand_internal.h"

namespace {

// Treats the value as an array of one, so a function counts as one value along with its arguments.
std::string value_text(const CssValue *v) {
  return span_text(v, 0, 1);
}

// The separator goes in only once the target has text, so an empty first part would leave no
// trace. Callers that build one entry per layer therefore swap in a fallback before joining.
void join(std::string &to, const std::string &part, const char *sep) {
  if (!to.empty()) to += sep;
  to += part;
}

// The layers between top-level commas; false when one is empty.
bool split_layers(CssCursor *cur, std::vector<Span> &layers) {
  // The cursor itself is not moved. find_comma gives cur->end when no comma is left, which ends
  // the loop. After a trailing comma, start equals cur->end, so the last part is empty and the
  // whole value is rejected.
  for (int32_t start = cur->pos;;) {
    int32_t comma = find_comma(cur->items, start, cur->end);
    CssCursor part = {cur->items, start, comma};
    if (cur_end(&part)) return false;
    layers.push_back({start, comma});
    if (comma == cur->end) return true;
    start = comma + 1;
  }
}

const char repeat_words[] = "repeat|repeat-x|repeat-y|no-repeat|space|round";
const char attachment_words[] = "scroll|fixed|local";
// Accepted in a mask layer but stored nowhere, so these words affect validity only. In a
// background they fall through to the colour test.
const char mask_ignored[] =
    "alpha|luminance|match-source|add|subtract|intersect|exclude|fill-box|stroke-box|view-box|no-clip";
const char box_words[] = "border-box|padding-box|content-box|text";
// One list serves both sides of the slash; after_slash decides whether a word lands in position or
// size.
const char position_words[] = "left|right|top|bottom|center|auto|cover|contain";

// Text gathered for one layer. An empty string means the layer did not give that part, and
// set_layers then writes the fallback.
struct BackgroundLayer {
  std::string image, position, size, repeat, origin, clip;
  bool has_image = false;
  bool after_slash = false;
  int boxes = 0;
};

// State shared by all layers of a declaration, because colour and attachment are written once
// rather than as a list with one entry per layer.
struct Background {
  bool mask;
  // Points into the text of a parsed value without copying it, so the items must outlive the
  // writing of the longhands.
  const char *attachment = nullptr;  // the last one of the declaration
  bool has_color = false;
  CssColor color = {};
};

// The first box sets both origin and clip, and a second replaces clip alone: "padding-box
// content-box" gives origin padding-box and clip content-box. A lone "text" sets only clip, so
// origin falls back to padding-box. A third box is invalid.
bool box_value(BackgroundLayer &l, const CssValue *v) {
  if (++l.boxes > 2) return false;
  std::string box = value_text(v);
  if (l.boxes == 1 && !ascii_ieq(v->text, "text")) l.origin = box;
  l.clip = box;
  return true;
}

// A colour of the last layer's values at i; false for anything else.
bool layer_color(Background &bg, CssCursor *at, bool last) {
  CssColor c;
  int32_t start = at->pos;
  if (bg.mask || !parse_color(at, &c)) return false;
  // parse_color moves the cursor past the colour, but the loop in parse_layer also steps after
  // each value. Without this reset the value after the colour would be skipped.
  at->pos = start;
  // A colour is valid only in the last layer, and only once.
  if (!last || bg.has_color) return false;
  bg.has_color = true;
  bg.color = c;
  return true;
}

// One value of a layer; false when the declaration is invalid.
bool layer_value(Background &bg, BackgroundLayer &l, CssCursor *at, bool last) {
  const CssValue *v = &at->items[at->pos];
  // The single = is an assignment: the first slash sets the flag and yields true, a second one
  // yields false and so invalidates the layer.
  if (v->type == CSS_DELIM && v->ch == '/') return !l.after_slash && (l.after_slash = true);
  // "none" takes the image slot just as a real image does, so "none" together with a url() in one
  // layer is invalid.
  if (cv_ident(v, "none") || is_image(v)) {
    if (l.has_image) return false;
    l.has_image = true;
    l.image = value_text(v);
    return true;
  }
  if (keyword_in(repeat_words, v)) return join(l.repeat, value_text(v), " "), true;
  if (!bg.mask && keyword_in(attachment_words, v)) {
    bg.attachment = v->text;
    return true;
  }
  if (bg.mask && keyword_in(mask_ignored, v)) return true;
  if (keyword_in(box_words, v)) return box_value(l, v);
  bool numeric = v->type == CSS_NUMBER || v->type == CSS_PERCENTAGE || v->type == CSS_DIMENSION;
  // Repeated values add up with spaces: "10px 20px / 50% auto" gives position "10px 20px" and size
  // "50% auto".
  if (numeric || keyword_in(position_words, v))
    return join(l.after_slash ? l.size : l.position, value_text(v), " "), true;
  return layer_color(bg, at, last);
}

bool parse_layer(Background &bg, CssValue *items, const Span &span, bool last, BackgroundLayer &l) {
  CssCursor at = {items, span.start, span.end};
  // layer_value reads items[at.pos] directly, so it depends on cur_peek having found a value there
  // first.
  for (; cur_peek(&at); at.pos++)
    if (!layer_value(bg, l, &at, last)) return false;
  return true;
}

// Ties a longhand to the layer member holding its text and to the text used when that member is
// empty.
struct LayerField {
  int32_t prop;
  std::string BackgroundLayer::*field;
  const char *fallback;
};

// Background and mask rows share the same members. There are no mask rows for clip or origin, so
// boxes in a mask are checked but not written.
const LayerField layer_fields[] = {
    {PROP_BACKGROUND_IMAGE, &BackgroundLayer::image, "none"},
    {PROP_BACKGROUND_REPEAT, &BackgroundLayer::repeat, "repeat"},
    {PROP_BACKGROUND_POSITION, &BackgroundLayer::position, "0% 0%"},
    {PROP_BACKGROUND_SIZE, &BackgroundLayer::size, "auto"},
    {PROP_BACKGROUND_CLIP, &BackgroundLayer::clip, "border-box"},
    {PROP_BACKGROUND_ORIGIN, &BackgroundLayer::origin, "padding-box"},
    {PROP_MASK_IMAGE, &BackgroundLayer::image, "none"},
    {PROP_MASK_REPEAT, &BackgroundLayer::repeat, "repeat"},
    {PROP_MASK_POSITION, &BackgroundLayer::position, "0% 0%"},
    {PROP_MASK_SIZE, &BackgroundLayer::size, "auto"},
};

// Each layer adds exactly one entry, which keeps the lists of the different longhands aligned.
// With "no-repeat" in only the first of two layers, the repeat text is "no-repeat, repeat".
void set_layers(Svec *out, const LayerField &f, const std::vector<BackgroundLayer> &layers) {
  std::string text;
  for (const BackgroundLayer &l : layers) {
    const std::string &v = l.*f.field;
    join(text, v.empty() ? f.fallback : v, ", ");
  }
  set_text(out, f.prop, text.data(), text.size());
}

void set_background_longhand(Svec *out, int32_t prop, const Background &bg,
                             const std::vector<BackgroundLayer> &layers) {
  if (prop == PROP_BACKGROUND_COLOR) {
    if (!bg.has_color) return set_initial(out, prop);
    svec_push(out, prop)->colour = bg.color;
    return;
  }
  if (prop == PROP_BACKGROUND_ATTACHMENT) {
    if (!bg.attachment) return set_initial(out, prop);
    return set_keyword(out, prop, bg.attachment);
  }
  // A longhand without a row here gets nothing pushed to out.
  for (const LayerField &f : layer_fields)
    if (f.prop == prop) return set_layers(out, f, layers);
}

const char animation_directions[] = "normal|reverse|alternate|alternate-reverse";
const char animation_fill_modes[] = "none|forwards|backwards|both";
// Play states and easing words are accepted and dropped. They are tested before the name, so none
// of them can become an animation name.
const char animation_ignored[] =
    "running|paused|ease|linear|ease-in|ease-out|ease-in-out|step-start|step-end";

struct AnimationLayer {
  std::string name, count, direction, fill;
};

// Sets the part once; false when it was set before.
bool set_once(std::string &part, const CssValue *v) {
  if (!part.empty()) return false;
  part = value_text(v);
  return true;
}

// The order of the tests settles ambiguous words. A fill word goes to fill while that is free and
// otherwise becomes the name: "both forwards" gives fill "both" and name "forwards". Directions
// have no such way out, so a second one is invalid. Dimensions, such as durations, and functions
// pass without being stored.
bool animation_value(AnimationLayer &l, const CssValue *v) {
  if (v->type == CSS_NUMBER || cv_ident(v, "infinite")) return set_once(l.count, v);
  if (keyword_in(animation_directions, v)) return set_once(l.direction, v);
  if (keyword_in(animation_fill_modes, v) && l.fill.empty()) return set_once(l.fill, v);
  if (keyword_in(animation_ignored, v) || v->type == CSS_FUNCTION || v->type == CSS_DIMENSION) return true;
  if (v->type == CSS_IDENT || v->type == CSS_STRING) return set_once(l.name, v);
  return false;
}

// Text of [start, end), or the fallback when it is empty.
std::string text_or(const CssValue *items, int32_t start, int32_t end, const char *fallback) {
  std::string text = span_text(items, start, end);
  return text.empty() ? fallback : text;
}

void set_string(Svec *out, int32_t prop, const std::string &text) {
  set_text(out, prop, text.data(), text.size());
}

// grid only: auto-flow [dense] in either order at the start of [start, end);
// the flow text gets "dense" added and rest is where the track sizes begin.
bool auto_flow(const CssValue *items, int32_t start, int32_t end, bool *dense, int32_t *rest) {
  CssCursor c = {const_cast<CssValue *>(items), start, end};
  bool flow = false;
  *dense = false;
  // Stops at the first other value or at a repeated keyword. For "dense auto-flow 40px" both flags
  // are set and rest points at 40px. A lone "dense" sets *dense yet returns false, so callers read
  // it only after true.
  for (CssValue *v; (v = cur_peek(&c)) != nullptr; c.pos++) {
    if (cv_ident(v, "auto-flow") && !flow)
      flow = true;
    else if (cv_ident(v, "dense") && !*dense)
      *dense = true;
    else
      break;
  }
  *rest = c.pos;
  return flow;
}

// Line names and track sizes before the slash, with auto for each string
// that has no size of its own; the strings themselves into areas.
void template_rows(const CssValue *items, int32_t start, int32_t end, std::string &rows, std::string &areas) {
  // Traced for [a] "x" 40px "y" [b]: the rows become "[a] 40px auto [b] ". The first string is
  // followed by a size and adds nothing; the second meets the end, so auto goes in before [b] is
  // reached.
  for (int32_t i = start; i < end; i++) {
    const CssValue &v = items[i];
    if (v.type == CSS_WHITESPACE) continue;
    std::string text = value_text(&v) + " ";
    if (v.type != CSS_STRING) {
      rows += text;
      continue;
    }
    areas += text;
    int32_t k = i + 1;
    // Line names may stand between a string and its size, so they are skipped when looking for
    // one. Testing k against end first keeps the read of items[k] in range.
    while (k < end && (items[k].type == CSS_WHITESPACE || (items[k].type == CSS_BLOCK && items[k].ch == '[')))
      k++;
    if (k == end || items[k].type == CSS_STRING) rows += "auto ";
  }
}

bool has_string(const CssValue *items, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; i++)
    if (items[i].type == CSS_STRING) return true;
  return false;
}

struct GridParts {
  std::string flow, auto_rows, auto_columns, rows, columns, areas;  // empty: initial
};

// slash equals end when there is none. "auto-flow dense 40px / 1fr" gives flow "row dense",
// auto_rows "40px" and columns "1fr"; with auto-flow after the slash, rows and columns swap roles.
// On false g is still untouched, which lets parse_grid_template go on to grid_template with the
// same object.
bool grid_auto_flow(const CssValue *items, int32_t start, int32_t slash, int32_t end, GridParts &g) {
  bool dense;
  int32_t rest;
  bool before = auto_flow(items, start, slash, &dense, &rest);
  if (before) {
    g.flow = dense ? "row dense" : "row";
    g.auto_rows = span_text(items, rest, slash);
    g.columns = slash < end ? text_or(items, slash + 1, end, "none") : "none";
    return true;
  }
  if (slash == end || !auto_flow(items, slash + 1, end, &dense, &rest)) return false;
  g.flow = dense ? "column dense" : "column";
  g.auto_columns = span_text(items, rest, end);
  g.rows = text_or(items, start, slash, "none");
  return true;
}

// With a slash, the columns after it must not be empty. Strings before the slash select the area
// form, where rows and areas are built together.
bool grid_template(const CssValue *items, int32_t start, int32_t slash, int32_t end, GridParts &g) {
  bool slashed = slash < end;
  if (slashed && span_text(items, slash + 1, end).empty()) return false;
  if (slashed) g.columns = span_text(items, slash + 1, end);
  if (has_string(items, start, slash)) {
    template_rows(items, start, slash, g.rows, g.areas);
    return true;
  }
  if (slashed) {
    g.rows = text_or(items, start, slash, "none");
    return true;
  }
  // With neither slash nor strings only a single "none" is valid. It leaves g as it is, so the
  // longhands end up at their initial values.
  CssCursor c = {const_cast<CssValue *>(items), start, end};
  return cv_ident(cur_next(&c), "none") && cur_end(&c);
}

// The pointer leads into g and is valid only as long as g is. Any longhand not named in a case
// gets the areas text.
const std::string *grid_part(const GridParts &g, int32_t prop) {
  switch (prop) {
    case PROP_GRID_AUTO_FLOW:
      return &g.flow;
    case PROP_GRID_AUTO_ROWS:
      return &g.auto_rows;
    case PROP_GRID_AUTO_COLUMNS:
      return &g.auto_columns;
    case PROP_GRID_TEMPLATE_ROWS:
      return &g.rows;
    case PROP_GRID_TEMPLATE_COLUMNS:
      return &g.columns;
    default:
      return &g.areas;
  }
}

}  // namespace

// Works in two passes: every layer is parsed before any longhand is written, so a false return
// leaves out unchanged. cur is not advanced either; success means everything up to cur->end was
// used.
bool parse_background(int32_t sh, CssCursor *cur, Svec *out) {
  int32_t count;
  const int16_t *longhands = shorthand_longhands(sh, &count);
  Background bg;
  // The first longhand in the table tells mask from background, so the order of that list matters
  // here.
  bg.mask = longhands[0] == PROP_MASK_IMAGE;
  std::vector<Span> spans;
  if (!split_layers(cur, spans)) return false;
  std::vector<BackgroundLayer> layers(spans.size());
  for (size_t i = 0; i < spans.size(); i++)
    if (!parse_layer(bg, cur->items, spans[i], i + 1 == spans.size(), layers[i])) return false;
  for (int32_t i = 0; i < count; i++) set_background_longhand(out, longhands[i], bg, layers);
  return true;
}

// Writes the same four longhands whatever the shorthand id. "spin 2s infinite, fade 1s" gives
// names "spin, fade", counts "infinite, 1", directions "normal, normal" and fill modes "none,
// none".
bool parse_animation(int32_t, CssCursor *cur, Svec *out) {
  std::vector<Span> spans;
  if (!split_layers(cur, spans)) return false;
  std::string name, count, direction, fill;
  for (const Span &span : spans) {
    AnimationLayer l;
    CssCursor at = {cur->items, span.start, span.end};
    for (CssValue *v; (v = cur_peek(&at)) != nullptr; at.pos++)
      if (!animation_value(l, v)) return false;
    join(name, l.name.empty() ? "none" : l.name, ", ");
    join(count, l.count.empty() ? "1" : l.count, ", ");
    join(direction, l.direction.empty() ? "normal" : l.direction, ", ");
    join(fill, l.fill.empty() ? "none" : l.fill, ", ");
  }
  set_string(out, PROP_ANIMATION_NAME, name);
  set_string(out, PROP_ANIMATION_ITERATION_COUNT, count);
  set_string(out, PROP_ANIMATION_DIRECTION, direction);
  set_string(out, PROP_ANIMATION_FILL_MODE, fill);
  return true;
}

bool parse_grid_template(int32_t sh, CssCursor *cur, Svec *out) {
  int32_t count;
  const int16_t *longhands = shorthand_longhands(sh, &count);
  // Only a shorthand whose list starts with the flow longhand may use the auto-flow forms; it
  // tries them first, then the plain template.
  bool grid = longhands[0] == PROP_GRID_AUTO_FLOW;
  int32_t start = cur->pos, end = cur->end;
  int32_t slash = find_delim(cur->items, start, end, '/');
  // At most one slash is allowed. The bound check comes first so that the search never starts
  // beyond end.
  if (slash < end && find_delim(cur->items, slash + 1, end, '/') < end) return false;
  GridParts g;
  if (!(grid && grid_auto_flow(cur->items, start, slash, end, g)) &&
      !grid_template(cur->items, start, slash, end, g))
    return false;
  // Walks the shorthand's whole list, so a longhand the value did not mention is reset to its
  // initial value instead of being left out.
  for (int32_t i = 0; i < count; i++) {
    const std::string *text = grid_part(g, longhands[i]);
    if (text->empty())
      set_initial(out, longhands[i]);
    else
      set_string(out, longhands[i], *text);
  }
  return true;
}
