// SVG syntax readers: numbers, lengths, transform lists, viewBox, path data
// and references. Stateless; nothing is allocated.
#include <math.h>
#include <string.h>

#include "svg/svg.h"

namespace {

// Turns SVG attribute text into numbers, matrices, path builder calls and element references. Most
// readers rest on svg_number, which moves the caller's cursor past the number it read, or returns
// NaN when there is none. svg_parse_path reads one argument set at a time, makes it absolute
// against the builder's current point and runs it, while PathState carries the command and control
// points that later sets repeat or reflect. Transforms are six floats combined by svg_matrix_mul,
// and svg_href_gradient supplies the single step from which gradient chains are walked.
constexpr float pi_f = 3.1415927f;

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void skip_separators(const char **p) {
  while (is_separator(**p)) ++*p;
}

// Digits into v; the count read.
int read_digits(const char **p, double *v) {
  int n = 0;
  for (; is_digit(**p); ++*p, ++n) *v = *v * 10 + (**p - '0');
  return n;
}

// An exponent after the mantissa: e, an optional sign and digits, capped at 300.
void read_exponent(const char **p, double *v) {
  const char *q = *p;
  if (*q != 'e' && *q != 'E') return;
  q++;
  bool sign = *q == '+' || *q == '-', negative = *q == '-';
  // In 2em the cursor must stay on the e, so that svg_length_units still finds its unit.
  if (!sign && !is_digit(*q)) return;  // a unit such as em
  if (sign) q++;
  double e = 0;
  int digits = 0;
  for (; is_digit(*q); q++, digits++)
    if (e < 300) e = e * 10 + (*q - '0');
  *p = q;
  if (!digits) return;
  if (e > 300) e = 300;
  *v *= pow(10.0, negative ? -e : e);
}

const float identity[6] = {1, 0, 0, 1, 0, 0};

void set_matrix(float m[6], float a, float b, float c, float d, float e, float f) {
  m[0] = a, m[1] = b, m[2] = c, m[3] = d, m[4] = e, m[5] = f;
}

bool prefixed(const char *text, const char *word) {
  return strncmp(text, word, strlen(word)) == 0;
}

// One transform of a list from its name and the n numbers read.
void transform_of(const char *name, const float *v, int n, float t[6]) {
  // Starting from identity, an unknown name or a matrix without exactly six numbers changes
  // nothing when it is multiplied in.
  memcpy(t, identity, sizeof identity);
  if (prefixed(name, "matrix")) {
    if (n == 6) set_matrix(t, v[0], v[1], v[2], v[3], v[4], v[5]);
  } else if (prefixed(name, "translate")) {
    if (n >= 1) set_matrix(t, 1, 0, 0, 1, v[0], n >= 2 ? v[1] : 0);
  } else if (prefixed(name, "scale")) {
    if (n >= 1) set_matrix(t, v[0], 0, 0, n >= 2 ? v[1] : v[0], 0, 0);
  } else if (prefixed(name, "rotate")) {
    if (n < 1) return;
    float angle = v[0] * pi_f / 180, c = cosf(angle), s = sinf(angle);
    set_matrix(t, c, s, -s, c, 0, 0);
    if (n != 3) return;
    // Moves the centre to the origin, rotates, and moves it back: rotate(90 10 0) gives the matrix
    // 0, 1, -1, 0, 10, -10, which leaves the point (10, 0) in place.
    float about[6] = {1, 0, 0, 1, v[1], v[2]}, back[6] = {1, 0, 0, 1, -v[1], -v[2]};
    svg_matrix_mul(about, t);
    svg_matrix_mul(about, back);
    memcpy(t, about, sizeof about);
  } else if (prefixed(name, "skewX")) {
    if (n >= 1) t[2] = tanf(v[0] * pi_f / 180);
  } else if (prefixed(name, "skewY")) {
    if (n >= 1) t[1] = tanf(v[0] * pi_f / 180);
  }
}

// Path data state between command sets.
struct PathState {
  char cmd = 0;            // current command letter, 0 none
  char last = 0;           // the previous set's command, upper case
  float c2x = 0, c2y = 0;  // its second cubic control point
  float qx = 0, qy = 0;    // its quadratic control point
};

int arg_count(char upper) {
  switch (upper) {
    case 'A':
      return 7;
    case 'C':
      return 6;
    case 'H':
    case 'V':
      return 1;
    case 'Q':
    case 'S':
      return 4;
    default:
      return 2;  // M, L, T
  }
}

// A flag of an arc: one character 0 or 1 after separators.
bool read_flag(const char **p, float *out) {
  skip_separators(p);
  if (**p != '0' && **p != '1') return false;
  *out = static_cast<float>(**p - '0');
  ++*p;
  return true;
}

// Flags are read as single characters because they may be packed: in 0110 after the rotation, the
// flags are 0 and 1 and x is 10. A set cut short returns false, which ends the path but keeps what
// earlier sets drew.
bool read_args(const char **p, char upper, float *v) {
  int n = arg_count(upper);
  for (int i = 0; i < n; i++) {
    if (upper == 'A' && (i == 3 || i == 4)) {
      if (!read_flag(p, &v[i])) return false;
      continue;
    }
    v[i] = svg_number(p);
    if (isnan(v[i])) return false;
  }
  return true;
}

// Relative coordinates: (cx, cy) added to every pair (and to H's and V's one).
void make_absolute(char upper, float *v, float cx, float cy) {
  if (upper == 'H') {
    v[0] += cx;
  } else if (upper == 'V') {
    v[0] += cy;
  } else if (upper == 'A') {
    // Only the end point is a position; radii, rotation and flags stay as read.
    v[5] += cx, v[6] += cy;
  } else {
    for (int i = 0; i + 1 < arg_count(upper); i += 2) v[i] += cx, v[i + 1] += cy;
  }
}

// Mirrors the last control point through the current point: at (10, 0) with a control point of (8,
// 3) the result is (12, -3). After a command of another family it is the current point itself.
// Call it before drawing, which moves the current point.
void reflect(const PathState &s, char kind, const PathBuilder *b, float *x, float *y) {
  bool cubic = kind == 'S' && (s.last == 'C' || s.last == 'S');
  bool quad = kind == 'T' && (s.last == 'Q' || s.last == 'T');
  *x = b->cur_x, *y = b->cur_y;
  if (cubic) *x = 2 * b->cur_x - s.c2x, *y = 2 * b->cur_y - s.c2y;
  if (quad) *x = 2 * b->cur_x - s.qx, *y = 2 * b->cur_y - s.qy;
}

void run_command(PathBuilder *b, PathState *s, char upper, const float *v) {
  float x1, y1;
  switch (upper) {
    case 'M':
      path_move_to(b, v[0], v[1]);
      // The case is kept, so from the origin m 1 1 2 2 moves to (1, 1) and draws to (3, 3).
      s->cmd = s->cmd == 'm' ? 'l' : 'L';  // further pairs draw lines
      break;
    case 'L':
      path_line_to(b, v[0], v[1]);
      break;
    case 'H':
      path_line_to(b, v[0], b->cur_y);
      break;
    case 'V':
      path_line_to(b, b->cur_x, v[0]);
      break;
    case 'C':
      path_cubic_to(b, v[0], v[1], v[2], v[3], v[4], v[5]);
      s->c2x = v[2], s->c2y = v[3];
      break;
    case 'S':
      reflect(*s, 'S', b, &x1, &y1);
      path_cubic_to(b, x1, y1, v[0], v[1], v[2], v[3]);
      s->c2x = v[0], s->c2y = v[1];
      break;
    case 'Q':
      path_quad_to(b, v[0], v[1], v[2], v[3]);
      s->qx = v[0], s->qy = v[1];
      break;
    case 'T':
      reflect(*s, 'T', b, &x1, &y1);
      path_quad_to(b, x1, y1, v[0], v[1]);
      // The reflected point is stored as this curve's own control point, so that a run of T sets
      // keeps reflecting.
      s->qx = x1, s->qy = y1;
      break;
    case 'A':
      path_arc_to(b, v[3] != 0, v[4] != 0, v[0], v[1], v[2], v[5], v[6]);
      break;
  }
  s->last = upper;
}

bool is_command(char c) {
  // The test of c comes first because strchr also finds the terminating zero of its string.
  return c && strchr("MmLlHhVvCcSsQqTtAaZz", c);
}

}  // namespace

