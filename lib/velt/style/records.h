// Computed-style records shared by the property code, the style engine,
// layout and painting, and the interning operations of the style database.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "css/values.h"
#include "document/node.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PROP_COUNT = 156 };

typedef struct CustomProps CustomProps;

// The computed value of one property. value holds, by the property's kind, a
// length {px, percent}, a number, or an interned colour or text.
typedef struct StyleSlot {
  uint8_t keyword;   // 1-based in the property's keywords, 0 none
  uint8_t sub_kind;  // number or length: 1 number, 2 length; radius: 0 single, 1 px, 2 percent
  float vradius;     // the vertical radius, read by sub_kind
  union {
    struct {
      float px;
      float percent;
    } len;
    double number;
    const CssColor *color;
    const char *text;
  } value;
  Calc *tree;  // kept by the style database, or null
} StyleSlot;

// One slot per property in table order. Interned and never changed after;
// every pointer in it is interned, so whole records compare as bytes.
typedef struct ComputedStyle {
  struct ComputedStyle *next;  // same bucket of the style table
  uint32_t hash;
  CustomProps *custom;
  StyleSlot slots[PROP_COUNT];
} ComputedStyle;

// What one property's value is computed in.
typedef struct ComputeContext {
  StyleDb *db;
  const ComputedStyle *parent;  // null at the root
  ComputedStyle *style;         // being built, earlier slots already computed
  UnitContext units;
  int32_t root;
} ComputeContext;

// What media queries are evaluated against; sizes in CSS px.
typedef struct MediaState {
  float width;
  float height;
  int32_t dark;
  int32_t print;
  int32_t scripting;
} MediaState;

#ifdef __cplusplus
static_assert(sizeof(StyleSlot) == 24 && offsetof(StyleSlot, sub_kind) == 1 &&
                  offsetof(StyleSlot, vradius) == 4 && offsetof(StyleSlot, value) == 8 &&
                  offsetof(StyleSlot, tree) == 16,
              "StyleSlot layout");
static_assert(offsetof(ComputedStyle, hash) == 8 && offsetof(ComputedStyle, custom) == 16 &&
                  offsetof(ComputedStyle, slots) == 24 && sizeof(ComputedStyle) == 24 + 24 * PROP_COUNT,
              "ComputedStyle layout");
static_assert(offsetof(ComputeContext, parent) == 8 && offsetof(ComputeContext, style) == 16 &&
                  offsetof(ComputeContext, units) == 24 && offsetof(ComputeContext, root) == 52 &&
                  sizeof(ComputeContext) == 56,
              "ComputeContext layout");
static_assert(sizeof(MediaState) == 20 && offsetof(MediaState, dark) == 8 &&
                  offsetof(MediaState, scripting) == 16,
              "MediaState layout");
#endif

// The media state of a document styled with the options (null: none); returns the zoom.
float media_state_make(const StyleOptions *options, MediaState *out);

// Interned copies, valid until the database is freed. db_calc keeps the tree
// (taking it over) without sharing it and returns it.
const char *db_string(StyleDb *db, const char *bytes, uint64_t length);
const CssColor *db_color(StyleDb *db, const CssColor *color);
Calc *db_calc(StyleDb *db, Calc *tree);

#ifdef __cplusplus
}
#endif
