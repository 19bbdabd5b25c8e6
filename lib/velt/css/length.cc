// CSS Values and Units Level 4: lengths (section 6), resolving and serialising them.
#include <float.h>
#include <math.h>
#include <string.h>

#include "css/values.h"

int vp_units_used = 0;

namespace {

struct UnitRow {
  const char *name;
  int kind;
  double factor;
};

// Section 6.1: the units in lookup order.
const UnitRow units[] = {
    {"px", LEN_PX, 1},
    {"cm", LEN_PX, 37.79527559055118},
    {"mm", LEN_PX, 3.7795275590551185},
    {"q", LEN_PX, 0.9448818897637796},
    {"in", LEN_PX, 96},
    {"pt", LEN_PX, 1.3333333333333333},
    {"pc", LEN_PX, 16},
    {"em", LEN_EM, 1},
    {"rem", LEN_REM, 1},
    {"ex", LEN_EX, 1},
    {"ch", LEN_CH, 1},
    {"cap", LEN_EM, 0.7},
    {"ic", LEN_EM, 1},
    {"lh", LEN_EM, 1.2},
    {"rlh", LEN_REM, 1.2},
    {"vw", LEN_VW, 1},
    {"vh", LEN_VH, 1},
    {"vi", LEN_VW, 1},
    {"vb", LEN_VH, 1},
    {"vmin", LEN_VMIN, 1},
    {"vmax", LEN_VMAX, 1},
    {"svw", LEN_VW, 1},
    {"svh", LEN_VH, 1},
    {"lvw", LEN_VW, 1},
    {"lvh", LEN_VH, 1},
    {"dvw", LEN_VW, 1},
    {"dvh", LEN_VH, 1},
    {"svmin", LEN_VMIN, 1},
    {"svmax", LEN_VMAX, 1},
    {"dvmin", LEN_VMIN, 1},
    {"dvmax", LEN_VMAX, 1},
    {"lvmin", LEN_VMIN, 1},
    {"lvmax", LEN_VMAX, 1},
};

bool has_negative(const Slen &s) {
  if (s.number < 0) return true;
  for (double c : s.coef)
    if (c < 0) return true;
  return false;
}

// A dimension, percentage or number outside a math function.
bool read_plain(const CssValue *v, uint32_t flags, Slen &s) {
  switch (v->type) {
    case CSS_DIMENSION: {
      double factor;
      int kind = len_unit(v->text, &factor);
      if (kind < 0) return false;
      s.coef[kind] = v->num * factor;
      break;
    }
    case CSS_PERCENTAGE:
      if (flags & LEN_NO_PERCENT) return false;
      s.coef[LEN_PERCENT] = v->num;
      break;
    case CSS_NUMBER:
      if (flags & LEN_NUMBER) {
        s.is_number = 1;
        s.number = v->num;
      } else if (v->num != 0) {
        return false;
      }
      break;
    default:
      return false;
  }
  return !((flags & LEN_NONNEGATIVE) && has_negative(s));
}

bool read_math(const CssValue *v, uint32_t flags, Slen &s) {
  if (!math_function(v, &s)) return false;
  bool ok = !(s.is_number && !(flags & LEN_NUMBER));
  if (flags & LEN_NO_PERCENT) ok = ok && s.coef[LEN_PERCENT] == 0 && !s.tree;
  if (!ok) {
    calc_release(s.tree);
    s.tree = nullptr;
  }
  return ok;
}

bool has_viewport(const double *coef) {
  return coef[LEN_VW] != 0 || coef[LEN_VH] != 0 || coef[LEN_VMIN] != 0 || coef[LEN_VMAX] != 0;
}

// Section 6.1.2 and 6.1.1: px and percent of one term for an element.
void resolve_term(const double *coef, const UnitContext *ctx, float *px, float *percent) {
  if (has_viewport(coef)) vp_units_used = 1;
  double vw = ctx->vw, vh = ctx->vh;
  double z = ctx->zoom > 0 ? ctx->zoom : 1;
  double v = (coef[LEN_VW] * vw + coef[LEN_VH] * vh + coef[LEN_VMIN] * fmin(vw, vh) +
              coef[LEN_VMAX] * fmax(vw, vh)) /
                 100 +
             coef[LEN_EM] * ctx->em + coef[LEN_PX] * z + coef[LEN_REM] * ctx->rem + coef[LEN_EX] * ctx->ex +
             coef[LEN_CH] * ctx->ch;
  *px = finite_float(v);
  *percent = finite_float(coef[LEN_PERCENT]);
}

Calc *new_node(uint32_t fn) {
  Calc *n = static_cast<Calc *>(xmalloc(sizeof(Calc)));
  *n = Calc{};
  n->fn = fn;
  return n;
}

Calc *resolve_tree(const Calc *node, const UnitContext *ctx) {
  Calc *copy = new_node(node->fn);
  if (node->fn == CALC_LEAF) {
    if (node->is_number) {
      copy->px = finite_float(node->number);
    } else {
      resolve_term(node->coef, ctx, &copy->px, &copy->percent);
    }
    return copy;
  }
  copy->children = static_cast<Calc **>(xmalloc(sizeof(Calc *) * static_cast<uint64_t>(node->count)));
  copy->count = node->count;
  for (int32_t i = 0; i < node->count; i++) copy->children[i] = resolve_tree(node->children[i], ctx);
  return copy;
}

bool has_percent_leaf(const Calc *node) {
  if (node->fn == CALC_LEAF) return node->percent != 0;
  for (int32_t i = 0; i < node->count; i++)
    if (has_percent_leaf(node->children[i])) return true;
  return false;
}

float smaller(float a, float b) {
  return b < a ? b : a;
}

float larger(float a, float b) {
  return b > a ? b : a;
}

void put_text(Buf *buf, const char *text) {
  buf_add(buf, text, strlen(text));
}

void serialize_plain(Buf *buf, float px, float percent) {
  if (percent == 0) {
    serialize_float(buf, px);
    return put_text(buf, "px");
  }
  if (px == 0) {
    serialize_float(buf, percent);
    return buf_putc(buf, '%');
  }
  put_text(buf, "calc(");
  serialize_float(buf, percent);
  put_text(buf, px < 0 ? "% - " : "% + ");
  serialize_float(buf, fabs(px));
  put_text(buf, "px)");
}

void serialize_tree(Buf *buf, const Calc *node) {
  static const char *const names[] = {"", "min(", "max(", "clamp("};
  if (node->fn == CALC_LEAF || node->fn > CALC_CLAMP) return serialize_plain(buf, node->px, node->percent);
  put_text(buf, names[node->fn]);
  for (int32_t i = 0; i < node->count; i++) {
    if (i) put_text(buf, ", ");
    serialize_tree(buf, node->children[i]);
  }
  buf_putc(buf, ')');
}

}  // namespace