// Numbers need no separator between them: 1-2 reads as 1 and then -2, and .5.5 as 0.5 twice. On
// failure the cursor has moved past separators only, so a caller can try something else at that
// place or stop.
float svg_number(const char **cursor) {
  skip_separators(cursor);
  const char *p = *cursor;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  double v = 0;
  int digits = read_digits(&p, &v);
  if (*p == '.' && (digits || is_digit(p[1]))) {
    p++;
    double frac = 0, scale = 1;
    for (; is_digit(*p); p++, digits++) frac = frac * 10 + (*p - '0'), scale *= 10;
    v += frac / scale;
  }
  if (!digits) return NAN;
  read_exponent(&p, &v);
  *cursor = p;
  return static_cast<float>(negative ? -v : v);
}

float svg_number_or_zero(const char *text) {
  if (!text) return 0;
  float v = svg_number(&text);
  return isnan(v) ? 0 : v;
}

float svg_attr_length(const Node *node, const char *name, float reference, float fallback) {
  const char *v = velt_element_get_attr(node, name);
  if (!v) return fallback;
  float n = svg_number_or_zero(v);
  return strchr(v, '%') ? n * reference / 100 : n;
}

// Reads the first number of a list. out_set tells a missing or unreadable value from a real 0, and
// the percent sign counts only directly after that number, not further on in the list.
float svg_text_coord(const Node *node, const char *name, int *out_set, float reference) {
  const char *p = velt_element_get_attr(node, name);
  *out_set = 0;
  if (!p) return 0;
  float v = svg_number(&p);
  if (isnan(v)) return 0;
  *out_set = 1;
  return *p == '%' ? v * reference / 100 : v;
}

