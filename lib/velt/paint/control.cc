// Form controls: the inner drawing of check boxes, radios, ranges, colour
// wells, file pickers, selects, buttons, text fields, text areas, progress
// and meter inside their content box; carets from points and line motion.
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "css/css.h"
#include "css/props.h"
#include "css/values.h"
#include "paint/paint.h"
#include "style/records.h"
#include "svg/svg.h"

namespace {

// The controls' colours, R, G, B, A.
enum Colour {
  RING,
  CHECKED,
  MARK,
  TRACK_OUTER,
  TRACK_INNER,
  RANGE_FILL,
  METER_BAR,
  THUMB,
  WELL_FRAME,
  SELECTION,
  // Sizes the colours table. A new name goes before it, with a row at the same position in the
  // table.
  COLOUR_COUNT
};

const uint8_t colours[COLOUR_COUNT][4] = {
    {118, 118, 118, 255},  // check box, radio: unchecked ring
    {0, 117, 255, 255},    // check box, radio: checked fill and radio dot
    {255, 255, 255, 255},  // check box, radio: inner fill and check mark
    {143, 143, 157, 255},  // range, progress, meter, file button: outer track or frame
    {233, 233, 237, 255},  // range, progress, meter, file button: inner track or face
    {0, 96, 223, 255},     // range filled part, progress bar
    {23, 163, 74, 255},    // meter bar
    {103, 103, 116, 255},  // range thumb
    {118, 118, 118, 255},  // colour well frame
    {0, 120, 215, 102},    // text selection
};

// Three bytes in UTF-8. caret_display and input_offset multiply and divide by that 3, so another
// character here must match them.
const char bullet[] = "\xE2\x80\xA2";  // U+2022
const char browse[] = "Browse\xE2\x80\xA6";

// One line of a text area: byte offsets into the field text.
struct FieldLine {
  // next is where the following line starts. The bytes from start + length up to next belong to no
  // drawn text: a newline, or the spaces dropped at a soft wrap. "ab\ncd" gives {0, 2, 3} and {3,
  // 2, 5}.
  int64_t start, length, next;
};

// What one control is drawn with: the element, its style and content box.
struct Control {
  // Null when input_offset builds a Control just to measure, so field_shift must not draw.
  PaintTarget *t;
  Node *e;
  const Box *box;
  const ComputedStyle *style;
  float x, y, w, h;
  float metrics[3];  // ascent, descent, line height
  uint8_t color[4];  // the element's color
};

bool named(const Node *e, const char *name) {
  return e && e->type == VELT_ELEMENT && e->ns == VELT_NS_HTML && strcmp(velt_element_name(e), name) == 0;
}

// False without a type attribute, which is how a bare input ends up with paint_field.
bool type_is(const Node *e, const char *type) {
  const char *t = velt_element_get_attr(e, "type");
  return t && ascii_ieq(t, type);
}

// Presence alone counts, whatever the value: checked="false" is checked.
bool has_attr(const Node *e, const char *name) {
  return velt_element_get_attr(e, name) != nullptr;
}

// from and to are byte offsets and should lie on character boundaries. An empty or reversed range
// has width 0.
float width_of(const ComputedStyle *style, const std::string &s, size_t from, size_t to) {
  return to > from ? text_width(style, s.data() + from, to - from) : 0;
}

// Steps over one UTF-8 character by skipping continuation bytes, those of the form 10xxxxxx. It
// moves on by at least one byte, so i must be below the size; for the bytes C3 A9 it goes from 0
// to 2.
size_t char_end(const std::string &s, size_t i) {
  i++;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
  return i;
}

// The text of the direct text children.
std::string child_text(const Node *e) {
  std::string out;
  for (const Node *c = velt_node_first_child(e); c; c = velt_node_next_sibling(c)) {
    if (velt_node_get_type(c) != VELT_TEXT) continue;
    size_t len = 0;
    const char *d = velt_node_data(c, &len);
    out.append(d, len);
  }
  return out;
}

// Centres ascent plus descent in the content box. With h 20, ascent 12 and descent 4 there are 2
// pixels above the text, so the baseline is at y + 14.
float centred_baseline(const Control &c) {
  return c.y + (c.h - c.metrics[0] - c.metrics[1]) / 2 + c.metrics[0];
}

void text_at(const Control &c, const std::string &s, float x, float baseline) {
  if (!s.empty()) paint_text(c.t, c.style, s.data(), s.size(), x, baseline);
}

// x and y are the top left corner of the circle's square, not its centre; d is the diameter.
void circle(PaintTarget *t, Colour k, float x, float y, float d) {
  fill_round(t, colours[k], x, y, d, d, d / 2);
}

DocumentData *document_data(const Node *e) {
  Node *doc = velt_node_document(e);
  return doc && doc->type == VELT_DOCUMENT ? doc->d1.doc : nullptr;
}

bool focused(const Node *e) {
  DocumentData *d = document_data(e);
  return d && d->focused == e;
}

float fraction(float value, float min, float max) {
  // An empty or reversed range gives 0, which also keeps the division below from a zero divisor.
  if (max <= min) return 0;
  return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

// The text that caret and anchor offsets count in. A value attribute wins even when empty; only
// without one does a textarea fall back to its child text.
void field_text(const Node *e, std::string *out) {
  const char *v = velt_element_get_attr(e, "value");
  if (v)
    *out = v;
  else if (named(e, "textarea"))
    *out = child_text(e);
  else
    out->clear();
}

int is_password(const Node *e) {
  return named(e, "input") && type_is(e, "password");
}

float attr_number(const Node *e, const char *name, float fallback) {
  const char *v = velt_element_get_attr(e, name);
  if (!v) return fallback;
  // Parsing with a fixed C locale keeps "0.5" working when the process locale uses a decimal
  // comma. The locale object is created once and kept.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char *end;
  float f = strtof_l(v, &end, c_locale);
  // No digits at all gives the fallback, while trailing text is ignored: "50px" reads as 50.
  return end == v ? fallback : f;
}

// Returns the character boundary nearest to x by measuring ever longer prefixes. With boundaries
// at 0, 8 and 16, an x of 11 picks the one at 8. A tie keeps the earlier boundary, and x left of
// the text gives 0.
size_t caret_from_x(const ComputedStyle *style, const char *text, size_t len, float x) {
  std::string s(text, len);
  size_t best = 0;
  float best_d = x < 0 ? -x : x;
  for (size_t i = 0; i < len;) {
    i = char_end(s, i);
    float w = width_of(style, s, 0, i), d = w > x ? w - x : x - w;
    if (d < best_d) best = i, best_d = d;
    // Prefixes further on lie still further from x, so the search can stop.
    if (w > x) break;
  }
  return best;
}

// Turns a byte offset in the value into one in the shown text. They differ only for passwords,
// where each character before the caret becomes one three-byte bullet: in "aé", caret 3 covers two
// characters and maps to 6.
int64_t caret_display(const Node *e, int64_t caret, int64_t display_len) {
  std::string value;
  field_text(e, &value);
  int64_t len = static_cast<int64_t>(value.size());
  // A negative or too large caret means the end of the text.
  if (caret < 0 || caret > len) caret = len;
  if (!is_password(e)) return std::min(caret, display_len);
  int64_t chars = 0;
  for (int64_t i = 0; i < caret; i++)
    if ((static_cast<unsigned char>(value[static_cast<size_t>(i)]) & 0xC0) != 0x80) chars++;
  return std::min(3 * chars, display_len);
}

// The value as shown: bullets for a password.
std::string display_text(const Node *e) {
  std::string value, out;
  field_text(e, &value);
  if (!is_password(e)) return value;
  for (unsigned char c : value)
    if ((c & 0xC0) != 0x80) out += bullet;
  return out;
}

bool soft_wrap(const Node *e, const ComputedStyle *style, float width) {
  const char *wrap = velt_element_get_attr(e, "wrap");
  // A width of zero or less turns wrapping off; otherwise the text would be cut into single
  // characters.
  return width > 0 && !(wrap && ascii_ieq(wrap, "off")) && !kw(style, PROP_TEXT_WRAP_MODE, "nowrap");
}

// The break of a too-wide paragraph piece [start, end): after the last word that fits, else
// as many whole characters as fit (at least one). *skip gets where the next line starts.
size_t wrap_break(const ComputedStyle *style, const std::string &s, size_t start, size_t end, float width,
                  size_t *skip) {
  // 0 stands for no break found. The scan starts at start + 1, so a real break is never 0.
  size_t word = 0;
  // Only the first space of a run is a candidate, and the width is measured without it. For "aa bb
  // cc" with room for "aa bb", word goes to 2 and then 5; the line ends at 5 and the next starts
  // at 6.
  for (size_t i = start + 1; i < end; i++)
    if (s[i] == ' ' && s[i - 1] != ' ' && width_of(style, s, start, i) <= width) word = i;
  if (word) {
    size_t n = word;
    while (n < end && s[n] == ' ') n++;
    *skip = n;
    return word;
  }
  // The first character is taken whatever its width. This is what guarantees progress to the
  // wrapping loop in field_lines.
  size_t cut = char_end(s, start);
  for (size_t i = cut; i < end; i = char_end(s, i)) {
    if (width_of(style, s, start, char_end(s, i)) > width) break;
    cut = char_end(s, i);
  }
  *skip = cut;
  return cut;
}

// Splits at newlines first and then wraps each paragraph. out gets at least one line, even for
// empty text, and callers rely on that when they index it. A trailing newline adds an empty last
// line: "ab\n" gives {0, 2, 3} and {3, 0, 3}.
int64_t field_lines(const Node *e, const ComputedStyle *style, const char *text, size_t len,
                    std::vector<FieldLine> *out, float width) {
  std::string s(text, len);
  bool wrap = soft_wrap(e, style, width);
  out->clear();
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start), end = nl == std::string::npos ? len : nl;
    // Each turn cuts one line off the front until the rest of the paragraph fits; the rest is
    // added after the loop.
    while (wrap && width_of(style, s, start, end) > width) {
      size_t next, cut = wrap_break(style, s, start, end, width, &next);
      out->push_back({int64_t(start), int64_t(cut - start), int64_t(next)});
      start = next;
    }
    out->push_back({int64_t(start), int64_t(end - start), int64_t(nl == std::string::npos ? len : nl + 1)});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return int64_t(out->size());
}

// The last line that starts at or before the caret. A caret exactly at a line's start belongs to
// that line, and one among the spaces dropped at a wrap stays on the line before.
int64_t line_of(const std::vector<FieldLine> &lines, int64_t caret) {
  int64_t c = 0;
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].start <= caret) c = int64_t(i);
  return c;
}

