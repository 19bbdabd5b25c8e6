// Transforms into one affine matrix, relative offsets and moving subtrees.
#include <math.h>
#include <string.h>

#include "layout/layout.h"
#include "style/style.h"

namespace {

// Reads the transform properties of a box into a matrix of six floats, where x becomes m[0]*x +
// m[2]*y + m[4] and y becomes m[1]*x + m[3]*y + m[5]. The parsers move a text pointer along, and
// each property or function reports a kind: 0 for nothing, 1 for a shift, 2 for more.
// box_transform keeps the highest kind, and rel_offset uses the matrix only for kind 1. The rest
// moves laid-out subtrees, clearing the flow records this makes stale, and measures their bounds.
const float kPi = 3.1415927f;

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Sign, digits, point, digits, exponent: the decimal forms only, whatever the locale.
float read_decimal(const char *text, const char **end) {
  const char *p = text;
  double sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  double mantissa = 0;
  // scale counts the fraction digits down, so "1.25e2" is a mantissa of 125 with scale -2 + 2,
  // giving 125.
  int32_t scale = 0, digits = 0;
  for (; digit(*p); p++, digits++) mantissa = mantissa * 10 + (*p - '0');
  if (*p == '.' && digit(p[1])) {
    for (p++; digit(*p); p++, digits++, scale--) mantissa = mantissa * 10 + (*p - '0');
  } else if (*p == '.' && digits) {
    p++;
  }
  // Without a digit nothing is consumed: end equals text, which is what callers test for.
  if (!digits) {
    *end = text;
    return 0;
  }
  // An exponent needs a digit after it, so the e of "2em" is left for the unit.
  if ((*p == 'e' || *p == 'E') && (digit(p[1]) || ((p[1] == '+' || p[1] == '-') && digit(p[2])))) {
    const char *q = p + 1;
    int32_t esign = *q == '-' ? -1 : 1;
    if (*q == '+' || *q == '-') q++;
    int32_t exp = 0;
    for (; digit(*q); q++)
      if (exp < 100000) exp = exp * 10 + (*q - '0');
    scale += esign * exp;
    p = q;
  }
  *end = p;
  return static_cast<float>(sign * mantissa * pow(10.0, scale));
}

// m becomes m times f, so a point goes through f first: a shift by 10 times a scale by 2 takes x =
// 1 to 12. r is needed because the entries of m are read more than once.
void matrix_mul(float m[6], const float f[6]) {
  float r[6] = {m[0] * f[0] + m[2] * f[1],        m[1] * f[0] + m[3] * f[1],
                m[0] * f[2] + m[2] * f[3],        m[1] * f[2] + m[3] * f[3],
                m[0] * f[4] + m[2] * f[5] + m[4], m[1] * f[4] + m[3] * f[5] + m[5]};
  memcpy(m, r, sizeof r);
}

const char *skip_sep(const char *p) {
  while (*p == ' ' || *p == ',') p++;
  return p;
}

int parse_numbers(const char *text, float *out, int n) {
  int count = 0;
  const char *p = skip_sep(text);
  while (count < n && *p && *p != ')') {
    const char *end;
    float v = read_decimal(p, &end);
    if (end == p) break;
    out[count++] = v;
    p = skip_sep(end);
  }
  return count;
}

// A bare number counts as degrees, and "0.25turn" is 90 degrees, about 1.571 radians. With no
// number, text stays where it was.
float parse_angle(const char **text) {
  const char *end;
  float v = read_decimal(*text, &end);
  if (end == *text) return 0;
  float deg = v;
  if (strncmp(end, "rad", 3) == 0) deg = v * 180 / kPi;
  else if (strncmp(end, "turn", 4) == 0) deg = v * 360;
  else if (strncmp(end, "grad", 4) == 0) deg = v * 0.9f;
  while (*end >= 'a' && *end <= 'z') end++;
  *text = end;
  return deg * kPi / 180;
}

// Percentages take the basis as it is; px and rem are scaled by the zoom, rem on a fixed root size
// of 16. A number without a unit is returned unscaled.
float transform_len(const char **text, float basis, const ComputedStyle *style) {
  const char *end;
  float v = read_decimal(*text, &end);
  if (end == *text) return 0;
  float zoom = doc_zoom();
  if (*end == '%') {
    v = v * basis / 100, end++;
  } else if (strncmp(end, "px", 2) == 0) {
    v *= zoom, end += 2;
  } else if (strncmp(end, "rem", 3) == 0) {
    v *= zoom * 16, end += 3;
  } else if (strncmp(end, "em", 2) == 0) {
    v *= style ? style->slots[PROP_FONT_SIZE].value.len.px : 16 * zoom, end += 2;
  }
  *text = end;
  return v;
}

namespace {

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

bool applies(const char *t) { return t && strcmp(t, "none") != 0; }

int apply_translate(const char *t, float rw, float rh, const ComputedStyle *s, float m[6]) {
  // Writes the offset straight into m, which works only because this runs first, on the identity.
  m[4] = transform_len(&t, rw, s);
  t = skip_sep(t);
  if (*t) m[5] = transform_len(&t, rh, s);
  return 1;
}

int apply_rotate(const char *t, float m[6]) {
  while (*t == ' ') t++;
  // Only a plain angle or one after "z" is taken; other axes and trailing text return 0 with m
  // untouched.
  if (!digit(*t) && *t != '-' && *t != '.' && *t != 'z') return 0;
  if (*t == 'z') t++;
  t = skip_sep(t);
  float a = parse_angle(&t);
  t = skip_sep(t);
  if (*t) return 0;
  const float f[6] = {cosf(a), sinf(a), -sinf(a), cosf(a), 0, 0};
  matrix_mul(m, f);
  return 2;
}

// One scale factor with "%" dividing by 100; false when none is there.
bool scale_factor(const char **t, float *out) {
  const char *end;
  float v = read_decimal(*t, &end);
  if (end == *t) return false;
  if (*end == '%') v /= 100, end++;
  *out = v;
  *t = end;
  return true;
}

int apply_scale(const char *t, float m[6]) {
  t = skip_sep(t);
  float sx, sy;
  if (!scale_factor(&t, &sx)) return 0;
  t = skip_sep(t);
  if (!scale_factor(&t, &sy)) sy = sx;
  const float f[6] = {sx, 0, 0, sy, 0, 0};
  matrix_mul(m, f);
  return 2;
}

// args points into the whole transform text, so a function has to stop at its own ')'. f comes in
// as the identity, and a function sets only the entries it changes.
struct FnArgs {
  const char *args;
  float rw, rh;
  const ComputedStyle *style;
};

int fn_translate(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[4] = transform_len(&p, a.rw, a.style);
  p = skip_sep(p);
  if (*p != ')') f[5] = transform_len(&p, a.rh, a.style);
  return 1;
}
int fn_translate_x(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[4] = transform_len(&p, a.rw, a.style);
  return 1;
}
int fn_translate_y(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[5] = transform_len(&p, a.rh, a.style);
  return 1;
}
int fn_scale(const FnArgs &a, float f[6]) {
  float n[2];
  int c = parse_numbers(a.args, n, 2);
  if (c >= 1) f[0] = n[0], f[3] = c == 2 ? n[1] : n[0];
  return 2;
}
int fn_scale_x(const FnArgs &a, float f[6]) {
  float n[2];
  // Room for two lets a surplus number show up as a count of 2, which leaves f alone.
  if (parse_numbers(a.args, n, 2) == 1) f[0] = n[0];
  return 2;
}
int fn_scale_y(const FnArgs &a, float f[6]) {
  float n[2];
  if (parse_numbers(a.args, n, 2) == 1) f[3] = n[0];
  return 2;
}
int fn_rotate(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  float r = parse_angle(&p);
  f[0] = cosf(r), f[1] = sinf(r), f[2] = -sinf(r), f[3] = cosf(r);
  return 2;
}
int fn_skew(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[2] = tanf(parse_angle(&p));
  p = skip_sep(p);
  if (*p && *p != ')') f[1] = tanf(parse_angle(&p));
  return 2;
}
int fn_skew_x(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[2] = tanf(parse_angle(&p));
  return 2;
}
int fn_skew_y(const FnArgs &a, float f[6]) {
  const char *p = a.args;
  f[1] = tanf(parse_angle(&p));
  return 2;
}
int pure_translation(const float f[6]) { return f[0] == 1 && f[1] == 0 && f[2] == 0 && f[3] == 1 ? 1 : 2; }
// Exactly count numbers, of which the six at pick make the matrix (e, f zoomed).
int matrix_from(const FnArgs &a, float f[6], int count, const int pick[6]) {
  float n[17];
  // Asking for one more than count makes a longer list fail too; on failure f stays the identity,
  // reported as a shift by nothing.
  if (parse_numbers(a.args, n, count + 1) != count) return 1;
  float z = doc_zoom();
  for (int i = 0; i < 6; i++) f[i] = n[pick[i]] * (i >= 4 ? z : 1);
  return pure_translation(f);
}
int fn_matrix(const FnArgs &a, float f[6]) {
  static const int pick[6] = {0, 1, 2, 3, 4, 5};
  return matrix_from(a, f, 6, pick);
}
int fn_matrix3d(const FnArgs &a, float f[6]) {
  // The 4x4 matrix is listed by columns: 0, 1 and 4, 5 are the x and y parts of the first two, 12
  // and 13 the shift; the rest is dropped.
  static const int pick[6] = {0, 1, 4, 5, 12, 13};
  return matrix_from(a, f, 16, pick);
}

struct TransformFn {
  const char *name;
  int (*apply)(const FnArgs &, float f[6]);
};

const TransformFn transform_fns[] = {
    {"translate", fn_translate}, {"translate3d", fn_translate}, {"translateX", fn_translate_x},
    {"translateY", fn_translate_y}, {"scale", fn_scale},         {"scale3d", fn_scale},
    {"scaleX", fn_scale_x},      {"scaleY", fn_scale_y},         {"rotate", fn_rotate},
    {"rotateZ", fn_rotate},      {"skew", fn_skew},              {"skewX", fn_skew_x},
    {"skewY", fn_skew_y},        {"matrix", fn_matrix},          {"matrix3d", fn_matrix3d},
};

int apply_list(const char *t, float rw, float rh, const ComputedStyle *s, float m[6]) {
  int kind = 0;
  for (;;) {
    t = skip_sep(t);
    const char *open = strchr(t, '(');
    if (!*t || !open) break;
    size_t len = static_cast<size_t>(open - t);
    float f[6];
    memcpy(f, kIdentity, sizeof f);
    // A name not in the table keeps f as the identity and still counts as kind 1.
    int k = 1;
    FnArgs a{skip_sep(open + 1), rw, rh, s};
    // Without the length test "translate" would also match "translateX".
    for (const TransformFn &fn : transform_fns)
      if (strlen(fn.name) == len && strncmp(fn.name, t, len) == 0) k = fn.apply(a, f);
    // Multiplying on the right makes order count: at zoom 1, "translate(10px) scale(2)" shifts by
    // 10, the reverse by 20.
    matrix_mul(m, f);
    if (k > kind) kind = k;
    const char *close = strchr(open, ')');
    if (!close) break;
    t = close + 1;
  }
  // Turns that cancel out, such as 30 and -30 degrees, leave a plain shift, which rel_offset can
  // then use.
  if (kind == 2 && fabsf(m[0] - 1) <= 1e-6f && fabsf(m[1]) <= 1e-6f && fabsf(m[2]) <= 1e-6f &&
      fabsf(m[3] - 1) <= 1e-6f)
    kind = 1;
  return kind;
}

}  // namespace

// m is filled even when 0 comes back. Percentages refer to the border box, so w and h must be set
// before this runs. The order of the four properties matters, as each later one multiplies on the
// right.
int box_transform(const Box *box, float m[6]) {
  memcpy(m, kIdentity, sizeof kIdentity);
  const ComputedStyle *s = box->style;
  if (!s || box->kind == BOX_INLINE || box->kind == BOX_TEXT) return 0;
  float rw = box->w + edges_h(box), rh = box->h + edges_v(box);
  int kind = 0;
  auto take = [&kind](int k) {
    if (k > kind) kind = k;
  };
  if (const char *t = s->slots[PROP_TRANSLATE].value.text; applies(t)) take(apply_translate(t, rw, rh, s, m));
  if (const char *t = s->slots[PROP_ROTATE].value.text; applies(t)) take(apply_rotate(t, m));
  if (const char *t = s->slots[PROP_SCALE].value.text; applies(t)) take(apply_scale(t, m));
  if (const char *t = s->slots[PROP_TRANSFORM].value.text; applies(t)) take(apply_list(t, rw, rh, s, m));
  return kind;
}

float rel_offset(const Box *box, float *dx, float *dy, float basis) {
  float m[6];
  int kind = box_transform(box, m);
  // Only a pure shift is folded into the offset; a matrix of kind 2 adds nothing here, not even
  // its e and f.
  float e = kind == 1 ? m[4] : 0, f = kind == 1 ? m[5] : 0;
  float x = 0, y = 0;
  const ComputedStyle *s = box->style;
  bool relative = s && kw(s, PROP_POSITION, "relative");
  if (relative) {
    if (!is_auto(s, PROP_LEFT)) x = len_val(&s->slots[PROP_LEFT], basis);
    else if (!is_auto(s, PROP_RIGHT)) x = -len_val(&s->slots[PROP_RIGHT], basis);
    if (!is_auto(s, PROP_TOP)) y = len_val(&s->slots[PROP_TOP], 0);
    else if (!is_auto(s, PROP_BOTTOM)) y = -len_val(&s->slots[PROP_BOTTOM], 0);
  }
  *dx = x + e;
  *dy = y + f;
  return *dy;
}

int box_is_fixed(const Box *box) {
  return box->style && box->kind != BOX_INLINE && kw(box->style, PROP_POSITION, "fixed");
}

namespace {

// Line and fragment positions are absolute, so they have to move with the box; baselines are
// heights and take only dy.
void shift_lines(Box *box, float dx, float dy) {
  for (int32_t i = 0; i < box->line_count; i++) {
    LineBox *l = &box->lines[i];
    l->x += dx, l->y += dy, l->baseline += dy;
  }
  for (int32_t i = 0; i < box->frag_count; i++) {
    InlineFragment *f = &box->frags[i];
    f->x += dx, f->y += dy, f->baseline += dy;
  }
  box->baseline_first += dy;
  box->baseline_last += dy;
}

// own_static says whether the box's own static position and area move along; descendants pass 1,
// since what surrounds them moves too. With moved false the flow records stay valid.
void shift_tree(Box *box, int own_static, float dx, float dy, bool moved) {
  if (moved) box->flow_valid = 0;
  box->x += dx, box->y += dy;
  box->cache_x += dx, box->cache_y += dy;
  box->kept_x += dx, box->kept_y += dy;
  if (own_static) {
    box->static_x += dx, box->static_y += dy;
    box->area_x += dx, box->area_y += dy;
  }
  shift_lines(box, dx, dy);
  for (Box *c = box->first; c; c = c->next) shift_tree(c, 1, dx, dy, moved);
}

// A moved subtree no longer is what the flow records of the boxes around
// it describe.
void unrecord_up(Box *box) {
  for (; box; box = box->parent) box->flow_valid = 0;
}

}  // namespace

void box_shift(Box *box, int own_static, float dx, float dy) {
  bool moved = dx != 0 || dy != 0;
  if (moved) unrecord_up(box->parent);
  shift_tree(box, own_static, dx, dy, moved);
}

// Leaves the box's own static position and area in place; translate_flow moves them too.
void translate(Box *box, float dx, float dy) { box_shift(box, 0, dx, dy); }
void translate_flow(Box *box, float dx, float dy) { box_shift(box, 1, dx, dy); }

// The box keeps its own position while its lines, baselines and children move; a fixed child
// stays. Its own flow record is cleared as well, since shift_tree runs only on the children.
void box_shift_content(Box *box, float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  unrecord_up(box);
  shift_lines(box, dx, dy);
  for (Box *c = box->first; c; c = c->next)
    if (!box_is_fixed(c)) shift_tree(c, 1, dx, dy, true);
}

namespace {

// r is left, top, right, bottom and only widens, so the caller must seed it.
void grow(float r[4], float x0, float y0, float x1, float y1) {
  r[0] = fminf(r[0], x0), r[1] = fminf(r[1], y0), r[2] = fmaxf(r[2], x1), r[3] = fmaxf(r[3], y1);
}

}  // namespace

void subtree_bounds(const Box *box, float r[4], int depth) {
  if (box->kind == BOX_BLOCK || box->kind == BOX_INLINE_BLOCK || box->kind == BOX_REPLACED) {
    float reach = 2 + (box->style ? shadow_reach(box->style) : 0);
    // x and y are the content corner, so padding and border are taken off to reach the border box.
    float x = box->x - box->padding[3] - box->border[3], y = box->y - box->padding[0] - box->border[0];
    grow(r, x - reach, y - reach, x + box->w + edges_h(box) + reach, y + box->h + edges_v(box) + reach);
  }
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment *f = &box->frags[i];
    float fs = f->box && f->box->style ? f->box->style->slots[PROP_FONT_SIZE].value.len.px : 16;
    // Leaves room for ink outside the fragment: a font size of 16 and a baseline at 100 cover 68
    // to 116 vertically.
    grow(r, f->x - fs, f->baseline - 2 * fs, f->x + f->w + fs, f->baseline + fs);
    grow(r, f->x, f->y, f->x + f->w, f->y + f->h);
  }
  // The recursion ends here; boxes deeper than this add nothing to r.
  if (depth >= 512) return;
  for (const Box *c = box->first; c; c = c->next) subtree_bounds(c, r, depth + 1);
}