// At a font size of 16, 2em gives 32 and 1.5ex gives 12, while 1in is 96 whatever the font. An
// unknown unit leaves the bare number, and null or unreadable text gives 0.
float svg_length_units(const char *text, float font_size) {
  if (!text) return 0;
  float v = svg_number(&text);
  if (isnan(v)) return 0;
  if (prefixed(text, "em") || prefixed(text, "rem")) return v * font_size;
  if (prefixed(text, "ex") || prefixed(text, "ch")) return v * font_size * 0.5f;
  static const struct {
    const char *unit;
    float px;
  } units[] = {{"px", 1},          {"pt", 1.3333334f}, {"pc", 16},       {"in", 96},
               {"cm", 37.795277f}, {"mm", 3.7795277f}, {"q", 0.9448819f}};
  for (const auto &u : units)
    if (prefixed(text, u.unit)) return v * u.px;
  return v;
}

// Sets m to m times n, so n acts on a point first: a shift by 10 times a scale of 2 keeps the
// shift at 10, the other order makes it 20. r is filled before m is written because each entry
// needs old values of m.
void svg_matrix_mul(float m[6], const float n[6]) {
  float r[6] = {m[0] * n[0] + m[2] * n[1],        m[1] * n[0] + m[3] * n[1],
                m[0] * n[2] + m[2] * n[3],        m[1] * n[2] + m[3] * n[3],
                m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
  memcpy(m, r, sizeof r);
}

// Each transform is multiplied on the right of what matrix already holds, so the last one in the
// list acts on points first. Null text changes nothing, and a list that breaks off keeps the
// transforms applied so far.
void svg_parse_transform(const char *text, float matrix[6]) {
  const char *p = text;
  while (p && *p) {
    const char *open = strchr(p, '(');
    if (!open) return;
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    const char *q = open + 1;
    float v[6];
    int n = 0;
    while (n < 6 && !isnan(v[n] = svg_number(&q))) n++;
    float t[6];
    transform_of(p, v, n, t);
    svg_matrix_mul(matrix, t);
    const char *close = strchr(q, ')');
    if (!close) return;
    p = close + 1;
  }
}

void svg_viewbox(float matrix[6], const Node *node, float *out_w, float *out_h, float x, float y, float w,
                 float h) {
  float t[6] = {1, 0, 0, 1, x, y};
  *out_w = w, *out_h = h;
  const char *p = velt_element_get_attr(node, "viewBox");
  float vb[4] = {NAN, NAN, NAN, NAN};
  // A failed read leaves p where it is, so the reads after it fail as well; testing vb[3] alone
  // therefore covers all four numbers.
  for (int i = 0; p && i < 4; i++) vb[i] = svg_number(&p);
  if (!isnan(vb[3]) && vb[2] > 0 && vb[3] > 0) {
    float sx = w / vb[2], sy = h / vb[3];
    const char *par = velt_element_get_attr(node, "preserveAspectRatio");
    if (par && strcmp(par, "none") == 0) {
      set_matrix(t, sx, 0, 0, sy, x - sx * vb[0], y - sy * vb[1]);
    } else {
      // Fitting a 100 by 100 box into 200 by 100 gives sx 2 and sy 1: by default s is 1 with 50
      // left free on each side, with slice s is 2 and ty is -50.
      float s = par && strstr(par, "slice") ? fmaxf(sx, sy) : fminf(sx, sy);
      float tx = x + (w - vb[2] * s) / 2, ty = y + (h - vb[3] * s) / 2;  // always centred
      set_matrix(t, s, 0, 0, s, tx - s * vb[0], ty - s * vb[1]);
    }
    *out_w = vb[2], *out_h = vb[3];
  }
  svg_matrix_mul(matrix, t);
}

void svg_parse_path(PathBuilder *b, const char *text) {
  PathState s;
  const char *p = text;
  while (p) {
    skip_separators(&p);
    if (!*p) return;
    // Without a new letter the last command repeats with fresh arguments. Numbers before the first
    // command, or straight after a close, end the path, since cmd is 0 there.
    if (is_command(*p))
      s.cmd = *p++;
    else if (!s.cmd)
      return;
    if (s.cmd == 'Z' || s.cmd == 'z') {
      path_close(b);
      s.cmd = 0, s.last = 'Z';
      continue;
    }
    // Clearing bit 0x20 makes an ASCII letter upper case, so cmd differs from upper exactly for
    // relative commands.
    char upper = static_cast<char>(s.cmd & ~0x20);
    float v[7];
    if (!read_args(&p, upper, v)) return;
    if (s.cmd != upper) make_absolute(upper, v, b->cur_x, b->cur_y);
    run_command(b, &s, upper, v);
  }
}

// Walks the tree below top in document order without recursion, so the first of several equal ids
// wins. top itself is not tested, and the climb back stops at top, which keeps the walk out of its
// siblings.
Node *svg_find_id(Node *top, const char *id) {
  if (!top || !id) return nullptr;
  for (Node *n = top->first_child; n;) {
    if (n->type == VELT_ELEMENT) {
      const char *v = velt_element_get_attr(n, "id");
      if (v && strcmp(v, id) == 0) return n;
    }
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n != top && !n->next_sibling) n = n->parent;
    n = n == top ? nullptr : n->next_sibling;
  }
  return nullptr;
}