int64_t first_shown(int64_t caret_line, int64_t visible) {
  return caret_line < visible ? 0 : caret_line - visible + 1;
}

void paint_check(const Control &c) {
  // The smaller side gives a square, placed at the top left of the content box.
  float s = std::min(c.w, c.h);
  if (has_attr(c.e, "checked")) {
    fill_round(c.t, colours[CHECKED], c.x, c.y, s, s, 2);
    // Six points of the tick as x, y pairs in fractions of the square. With s 20 the first point
    // lies 4 right and 10.4 down.
    const float mark[12] = {0.2f, 0.52f, 0.4f, 0.7f, 0.78f, 0.28f, 0.88f, 0.4f, 0.4f, 0.88f, 0.1f, 0.62f};
    float p[12];
    for (int i = 0; i < 12; i += 2) p[i] = c.x + mark[i] * s, p[i + 1] = c.y + mark[i + 1] * s;
    fill_polygon(c.t, p, 6, colours[MARK]);
  } else {
    fill_round(c.t, colours[RING], c.x, c.y, s, s, 2);
    // Inset by one pixel on each side, so the fill beneath remains as a thin ring.
    fill_round(c.t, colours[MARK], c.x + 1, c.y + 1, s - 2, s - 2, 1.5f);
  }
}

void paint_radio(const Control &c) {
  float s = std::min(c.w, c.h);
  bool on = has_attr(c.e, "checked");
  circle(c.t, on ? CHECKED : RING, c.x, c.y, s);
  circle(c.t, MARK, c.x + 1, c.y + 1, s - 2);
  // The dot is half the diameter and starts a quarter in, which centres it: for s 16 it starts at
  // 4 and is 8 wide.
  if (on) circle(c.t, CHECKED, c.x + s / 4, c.y + s / 4, s / 2);
}

