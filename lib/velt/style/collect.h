// Within the style module (and its tests): the rule index, cascade layers,
// media records and the collection of style sheets into a database.
#pragma once

#include <stdint.h>

#include "css/css.h"
#include "style/style.h"

// External sheets one database loads at most; later loads fail unfetched.
enum { SHEET_LOAD_LIMIT = 1024, SHEET_DEPTH_LIMIT = 16 };

// The URLs of the sheets that led to the one being collected, innermost first.
struct SheetChain {
  const char *url;
  const SheetChain *outer;
};

struct SheetContext {
  int32_t origin;
  CascadeLayer *layer;
  Sellist *parent;       // the enclosing style rule's list, null at top level
  const char *base_url;  // borrowed
  int32_t depth;         // import depth
  const void *scope;     // null for the document
  const SheetChain *chain;
};

// The user-agent style sheet.
extern const char ua_css[];

// Index: appends the rule to the rules array and enters each complex selector.
void index_rule(StyleDb *db, StyleRule *rule);
// The entry of the key in one keyed table, or null.
IndexEntry *index_find(const StyleDb *db, int32_t table, const char *key);
void index_free(StyleDb *db);

// The query values [start, end) copied into a new record, evaluated; the result.
int media_record(StyleDb *db, const Cvlist *values, int32_t start, int32_t end);

// Layers: the child of that name (found or appended), the author root layer
// of a scope (null: the document's), and the post-order numbering of all roots.
CascadeLayer *layer_child(CascadeLayer *parent, const char *name);
CascadeLayer *scope_root_layer(StyleDb *db, const void *scope);
void layers_number(StyleDb *db);
void layers_free(StyleDb *db);

// Sheet collection.
void collect_sheet_text(StyleDb *db, const char *text, uint64_t length, const SheetContext *ctx);
void collect_rules(StyleDb *db, Crule **rules, int32_t count, const SheetContext *ctx);
void collect_block(StyleDb *db, Crule *rule, const SheetContext *ctx);
// 0 loaded and collected, 1 pending, other values failed.
int load_external_sheet(StyleDb *db, const char *url, const SheetContext *ctx);
// The sheet's encoding (constant) and its bytes behind the mark decoded into out.
const char *sheet_decode(const char *charset, const uint8_t *data, uint64_t len, Buf *out);
// The declarations entered into the rule: URLs made absolute against the
// context's base, custom properties kept as text, the others parsed.
void rule_enter_declarations(StyleRule *rule, CssDecl *decls, int32_t count, const SheetContext *ctx);
// Records a URL whose fetch answered pending.
void db_record_pending(StyleDb *db, const char *url);
// Frees a rule's declarations and the record (its selector list stays).
void style_rule_free(StyleRule *rule);
