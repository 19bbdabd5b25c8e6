// The style database and the style engine services the document tree calls.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include "css/props.h"
#include "css/values.h"
#include "document/node.h"
#include "style/records.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Sellist Sellist;
typedef struct InternedString InternedString;
typedef struct InternedColor InternedColor;

enum { DB_COLOR_BUCKETS = 256, DB_STYLE_BUCKETS = 1024, DB_CUSTOM_BUCKETS = 256 };
enum { DB_INDEX_TABLES = 5 };
// The keyed tables of the rule index.
enum { INDEX_ID = 0, INDEX_CLASS = 1, INDEX_TAG = 2, INDEX_ATTR = 3, INDEX_PART = 4 };
// StyleRule.origin
enum { ORIGIN_UA = 0, ORIGIN_USER = 1, ORIGIN_AUTHOR = 2 };

// A cascade layer; owns its name and its children.
typedef struct CascadeLayer {
  char *name;
  struct CascadeLayer *parent;
  struct CascadeLayer *first_child;
  struct CascadeLayer *last_child;
  struct CascadeLayer *next_sibling;
  int32_t order;
} CascadeLayer;

// A custom property declaration; owns name and value.
typedef struct CustomDecl {
  char *name;   // begins with "--"
  char *value;  // the serialized component values
  int32_t important;
} CustomDecl;

// A style rule with declarations; the selector list belongs to the database.
typedef struct StyleRule {
  Sellist *selectors;
  Svec decls;
  CustomDecl *customs;
  int32_t custom_count;
  uint32_t order;
  CascadeLayer *layer;
  uint8_t origin;     // ORIGIN_*
  const void *scope;  // null for document rules: a shadow root or held-text entry
} StyleRule;

// One complex selector of a rule, as the index and match results hold it.
typedef struct RuleRef {
  StyleRule *rule;
  uint16_t selector;
  uint8_t pseudo;
  uint8_t alternative;  // indexed under several :is()/:where() alternatives
  uint8_t context;      // 0 in the index
  uint32_t specificity;
  uint32_t ancestors[4];  // selector_ancestor_hashes of the selector
} RuleRef;

// A keyed index entry; owns key and items.
typedef struct IndexEntry {
  struct IndexEntry *next;
  char *key;
  RuleRef *items;
  int32_t count, cap;
  uint32_t hash;  // selector_key_hash of the key
} IndexEntry;

// One keyed table: buckets doubled as entries come, never more entries than buckets.
typedef struct IndexTable {
  IndexEntry **buckets;
  uint32_t bucket_count;  // a power of two, or 0
  int32_t entry_count;
} IndexTable;

// The author root layer of one shadow scope.
typedef struct ScopeLayer {
  const void *key;
  CascadeLayer layer;
  struct ScopeLayer *next;
} ScopeLayer;

typedef struct RegisteredProperty {
  const char *name;     // interned
  const char *initial;  // interned serialized text, or null
  int32_t inherits;
} RegisteredProperty;

typedef struct Keyframes {
  char *name;  // owned
  Svec from;
  Svec to;
} Keyframes;

typedef struct MediaRecord {
  Cvlist query;  // owned copy
  int32_t result;
} MediaRecord;

typedef struct AnonStyle {
  const ComputedStyle *parent;
  ComputedStyle *style;
} AnonStyle;