void paint_range(const Control &c) {
  float min = attr_number(c.e, "min", 0), max = attr_number(c.e, "max", 100);
  // Without a value the thumb goes to the middle of the range.
  float t = fraction(attr_number(c.e, "value", (min + max) / 2), min, max);
  float k = std::min(c.h, 16.0f), ty = c.y + (c.h - 6) / 2;
  fill_round(c.t, colours[TRACK_OUTER], c.x, ty, c.w, 6, 3);
  fill_round(c.t, colours[TRACK_INNER], c.x + 1, ty + 1, c.w - 2, 4, 2);
  // The filled part ends at the thumb's centre. With w 116, k 16 and t 0.5 the thumb starts at 50
  // and the fill is 58 long.
  fill_round(c.t, colours[RANGE_FILL], c.x, ty, (c.w - k) * t + k / 2, 6, 3);
  circle(c.t, THUMB, c.x + (c.w - k) * t, c.y + (c.h - k) / 2, k);
}

void paint_gauge(const Control &c) {
  bool meter = named(c.e, "meter");
  // Only a meter reads min; progress starts at 0.
  float min = meter ? attr_number(c.e, "min", 0) : 0, max = attr_number(c.e, "max", 1);
  float t = fraction(attr_number(c.e, "value", min), min, max);
  fill_round(c.t, colours[TRACK_OUTER], c.x, c.y, c.w, c.h, c.h / 2);
  fill_round(c.t, colours[TRACK_INNER], c.x + 1, c.y + 1, c.w - 2, c.h - 2, c.h / 2 - 1);
  // The bar's ends are rounded with radius h / 2, so it needs a width of at least h. In a 100 by
  // 10 gauge nothing is filled below a tenth.
  if (t * c.w >= c.h)
    fill_round(c.t, colours[meter ? METER_BAR : RANGE_FILL], c.x, c.y, t * c.w, c.h, c.h / 2);
}