float finite_float(double x) {
  if (isnan(x)) return 0;
  if (x > FLT_MAX) return FLT_MAX;
  if (x < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(x);
}

int len_unit(const char *unit, double *factor) {
  for (const UnitRow &u : units)
    if (ascii_ieq(unit, u.name)) {
      *factor = u.factor;
      return u.kind;
    }
  return -1;
}

Slen *parse_length(CssCursor *cur, uint32_t flags) {
  int32_t start = cur->pos;
  CssValue *v = cur_peek(cur);
  Slen s = {};
  bool ok = v && (v->type == CSS_FUNCTION ? read_math(v, flags, s) : read_plain(v, flags, s));
  if (!ok) {
    cur->pos = start;
    return nullptr;
  }
  cur->pos++;
  Slen *out = static_cast<Slen *>(xmalloc(sizeof(Slen)));
  *out = s;
  return out;
}

void slen_free(Slen *len) {
  if (!len) return;
  calc_release(len->tree);
  free(len);
}

int slen_number(const Slen *len, double *out) {
  if (!len->is_number || len->tree) return 0;
  *out = len->number;
  return 1;
}

int slen_resolve(const Slen *len, const UnitContext *ctx, ResolvedLen *out) {
  *out = ResolvedLen{};
  if (len->is_number && !len->tree) {
    out->px = finite_float(len->number);
    return 2;
  }
  if (!len->tree) {
    resolve_term(len->coef, ctx, &out->px, &out->percent);
    return 1;
  }
  Calc *copy = resolve_tree(len->tree, ctx);
  out->px = calc_eval(copy, 0);
  if (has_percent_leaf(copy))
    out->tree = copy;
  else
    calc_release(copy);
  return 1;
}

float calc_eval(const Calc *node, float basis) {
  if (!node) return 0;
  if (node->fn == CALC_LEAF) return node->percent * basis / 100 + node->px;
  if (node->count < 1 || (node->fn == CALC_CLAMP && node->count < 3)) return 0;
  if (node->fn == CALC_CLAMP) {
    float lo = calc_eval(node->children[0], basis), v = calc_eval(node->children[1], basis);
    return larger(lo, smaller(v, calc_eval(node->children[2], basis)));
  }
  float best = calc_eval(node->children[0], basis);
  for (int32_t i = 1; i < node->count; i++) {
    float v = calc_eval(node->children[i], basis);
    best = node->fn == CALC_MIN ? smaller(best, v) : larger(best, v);
  }
  return best;
}

void calc_release(Calc *node) {
  if (!node) return;
  for (int32_t i = 0; i < node->count; i++) calc_release(node->children[i]);
  free(node->children);
  free(node);
}

// Rounded on the double with trunc: |x| x 10000 may not fit an integer.
void serialize_float(Buf *buf, double x) {
  double r = trunc(fabs(x) * 10000 + 0.5) / 10000;
  serialize_number(buf, copysign(r, x));
}

void serialize_len(Buf *buf, const ResolvedLen *len) {
  buf_add(buf, "", 0);
  if (len->tree) return serialize_tree(buf, len->tree);
  serialize_plain(buf, len->px, len->percent);
}
