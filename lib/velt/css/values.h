// CSS values: colours, lengths with calc(), min(), max() and clamp(), and an+b.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "css/css.h"
#include "document/buf.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Colour space codes.
enum {
  CSS_SPACE_SRGB = 0,
  CSS_SPACE_SRGB_LINEAR = 1,
  CSS_SPACE_DISPLAY_P3 = 2,
  CSS_SPACE_A98_RGB = 3,
  CSS_SPACE_PROPHOTO_RGB = 4,
  CSS_SPACE_REC2020 = 5,
  CSS_SPACE_XYZ_D50 = 6,
  CSS_SPACE_XYZ_D65 = 7,
  CSS_SPACE_LAB = 8,
  CSS_SPACE_LCH = 9,
  CSS_SPACE_OKLAB = 10,
  CSS_SPACE_OKLCH = 11,
  CSS_SPACE_LEGACY = 14  // r, g, b in 0-255
};

// missing bits: components written as none (they read as 0).
enum { CSS_MISSING_ALPHA = 8 };

typedef struct CssColor {
  double comp[3];  // in the units of the space
  double alpha;    // 0 to 1
  uint8_t space;
  uint8_t missing;       // 1, 2, 4 the components, 8 the alpha
  uint8_t currentcolor;  // 1 for the keyword currentcolor
  uint8_t sysindex;      // 1-based system colour row, else 0
} CssColor;

#ifdef __cplusplus
static_assert(sizeof(CssColor) == 40 && offsetof(CssColor, alpha) == 24 && offsetof(CssColor, space) == 32 &&
                  offsetof(CssColor, missing) == 33 && offsetof(CssColor, currentcolor) == 34 &&
                  offsetof(CssColor, sysindex) == 35,
              "CssColor layout");
#endif

// Non-zero: light-dark() takes its second colour, system colours their dark value.
// __thread, not thread_local: a plain TLS word in C and C++, reached without
// C++'s initialisation wrapper.
VELT_EXPORT extern __thread int color_dark;

// 1 and out filled when the value at the cursor is a colour (cursor advanced past it), else 0.
VELT_EXPORT int parse_color(CssCursor *cur, CssColor *out);
// Named and system colours, transparent and currentcolor: 1 when found.
VELT_EXPORT int named_color(const char *name, CssColor *out);
// Refills the colour from its system colour row (sysindex kept).
VELT_EXPORT void system_color(CssColor *color, int32_t dark);
VELT_EXPORT void serialize_color(Buf *buf, const CssColor *color);
// 8-bit sRGB red, green, blue and alpha, clamped without gamut mapping.
VELT_EXPORT void color_to_rgba(const CssColor *color, uint8_t out[4]);
// The engine's number text, independent of the locale.
VELT_EXPORT void serialize_number(Buf *buf, double x);

// Unit kinds: the indexes of Slen.coef.
enum {
  LEN_PX = 0,
  LEN_EM = 1,
  LEN_REM = 2,
  LEN_EX = 3,
  LEN_CH = 4,
  LEN_VW = 5,
  LEN_VH = 6,
  LEN_VMIN = 7,
  LEN_VMAX = 8,
  LEN_PERCENT = 9,
  LEN_KINDS = 10
};

// parse_length flags.
enum { LEN_NONNEGATIVE = 1, LEN_NO_PERCENT = 2, LEN_NUMBER = 8 };

// Calc.fn
enum { CALC_LEAF = 0, CALC_MIN = 1, CALC_MAX = 2, CALC_CLAMP = 3 };

// One node of a math tree; owns its children.
typedef struct Calc {
  uint32_t fn;
  double coef[LEN_KINDS];  // leaf term
  double number;
  int32_t is_number;
  float px;  // resolved leaves
  float percent;
  struct Calc **children;
  int32_t count;
} Calc;

// A parsed numeric value; owns its tree.
typedef struct Slen {
  double coef[LEN_KINDS];
  double number;      // the plain-number part
  int32_t is_number;  // 1 for a unitless number
  Calc *tree;         // unfolded min/max/clamp; the coefficients are then ignored
} Slen;

// A length resolved for an element; owns its tree.
typedef struct ResolvedLen {
  float px;
  float percent;
  Calc *tree;
} ResolvedLen;

typedef struct UnitContext {
  float em;
  float rem;
  float vw;  // viewport width and height in device px
  float vh;
  float ex;
  float ch;
  float zoom;
} UnitContext;

#ifdef __cplusplus
static_assert(sizeof(Slen) == 104 && offsetof(Slen, number) == 80 && offsetof(Slen, is_number) == 88 &&
                  offsetof(Slen, tree) == 96,
              "Slen layout");
static_assert(sizeof(Calc) == 128 && offsetof(Calc, coef) == 8 && offsetof(Calc, number) == 88 &&
                  offsetof(Calc, is_number) == 96 && offsetof(Calc, px) == 100 &&
                  offsetof(Calc, percent) == 104 && offsetof(Calc, children) == 112 &&
                  offsetof(Calc, count) == 120,
              "Calc layout");
static_assert(sizeof(ResolvedLen) == 16 && offsetof(ResolvedLen, tree) == 8, "ResolvedLen layout");
static_assert(sizeof(UnitContext) == 28, "UnitContext layout");
#endif

// Set to 1 when a value with a viewport coefficient is resolved.
VELT_EXPORT extern int vp_units_used;

// New Slen (released with slen_free) and the cursor advanced, or null with the cursor unchanged.
VELT_EXPORT Slen *parse_length(CssCursor *cur, uint32_t flags);
VELT_EXPORT void slen_free(Slen *len);
// 1 and the number for a plain number without a tree.
VELT_EXPORT int slen_number(const Slen *len, double *out);
// 2 for a plain number, else 1; out->tree is new (released with calc_release).
VELT_EXPORT int slen_resolve(const Slen *len, const UnitContext *ctx, ResolvedLen *out);
VELT_EXPORT float calc_eval(const Calc *node, float basis);
VELT_EXPORT void calc_release(Calc *node);
// Rounded to 4 decimals.
VELT_EXPORT void serialize_float(Buf *buf, double x);
VELT_EXPORT void serialize_len(Buf *buf, const ResolvedLen *len);
// 1 with a and b when an an+b pattern was read (cursor left after it), else 0.
VELT_EXPORT int parse_anb(CssCursor *cur, int32_t *a, int32_t *b);

// Within the module: the kind and factor of a unit (-1 when unknown), and a
// math function (calc, min, max, clamp) read into out (1) or not a valid one (0).
int len_unit(const char *unit, double *factor);
int math_function(const CssValue *fn, Slen *out);
// The f32 that a resolved value is stored as: NaN as 0, values beyond the
// range as the largest finite f32 of their sign.
float finite_float(double x);

#ifdef __cplusplus
}
#endif