void paint_colour_well(const Control &c) {
  const char *v = velt_element_get_attr(c.e, "value");
  uint8_t rgba[4] = {0, 0, 0, 255};
  // Only a '#' followed by six characters is read; other values leave the well black. "#ff8000"
  // gives 255, 128, 0.
  if (v && v[0] == '#' && strlen(v) == 7) {
    unsigned long n = strtoul(v + 1, nullptr, 16);
    rgba[0] = uint8_t(n >> 16), rgba[1] = uint8_t(n >> 8), rgba[2] = uint8_t(n);
  }
  fill_rect(c.t, colours[WELL_FRAME], c.x, c.y, c.w, c.h);
  fill_rect(c.t, rgba, c.x + 1, c.y + 1, c.w - 2, c.h - 2);
}

void paint_file(const Control &c) {
  // The button is as wide as its label plus 5 pixels on either side.
  float bw = text_width(c.style, browse, strlen(browse)) + 10, b = centred_baseline(c);
  fill_round(c.t, colours[TRACK_OUTER], c.x, c.y, bw, c.h, 4);
  fill_round(c.t, colours[TRACK_INNER], c.x + 1, c.y + 1, bw - 2, c.h - 2, 3);
  text_at(c, browse, c.x + 5, b);
  text_at(c, "No file selected.", c.x + bw + 5, b);
}