const char *svg_href(const Node *element) {
  if (const char *v = velt_element_get_attr(element, "href")) return v;
  for (int i = 0, n = velt_element_attr_count(element); i < n; i++)
    if (velt_element_attr_ns(element, i) == VELT_NS_XLINK &&
        strcmp(velt_element_attr_name(element, i), "href") == 0)
      return velt_element_attr_value(element, i);
  return nullptr;
}

int svg_is_gradient(const Node *node) {
  return node && node->type == VELT_ELEMENT && node->ns == VELT_NS_SVG &&
         (strcmp(node->name, "linearGradient") == 0 || strcmp(node->name, "radialGradient") == 0);
}

// Follows only references of the form #id, searched from the root of the element's tree. A
// reference to itself is refused here; longer cycles are ended by the step limit of the callers in
// gradient.cc.
Node *svg_href_gradient(Node *element) {
  const char *href = svg_href(element);
  if (!href || href[0] != '#') return nullptr;
  Node *top = element;
  while (top->parent) top = top->parent;
  Node *found = svg_find_id(top, href + 1);
  return found != element && svg_is_gradient(found) ? found : nullptr;
}

namespace {

// One value of transform-origin: a length, or a part of the reference size.
struct OriginValue {
  float length;
  float part;
  int axis;  // 'x', 'y' or 0 for either
};

bool origin_value(const char **cursor, OriginValue *out) {
  const char *p = *cursor;
  const struct {
    const char *word;
    int axis;
    float part;
  } words[] = {{"left", 'x', 0}, {"right", 'x', 1}, {"top", 'y', 0}, {"bottom", 'y', 1}, {"center", 0, 0.5f}};
  for (const auto &w : words) {
    size_t len = strlen(w.word);
    if (strncmp(p, w.word, len) != 0) continue;
    *out = OriginValue{0, w.part, w.axis};
    *cursor = p + len;
    return true;
  }
  float v = svg_number(&p);
  if (isnan(v)) return false;
  if (*p == '%') {
    *out = OriginValue{0, v / 100, 0};
    p++;
  } else {
    *out = OriginValue{v, 0, 0};
    if (strncmp(p, "px", 2) == 0) p += 2;
  }
  *cursor = p;
  return true;
}

}  // namespace

int svg_transform_origin(const char *text, float ref_w, float ref_h, float *ox, float *oy) {
  if (!text) return 0;
  OriginValue v[2] = {{0, 0.5f, 0}, {0, 0.5f, 0}};
  int n = 0;
  for (const char *p = text; n < 2;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',') p++;
    if (!*p) break;
    if (!origin_value(&p, &v[n])) return 0;
    n++;
  }
  if (n == 0) return 0;
  // Keywords may come in either order, so top left is swapped to x, y. A lone top swaps with the
  // centred default: for a 200 by 100 reference it gives (100, 0).
  bool swap = v[0].axis == 'y' || v[1].axis == 'x';
  const OriginValue &x = swap ? v[1] : v[0], &y = swap ? v[0] : v[1];
  *ox = x.length + x.part * ref_w;
  *oy = y.length + y.part * ref_h;
  return 1;
}
