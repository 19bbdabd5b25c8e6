// Within the style module: presentational hints, custom properties, web
// fonts and animation end states, which the cascade and the database build call.
#pragma once

#include <stdint.h>

#include "css/css.h"
#include "style/style.h"

// Presentational hints

// The text's declaration appended to the vector (not important).
void hint_declare(Svec *hints, const char *property, const char *value);
void hint_color(Svec *hints, const char *property, const char *value);
// 1 and the CSS text of a legacy dimension in out (48 bytes), or 0.
int html_dimension(const char *value, char *out, int32_t percent);
// The element's hints appended in their order.
void hints_gather(Node *element, Svec *hints);
// The integer at the start of the text as atoi reads it, saturated to the int range.
int32_t atoi_saturated(const char *text);

// Custom properties

// An interned set of custom properties: what differs from its parent chain.
struct CustomProps {
  CustomProps *next;  // same bucket
  uint32_t hash;
  CustomProps *parent;
  int32_t depth;  // 0 without a parent
  int32_t count;
  const char **names;   // interned, sorted by pointer
  const char **values;  // interned, or null: no value
};

// One custom declaration that won the cascade.
struct CustomWinner {
  const char *name;   // begins with "--"
  const char *value;  // serialized text
};

// The custom properties of one style being computed.
struct CustomBuilder {
  StyleDb *db;
  CustomProps *parent;
  int32_t count, cap;
  const char **names;  // sorted by pointer
  const char **values;
  char **raws;      // owned copies of values still holding var(
  uint8_t *states;  // 0 unresolved, 1 being resolved, 2 resolved
  int32_t nesting;  // resolutions in progress
};

enum { VAR_DEPTH_LIMIT = 32, VAR_TEXT_LIMIT = 262144, VAR_NESTING_LIMIT = 1024 };

// The value of the interned name in the set chain: 1 and *value (may be
// null) when some set has the name, else 0.
int custom_lookup(const CustomProps *set, const char *name, const char **value);
void custom_builder_init(CustomBuilder *b, StyleDb *db, CustomProps *parent);
void custom_builder_free(CustomBuilder *b);
// The interned set of a style over the parent's set from the winners (one per name).
CustomProps *custom_props_compute(StyleDb *db, CustomProps *parent, const CustomWinner *winners,
                                  int32_t count);
// The value of the interned name (interned text), or null.
const char *custom_resolve(CustomBuilder *b, const char *name);
// Appends the values with var() and env() replaced; 0 on failure.
int var_substitute(CustomBuilder *b, const CssValue *items, int32_t count, Buf *out, int32_t depth);
// The raw text substituted over the set into out (trimmed): 1, or 0 on failure.
int custom_substitute_text(StyleDb *db, CustomProps *set, const char *raw, Buf *out);
// Frees the database's interned sets.
void custom_sets_free(StyleDb *db);

// Animation end states

enum { ANIMATION_ITEMS = 16 };
// The key every end-state declaration is entered with.
#define ANIMATION_END_KEY 0x5fffffffffffffffull

// The keyframe vectors that the style's finished, forwards-filling
// animations end on, in their order (at most ANIMATION_ITEMS); their number.
int32_t anim_end_states(const StyleDb *db, const ComputedStyle *style, const Svec **out);
// The element's animation byte for its new style, raising the document's
// pending count when an element gains a pending animation.
void anim_byte_update(Node *element, const ComputedStyle *style);

// Web fonts: the kept @font-face texts fetched and handed to the font module.
void fonts_load(StyleDb *db, Node *document);