// The option elements below the select in document order.
void collect_options(Node *n, std::vector<Node *> *out) {
  for (Node *k = velt_node_first_child(n); k; k = velt_node_next_sibling(k)) {
    if (named(k, "option")) out->push_back(k);
    collect_options(k, out);
  }
}

void paint_select(const Control &c) {
  std::vector<Node *> options;
  collect_options(c.e, &options);
  // Shown as a list box: rows run from the first option and stop at the first that does not fit,
  // with one pixel of tolerance.
  if (has_attr(c.e, "multiple") || attr_number(c.e, "size", 0) > 1) {
    float row = c.metrics[2] + 4, top = c.y;
    for (Node *o : options) {
      if (top + row > c.y + c.h + 1) break;
      text_at(c, child_text(o), c.x + 4, top + 2 + c.metrics[0]);
      top += row;
    }
    return;
  }
  // The first option stands in when none is marked selected; otherwise the first marked one is
  // shown.
  Node *shown = options.empty() ? nullptr : options[0];
  for (Node *o : options)
    if (has_attr(o, "selected")) {
      shown = o;
      break;
    }
  if (shown) text_at(c, child_text(shown), c.x, centred_baseline(c));
  // The chevron is 8 wide and ends 3 pixels before the right edge of the content box.
  float ax = c.x + c.w - 11, ay = c.y + c.h / 2 - 2;
  const float chevron[12] = {ax,     ay,        ax + 4, ay + 4,    ax + 8, ay,
                             ax + 8, ay + 1.6f, ax + 4, ay + 5.6f, ax,     ay + 1.6f};
  fill_polygon(c.t, chevron, 6, c.color);
}

void paint_button(const Control &c) {
  const char *v = velt_element_get_attr(c.e, "value");
  // A value attribute wins even when empty. A plain button input without one has no label.
  std::string label = v ? v : type_is(c.e, "reset") ? "Reset" : type_is(c.e, "submit") ? "Submit" : "";
  float w = text_width(c.style, label.data(), label.size());
  text_at(c, label, c.x + (c.w - w) / 2, centred_baseline(c));
}

// Puts back only the clip, unlike assigning the whole saved target.
void restore_clip(PaintTarget *t, const PaintTarget &saved) {
  t->clip_x0 = saved.clip_x0, t->clip_x1 = saved.clip_x1;
  t->clip_y0 = saved.clip_y0, t->clip_y1 = saved.clip_y1;
}

// The focus record's selection as display offsets, or false without one.
bool selection_range(const Control &c, int64_t len, int64_t *s0, int64_t *s1) {
  DocumentData *d = document_data(c.e);
  // A caret equal to its anchor selects nothing. Otherwise the two are put in order, as the anchor
  // may lie on either side.
  if (!d || d->focused != c.e || d->caret == d->anchor) return false;
  *s0 = caret_display(c.e, std::min(d->caret, d->anchor), len);
  *s1 = caret_display(c.e, std::max(d->caret, d->anchor), len);
  return true;
}

// Horizontal scroll of a focused field that keeps the caret in view.
float field_shift(const Control &c, const std::string &shown, float *cx) {
  *cx = 0;
  DocumentData *d = document_data(c.e);
  // An unfocused field shows its start, with shift and caret position both 0.
  if (!d || d->focused != c.e) return 0;
  *cx = width_of(c.style, shown, 0, size_t(caret_display(c.e, d->caret, int64_t(shown.size()))));
  // The caret is one pixel wide and must fit before the right edge. With the caret at 130 in a 100
  // wide field the shift is 31, which puts it at 99. *cx itself stays unshifted.
  return *cx > c.w - 1 ? *cx - (c.w - 1) : 0;
}

