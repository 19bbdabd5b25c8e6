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

// The cascade

// What one declaration source is entered with.
struct CascadeSource {
  int32_t origin;    // ORIGIN_*
  int32_t attached;  // 1 for the style attribute
  int32_t context;   // tree context 0-3
  int32_t layer;     // layer order
  uint32_t specificity;
  uint32_t order;
};

struct CustomEntry {
  const char *name;  // interned
  const char *value;
  uint64_t key;
};

// The winning declarations of one target.
struct CascadeWinners {
  uint64_t key[PROP_COUNT];
  const Sval *decl[PROP_COUNT];
  uint64_t revert_key[PROP_COUNT];
  const Sval *revert[PROP_COUNT];
  CustomEntry *customs;
  int32_t custom_count, custom_cap;
  int32_t *custom_slots;  // open addressing over customs once they are many, or null
  int32_t slot_cap;
};

uint64_t cascade_key(int32_t origin, int32_t important, int32_t attached, int32_t context, int32_t layer,
                     uint32_t specificity, uint32_t order);
void winners_clear(CascadeWinners *w);
// Frees the custom lists; the tables are left as they are.
void winners_free(CascadeWinners *w);
void apply_declarations(CascadeWinners *w, const Svec *decls, const CascadeSource *src);
void apply_custom(StyleDb *db, CascadeWinners *w, const CustomDecl *decls, int32_t count,
                  const CascadeSource *src);
// Every declaration of the vector with one fixed key.
void apply_with_key(CascadeWinners *w, const Svec *decls, uint64_t key);
ComputedStyle *cascade_style(float root_font_size, StyleDb *db, const CascadeWinners *w,
                             const ComputedStyle *parent, int32_t root);
void fixup_style(ComputedStyle *style, const ComputedStyle *parent, int32_t root);
// The interned copy of the record.
ComputedStyle *intern_style(StyleDb *db, const ComputedStyle *style);
ComputedStyle *anon_style(StyleDb *db, const ComputedStyle *parent);
int style_dark(const StyleDb *db, const ComputedStyle *style);
// Styles shared within one styling call of a database (between begin and
// end, which nest): what a target's cascade entered, and its style.
struct ShareRef {
  const StyleRule *rule;
  uint32_t specificity;
  uint32_t context;
};
struct ShareKey {
  const ComputedStyle *parent;
  float root_font_size;
  int32_t root;
  uint32_t pseudo;
  const ShareRef *refs;  // the target's matches in cascade order
  int32_t count;
  uint64_t hash;  // set by share_key_hash
};
void style_share_begin(const StyleDb *db);
void style_share_end(void);
int share_active(const StyleDb *db);
void share_key_hash(ShareKey *key);
// The style stored under the key and its viewport-units flag, or null.
ComputedStyle *share_find(const StyleDb *db, const ShareKey *key, int32_t *viewport_units);
void share_store(const StyleDb *db, const ShareKey *key, ComputedStyle *style, int32_t viewport_units);

// Styles the element (its ::before and ::after too) in the walker's scope.
void element_style(StyleDb *db, Node *element, Node *scope);
// Calls of element_style in this process, for statistics.
extern uint64_t element_style_calls;
