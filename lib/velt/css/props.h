// The property table, specified values, declarations and computed values.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "css/css.h"
#include "css/values.h"
#include "document/buf.h"
#include "style/records.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Value kinds of the property table.
enum {
  KIND_KEYWORD = 0,
  KIND_LENGTH = 1,
  KIND_COLOR = 2,
  KIND_NUMBER = 3,
  KIND_INTEGER = 4,
  KIND_ALPHA = 5,
  KIND_FONT_SIZE = 6,
  KIND_FONT_WEIGHT = 7,
  KIND_NUMBER_OR_LENGTH = 8,
  KIND_FAMILY_LIST = 9,
  KIND_TEXT = 10,
  KIND_BORDER_WIDTH = 11,
  KIND_COUNTER_STYLE = 12,
  KIND_DECORATION_LINES = 13,
  KIND_DISPLAY = 14,
  KIND_RADIUS = 15
};

// Slot indices: PROP_FONT_SIZE = 0 ... PROP_ANIMATION_FILL_MODE = 155.
enum {
#define PROP(id, name, inherited, kind, bits, keywords, initial) PROP_##id,
#include "css/props.inc"
#undef PROP
};

typedef struct PropDef {
  const char *name;
  uint8_t inherited;
  uint8_t kind;
  uint8_t bits;
  const char *keywords;  // separated by '|', "" for none
  const char *initial;   // CSS text
} PropDef;

#ifdef __cplusplus
static_assert(sizeof(PropDef) == 32 && offsetof(PropDef, inherited) == 8 && offsetof(PropDef, kind) == 9 &&
                  offsetof(PropDef, bits) == 10 && offsetof(PropDef, keywords) == 16 &&
                  offsetof(PropDef, initial) == 24,
              "PropDef layout");
#endif

VELT_EXPORT extern const PropDef props[PROP_COUNT];

// Sval.wide
enum {
  WIDE_NONE = 0,
  WIDE_INHERIT = 1,
  WIDE_INITIAL = 2,
  WIDE_UNSET = 3,
  WIDE_REVERT = 4,
  WIDE_UNPARSED = 5
};

// One specified value; owns len, len2 and text.
typedef struct Sval {
  int16_t prop;
  int16_t shorthand;  // unparsed values of a shorthand: its index, else -1
  uint8_t wide;
  uint8_t important;
  uint8_t keyword;  // 1-based in the keywords, 0 none
  double number;
  Slen *len;
  Slen *len2;  // the vertical radius
  CssColor colour;
  char *text;
} Sval;

// Owns its items.
typedef struct Svec {
  Sval *items;
  int32_t count;
  int32_t cap;
} Svec;

#ifdef __cplusplus
static_assert(offsetof(Sval, shorthand) == 2 && offsetof(Sval, wide) == 4 && offsetof(Sval, keyword) == 6 &&
                  offsetof(Sval, number) == 8 && offsetof(Sval, len) == 16 && offsetof(Sval, len2) == 24 &&
                  offsetof(Sval, colour) == 32 && offsetof(Sval, text) == 72 && sizeof(Sval) == 80,
              "Sval layout");
static_assert(sizeof(Svec) == 16, "Svec layout");
#endif

// Longhand index (ASCII case-insensitive), -1 when unknown.
VELT_EXPORT int32_t prop_lookup(const char *name);
// The longhand an alias stands for, or null.
const char *longhand_alias(const char *name);
// Shorthand index after the shorthand aliases, -1 when unknown.
VELT_EXPORT int32_t shorthand_lookup(const char *name);
// The longhands a shorthand sets, in order; count gets their number.
const int16_t *shorthand_longhands(int32_t shorthand, int32_t *count);
// 1 and the longhands appended to out; 0 with out as it was.
int parse_shorthand_value(uint32_t shorthand, const Cvlist *value, Svec *out);

// A new zero-filled value for the longhand at the end of out (shorthand -1).
Sval *svec_push(Svec *out, int32_t prop);
// Frees the values pushed from count on and sets the count back.
void svec_truncate(Svec *vec, int32_t count);
VELT_EXPORT void sval_free(Sval *value);
VELT_EXPORT void svec_free(Svec *vec);

// Bit 1: a var() or env() function; bit 2: a light-dark() function.
VELT_EXPORT int32_t has_var(const CssValue *values, int32_t count);
// 1 and one value per longhand appended to out; 0 with out as it was.
VELT_EXPORT int32_t parse_declaration(const char *name, const Cvlist *value, int32_t important, Svec *out);
// 1 and out filled when the whole value is valid; 0 and out freed.
VELT_EXPORT int32_t parse_longhand_value(int32_t prop, const Cvlist *value, Sval *out);
// One value of the longhand's grammar at the cursor (left after it): 1, or 0
// with the cursor restored and out freed.
int parse_longhand_at(int32_t prop, CssCursor *cur, Sval *out);
// 1-based index of the keyword (lower case) in the longhand's list, 0 when absent.
int prop_keyword(int32_t prop, const char *name);
// The property's initial value parsed into out (prop set): 1, or 0.
int parse_initial(int32_t prop, Sval *out);

// The computed value for one element; the slot is cleared first.
VELT_EXPORT void compute_value(int32_t prop, const Sval *value, const ComputeContext *ctx, StyleSlot *slot);
// 1 when compute_value of the value reads nothing of the context but its database.
int compute_context_free(int32_t prop, const Sval *value);
// Appends the computed value's CSS text; nothing for an unrepresentable slot.
VELT_EXPORT void serialize_value(int32_t prop, const StyleSlot *slot, Buf *buf);

// The index of the first delim ch (or comma) in [start, end), else end.
int32_t find_delim(const CssValue *items, int32_t start, int32_t end, char ch);
int32_t find_comma(const CssValue *items, int32_t start, int32_t end);
// 1-based position of the ident (ASCII case-insensitive) in a '|' list, 0 when absent.
int keyword_in(const char *keywords, const CssValue *v);
// The n-th (0-based) keyword of a '|' list into out; 1, or 0 past its end.
int keyword_at(const char *keywords, int32_t n, const char **start, size_t *len);

#ifdef __cplusplus
}
#endif