void paint_field(const Control &c) {
  std::string shown = display_text(c.e);
  float b = centred_baseline(c), asc = c.metrics[0], tall = c.metrics[0] + c.metrics[1];
  const char *placeholder = velt_element_get_attr(c.e, "placeholder");
  // The placeholder shows only in an empty field without focus; a focused empty field goes on to
  // draw its caret.
  if (shown.empty() && !focused(c.e) && placeholder) {
    float opacity = c.t->opacity;
    c.t->opacity *= 0.55f;
    text_at(c, placeholder, c.x, b);
    c.t->opacity = opacity;
    return;
  }
  PaintTarget saved = *c.t;
  // Shifted text may run into the left padding but not past it, and the extra pixel on the right
  // leaves room for the caret. The huge vertical bounds leave the height unrestricted.
  clip_intersect(c.t, c.x - c.box->padding[3], -1e30f, c.x + c.w + 1, 1e30f);
  float cx, shift = field_shift(c, shown, &cx);
  int64_t s0, s1;
  bool selected = selection_range(c, int64_t(shown.size()), &s0, &s1);
  if (selected) {
    float a = width_of(c.style, shown, 0, size_t(s0)), z = width_of(c.style, shown, 0, size_t(s1));
    // Painted before the text so that the glyphs lie on top of the highlight.
    fill_rect(c.t, colours[SELECTION], c.x - shift + a, b - asc, z - a, tall);
  }
  text_at(c, shown, c.x - shift, b);
  if (focused(c.e) && !selected) fill_rect(c.t, c.color, c.x - shift + cx, b - asc, 1, tall);
  restore_clip(c.t, saved);
}

void paint_area_line(const Control &c, const std::string &text, const FieldLine &l, float base, bool sel,
                     int64_t s0, int64_t s1, int64_t caret) {
  float asc = c.metrics[0], tall = c.metrics[0] + c.metrics[1];
  size_t st = size_t(l.start), en = size_t(l.start + l.length);
  // The test uses next rather than the line's end, so a line also counts when only its newline is
  // selected.
  if (sel && s1 > l.start && s0 < l.next) {
    size_t a = size_t(std::max<int64_t>(s0, l.start)), z = size_t(std::min<int64_t>(s1, int64_t(en)));
    float x0 = width_of(c.style, text, st, a), x1 = a < z ? width_of(c.style, text, st, z) : x0;
    // A selection running past the line's text gets one space of extra width, which makes selected
    // empty lines visible.
    if (s1 > int64_t(en)) x1 += text_width(c.style, " ", 1);
    fill_rect(c.t, colours[SELECTION], c.x + x0, base - asc, x1 - x0, tall);
  }
  text_at(c, text.substr(st, en - st), c.x, base);
  // The caller passes -1 for lines without the caret.
  if (caret < 0) return;
  // A caret among spaces dropped at a wrap could measure beyond the box, so it is held at the
  // right edge.
  float at = std::min(width_of(c.style, text, st, size_t(caret)), c.w);
  fill_rect(c.t, c.color, c.x + at, base - asc, 1, tall);
}

void paint_area(const Control &c) {
  std::string text;
  field_text(c.e, &text);
  std::vector<FieldLine> lines;
  field_lines(c.e, c.style, text.data(), text.size(), &lines, c.w);
  float lh = c.metrics[0] + c.metrics[1];
  // Whole lines that fit, but at least one, so first_shown cannot go past the caret line.
  int64_t visible = std::max<int64_t>(1, lh > 0 ? int64_t(c.h / lh) : 1);
  DocumentData *d = document_data(c.e);
  bool has_focus = d && d->focused == c.e;
  // Without focus the caret counts as 0, so the area is shown from its first line.
  int64_t len = int64_t(text.size()), caret = has_focus ? caret_display(c.e, d->caret, len) : 0;
  int64_t s0 = 0, s1 = 0;
  bool sel = selection_range(c, len, &s0, &s1);
  int64_t cl = line_of(lines, caret);
  PaintTarget saved = *c.t;
  const float *pad = c.box->padding;
  clip_intersect(c.t, c.x - pad[3], c.y - pad[0], c.x + c.w + pad[1] + 1, c.y + c.h + pad[2] + 1);
  float base = c.y + c.metrics[0];
  // base minus the ascent is the line's top, so lines go on until one would start below the
  // content box. A partly visible last line is still drawn and then clipped.
  for (int64_t i = first_shown(cl, visible); i < int64_t(lines.size()) && base < c.y + c.h + c.metrics[0];
       i++) {
    bool caret_here = has_focus && !sel && i == cl;
    paint_area_line(c, text, lines[size_t(i)], base, sel, s0, s1, caret_here ? caret : -1);
    base += lh;
  }
  restore_clip(c.t, saved);
}