// A document's style database; owns everything it points to except options
// and charset.
struct StyleDb {
  MediaState media;
  UnitContext units;         // only vw, vh (device px) and zoom are set
  InternedString **strings;  // buckets, doubled to stay at least as many as the strings
  uint32_t string_buckets, string_count;
  InternedColor *colors[DB_COLOR_BUCKETS];
  ComputedStyle *styles[DB_STYLE_BUCKETS];
  CustomProps *custom_sets[DB_CUSTOM_BUCKETS];
  Calc **calcs;
  int32_t calc_count, calc_cap;
  StyleRule **rules;
  int32_t rule_count, rule_cap;
  Sellist **sellists;
  int32_t sellist_count, sellist_cap;
  IndexTable index[DB_INDEX_TABLES];  // id, class, tag, attribute, part
  int32_t part_rules;
  RuleRef *root_list;
  int32_t root_count, root_cap;
  RuleRef *universal_list;
  int32_t universal_count, universal_cap;
  CascadeLayer origin_layers[3];  // user agent, user, author
  ScopeLayer *scope_layers;
  int32_t rule_order;
  int32_t anonymous_layers;
  RegisteredProperty *registrations;
  int32_t registration_count;
  int32_t non_inheriting_registration;
  Keyframes *keyframes;
  int32_t keyframe_count;
  char **font_face_texts;
  char **font_face_bases;
  int32_t font_face_count;
  Sval initial[PROP_COUNT];
  StyleSlot initial_slots[PROP_COUNT];  // computed initial values kept when context-free
  uint8_t initial_state[PROP_COUNT];    // 0 not yet computed, 1 kept, 2 computed per element
  AnonStyle *anon_styles;
  int32_t anon_count;
  const StyleOptions *options;  // only while a styling call runs
  char *base_url;
  const char *charset;  // borrowed
  int32_t quirks;
  uint32_t hash;
  uint64_t serial;
  uint32_t selector_flags;
  int32_t reads_style_attr;
  int32_t pending;
  char **pending_urls;
  int32_t pending_count;
  Sellist **has_lists;
  int32_t has_count, has_cap;
  float root_font_size;
  uint32_t viewport_units;
  StyleOptions saved_options;
  MediaRecord *media_records;
  int32_t media_record_count, media_record_cap;
  int32_t external_sheets;  // loads asked for, against the per-database cap
  int32_t attr_value_keys;  // some attribute table keys are name, 0x01, value
  // The base URL found by the first styling call (base_found set): the hash
  // covers the base elements and the document URL, so a refresh with the
  // same hash takes it again.
  char *kept_base_url;
  // Set when a change may alter the style sources since their hash was
  // taken; while clear, a call with the same options bytes reuses the hash.
  int32_t sources_dirty;
  uint32_t sources_options;  // the hash of the options part when it was taken
  // The first HTML base element with href that the walk for the hash met
  // (null: none); it holds while base_found is set and sources_dirty clear.
  Node *base_element;
  int32_t base_found;  // a styling call has run with this database
};

// Change marking; kind 0 attribute or state, 1 insertion, 2 removal.
// Every change is also checked for what the style sources hash reads.
void style_changed_attr(Node *node, int32_t kind, const char *name, const char *old_value);
void style_changed(Node *node, int32_t kind);
// Marks an element for restyle: level 1 itself, 2 its subtree.
void mark_restyle(Node *element, uint8_t level);
// Marks the style sources of the node's document for a new hash.
void style_sources_changed(Node *node);
// Marks them when the change (kinds as above) may alter what the hash reads.
void style_sources_check(Node *node, int32_t kind, const char *name);
// Takes the node out of its document's restyle list and clears its mark.
void style_forget(Node *node);
// A new database with the media state and unit template of the options (null: none).
StyleDb *styledb_new(const StyleOptions *options);
// Releases the database and everything it owns; null is ignored.
void styledb_free(StyleDb *db);
// Within the module: releases the interning tables.
void intern_free(StyleDb *db);

// The document's database serial, 0 when it has none.
uint64_t style_serial(const Node *document);
// The saved options of the node's document's database (borrowed), or null.
const StyleOptions *style_saved_options(const Node *node);
// New text: the first HTML base href resolved against url, else a copy of url (null for null).
char *document_base(Node *document, const char *url);
// A new database filled from the document's style sources for the options
// (null: none); the caller stores it in the document. The options pointer and
// the base URL stay set until style_pass_end.
StyleDb *styledb_build(Node *document, const StyleOptions *options, uint32_t hash);
// The same with the document's first base element with href already found (or null).
StyleDb *styledb_build_at(Node *document, const StyleOptions *options, uint32_t hash, Node *base);
// The first HTML base element with href in the light tree, or null.
Node *first_base_element(Node *root);
// New text: the base's href resolved against url, else a copy of url (null for null).
char *base_url_of(const Node *base, const char *url);
// The unit context of a style (null: the root's) in the font_doc document.
void doc_units(const ComputedStyle *style, UnitContext *out);
// Appends "@name: value" lines of the element's style, then "::before" and
// "::after" blocks one level deeper; indent writes a line start.
void dump_style_lines(Buf *buf, const Node *node, const char *names, int32_t level,
                      void (*indent)(Buf *, int32_t));
// Ends a styling call: frees the base URL and clears the options pointer.
void style_pass_end(StyleDb *db);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Doubles a chained hash table (first buckets when it has none), moving each
// entry to the chain of its hash; entries have next and hash.
template <typename Entry>
void buckets_double(Entry **&buckets, uint32_t &count, uint32_t first) {
  uint32_t n = count ? count * 2 : first;
  Entry **grown = static_cast<Entry **>(calloc(n, sizeof(Entry *)));
  if (!grown) out_of_memory();
  for (uint32_t b = 0; b < count; b++)
    for (Entry *e = buckets[b], *next; e; e = next) {
      next = e->next;
      e->next = grown[e->hash & (n - 1)];
      grown[e->hash & (n - 1)] = e;
    }
  free(buckets);
  buckets = grown;
  count = n;
}
#endif