// Which painter an input type gets.
struct InputPainter {
  const char *type;
  void (*paint)(const Control &);
};

const InputPainter input_painters[] = {
    {"checkbox", paint_check},    {"radio", paint_radio},   {"range", paint_range},
    {"color", paint_colour_well}, {"file", paint_file},     {"submit", paint_button},
    {"reset", paint_button},      {"button", paint_button},
};

// Returns null for elements that are not drawn here. An input whose type is missing or not in the
// table is drawn as a text field.
void (*painter_of(const Node *e))(const Control &) {
  if (named(e, "select")) return paint_select;
  if (named(e, "textarea")) return paint_area;
  if (named(e, "progress") || named(e, "meter")) return paint_gauge;
  if (!named(e, "input")) return nullptr;
  for (const InputPainter &p : input_painters)
    if (type_is(e, p.type)) return p.paint;
  return paint_field;
}

}  // namespace

void paint_control(PaintTarget *t, Box *box) {
  Node *e = box->node;
  if (!e || !box->style) return;
  void (*paint)(const Control &) = painter_of(e);
  if (!paint) return;
  // Metrics and colour start as zeros. Without a computed colour, text-coloured parts such as the
  // caret stay fully transparent.
  Control c = {t, e, box, box->style, box->x, box->y, box->w, box->h, {}, {0, 0, 0, 0}};
  font_metrics(box->style, c.metrics);
  if (const CssColor *color = box->style->slots[PROP_COLOR].value.color) color_to_rgba(color, c.color);
  paint(c);
}

namespace {

// The input or text area's box in the document's current layout, or null.
Box *field_box(Node *doc, Node *e, bool area_only) {
  // The element must belong to the document that was passed in.
  if (!doc || doc->type != VELT_DOCUMENT || !e || velt_node_document(e) != doc) return nullptr;
  if (!named(e, "textarea") && (area_only || !named(e, "input"))) return nullptr;
  Layout *l = doc->d1.doc->layout;
  // e->box is used only after box_current has accepted it for this layout.
  if (!box_current(e, l) || !e->box->style) return nullptr;
  return e->box;
}

// Lines of a text area's content box with the caret's line and the first one shown.
struct AreaLines {
  // A copy of the field's text; the offsets in lines count in it, so the two travel together.
  std::string text;
  std::vector<FieldLine> lines;
  float lh;
  int64_t caret_line, first;
};

// Repeats the line, visible row and first_shown arithmetic of paint_area. The two have to agree,
// or a point would map to another line than the one drawn there.
AreaLines area_lines(const Box *box, int64_t caret) {
  AreaLines a;
  field_text(box->node, &a.text);
  field_lines(box->node, box->style, a.text.data(), a.text.size(), &a.lines, box->w);
  float m[3];
  font_metrics(box->style, m);
  a.lh = m[0] + m[1];
  int64_t visible = std::max<int64_t>(1, a.lh > 0 ? int64_t(box->h / a.lh) : 1);
  a.caret_line = line_of(a.lines, caret);
  a.first = first_shown(a.caret_line, visible);
  return a;
}

// line must be a valid index, and x counts from the left edge of the content box. The result is an
// offset in the whole text.
int64_t offset_in_line(const Box *box, const AreaLines &a, int64_t line, float x) {
  const FieldLine &l = a.lines[size_t(line)];
  return l.start + int64_t(caret_from_x(box->style, a.text.data() + l.start, size_t(l.length), x));
}

int32_t area_offset(const Box *box, float x, float y) {
  DocumentData *d = document_data(box->node);
  std::string text;
  field_text(box->node, &text);
  // The same caret rule as in paint_area, so the scroll position matches what is on screen.
  int64_t caret = d && d->focused == box->node ? caret_display(box->node, d->caret, int64_t(text.size())) : 0;
  AreaLines a = area_lines(box, caret);
  int64_t row = y > box->y && a.lh > 0 ? int64_t((y - box->y) / a.lh) : 0;
  int64_t line = std::min(a.first + row, int64_t(a.lines.size()) - 1);
  return int32_t(offset_in_line(box, a, line, x - box->x));
}

// The byte index of the n-th character of the value (its end when shorter).
int64_t char_index(const std::string &value, int64_t n) {
  size_t i = 0;
  for (int64_t k = 0; k < n && i < value.size(); k++) i = char_end(value, i);
  return int64_t(i);
}

int32_t input_offset(const Box *box, float x) {
  Control c = {nullptr, box->node, box, box->style, box->x, box->y, box->w, box->h, {}, {}};
  std::string shown = display_text(box->node);
  float cx, shift = field_shift(c, shown, &cx);
  // Undoes the scroll: the text starts shift pixels left of the box. With box x 100, shift 31 and
  // x 150, the search is for 81.
  int64_t off = int64_t(caret_from_x(box->style, shown.data(), shown.size(), x - (box->x - shift)));
  if (!is_password(box->node)) return int32_t(off);
  std::string value;
  field_text(box->node, &value);
  // Each bullet is three bytes, so off / 3 is a character number, which char_index turns into a
  // byte offset. In "aéb", 6 means character 2, at byte 3.
  return int32_t(char_index(value, off / 3));
}

// direction is 0 for up, 1 for down, 2 for the line's start and 3 for its end. Up and down aim at
// the caret's current x, measured anew on each call, so passing a short line can change the
// column.
int32_t area_move(const Box *box, int64_t caret, int32_t direction) {
  AreaLines a = area_lines(box, caret);
  const FieldLine &l = a.lines[size_t(a.caret_line)];
  if (direction == 2) return int32_t(l.start);
  if (direction == 3) return int32_t(l.start + l.length);
  float x = width_of(box->style, a.text, size_t(l.start), size_t(caret));
  int64_t to = a.caret_line + (direction == 0 ? -1 : 1);
  // Up from the first line goes to the start of the text, and down from the last line goes to its
  // end.
  if (to < 0) return 0;
  if (to >= int64_t(a.lines.size())) return int32_t(a.text.size());
  return int32_t(offset_in_line(box, a, to, x));
}

// Runs a query with font_doc set to the document.
template <typename F>
int32_t with_font_doc(Node *doc, F f) {
  // font_doc is a global that outlives the query, so the previous document is put back afterwards.
  Node *was = font_doc;
  font_doc = doc;
  int32_t r = f();
  font_doc = was;
  return r;
}

}  // namespace

// Byte offset in the field's text nearest to the point, or -1 when the element is no input or
// textarea with a current box in this document.
int32_t velt_field_offset(Node *document, Node *element, float x, float y) {
  Box *box = field_box(document, element, false);
  if (!box) return -1;
  return with_font_doc(
      document, [&] { return named(element, "textarea") ? area_offset(box, x, y) : input_offset(box, x); });
}

int32_t velt_field_move(Node *document, Node *element, int32_t caret, int32_t direction) {
  // Text areas only; an input gives -1.
  Box *box = field_box(document, element, true);
  if (!box) return -1;
  std::string text;
  field_text(element, &text);
  // A caret outside the text is taken as its end, and an unknown direction returns that caret
  // unmoved.
  int64_t c = caret < 0 || caret > int64_t(text.size()) ? int64_t(text.size()) : caret;
  if (direction < 0 || direction > 3) return int32_t(c);
  return with_font_doc(document, [&] { return area_move(box, c, direction); });
}
